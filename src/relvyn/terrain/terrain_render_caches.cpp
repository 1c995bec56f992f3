// The viewport's render caches of the frame's heightmap: the maximum-height pyramid (two dispatches of
// four levels each), the normal texture, the tiling water texture and the sun-visibility texture.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "qri/context.h"
#include "qri/technique.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain_render_internal.h"
#include "relvyn/terrain/terrain_render_passes.h"

namespace relvyn::terrain {

using namespace render_detail;

namespace {

constexpr u32 WATER_SIZE = 512;

// Positions of the uniforms in the techniques.
enum : usize { SIZE = 0, INV_SIZE = 1 };
enum : usize { SHADOW_AZIMUTH = 2, SHADOW_ELEVATION = 3, SHADOW_PENUMBRA = 4, SHADOW_MIP = 5 };

void set_vec3(qri::Program* program, usize position, f32 x, f32 y, f32 z) {
    if (position >= program->uniforms.size()) return;
    const u32 words[] = {std::bit_cast<u32>(x), std::bit_cast<u32>(y), std::bit_cast<u32>(z)};
    write_uniform_words(program, program->uniforms[position], words, true);
}

// The terrain's side N as (N, N, N) and its reciprocals.
void set_terrain_size(qri::Program* program, const Terrain_Context* ctx) {
    const f32 n = (f32)ctx->work_resolution[0];
    set_vec3(program, SIZE, n, n, n);
    set_vec3(program, INV_SIZE, 1.0f / n, 1.0f / n, 1.0f / n);
}

qri::Program* ready_program(Terrain_Context* ctx, qri::Technique_Program* program) {
    if (!program) return nullptr;
    const qri::Program_Evaluation e = qri::technique_program_evaluate(ctx->qri_ctx, *program);
    return e.ready ? e.program : nullptr;
}

// Linear filtering without mipmapping, clamped, levels of detail 0 to 1000: the passes read texels
// exactly, so the filter does not change what they read.
qri::Sampler_State fetch_sampler() {
    qri::Sampler_State s = nearest_sampler();
    s.min_filter = s.mag_filter = 1;
    return s;
}

std::array<u32, 3> groups_of(const qri::Program* program, u32 w, u32 h) {
    const std::array<u32, 3> local = program->local_size.value_or(std::array<u32, 3>{8, 8, 1});
    return {groups_for(w, local[0]), groups_for(h, local[1]), 1};
}

// Level k of the pyramid, or its last level when it has fewer (the shaders then leave it unwritten).
qri::Image_Descriptor pyramid_level(qri::Texture* pyramid, i64 k) {
    return write_image(pyramid, (u64)std::min<i64>(k, pyramid->level_count - 1));
}

constexpr qri::Texture_Format HEIGHTMAP_QUADS_FORMAT = qri::Texture_Format::RGBA_F32;

std::array<u32, 2> heightmap_quads_extent(u32 w, u32 h, u32 n) {
    const bool kept = w <= HEIGHTMAP_QUADS_MAX_SIDE && h <= HEIGHTMAP_QUADS_MAX_SIDE && w <= n && h <= n;
    return {kept ? w + 1 : 1, kept ? h + 1 : 1};
}

// The quads texture for a heightmap of w x h texels read by a dispatch over n x n texels: one texel
// wider and taller, or 1 x 1, which no heightmap matches, for a heightmap over HEIGHTMAP_QUADS_MAX_SIDE
// (the quads take four times the heightmap's level 0: 67 MB at 2048) or one the dispatch does not
// cover. Made again when the heightmap's size changes; null when it cannot be made.
qri::Texture* heightmap_quads_for(Terrain_Context* ctx, u32 w, u32 h, u32 n) {
    const auto [qw, qh] = heightmap_quads_extent(w, h, n);
    qri::Texture*& quads = ctx->heightmap_quads;
    if (quads && (quads->extent[0] != qw || quads->extent[1] != qh)) release(quads);
    if (!quads) {
        quads = qri::create_texture(ctx->qri_ctx, qw, qh, HEIGHTMAP_QUADS_FORMAT, qri::Texture_Usage::STATIC, 1,
                                    "Terrain: Heightmap quads");
    }
    return quads;
}

}  // namespace

u64 heightmap_quads_bytes(std::array<u32, 3> work_resolution) {
    // The largest the 3D preview makes: for a heightmap of the working textures' full size.
    const auto [qw, qh] = heightmap_quads_extent(work_resolution[0], work_resolution[1], work_resolution[0]);
    return qri::texture_storage_bytes(qw, qh, HEIGHTMAP_QUADS_FORMAT, 1);
}

void render_acceleration_phase(Terrain_Context* ctx, qri::Texture* render_heightmap, i32 phase) {
    qri::Texture* pyramid = ctx->acceleration_texture;
    qri::Program* program = ready_program(ctx, ctx->acceleration_programs[phase == 0 ? 0 : 1]);
    if (!program || !pyramid || pyramid->level_count < 1) return;
    const u32 n = ctx->work_resolution[0];
    assign_units(program);
    if (phase == 0) {
        if (!render_heightmap) return;
        qri::Texture* quads = heightmap_quads_for(ctx, render_heightmap->extent[0], render_heightmap->extent[1], n);
        if (!quads) return;
        const qri::Image_Descriptor images[] = {pyramid_level(pyramid, 0), pyramid_level(pyramid, 1),
                                                pyramid_level(pyramid, 2), pyramid_level(pyramid, 3),
                                                write_image(quads, 0)};
        const qri::Texture_Descriptor textures[] = {{render_heightmap, fetch_sampler()}};
        qri::dispatch(program, {}, images, textures, groups_of(program, n, n));
    } else {
        // Phase 1 reads level 3 and writes levels 4 to 7: nothing to do for a pyramid without level 4.
        if (pyramid->level_count <= 4) return;
        const qri::Image_Descriptor images[] = {pyramid_level(pyramid, 4), pyramid_level(pyramid, 5),
                                                pyramid_level(pyramid, 6), pyramid_level(pyramid, 7)};
        const qri::Texture_Descriptor textures[] = {{pyramid, fetch_sampler()}};
        qri::dispatch(program, {}, images, textures, groups_of(program, n >> 4, n >> 4));
    }
}

void render_acceleration(Terrain_Context* ctx, qri::Texture* render_heightmap) {
    render_acceleration_phase(ctx, render_heightmap, 0);
    render_acceleration_phase(ctx, render_heightmap, 1);
}

void render_normals(Terrain_Context* ctx, qri::Texture* render_heightmap) {
    qri::Program* program = ready_program(ctx, ctx->normal_program);
    if (!program || !render_heightmap || !ctx->normal_texture) return;
    const u32 n = ctx->work_resolution[0];
    set_terrain_size(program, ctx);
    assign_units(program);
    const qri::Image_Descriptor images[] = {write_image(ctx->normal_texture, 0)};
    const qri::Texture_Descriptor textures[] = {{render_heightmap, fetch_sampler()}};
    qri::dispatch(program, {}, images, textures, groups_of(program, n, n));
}

bool render_water_normals(Terrain_Context* ctx) {
    qri::Program* program = ready_program(ctx, ctx->water_normal_program);
    if (!program || !ctx->water_texture) return false;
    const f32 size = (f32)WATER_SIZE;
    set_vec2(program, SIZE, size, size);
    set_vec2(program, INV_SIZE, 1.0f / size, 1.0f / size);
    assign_units(program);
    const qri::Image_Descriptor images[] = {write_image(ctx->water_texture, 0)};
    return qri::dispatch(program, {}, images, {}, groups_of(program, WATER_SIZE, WATER_SIZE));
}

u32 shadow_mip_of(const Terrain_Context* ctx, nodes::MIP_Accuracy_Extended shadows_resolution) {
    return terrain_mip_from_accuracy_extended(ctx, shadows_resolution);
}

void render_shadows(Terrain_Context* ctx, const nodes::Node_Renderer* renderer,
                    nodes::MIP_Accuracy_Extended shadows_resolution) {
    qri::Program* program = ready_program(ctx, ctx->shadow_program);
    if (!program || !ctx->shadow_texture || !ctx->acceleration_texture) return;
    constexpr f64 radians = std::numbers::pi / 180.0;
    const f64 azimuth = (renderer ? renderer->azimuth : DEFAULT_SUN_AZIMUTH_DEGREES) * radians;
    const f64 elevation = (renderer ? renderer->elevation : DEFAULT_SUN_ELEVATION_DEGREES) * radians;
    const f64 penumbra = renderer ? renderer->penumbra * radians : DEFAULT_SUN_PENUMBRA_RADIANS;
    const u32 n = ctx->work_resolution[0];
    set_terrain_size(program, ctx);
    set_float(program, SHADOW_AZIMUTH, (f32)azimuth);
    set_float(program, SHADOW_ELEVATION, (f32)elevation);
    set_float(program, SHADOW_PENUMBRA, (f32)penumbra);
    set_int(program, SHADOW_MIP, (i32)shadow_mip_of(ctx, shadows_resolution));
    assign_units(program);
    // Linear filtering between levels: a read at the level of detail m returns the maxima of level m.
    qri::Sampler_State sampler = fetch_sampler();
    sampler.mip_filter = 2;
    const qri::Image_Descriptor images[] = {write_image(ctx->shadow_texture, 0)};
    const qri::Texture_Descriptor textures[] = {{ctx->acceleration_texture, sampler}};
    qri::dispatch(program, {}, images, textures, groups_of(program, n, n));
}

void install_cache_and_preview_passes(Render_Pass_Procs& passes) {
    passes.acceleration = [](Terrain_Context* ctx, const Render_Frame& f, i32 phase) {
        render_acceleration_phase(ctx, f.render_heightmap, phase);
    };
    passes.normals = [](Terrain_Context* ctx, const Render_Frame& f) { render_normals(ctx, f.render_heightmap); };
    passes.water_normals = [](Terrain_Context* ctx, const Render_Frame&) { return render_water_normals(ctx); };
    passes.shadows = [](Terrain_Context* ctx, const Render_Frame& f, nodes::MIP_Accuracy_Extended resolution) {
        render_shadows(ctx, f.graph_renderer, resolution);
    };
    passes.preview_render = preview_render_pass;
}

}  // namespace relvyn::terrain

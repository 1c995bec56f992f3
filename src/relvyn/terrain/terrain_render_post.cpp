// The last passes of a 3D viewport frame: the bloom pyramid of the HDR render's highlights, and the tone
// mapping that adds its glow, exposes, applies the tone curve, lays the gizmo overlay over the result and
// writes the 8-bit viewport image.
#include <algorithm>

#include "qrf/gizmos/gizmos.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/terrain/terrain_render.h"
#include "relvyn/terrain/terrain_render_internal.h"

namespace relvyn::terrain {

using namespace render_detail;

namespace {

// An upper limit; small viewports make fewer levels.
constexpr u32 BLOOM_LEVELS = 6;

// Positions of the uniforms in the techniques.
enum : usize { SELECT_THRESHOLD = 0, SELECT_MIP = 1 };
// Both blur programs take their level at this position.
enum : usize { BLUR_MIP = 0 };
// The first eight names are positions 0 to 7; three samplers at 8 to 10 and the image at 11
// follow, which puts the row range at 12 and 13.
enum : usize {
    TM_VIEWPORT_SIZE,
    TM_INV_VIEWPORT_SIZE,
    TM_INPUT_SIZE,
    TM_INPUT_INV_SIZE,
    TM_EXPOSURE,
    TM_MODE,
    TM_BLOOM_RADIUS,
    TM_BLOOM_INTENSITY,
    // after the three samplers and the image
    TM_FIRST_ROW = 12,
    TM_END_ROW,
};

// Rounds up to whole groups, with 8 x 8 assumed when the program gives no local size: 960 x 540
// makes 120 x 68.
std::array<u32, 3> groups_of(const qri::Program* program, u32 w, u32 h) {
    const std::array<u32, 3> local = program->local_size.value_or(std::array<u32, 3>{8, 8, 1});
    return {groups_for(w, local[0]), groups_for(h, local[1]), 1};
}

}  // namespace

// Builds the pyramid from the largest level down. Each level is selected from the one before it
// and then blurred in two steps through the intermediate texture, so the levels have to be made in
// this order. The three programs are used without a test and must not be null.
void render_bloom(Terrain_Context* ctx, const nodes::Node_Renderer* renderer, qri::Program* select,
                  qri::Program* blur_horizontal, qri::Program* blur_vertical) {
    // No timer is passed, so this opens only a debug group, which is closed again on each return.
    Pass_Scope scope(ctx, "Preview : bloom", nullptr, nullptr);
    qri::Texture* hdr = ctx->renderHDR[(usize)(ctx->renderHDR_index & 1)];
    qri::Texture* pyramid = ctx->bloom[0];
    qri::Texture* intermediate = ctx->bloom[1];
    if (!renderer || !ctx->main_render || !hdr || !pyramid || !intermediate) return;
    const u32 width = ctx->main_render->extent[0], height = ctx->main_render->extent[1];
    const Renderer_Settings settings = renderer_settings(renderer);

    // Only the levels both bloom textures have are written (small viewports make a single level).
    const u32 levels = std::min<u32>(BLOOM_LEVELS, (u32)std::min(pyramid->level_count, intermediate->level_count));
    // Once is enough, since the units stay the same for all levels and only the level uniforms
    // change in the loop.
    assign_units(select);
    assign_units(blur_horizontal);
    assign_units(blur_vertical);
    for (u32 i = 0; i < levels; ++i) {
        // Level 0 is already half the viewport: 1920 x 1080 gives 960 x 540 there and 30 x 16 at
        // level 5.
        const u32 w = width >> (i + 1), h = height >> (i + 1);
        if (i == 0) {
            set_vec2(select, SELECT_THRESHOLD, (f32)(settings.bloom_threshold[0] * 0.01),
                     (f32)(settings.bloom_threshold[1] * 0.01));
            set_int(select, SELECT_MIP, 0);
        } else {
            // Only level 0 applies the node's thresholds. Later levels start from highlights
            // already selected, so they get fixed thresholds below zero and read level i - 1.
            set_vec2(select, SELECT_THRESHOLD, -1.0f, -0.5f);
            set_int(select, SELECT_MIP, (i32)i - 1);
        }
        {
            // Past level 0 the pyramid is both source and target, but at different levels: i - 1
            // is read and i is written.
            const qri::Texture_Descriptor textures[] = {{i == 0 ? hdr : pyramid, level_sampler()}};
            const qri::Image_Descriptor images[] = {write_image(pyramid, i)};
            qri::dispatch(select, {}, images, textures, groups_of(select, w, h));
        }
        {
            // The horizontal blur goes into the intermediate texture and the vertical one brings
            // it back at the same level, so neither reads what it writes. The pyramid level is
            // complete before the next round reads it.
            set_int(blur_horizontal, BLUR_MIP, (i32)i);
            const qri::Texture_Descriptor textures[] = {{pyramid, level_sampler()}};
            const qri::Image_Descriptor images[] = {write_image(intermediate, i)};
            qri::dispatch(blur_horizontal, {}, images, textures, groups_of(blur_horizontal, w, h));
        }
        {
            set_int(blur_vertical, BLUR_MIP, (i32)i);
            const qri::Texture_Descriptor textures[] = {{intermediate, level_sampler()}};
            const qri::Image_Descriptor images[] = {write_image(pyramid, i)};
            qri::dispatch(blur_vertical, {}, images, textures, groups_of(blur_vertical, w, h));
        }
    }
}

void render_tonemapping(Terrain_Context* ctx, const nodes::Node_Renderer* renderer, qri::Program* program,
                        u32 first_row, u32 end_row) {
    const Timed_Pass flag = Timed_Pass::tonemapping;
    Pass_Scope scope(ctx, "Preview : tonemapping", ctx->render_timers.tonemapping, &flag);
    qri::Texture* output = ctx->main_render;
    qri::Texture* hdr = ctx->renderHDR[(usize)(ctx->renderHDR_index & 1)];
    // The manipulators' accumulated samples ("Gizmos_accum"); while the gizmo module is not started, a
    // transparent texture of the overlay's format leaves the picture unchanged.
    const qrf::gizmos::Gizmo_Render_State* gizmos = ctx->gizmo_ctx;
    qri::Texture* overlay = gizmos && gizmos->accum_texture
                                ? gizmos->accum_texture
                                : ctx->default_textures[static_cast<usize>(nodes::Texture_Type::Color)]
                                                       [static_cast<usize>(nodes::Default_Texture::Black)];
    // Needed even when the bloom intensity is 0, because its sampler is bound in any case.
    qri::Texture* bloom = ctx->bloom[0];
    if (!output || !hdr || !overlay || !bloom || !program) return;

    const u32 width = output->extent[0], height = output->extent[1];
    // The size of the whole image, even when only a band of its rows is drawn.
    set_vec2(program, TM_VIEWPORT_SIZE, (f32)width, (f32)height);
    set_vec2(program, TM_INV_VIEWPORT_SIZE, 1.0f / (f32)width, 1.0f / (f32)height);
    const qri::Texture* heightmap = ctx->render_heightmap;
    const f32 hw = heightmap ? (f32)heightmap->extent[0] : 0.0f, hh = heightmap ? (f32)heightmap->extent[1] : 0.0f;
    set_vec2(program, TM_INPUT_SIZE, hw, hh);
    set_vec2(program, TM_INPUT_INV_SIZE, 1.0f / hw, 1.0f / hh);
    if (renderer) {
        const Renderer_Settings s = renderer_settings(renderer);
        set_float(program, TM_EXPOSURE, (f32)s.exposure);
        set_int(program, TM_MODE, (i32)s.tonemapping_mode);
        set_float(program, TM_BLOOM_RADIUS, (f32)(s.bloom_radius * 0.01));
        set_float(program, TM_BLOOM_INTENSITY, (f32)(s.bloom_intensity * 0.01));
    } else {
        // Without a Renderer node the picture gets a fixed exposure and curve, and a bloom
        // intensity of 0.
        set_float(program, TM_EXPOSURE, 5.0f);
        set_int(program, TM_MODE, (i32)nodes::HDR_tonemapping_mode::Aces_fitted);
        set_float(program, TM_BLOOM_RADIUS, 0.0f);
        set_float(program, TM_BLOOM_INTENSITY, 0.0f);
    }
    assign_units(program);
    const qri::Texture_Descriptor textures[] = {
        {hdr, nearest_sampler()}, {overlay, nearest_sampler()}, {bloom, level_sampler()}};
    const qri::Image_Descriptor images[] = {write_image(output, 0)};
    // The rows from the top are the texel rows [height - end, height - first) of the image.
    const u32 end = std::min(end_row, height), first = std::min(first_row, end);
    // With a height of 1080, the top rows 0 to 270 become texel rows 810 to 1080. Clamping the
    // first row to the end keeps the range from turning negative.
    set_int(program, TM_FIRST_ROW, (i32)(height - end));
    set_int(program, TM_END_ROW, (i32)(height - first));
    // An empty range records nothing. The groups cover only the band's height, and its place in
    // the image comes from the two row uniforms.
    if (first < end) qri::dispatch(program, {}, images, textures, groups_of(program, width, end - first));
}

}  // namespace relvyn::terrain

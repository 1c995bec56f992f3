// The viewport's 3D preview pass: the 29 uniforms of the preview technique, its nine textures (caches,
// the viewed output or the defaults of its kind) and one dispatch over the viewport into the current HDR
// render.
#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>
#include <numbers>

#include "qri/context.h"
#include "qri/technique.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain_render_internal.h"
#include "relvyn/terrain/terrain_atmosphere.h"
#include "relvyn/terrain/terrain_render_passes.h"

namespace relvyn::terrain {

using namespace render_detail;
using nodes::Default_Texture;
using nodes::Texture_Type;

namespace {

// Positions of the preview technique's value uniforms (rows of its table), in declaration order.
enum : usize {
    // Each name is an index into `program->uniforms`, from 0 for VIEWPORT_SIZE to 28 for
    // HEIGHTMAP_MIP. A row inserted in the middle shifts every later one, so this list and the
    // technique's table have to change together.
    VIEWPORT_SIZE,
    INV_VIEWPORT_SIZE,
    INPUT_SIZE,
    INPUT_INV_SIZE,
    POSITION,
    FORWARD,
    RIGHT,
    UP,
    FOV,
    AZIMUTH,
    ELEVATION,
    TERRAIN_ALBEDO,
    SUN_COLOR,
    AMBIENT_COLOR,
    SUN_INTENSITY,
    AO_INTENSITY,
    TERRAIN_ROUGHNESS,
    TERRAIN_METALNESS,
    USE_ATMOSPHERE,
    SKY_MULTIPLIER,
    TERRAIN_SIZE,
    TERRAIN_INV_SIZE,
    WATER_ACTIVE,
    WATER_HEIGHT,
    HEIGHTMAP_PREVIEW_MODE,
    HEIGHTMAP_PREVIEW_PRIMARY,
    HEIGHTMAP_PREVIEW_SECONDARY,
    TIME,
    HEIGHTMAP_MIP,
};

// Takes f64 so that callers can compute reciprocals and products in double and round once, here. A
// position past the program's uniforms is skipped silently.
void set_vec3(qri::Program* program, usize position, f64 x, f64 y, f64 z) {
    if (position >= program->uniforms.size()) return;
    const u32 words[] = {std::bit_cast<u32>((f32)x), std::bit_cast<u32>((f32)y), std::bit_cast<u32>((f32)z)};
    // The last argument asks for a comparison as floats, so an unchanged vector does not mark its
    // register dirty.
    write_uniform_words(program, program->uniforms[position], words, true);
}
void set_vec3(qri::Program* program, usize position, const std::array<f32, 3>& v) {
    set_vec3(program, position, v[0], v[1], v[2]);
}

}  // namespace

// Only the part below one second: a clock at 12.25 s gives 0.25, and the value wraps to 0 each
// second. The subtraction is done in f64 because epoch seconds in f32 have no sub-second digits
// left.
f32 wall_clock_fraction() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const f64 seconds = (f64)now.tv_sec + (f64)now.tv_nsec * 1e-9;
    return (f32)(seconds - std::floor(seconds));
}

// Writes the uniforms first, then picks the textures and dispatches. Each early return leaves the
// HDR render with the contents it had.
void preview_render_pass(Terrain_Context* ctx, const Render_Frame& frame, qri::Technique_Program* technique_program,
                         u8 heightmap_preview_mode, bool preview_water, const std::array<f32, 3>& primary,
                         const std::array<f32, 3>& secondary) {
    // `main_render` only supplies the viewport's size here; the pixels go to `renderHDR`.
    if (!technique_program || !ctx->main_render) return;
    const qri::Program_Evaluation e = qri::technique_program_evaluate(ctx->qri_ctx, *technique_program);
    // A technique that is not ready yields no program, and the pass draws nothing for this call.
    qri::Program* program = e.ready ? e.program : nullptr;
    // The low bit picks one of two buffers. With index 0 this pass writes buffer 0, while the
    // Renderer node's unmatched input slot is pointed at buffer 1, so it does not read what is
    // being written.
    qri::Texture* output = ctx->renderHDR[(usize)(ctx->renderHDR_index & 1)];
    if (!program || !output) return;

    // May be null when the graph has no renderer; each use below therefore carries its own
    // fallback value.
    const nodes::Node_Renderer* renderer = frame.graph_renderer;
    constexpr f64 radians = std::numbers::pi / 180.0;
    const f64 width = (f64)ctx->main_render->extent[0], height = (f64)ctx->main_render->extent[1];
    const bool planet = frame.planet;
    // Planet input is square, with the planet resolution on both sides; terrain input takes the
    // first two work extents.
    const f64 input_w = planet ? (f64)ctx->planet_resolution : (f64)ctx->work_resolution[0];
    const f64 input_h = planet ? (f64)ctx->planet_resolution : (f64)ctx->work_resolution[1];
    const Viewport_Camera& camera = ctx->camera;
    const std::array<f64, 3> work = {(f64)ctx->work_resolution[0], (f64)ctx->work_resolution[1],
                                     (f64)ctx->work_resolution[2]};
    // Only these two types get the stronger 1.5 factor. Their planet counterparts, masks and
    // domains stay at 1.0.
    const bool strong_ao = frame.preview_type == Texture_Type::Heightmap || frame.preview_type == Texture_Type::Color;

    set_vec2(program, VIEWPORT_SIZE, (f32)width, (f32)height);
    set_vec2(program, INV_VIEWPORT_SIZE, (f32)(1.0 / width), (f32)(1.0 / height));
    set_vec2(program, INPUT_SIZE, (f32)input_w, (f32)input_h);
    set_vec2(program, INPUT_INV_SIZE, (f32)(1.0 / input_w), (f32)(1.0 / input_h));
    set_vec3(program, POSITION, camera.position);
    set_vec3(program, FORWARD, camera.forward);
    set_vec3(program, RIGHT, camera.right);
    set_vec3(program, UP, camera.up);
    set_float(program, FOV, camera.field_of_view);
    // The angles are held in degrees and the shader receives radians: 90 becomes about 1.5708. The
    // defaults go through the same conversion.
    set_float(program, AZIMUTH, (f32)((renderer ? renderer->azimuth : DEFAULT_SUN_AZIMUTH_DEGREES) * radians));
    set_float(program, ELEVATION, (f32)((renderer ? renderer->elevation : DEFAULT_SUN_ELEVATION_DEGREES) * radians));
    set_vec3(program, TERRAIN_ALBEDO, 0.5, 0.5, 0.5);
    set_vec3(program, SUN_COLOR, 1.0, 1.0, 1.0);
    set_vec3(program, AMBIENT_COLOR, 0.105, 0.121, 0.196);
    set_float(program, SUN_INTENSITY, 7.0f);
    set_float(program, AO_INTENSITY, strong_ao ? 1.5f : 1.0f);
    set_float(program, TERRAIN_ROUGHNESS, 0.9f);
    set_float(program, TERRAIN_METALNESS, 0.0f);
    set_bool(program, USE_ATMOSPHERE, renderer != nullptr);
    // The renderer's intensity is a percentage, so 100 gives 1.0. The fallback of 3.0 equals a
    // setting of 300.
    set_float(program, SKY_MULTIPLIER, renderer ? (f32)(renderer->sky_intensity * 0.01) : 3.0f);
    set_vec3(program, TERRAIN_SIZE, work[0], work[1], work[2]);
    set_vec3(program, TERRAIN_INV_SIZE, 1.0 / work[0], 1.0 / work[1], 1.0 / work[2]);
    // Water needs a renderer, its own water switch and the caller's consent; one of them missing
    // turns it off.
    set_bool(program, WATER_ACTIVE, renderer && renderer->water_rendering && preview_water);
    // Metres become a fraction of the terrain's first extent: 500 m on a 5000 m terrain gives 0.1.
    // The -100 fallback goes with WATER_ACTIVE being false, since both follow from a null
    // renderer.
    set_float(program, WATER_HEIGHT,
              renderer ? (f32)(renderer->water_height / (f64)ctx->terrain_size_in_meters[0]) : -100.0f);
    set_int(program, HEIGHTMAP_PREVIEW_MODE, heightmap_preview_mode);
    set_vec3(program, HEIGHTMAP_PREVIEW_PRIMARY, primary);
    set_vec3(program, HEIGHTMAP_PREVIEW_SECONDARY, secondary);
    set_float(program, TIME, wall_clock_fraction());
    set_int(program, HEIGHTMAP_MIP, (i32)frame.heightmap_mip);

    // The group counts must follow the shader's own local size; 8x8x1 is assumed when the program
    // does not state one.
    const std::array<u32, 3> local = program->local_size.value_or(std::array<u32, 3>{8, 8, 1});
    const std::array<u32, 3> groups = {groups_for((u32)width, local[0]), groups_for((u32)height, local[1]), 1};
    assign_declared_units(program);

    // The caches belong to the frame's heightmap; with the default heightmap they were not built for
    // it, and the defaults stand in.
    const bool default_heightmap = frame.render_heightmap == default_of(ctx, Texture_Type::Heightmap, Default_Texture::Black);
    qri::Texture* normal = default_heightmap ? default_of(ctx, Texture_Type::Normal, Default_Texture::FlatNormal)
                                             : ctx->normal_texture;
    qri::Texture* shadow = default_heightmap ? default_of(ctx, Texture_Type::OneHalf, Default_Texture::White)
                                             : ctx->shadow_texture;
    qri::Texture* ao = default_heightmap ? default_of(ctx, Texture_Type::OneHalf, Default_Texture::White) : ctx->ao_texture;
    // The atmosphere's sky-view table (the preview does not read it); while the atmosphere is absent a
    // default texture of its format stands in.
    qri::Texture* lut = atmosphere_tables(ctx).sky_view;
    // At most one of the mask, colour and domain slots receives the viewed texture. For a
    // heightmap preview, or when the viewed texture is null, all three hold defaults.
    const Texture_Type t = frame.preview_type;
    qri::Texture* mask = (t == Texture_Type::Mask || t == Texture_Type::Planet_Mask) && frame.preview_texture
                             ? frame.preview_texture
                             : default_of(ctx, Texture_Type::Mask, Default_Texture::Black);
    qri::Texture* color = (t == Texture_Type::Color || t == Texture_Type::Planet_Color) && frame.preview_texture
                              ? frame.preview_texture
                              : default_of(ctx, Texture_Type::Color, Default_Texture::White);
    // The default's type follows the frame's planet flag, unlike the mask and colour defaults,
    // which are the same for both.
    qri::Texture* domain = (t == Texture_Type::Domain || t == Texture_Type::Planet_Domain) && frame.preview_texture
                               ? frame.preview_texture
                               : default_of(ctx, planet ? Texture_Type::Planet_Domain : Texture_Type::Domain,
                                            Default_Texture::Black);

    // Shared by the heightmap, its caches and the viewed texture, so the frame's filtering choice
    // changes all of them together.
    qri::Sampler_State flag = nearest_sampler();
    if (frame.filtering) flag.min_filter = flag.mag_filter = 1;
    // A separate copy, so the sky table keeps its own filter and wrap settings whatever the
    // frame's filtering says.
    qri::Sampler_State sky = nearest_sampler();
    sky.min_filter = sky.mag_filter = 1;
    sky.wrap_s = 0;
    // The heightmap's quads, made with the pyramid. The default heightmap has none: the stand-in has its
    // size, not one texel more, so the march reads the heightmap (as before the first pyramid).
    qri::Texture* quads = !default_heightmap && ctx->heightmap_quads ? ctx->heightmap_quads : ctx->import_fallback_texture;
    // The acceleration texture and the quads stay on the nearest sampler even when the frame
    // filters, so that a read returns a stored texel and not a blend of neighbours.
    const qri::Texture_Descriptor textures[] = {
        {frame.render_heightmap, flag}, {normal, flag}, {shadow, flag},       {ao, flag},
        {lut, sky},                     {ctx->acceleration_texture, nearest_sampler()},
        {quads, nearest_sampler()},     {mask, flag},   {color, flag},        {domain, flag},
    };
    // One missing texture cancels the whole draw. The uniforms written above stay in the registers
    // and are compared against on the next call.
    for (const qri::Texture_Descriptor& d : textures)
        if (!d.texture) return;
    const qri::Image_Descriptor images[] = {write_image(output, 0)};
    qri::dispatch(program, {}, images, textures, groups);
}

}  // namespace relvyn::terrain

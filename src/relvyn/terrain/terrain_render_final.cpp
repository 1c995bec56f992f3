// The viewport's final render and its light map: uniform values from the active Renderer node, the
// viewport camera, the terrain engine and the atmosphere (computed in f64, then narrowed), the textures
// bound in the order of the sampler uniforms, and the dispatches.
#include "relvyn/terrain/terrain_render_final.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "qri/context.h"
#include "qri/record.h"
#include "qri/technique.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain_atmosphere.h"
#include "relvyn/terrain/terrain_render_internal.h"

namespace relvyn::terrain {

using namespace render_detail;
using nodes::Default_Texture;
using nodes::Texture_Type;

namespace {

// Degrees to radians for the node's azimuth and elevation, so 45 becomes about 0.785398. The sun
// direction of the atmosphere does not use it; it has its own shortened factor further down.
constexpr f64 RADIANS = std::numbers::pi / 180.0;
// Written as the planet radius uniform and also the base of the atmosphere radius, so changing it
// moves both together.
constexpr f64 PLANET_RADIUS = 5000000.0;

// Takes f64 so that callers can divide and scale at full precision; the narrowing to f32 happens
// only here, just before the bits are stored. A position past the program's uniforms is ignored,
// so a program that declares fewer of them can share the same setter calls.
void set_vec3(qri::Program* program, usize position, f64 x, f64 y, f64 z) {
    if (position >= program->uniforms.size()) return;
    const u32 words[] = {std::bit_cast<u32>((f32)x), std::bit_cast<u32>((f32)y), std::bit_cast<u32>((f32)z)};
    write_uniform_words(program, program->uniforms[position], words, true);
}
// Widening f32 to f64 and narrowing it back is exact, so going through the f64 overload leaves
// these values unchanged.
void set_vec3(qri::Program* program, usize position, const std::array<f32, 3>& v) {
    set_vec3(program, position, v[0], v[1], v[2]);
}
void set_color(qri::Program* program, usize position, const graph::Color_Rgb& c) {
    set_vec3(program, position, c.v[0], c.v[1], c.v[2]);
}
// Evaluates the technique on each call and gives null both for a missing technique and for one
// whose evaluation is not ready. Callers have to test the result before they touch any uniform.
qri::Program* ready_program(Terrain_Context* ctx, qri::Technique_Program* program) {
    if (!program) return nullptr;
    const qri::Program_Evaluation e = qri::technique_program_evaluate(ctx->qri_ctx, *program);
    return e.ready ? e.program : nullptr;
}

// No mip filtering, levels of detail 0 to 1000, a transparent black border; `linear` filtering or nearest,
// clamped to the edge or repeated on every axis.
qri::Sampler_State sampler(bool linear, bool repeat) {
    qri::Sampler_State s{};
    // In these codes 1 is linear and 0 is nearest; the same choice serves minification and
    // magnification.
    s.min_filter = s.mag_filter = linear ? 1 : 0;
    s.mip_filter = 0;
    // Wrap code 0 repeats and 2 clamps to the edge. The fields not assigned here keep their zero
    // from the initializer, the border colour among them.
    s.wrap_s = s.wrap_t = s.wrap_r = repeat ? 0 : 2;
    s.min_lod = 0;
    s.max_lod = 1000;
    return s;
}
// The sky-view table: linear, repeating around the horizon (u), clamped along v and w.
qri::Sampler_State sky_sampler() {
    // The repeat flag would open all three axes at once, so this starts from the clamped sampler
    // and then sets u alone back to repeating.
    qri::Sampler_State s = sampler(true, false);
    s.wrap_s = 0;
    return s;
}

// Positions of the light-map technique's value uniforms.
enum : usize {
    // The values count up from 0, so adding or moving a name shifts the position of each one after
    // it. The order has to stay that of the technique's declarations.
    LM_TERRAIN_SIZE,
    LM_TERRAIN_INV_SIZE,
    LM_ACC_FRAME,
    LM_AZIMUTH,
    LM_ELEVATION,
    LM_SUN_COLOR,
    LM_AMBIENT_COLOR,
    LM_SUN_INTENSITY,
    LM_AO_INTENSITY,
    LM_EMISSIVE_INTENSITY,
    LM_EMISSIVE_BOOST_INTENSITY,
    LM_FRAME,
    LM_SKY_INTENSITY,
    LM_PENUMBRA,
    LM_SLICING,
};

// Positions of the final techniques' 90 value uniforms, in declaration order.
enum : usize {
    // One list serves the planet and the terrain techniques, so both have to declare their
    // uniforms at the same positions, including those that one of them does not read.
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
    SUN_COLOR,
    AMBIENT_COLOR,
    // The node's own sun intensity as a fraction. SUN_INTENSITY further down is a different value:
    // a vector made from the atmosphere's sun colour and intensity.
    SUN_INTENSITY_FLOAT,
    AO_INTENSITY,
    EMISSIVE_INTENSITY,
    EMISSIVE_BOOST_INTENSITY,
    BACKGROUND_ATM_COLOR,
    BACKGROUND_ATM_DENSITY,
    FRAME,
    ACC_FRAME,
    SKY_INTENSITY,
    PENUMBRA,
    DOF_FOCUS_DISTANCE,
    DOF_SENSOR_SIZE,
    FOG_ACTIVE,
    FOG_DENSITY,
    FOG_HEIGHT,
    FOG_TRANSITION,
    FOG_COLOR,
    FOG_EXTINCTION,
    FOG_PHASE_EXCENTRICITY,
    TERRAIN_SIZE,
    TERRAIN_INV_SIZE,
    LIGHTMAP_PROGRESS,
    WATER_HEIGHT,
    WATER_OPACITY,
    WATER_SURFACE_SCALE,
    WATER_SURFACE_INTENSITY,
    WATER_IOR,
    WATER_COLOR,
    WATER_ABSORPTION,
    WATER_GODRAYS,
    WATER_CAUSTICS,
    PIXEL_RATIO,
    CHECKBOARD,
    FOG_EMISSIVE_BOOST_INTENSITY,
    FOG_COVERAGE,
    FOG_RADIUS,
    FOG_DISTORTION,
    FOG_OFFSET,
    WATER_FOG,
    FOG_AO,
    CLOUDS_SCALE,
    WATER_EMISSIVE_BOOST_INTENSITY,
    FOG_TERRAIN_CONSTRAINT,
    FOG_FOLLOW_TERRAIN,
    CHECKERBOARD_COLOR_A,
    CHECKERBOARD_COLOR_B,
    SHARPENING,
    ALBEDO_DETAILS_INTENSITY,
    NORMAL_DETAILS_INTENSITY,
    DETAILS_SCALE,
    SHADOW_DISTORTION,
    SCATTER_RAYLEIGH,
    DENSITY_RAYLEIGH,
    SCATTER_MIE,
    ASYMMETRY_MIE,
    ABSORB_MIE,
    DENSITY_MIE,
    ABSORB_OZONE,
    OZONE_CENTER_HEIGHT,
    OZONE_THICKNESS,
    // Carries a suffix because unscoped enumerators share the namespace with the PLANET_RADIUS
    // constant above.
    PLANET_RADIUS_UNIFORM,
    ATMOSPHERE_RADIUS,
    ATMOSPHERE_EYE_POSITION,
    SUN_DIRECTION,
    SUN_INTENSITY,
    FULL_ATMOSPHERE,
    ATMOSPHERE_SCALE,
    PLANET_ATMOSPHERE,
    PLANET_DISPLACEMENT,
    SUN_SIZE,
    STAR_MASK,
    STAR_BRIGHT_CHANCE,
    STAR_SCALE_DISTRIBUTION,
    STAR_LUMINOSITY_DISTRIBUTION,
    STAR_SEED,
    HEIGHTMAP_MIP,
    TEMPORAL_AA,
    // Not a uniform: as the name after the last one, its value is the number of those before it.
    FINAL_UNIFORM_COUNT,
    // After the 90, the sixteen samplers and the image: the slice of the sample the dispatch draws.
    PIXEL_STEP = FINAL_UNIFORM_COUNT + 16 + 1,
    // PIXEL_STEP is 90 + 16 + 1 = 107, so the two band rows sit at 108 and 109. Another sampler or
    // image in the technique would move all three.
    BAND_FIRST_ROW,
    BAND_END_ROW,
};
// Stops the build when a name is added or removed above without the count being revisited; it
// can't notice two names that were swapped.
static_assert(FINAL_UNIFORM_COUNT == 90);

// The low 32 bits of a counter, as the shaders' int.
i32 low_bits(u64 v) { return std::bit_cast<i32>((u32)v); }

// Writes the whole uniform set on each call, whatever the slice. ctx->main_render is read without
// a test and its extent is used as a divisor, so the caller must have checked it first.
void set_final_uniforms(qri::Program* p, const Terrain_Context* ctx, const Render_Frame& frame,
                        const nodes::Node_Renderer& r, bool enable_temporal_aa) {
    const f64 width = (f64)ctx->main_render->extent[0], height = (f64)ctx->main_render->extent[1];
    // A planet's input is a square of planet_resolution; a terrain's input has the first two sides
    // of the work resolution.
    const f64 input_w = frame.planet ? (f64)ctx->planet_resolution : (f64)ctx->work_resolution[0];
    const f64 input_h = frame.planet ? (f64)ctx->planet_resolution : (f64)ctx->work_resolution[1];
    const std::array<f64, 3> work = {(f64)ctx->work_resolution[0], (f64)ctx->work_resolution[1],
                                     (f64)ctx->work_resolution[2]};
    // Lengths given in metres are divided by this to become fractions of the terrain's width: a
    // fog height of 500 on a 2000 metre terrain is passed as 0.25.
    const f64 size_x = (f64)(i32)ctx->terrain_size_in_meters[0];  // metres
    const Viewport_Camera& camera = ctx->camera;
    // The atmosphere has its own sun angles, colour and intensity, apart from those in the
    // Renderer node. The scattering values, SUN_DIRECTION and SUN_INTENSITY come from here, while
    // AZIMUTH and ELEVATION come from the node.
    const qrf::Atmosphere_Parameters& a = ctx->atmosphere.parameters;

    set_vec2(p, VIEWPORT_SIZE, (f32)width, (f32)height);
    set_vec2(p, INV_VIEWPORT_SIZE, (f32)(1.0 / width), (f32)(1.0 / height));
    set_vec2(p, INPUT_SIZE, (f32)input_w, (f32)input_h);
    set_vec2(p, INPUT_INV_SIZE, (f32)(1.0 / input_w), (f32)(1.0 / input_h));
    set_vec3(p, POSITION, camera.position);
    set_vec3(p, FORWARD, camera.forward);
    set_vec3(p, RIGHT, camera.right);
    set_vec3(p, UP, camera.up);
    set_float(p, FOV, camera.field_of_view);
    set_float(p, AZIMUTH, (f32)(r.azimuth * RADIANS));
    set_float(p, ELEVATION, (f32)(r.elevation * RADIANS));
    set_color(p, SUN_COLOR, r.sun_color);
    set_color(p, AMBIENT_COLOR, r.ambient_color);
    // Percentages become fractions by the factor 0.01, so 150 is passed as 1.5. Fields without the
    // factor, such as the emissive ones below, are passed in the node's own unit.
    set_float(p, SUN_INTENSITY_FLOAT, (f32)(r.sun_intensity * 0.01));
    set_float(p, AO_INTENSITY, (f32)(r.ao_intensity * 0.01));
    set_float(p, EMISSIVE_INTENSITY, (f32)r.emissive);
    set_float(p, EMISSIVE_BOOST_INTENSITY, (f32)r.emissive_indirect_boost);
    set_vec3(p, BACKGROUND_ATM_COLOR, 1.0, 1.0, 1.0);
    set_float(p, BACKGROUND_ATM_DENSITY, 0.0f);
    // A sample_frame of 0 means that none is set, and the frame id takes its place. Slices that
    // carry the same sample_frame thus get the same number even when frame_id has moved on between
    // them.
    set_int(p, FRAME, low_bits(frame.final_slice.sample_frame ? frame.final_slice.sample_frame : frame.frame_id));
    set_int(p, ACC_FRAME, low_bits((u64)ctx->accumulation_index));
    set_float(p, SKY_INTENSITY, (f32)(r.sky_intensity * 0.01));
    set_float(p, PENUMBRA, (f32)(r.penumbra * 0.01));
    set_float(p, DOF_FOCUS_DISTANCE, (f32)r.dof_focus_distance);
    // There is no separate switch among the uniforms for depth of field; turning it off is
    // expressed as a sensor size of 0, with the focus distance still written.
    set_float(p, DOF_SENSOR_SIZE, r.dof_active ? (f32)r.dof_sensor_size : 0.0f);
    set_bool(p, FOG_ACTIVE, r.fog_active);
    set_float(p, FOG_DENSITY, (f32)(r.fog_density * 0.01));
    set_float(p, FOG_HEIGHT, (f32)(r.fog_height / size_x));
    set_float(p, FOG_TRANSITION, (f32)(r.fog_transition / size_x));
    set_color(p, FOG_COLOR, r.fog_color);
    set_color(p, FOG_EXTINCTION, r.fog_extinction);
    set_float(p, FOG_PHASE_EXCENTRICITY, (f32)(r.fog_phase_excentricity * 0.01));
    set_vec3(p, TERRAIN_SIZE, work[0], work[1], work[2]);
    set_vec3(p, TERRAIN_INV_SIZE, 1.0 / work[0], 1.0 / work[1], 1.0 / work[2]);
    set_float(p, LIGHTMAP_PROGRESS, frame.lightmap_progress);
    set_float(p, WATER_HEIGHT, (f32)(r.water_height / size_x));
    set_float(p, WATER_OPACITY, (f32)(r.water_opacity * 0.01));
    set_float(p, WATER_SURFACE_SCALE, (f32)(r.water_surface_scale / size_x));
    set_float(p, WATER_SURFACE_INTENSITY, (f32)(r.water_surface_intensity / size_x));
    set_float(p, WATER_IOR, (f32)r.water_IOR);
    set_color(p, WATER_COLOR, r.water_color);
    set_color(p, WATER_ABSORPTION, r.water_absorption);
    set_float(p, WATER_GODRAYS, (f32)(r.water_godrays * 0.01));
    set_float(p, WATER_CAUSTICS, (f32)(r.water_caustics * 0.01));
    set_float(p, PIXEL_RATIO, ctx->meters_per_pixel);
    set_float(p, CHECKBOARD, r.checkerboard ? 1.0f : 0.0f);
    set_float(p, FOG_EMISSIVE_BOOST_INTENSITY, (f32)r.fog_emissive_indirect_boost);
    set_float(p, FOG_COVERAGE, (f32)(r.fog_coverage * 0.01));
    // A radius of 1024 becomes 50. The fog offset below uses the same ratio, so the two have to be
    // changed together to stay in one scale.
    set_float(p, FOG_RADIUS, (f32)(r.fog_radius * 50.0 / 1024.0));
    set_float(p, FOG_DISTORTION, (f32)(r.fog_distortion * 0.01));
    set_vec2(p, FOG_OFFSET, (f32)r.fog_offset[0] * (50.0f / 1024.0f), (f32)r.fog_offset[1] * (50.0f / 1024.0f));
    // The planet technique declares a bool it never reads at this position; the value is immaterial there.
    set_float(p, WATER_FOG, (f32)(r.water_fog * 0.01));
    set_float(p, FOG_AO, (f32)(r.fog_AO * 0.01));
    set_float(p, CLOUDS_SCALE, (f32)(r.clouds_scale * 0.01));
    set_float(p, WATER_EMISSIVE_BOOST_INTENSITY, (f32)r.water_emissive_indirect_boost);
    set_bool(p, FOG_TERRAIN_CONSTRAINT, r.fog_terrain_constraint);
    set_bool(p, FOG_FOLLOW_TERRAIN, r.fog_follow_terrain);
    set_color(p, CHECKERBOARD_COLOR_A, r.checkboard_color_a);
    set_color(p, CHECKERBOARD_COLOR_B, r.checkboard_color_b);
    set_float(p, SHARPENING, (f32)(r.sharpening * 0.01));
    set_float(p, ALBEDO_DETAILS_INTENSITY, (f32)(r.albedo_details_intensity * 0.01));
    set_float(p, NORMAL_DETAILS_INTENSITY, (f32)(r.normal_details_intensity * 0.01));
    set_float(p, DETAILS_SCALE, (f32)r.details_scale);
    set_float(p, SHADOW_DISTORTION, (f32)(r.shadow_distortion * 0.01));
    set_vec3(p, SCATTER_RAYLEIGH, a.scatter_rayleigh);
    set_float(p, DENSITY_RAYLEIGH, a.density_rayleigh);
    set_float(p, SCATTER_MIE, a.scatter_mie);
    set_float(p, ASYMMETRY_MIE, a.asymmetry_mie);
    set_float(p, ABSORB_MIE, a.absorb_mie);
    set_float(p, DENSITY_MIE, a.density_mie);
    set_vec3(p, ABSORB_OZONE, a.absorb_ozone);
    set_float(p, OZONE_CENTER_HEIGHT, a.ozone_center_height);
    set_float(p, OZONE_THICKNESS, a.ozone_thickness);
    set_float(p, PLANET_RADIUS_UNIFORM, (f32)PLANET_RADIUS);
    // The atmosphere's thickness is a percentage of the planet radius: 2 gives 1.02 x 5000000 =
    // 5100000. PLANET_ATMOSPHERE below passes the same field as the plain fraction 0.02.
    set_float(p, ATMOSPHERE_RADIUS, (f32)((r.planet_atmosphere * 0.01 + 1.0) * PLANET_RADIUS));
    set_vec3(p, ATMOSPHERE_EYE_POSITION, 0.0, 0.0, 1300.0);
    {
        const f64 az = (f64)a.azimuth * 0.017453292, el = (f64)a.elevation * 0.017453292;
        // Azimuth turns from +y towards +x and elevation lifts towards +z: angles 0 and 0 give (0,
        // 1, 0), azimuth 90 gives about (1, 0, 0), and elevation 90 gives about (0, 0, 1).
        const f64 x = std::sin(az) * std::cos(el), y = std::cos(az) * std::cos(el), z = std::sin(el);
        // The vector is of unit length by construction, so the division only takes out rounding
        // and its divisor stays close to 1.
        const f64 len = std::sqrt(x * x + y * y + z * z);
        set_vec3(p, SUN_DIRECTION, x / len, y / len, z / len);
    }
    set_vec3(p, SUN_INTENSITY, (f64)a.sun_color[0] * (f64)a.sun_intensity, (f64)a.sun_color[1] * (f64)a.sun_intensity,
             (f64)a.sun_color[2] * (f64)a.sun_intensity);
    set_bool(p, FULL_ATMOSPHERE, r.background_atm_active);
    // From here on the percentages are narrowed first and scaled in f32, unlike the f64 products
    // above. The two orders can differ in the last bit of the result.
    set_float(p, ATMOSPHERE_SCALE, (f32)r.atmosphere_distance_scale * 0.01f);
    set_float(p, PLANET_ATMOSPHERE, (f32)r.planet_atmosphere * 0.01f);
    set_float(p, PLANET_DISPLACEMENT, (f32)r.planet_displacement * 0.01f);
    set_float(p, SUN_SIZE, (f32)r.sun_size * 0.01f);
    set_float(p, STAR_MASK, (f32)r.star_mask * 0.01f);
    set_float(p, STAR_BRIGHT_CHANCE, (f32)r.star_bright_chance * 0.01f);
    set_float(p, STAR_SCALE_DISTRIBUTION, (f32)r.star_scale_distribution);
    set_float(p, STAR_LUMINOSITY_DISTRIBUTION, (f32)r.star_luminosity_distribution);
    set_float(p, STAR_SEED, (f32)r.star_seed);
    set_int(p, HEIGHTMAP_MIP, (i32)frame.heightmap_mip);
    set_bool(p, TEMPORAL_AA, enable_temporal_aa);
    const Final_Slice& slice = frame.final_slice;
    // A step of 0 counts as 1. The clamps here and below repeat those of `final_render_pass`, so
    // that the uniforms describe the same slice as its dispatch size.
    set_int(p, PIXEL_STEP, (i32)std::max<u32>(1, slice.step));
    set_int(p, BAND_FIRST_ROW, (i32)std::min<u32>(slice.first_row, (u32)height));
    set_int(p, BAND_END_ROW, (i32)std::min<u32>(slice.end_row, (u32)height));
}

}  // namespace

// 512 x 512 is exactly 2^18, so the shift gives 1 there and 0 for smaller sides. The lower bound
// of 1 matters because the result is used as a divisor for the group rows and for the progress.
u32 lightmap_slicing(u32 work_size) { return std::max<u32>(1u, (u32)(work_size * work_size) >> 18); }

std::array<u32, 3> lightmap_groups(u32 work_size) {
    // At 1024 this gives 128 columns and 128 / 4 = 32 rows. At 1000 the slicing is 3 and there are
    // 125 columns, so the rows round up to 42, and 3 x 42 = 126 covers all 125.
    const u32 columns = groups_for(work_size, 8);
    return {columns, groups_for(columns, lightmap_slicing(work_size)), 1};
}

// Records one dispatch that covers one slice, and leaves the accumulation counters as they are.
f32 render_lightmap(Terrain_Context* ctx, const nodes::Node_Renderer* renderer, u64 frame_id, qri::Texture* heightmap,
                    qri::Texture* color, qri::Texture* emissive) {
    qri::Program* p = ready_program(ctx, ctx->lightmap_program);
    if (!p || !renderer || !ctx->lightmap_texture) return 1.0f;
    const nodes::Node_Renderer& r = *renderer;
    // The light map is treated as square: the first side of the work resolution stands for all
    // three terrain sizes and for both directions of the dispatch.
    const u32 n = ctx->work_resolution[0];
    const u32 slicing = lightmap_slicing(n);
    const f64 size = (f64)n;

    set_vec3(p, LM_TERRAIN_SIZE, size, size, size);
    set_vec3(p, LM_TERRAIN_INV_SIZE, 1.0 / size, 1.0 / size, 1.0 / size);
    // This pass sends accumulation_count, the counter its returned progress is computed from,
    // whereas the final render sends accumulation_index.
    set_int(p, LM_ACC_FRAME, low_bits((u64)ctx->accumulation_count));
    set_float(p, LM_AZIMUTH, (f32)(r.azimuth * RADIANS));
    set_float(p, LM_ELEVATION, (f32)(r.elevation * RADIANS));
    set_color(p, LM_SUN_COLOR, r.sun_color);
    set_color(p, LM_AMBIENT_COLOR, r.ambient_color);
    set_float(p, LM_SUN_INTENSITY, (f32)(r.sun_intensity * 0.01));
    set_float(p, LM_AO_INTENSITY, (f32)(r.ao_intensity * 0.01));
    set_float(p, LM_EMISSIVE_INTENSITY, (f32)r.emissive);
    set_float(p, LM_EMISSIVE_BOOST_INTENSITY, (f32)r.emissive_indirect_boost);
    set_int(p, LM_FRAME, low_bits(frame_id));
    set_float(p, LM_SKY_INTENSITY, (f32)(r.sky_intensity * 0.01));
    set_float(p, LM_PENUMBRA, (f32)(r.penumbra * 0.01));
    set_int(p, LM_SLICING, (i32)slicing);
    // Hands out texture units by declaration order, so the entries of `textures` below must follow
    // the order of the technique's samplers.
    assign_declared_units(p);

    const qri::Sampler_State clamp = sampler(true, false);
    // Heightmap, colour and emission fall back to a default texture when absent. The sky view,
    // normals, acceleration and shadow textures have no substitute, and the loop below ends the
    // pass without a dispatch if one of them is null.
    const qri::Texture_Descriptor textures[] = {
        {atmosphere_tables(ctx).sky_view, sky_sampler()},
        {heightmap ? heightmap : default_of(ctx, Texture_Type::Heightmap, Default_Texture::Black), clamp},
        {ctx->normal_texture, clamp},
        {color ? color : default_of(ctx, Texture_Type::Color, Default_Texture::White), clamp},
        {emissive ? emissive : default_of(ctx, Texture_Type::Color, Default_Texture::Black), clamp},
        {ctx->acceleration_texture, clamp},
        {ctx->shadow_texture, clamp},
    };
    for (const qri::Texture_Descriptor& d : textures)
        if (!d.texture) return 1.0f;
    // Bound for reading as well as writing, because the light map is built up progressively over
    // many slices.
    const qri::Image_Descriptor images[] = {
        {ctx->lightmap_texture, 0, qri::Value_Access{qri::VALUE_ACCESS_READ | qri::VALUE_ACCESS_WRITE, 0}, {}}};
    qri::dispatch(p, {}, images, textures, lightmap_groups(n));
    // Counted in whole passes over the map: with a slicing of 4, a count of 10 gives 2.5 cycles.
    return (f32)((f64)ctx->accumulation_count / (f64)slicing);
}

// Reads one HDR texture as the history and writes the other. The early returns up to the uniforms
// leave both untouched.
void final_render_pass(Terrain_Context* ctx, const Render_Frame& frame, qri::Technique_Program* technique_program,
                       bool enable_temporal_aa) {
    if (!frame.active_renderer || !ctx->main_render) return;
    qri::Program* p = ready_program(ctx, technique_program);
    // The mask keeps the index at 0 or 1, and 1 minus the index picks the other texture: index 0
    // writes the first and reads the second, index 1 the reverse.
    qri::Texture* output = ctx->renderHDR[(usize)(ctx->renderHDR_index & 1)];
    qri::Texture* previous = ctx->renderHDR[(usize)((1 - ctx->renderHDR_index) & 1)];
    if (!p || !output || !previous) return;

    set_final_uniforms(p, ctx, frame, *frame.active_renderer, enable_temporal_aa);

    // One invocation per block of `step` x `step` pixels in a coarse first sample; else one per pixel of
    // the band's rows, the other rows holding the last frame's accumulation, copied. The render written
    // holds the accumulation of the frame before last: only the rows where the two may differ are copied
    // (after a band, that band's rows).
    const Final_Slice& slice = frame.final_slice;
    const u32 step = std::max<u32>(1, slice.step);
    const u32 view_w = ctx->main_render->extent[0], view_h = ctx->main_render->extent[1];
    // Rounded up, so that a partial block at the edge still gets an invocation: 1920 x 1080 with
    // step 4 makes 480 x 270.
    u32 width = groups_for(view_w, step), height = groups_for(view_h, step);
    // The band applies only at full resolution; a coarse sample goes over the whole view and
    // copies no rows.
    if (step == 1) {
        const u32 first = std::min(slice.first_row, view_h), end = std::min(slice.end_row, view_h);
        height = end > first ? end - first : 0;
        // An empty band ends the pass before the row copy, so the output keeps what it had.
        if (height == 0) return;
        const u32 copy_end = std::min(frame.differ_end_row, view_h);
        // Bounded by copy_end, so the row count below can't wrap under zero. For a view 1080 high,
        // rows 100 to 200 from the top are copied as 100 texel rows starting at 1080 - 200 = 880.
        // A band as high as the view skips the copy, since it redraws each row, and a failed copy
        // ends the pass. The copy has to come before the dispatch, which then draws the band over
        // it.
        const u32 copy_first = std::min(frame.differ_first_row, copy_end);
        // The texel rows of rows from the top are [view_h - end, view_h - first).
        if (height < view_h && copy_first < copy_end &&
            !qri::copy_texture_rows(previous, output, view_h - copy_end, copy_end - copy_first))
            return;
    }
    const std::array<u32, 3> local = p->local_size.value_or(std::array<u32, 3>{8, 8, 1});
    // A band of 1920 x 270 with 8 x 8 groups needs 240 x 34 of them. Those 34 reach 272 rows, two
    // more than the band, so the exact end is carried by the BAND_END_ROW uniform.
    const std::array<u32, 3> groups = {groups_for(width, local[0]), groups_for(height, local[1]), 1};
    assign_declared_units(p);

    // Inputs of the Renderer by pin (1 Color, 2 Roughness, 3 Emissive, 4 Fog Mask, 5 Normal Details,
    // 6 Albedo Details, 7 Water color), or the defaults of an unlinked pin.
    const auto input = [&](usize pin, Texture_Type type, Default_Texture kind) {
        qri::Texture* t = frame.renderer_inputs[pin];
        return t ? t : default_of(ctx, type, kind);
    };
    // The same texture slot holds the plain heightmap for a planet and the acceleration texture
    // for a terrain. Only the planet case has a default to fall back on.
    qri::Texture* heightmap = frame.planet ? (frame.render_heightmap ? frame.render_heightmap
                                                                     : default_of(ctx, Texture_Type::Heightmap, Default_Texture::Black))
                                           : ctx->acceleration_texture;
    const Atmosphere_Tables tables = atmosphere_tables(ctx);
    // Follows the frame's filtering choice, linear or nearest, for the textures that cover the
    // terrain once. The history and the atmosphere tables stay linear whatever that choice is.
    const qri::Sampler_State flag = sampler(frame.filtering, false);
    const qri::Sampler_State linear = sampler(true, false);
    // For the water surface and the detail inputs, which repeat across the terrain.
    const qri::Sampler_State tiled = sampler(true, true);
    // The order is that of the sampler declarations, which `assign_declared_units` numbered above;
    // swapping two entries would feed each sampler the other's texture.
    const qri::Texture_Descriptor textures[] = {
        {tables.sky_view, sky_sampler()},
        {heightmap, flag},
        {ctx->normal_texture, flag},
        {ctx->shadow_texture, flag},
        {ctx->water_texture, tiled},
        {input(1, Texture_Type::Color, Default_Texture::White), flag},
        {input(2, Texture_Type::Mask, Default_Texture::White), flag},
        {input(3, Texture_Type::Color, Default_Texture::Black), flag},
        {previous, linear},
        {ctx->lightmap_texture, flag},
        {input(4, Texture_Type::Mask, Default_Texture::White), flag},
        {input(5, Texture_Type::Normal, Default_Texture::FlatNormal), tiled},
        {input(6, Texture_Type::Color, Default_Texture::White), tiled},
        {tables.transmittance, linear},
        {tables.multiscattering, linear},
        {input(7, Texture_Type::Color, Default_Texture::White), tiled},
    };
    // Ties this list to the 16 samplers counted in PIXEL_STEP.
    static_assert(std::size(textures) == 16);
    for (const qri::Texture_Descriptor& d : textures)
        if (!d.texture) return;
    const qri::Image_Descriptor images[] = {write_image(output, 0)};
    qri::dispatch(p, {}, images, textures, groups);
}

// Pins 1 and 3 of the Renderer supply the light map's colour and emission, the same pins the final
// render reads, so both passes see one material.
void install_final_passes(Render_Pass_Procs& passes) {
    passes.lightmap = [](Terrain_Context* ctx, const Render_Frame& f) {
        // Seeded as the final render's sample it goes with.
        const u64 frame = f.final_slice.sample_frame ? f.final_slice.sample_frame : f.frame_id;
        return render_lightmap(ctx, f.active_renderer, frame, f.render_heightmap, f.renderer_inputs[1],
                               f.renderer_inputs[3]);
    };
    passes.final_render = final_render_pass;
}

}  // namespace relvyn::terrain

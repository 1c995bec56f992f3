#pragma once
// Single-precision C++ versions of the particle and distance-field terrain filters, written from the
// same formulas as their techniques, for the GL tests to compare texel by texel.
#include <cstdint>
#include <functional>

#include "shader_reference.h"
#include "shader_reference_filters.h"

namespace shader_reference::terrain_filters {

// Blend Terrain: the uniforms as the engine hands them over ("meters" as fractions of the terrain
// size, "%" divided by 100).
struct Filter_Blend_Uniforms {
    int blend_mode = 0;  // Maximum, Minimum, Alpha
    float foreground_offset = 0;
    float background_offset = 0;
    float blend_distance = 0;
    float blend_smoothing = 1;
};

struct Filter_Blend_Texel {
    float height = 0;
    vec4 color;
};

// One texel from the foreground and background heights (a, b) and colours, and the Weight `w`.
Filter_Blend_Texel filter_blend(float a, float b, vec4 ca, vec4 cb, float w, const Filter_Blend_Uniforms& u);

// The weight alone (before colours), for the tests of the formula's ends.
float filter_blend_weight(float a, float b, float w, const Filter_Blend_Uniforms& u);

// ---- Filter Crease: the steps over the simulation filters' state (logical texture names) ----
struct Crease {
    float seed = 0, density = 0, min_spawn_angle = 0, relative_depth = 0, post_raise = 0, randomize_depth = 0;
    float randomize_depth_distribution = 0, modulate_depth_by_slope = 0;
    vec2 slope_min_max;
    int max_width = 1;
    float modulate_width_by_depth = 0, required_deviation = 0, local_normal = 0, inertia = 0;
    float randomize_scale = 1, randomize_intensity = 0, max_mask_dig = 1;
    filters::Blend blend;
    const float* curve_shape = nullptr;     // curve 0 "Digging shape"
    const float* curve_lifetime = nullptr;  // curve 1 "Digging by lifetime"
    const float* curve_mask = nullptr;      // curve 2 "Mask remap"
};
void crease_pre(filters::State& s, const filters::Step& st);
void crease_pre_main_1(filters::State& s, const filters::Step& st);
void crease_pre_main_2(filters::State& s, const filters::Step& st);
// Every live slot of the level, each independent; dig requests combine by their maximum.
void crease_main(filters::State& s, const filters::Step& st, const Crease& u);
void crease_post_main(filters::State& s, const filters::Step& st, const Crease& u);
void crease_post(filters::State& s, const filters::Step& st, const Crease& u);
// The particle slots a level moves.
int crease_particle_count(int width, int height, float density);

// ---- Filter Crumbling ----
struct Crumbling {
    float seed = 0, amount = 0;
    vec2 spawn_angle, debris_min_max, variation, inertia_range, friction_range, initial_impulse_range;
    int rock_style = 0;
    float dig_intensity = 0, dig_offset = 0, fill_intensity = 0, fill_offset = 0;
    float max_mask_dig = 1, max_mask_fill = 1;
    filters::Blend blend;
    const float* curve_dig = nullptr;   // curve 0 "Mask dig remap"
    const float* curve_fill = nullptr;  // curve 1 "Mask fill remap"
};
uint32_t crumbling_to_fixed(float h);
float crumbling_from_fixed(uint32_t v);
void crumbling_pre_init_textures(filters::State& s, const filters::Step& st);
void crumbling_pre_init_particles(filters::State& s, const filters::Step& st, const Crumbling& u);
void crumbling_pre_bake_dig(filters::State& s, const filters::Step& st, const Crumbling& u);
void crumbling_pre_merge_dig(filters::State& s, const filters::Step& st, const Crumbling& u);
// One physics step, the particles in index order (exact while no rock meets another).
void crumbling_main(filters::State& s, const filters::Step& st, const Crumbling& u);
void crumbling_main_cleanup(filters::State& s, const filters::Step& st);
void crumbling_post_1(filters::State& s, const filters::Step& st, const Crumbling& u);
void crumbling_post_2(filters::State& s, const filters::Step& st, const Crumbling& u);


// ---- the two-seed jump flooding (Shore, Slice Extract) ----
// A seed pair with a zero coordinate is no seed; a missing seed is infinitely far.
inline constexpr float JF_FAR = 999999.0f;
float jf_distance(vec2 seed, vec2 uv);
// The seed pass: "landmass_mask_2" at level 0 = (uv, 0, 0) where `first_kind` holds, else (0, 0, uv).
void jf_seeds(filters::State& s, const filters::Step& st, const std::function<bool(int, int)>& first_kind);
// Pass `iteration` of `count`: "landmass_mask_1" into "landmass_mask_2" at level 0.
void jf_pass(filters::State& s, const filters::Step& st, int iteration, int count);

// ---- Shore: the uniforms as the engine hands them over ----
struct Shore {
    float water_level = 0;
    float shore_intensity = 0, shore_intensity_modulation = 0;
    float seashore_distance = 0, seashore_modulation = 0, nearshore_distance = 0, nearshore_modulation = 0;
    float sand_amount = 0, slope_limit_sand = 0, mask_max_sand = 0;
    filters::Blend blend;
    const float* curves[5] = {};  // "Seashore profile", "Nearshore profile", "Shore mask remap", "Sand mask remap",
                                  // "Sand distribution"
};
void shore_create_mask_pre(filters::State& s, const filters::Step& st, const Shore& u);
void shore_relief_adjust(filters::State& s, const filters::Step& st, const Shore& u);
void shore_init_sand(filters::State& s, const filters::Step& st);
void shore_main_init(filters::State& s, const filters::Step& st);
// Texels whose slide to a neighbour hangs on a slope too close to the limit are marked undecided.
void shore_main_1(filters::State& s, const filters::Step& st, const Shore& u);
void shore_main_2(filters::State& s, const filters::Step& st);
void shore_post(filters::State& s, const filters::Step& st, const Shore& u);

// ---- Slice Extract ----
struct Slice_Extract {
    float slice_selection = 0, offset = 0, warp_amplitude = 0;
    float inner_distance_from_mask = 0, inner_height_scale = 0, outer_distance_from_mask = 0, outer_height_scale = 0;
    const float* curve_inner = nullptr;  // curve 0 "Inner land profile"
    const float* curve_outer = nullptr;  // curve 1 "Outer land profile"
};
void slice_extract_create_mask_pre(filters::State& s, const filters::Step& st, const Slice_Extract& u);
// A texel whose warped lookup lies too close to the border between two texels is marked undecided.
void slice_extract_relief_adjust(filters::State& s, const filters::Step& st, const Slice_Extract& u);

}  // namespace shader_reference::terrain_filters

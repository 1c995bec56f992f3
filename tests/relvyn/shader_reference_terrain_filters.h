#pragma once
// Single-precision C++ versions of the particle and distance-field terrain filters, written from the
// same formulas as their techniques, for the GL tests to compare texel by texel.
#include <cstdint>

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

}  // namespace shader_reference::terrain_filters

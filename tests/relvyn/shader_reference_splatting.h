#pragma once
// Single-precision C++ versions of the element placement module (splatting) and of the spawning
// techniques built on it: Splatter, Rock and its rock shapes, Micro Craters and Fast Erosion.
#include <cstdint>
#include <vector>

#include "shader_reference.h"
#include "shader_reference_mask.h"

namespace shader_reference {

// ---- The placement module ----
uint32_t splat_cell_state(float layer, float seed, int cx, int cy);
uint32_t splat_point_state(float layer, float seed_term, int id);
float splat_lerp(vec2 range, float r);
// ((A + C) - (B + D), (A + B) - (C + D)) of four reads half a side s around c.
vec2 splat_slope(const Grid& ground, vec2 c, float s);
float splat_slope_angle(vec2 d);
bool splat_inside(vec2 luv);
float splat_shape(const Grid& atlas, vec2 luv, float rnd, float a, int shape, int atlas_size, float chaos,
                  float inner_width);

struct Splat_Lattice {
    int F0 = 0, F1 = 0, cx = 0, cy = 0, n = 0;
};
Splat_Lattice splat_lattice(vec3 P, int n);
int splat_lattice_id(const Splat_Lattice& l, int i, int j);
vec3 splat_lattice_point(int id, int n);
vec3 splat_tangent(vec3 q, vec3 P, int id);

// The textures a spawning technique reads (level 0 each, read by linear samplers clamped to the edge).
// An empty grid reads its pin's default: 0 for heights and warps, 1 for masks.
struct Splat_Inputs {
    Grid ground, atlas, mask, atlas_mask;
    Grid_Pyramid ground_levels;  // the ground's chain (Rock's seat), level 0 first
    std::vector<vec3> warp;  // per texel of the output, row major; empty: 0
    float ground_at(vec2 uv) const;
    float mask_at(vec2 uv) const;
    float atlas_mask_at(vec2 uv) const;
    float atlas_at(vec2 uv) const;
    vec3 warp_at(int x, int y, int side) const;
};

struct Splatter_Uniforms {
    int rule = 2;  // Flat, Follow_ground, Slope_oriented, Dig
    bool planet = false;
    int side = 0;  // the texture's texels a side
    float progression = 0;
    bool last_layer = true;
    int shape_type = 1;
    float inner_width = 0;
    int atlas_size = 0;
    float atlas_addressing_chaos = 1;
    float seed = 0;
    vec2 grid_size, grid_size_planet;
    float warp_amplitude = 0;
    bool orientation_from_slope = false, flip_randomization = false;
    vec2 rotation_range, scale_range, vertical_scale_range, horizontal_scale_range;
    float scale_from_mask = 0, position_randomization = 1, height_offset = 0;
    float visibility_randomization = 1, visibility_mask = 1, visibility_mask_smoothness = 0, intensity_mask = 0;
    int curve_ID_0 = 0;
};

// A texel of a stamped heightmap and its unique value.
struct Splat_Texel {
    float height = 0, value = 0;
};

// One layer of the Splatter's Main stage at texel (x, y) over the stored texel `stored`; the unique value
// as computed, before its 16-bit storage.
Splat_Texel heightmap_splatter(int x, int y, Splat_Texel stored, const Splatter_Uniforms& u, const Splat_Inputs& in,
                               Curve_Rows curves);

// ---- Rock ----
// (profile, unique value) of the rock of `style` at x in its unit square, drawing from a copy of `state`.
vec2 getRockHeight(vec2 x, uint32_t state, vec2 variation, int style);

struct Rock_Uniforms {
    int rule = 2;  // Flat, Follow_ground, Slope_oriented
    bool planet = false;
    int side = 0;
    float progression = 0;
    float seed = 0;
    vec2 grid_size, grid_size_planet;
    float warp_amplitude = 0;
    int rock_style = 0;
    bool orientation_from_slope = false;
    vec2 rotation_range, variation, scale_range, vertical_scale_range, horizontal_scale_range;
    float scale_from_mask = 0, max_height = 0.1f, position_randomization = 1;
    float height_offset = 0, height_offset_percent = 0;
    int underlying_ground_level = 0;
    float visibility_randomization = 1, visibility_mask = 1, visibility_mask_smoothness = 0;
    int curve_ID_0 = 0;
};

// One layer of the Rock's Main stage at texel (x, y) over the stored texel.
Splat_Texel heightmap_rock(int x, int y, Splat_Texel stored, const Rock_Uniforms& u, const Splat_Inputs& in,
                           Curve_Rows curves);

// ---- Fast Erosion ----
struct Fast_Erosion_Uniforms {
    int side = 0;
    int octave = 0;
    float seed = 0, initial_size = 0.15f, size_scale_per_iteration = 0.3f, initial_intensity = 0.3f;
    float intensity_randomization = 0, intensity_scale_per_iteration = 1.2f, stroke_density = 1;
    float stroke_density_scale_per_iteration = 1, intensity_mask = 1, carving_shape = 3.5f, length_shaping = 1;
    float warp_amplitude = 1, rotation_randomization = 0.01f, scale = 4, scale_randomization = 0.3f;
    float width_scale = 0.45f, width_scale_randomization = 0.3f;
};
// The octave's cells a side (kept in 1 .. 2^24).
float fast_erosion_grid(const Fast_Erosion_Uniforms& u);
// One octave at texel (x, y) over the working heightmap `temp`, with the Warp and the Mask read there.
float heightmap_fast_erosion(int x, int y, const Grid& temp, const Fast_Erosion_Uniforms& u, vec2 warp, float mask);

// ---- Micro Craters ----
struct Micro_Craters_Uniforms {
    bool planet = false;
    int side = 0;
    float seed = 0;
    vec2 grid_size, grid_size_planet;
    float visibility_randomization = 0.3f, visibility_mask = 1, visibility_mask_smoothness = 0;
    vec2 range, age_range, border_range;
    float radius_distribution = 0.1f, scale_from_mask = 0, mask_age = 0, depth = 0.02f, height = 0.005f;
    float irregularity = 0.35f, inner_smoothness = 0.35f, ground_flat = 0.75f, max_height_drop = 0.5f;
    int blending_mode = 0;
    float blending = 1, soft_radius = 0;  // the planet's "%" radius on planets
};
// The Micro Craters texel (x, y): height and mask before storage. `height` is the input heightmap's level
// 0, `mask` the Mask's (empty: 1).
Splat_Texel heightmap_micro_craters(int x, int y, const Grid& height, const Grid& mask, const Micro_Craters_Uniforms& u);

}  // namespace shader_reference

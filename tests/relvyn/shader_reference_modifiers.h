#pragma once
// Single-precision C++ versions of the range modifiers' techniques (Blend Heightmap, Adjust, Transform and Tile Heightmap), of the
// min/max/average pyramid they read the range of an input from (kept in half precision, as the
// FourHalf texture keeps it), and of the math module's smoothstep for edges in either order.
#include <vector>

#include "shader_reference.h"
#include "shader_reference_mask.h"

namespace shader_reference {

// Edges in either order; equal edges give a hard step at e0 (1 from e0 on).
float smoothstep_any(float e0, float e1, float x);

// A value rounded to half precision, as a FourHalf texture stores it.
float to_half(float v);

// (average, minimum, maximum) of one pyramid texel.
struct Min_Max_Avg {
    float avg = 0, lo = 0, hi = 0;
};

// Level 0 of the pyramid of `side` x `side` texels over the square input of `input_side` texels (row
// major): each texel reduces the block of input texels it covers at the input's size (at least the one
// texel under it), stored in half precision.
std::vector<Min_Max_Avg> min_max_avg_init(const std::vector<float>& input, int input_side, int side);
// The next level: the mean of the averages, the minimum of the minima, the maximum of the maxima of
// each 2 x 2 block, stored in half precision.
std::vector<Min_Max_Avg> min_max_avg_loop(const std::vector<Min_Max_Avg>& below, int below_side);
// The single top texel of the pyramid whose level 0 has `side` texels a side.
Min_Max_Avg min_max_avg_top(const std::vector<float>& input, int input_side, int side);

struct Heightmap_Blend_Uniforms {
    int blend_mode = 0;
    bool rebase_foreground = true;
    float foreground_offset = 0, background_offset = 0, output_offset = 0;  // the planet's "%" twins on a planet
    float soft_radius = 0;
    int soft_type = 2;
    float blend_intensity = 1;
    int curve_ID_0 = 0, curve_ID_1 = 0;
};

struct Blend_Result {
    float height = 0;
    float mask = 0;
};

// One texel: foreground and background as read, the Weight mask as read, the foreground's pyramid top.
Blend_Result heightmap_blend(float foreground, float background, float weight, const Min_Max_Avg& range,
                             const Heightmap_Blend_Uniforms& u, Curve_Rows curves);

// The terrain frequency equalizer: over levels L - 1 .. 0 of the input (Catmull-Rom reads clamped to
// each level), the sum of weight i x (c_i - c_(i-1)), c_-1 = 0; L bounded by the levels held and 16.
float height_frequencies_filtering(const Grid_Pyramid& levels, const float weights[16], vec2 uv, int L);

struct Heightmap_Adjust_Uniforms {
    float offset = 0;  // `offset` on a terrain, `offset_percent` on a planet
    float amplify = 1;
    float blending = 1;
    int blending_mode = 0;
    float soft_radius = 0;  // `soft_radius` on a terrain, `soft_radius_percent` on a planet
    int curve_ID_0 = 0;
};

// One texel: h0 the input as read, h the height the curve reshapes (the equalizer's on a terrain, h0 on
// a planet), offset the Offset map as read, mask the Mask as read; range and offset_range the tops of
// the two pyramids.
float heightmap_adjust(float h0, float h, float offset, float mask, const Min_Max_Avg& range,
                       const Min_Max_Avg& offset_range, const Heightmap_Adjust_Uniforms& u, Curve_Rows curves);

// The placement module: the element coordinate of a texel corner f and the border weights.
vec2 placement_element_coordinate(vec2 f, vec2 D, bool mirror_h, bool mirror_v, float rotation, vec2 pivot,
                                  vec2 position, float s, bool flip_h, bool flip_v);
float placement_border_weight(vec2 e, vec2 uv, float in_width, float out_width);

struct Heightmap_Transform_Uniforms {
    float terrain_inv_size = 0;
    vec2 position, rotation_pivot;
    float rotation = 0, scale = 1, warp_amplitude = 0, offset = 0, in_width = 0, out_width = 0;
    bool flip_h = false, flip_v = false, mirror_h = false, mirror_v = false;
    int curve_ID_0 = 0;
};

// Texel (x, y): `input` the Input Heightmap's level 0 (read by a linear sampler clamped to the edge),
// warp the Warp input at the texel, range the top of the input's pyramid.
float heightmap_transform(int x, int y, const Grid& input, vec2 warp, const Min_Max_Avg& range,
                          const Heightmap_Transform_Uniforms& u, Curve_Rows curves);

// A height combined with a mirrored sample by weight w (through smoothstep once more): mode 0 alpha
// blend, 1 maximum, 2 smooth maximum.
float placement_tile_combine(int mode, float h, float m, float w);

struct Heightmap_Tileable_Uniforms {
    float terrain_inv_size = 0;
    bool horizontal = true, vertical = true;
    float blend_distance = 0.5f;
    int blend_mode = 0;
    int curve_ID_0 = 0;
};

// Texel (x, y) of Tile Heightmap over the input's level 0 (read by a linear sampler clamped to the
// edge); range the top of the input's pyramid.
float heightmap_tileable(int x, int y, const Grid& input, const Min_Max_Avg& range, const Heightmap_Tileable_Uniforms& u,
                         Curve_Rows curves);

}  // namespace shader_reference

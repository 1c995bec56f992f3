#pragma once
// Single-precision C++ versions of the mask modifier techniques (Mask Adjust, Mask transform, Tile Mask,
// Blend Mask, Mask Filter, the mask Denoise, Mask Edge Detect, Mask Splatter), written from the same
// formulas as the GLSL, for the GL tests to compare what the engine computes. Inputs are the textures as
// the tests read them back (level 0 grids; an empty grid is an unconnected input, read as its pin's
// default); parameters as the engine binds them.
#include <vector>

#include "shader_reference.h"
#include "shader_reference_mask.h"
#include "shader_reference_modifiers.h"
#include "shader_reference_splatting.h"

namespace shader_reference {

// ---- Mask Adjust ----
// The top texel of Mask Adjust's min/max/average pyramid: level 0 (R/2 texels a side) reduces the 2 x 2
// texel centres at 2p on the grid of the working resolution R, read bilinearly from `mask` (empty:
// white); every level is stored in four 16-bit normalised channels.
Min_Max_Avg mask_adjust_range(const Grid& mask, int R);

struct Mask_Adjust_Uniforms {
    float blending = 1;
    int blending_mode = 0;
    float soft_radius = 0;  // `soft_radius` on a terrain, `soft_radius_percent` on a planet
    int curve_ID_0 = 0;
};
// One texel: m0 the Mask as read, m the value the curve reshapes (the equalizer's on a terrain, m0 on a
// planet), M the Blend Mask as read.
float mask_adjust(float m0, float m, float M, const Min_Max_Avg& range, const Mask_Adjust_Uniforms& u,
                  Curve_Rows curves);

// ---- Mask transform and Tile Mask ----
// Texel (x, y) of Mask transform (the Transform's uniforms; the scale factor does not apply to a mask):
// `input` the Input Mask's level 0, warp the Warp at the texel, range the top of the input's pyramid.
float mask_transform(int x, int y, const Grid& input, vec2 warp, const Min_Max_Avg& range,
                     const Heightmap_Transform_Uniforms& u, Curve_Rows curves);
// Texel (x, y) of Tile Mask: the mirror blends of Tile Heightmap, then the curve on the value itself.
float mask_tileable(int x, int y, const Grid& input, const Heightmap_Tileable_Uniforms& u, Curve_Rows curves);

// ---- Blend Mask ----
// Input levels: v's place in the range (low, high), clamped to 0..1; equal ends a step at low.
float mask_input_levels(float v, vec2 range);

struct Mask_Blend_Uniforms {
    int blend_mode = 0;
    float soft_radius = 1, blend_intensity = 1;
    bool adjust_A = false, adjust_B = false;
    vec2 inputA_range{0, 1}, inputB_range{0, 1};
    int curve_ID_0 = 0, curve_ID_1 = 0, curve_ID_2 = 0;
};
float mask_blend(float foreground, float background, float weight, const Mask_Blend_Uniforms& u, Curve_Rows curves);

// ---- Mask Filter ----
// The texture module's one-dimensional blur of a level along `step_uv` over n taps: (blur, shrink, expand).
vec3 texture_blur_1d(const Grid& g, vec2 uv, vec2 step_uv, int n);
// The texture module's 2D Gaussian over an n x n window.
float texture_blur(const Grid& g, vec2 uv, vec2 scale, int n);

struct Mask_Filter_Uniforms {
    int terrain_size = 64;  // T
    int filter_type = 0;    // Gaussian_blur, Expand, Shrink, Sharpen
    float radius = 0;       // terrain-size units
    float intensity = 1;
    int post_blur_radius = 3;
};
// The tap count at a texel whose Radius Mask reads k.
int mask_filter_taps(float radius, int T, float k);
// The three passes over the whole mask: the two separable passes each stored in 16 bits as temp_mask
// keeps them, then the combination as written (before its 16-bit store). Empty masks read white.
Grid mask_filter(const Grid& mask, const Grid& radius_mask, const Grid& intensity_mask, const Mask_Filter_Uniforms& u);

// ---- Denoise ----
// Texel (x, y) of a T-texel terrain: sigma and threshold as bound (terrain-size units and a fraction).
float mask_denoise(int x, int y, const Grid& input, int T, float sigma, float threshold);

// ---- Mask Edge Detect ----
struct Mask_Edge_Uniforms {
    int side = 64;  // the working resolution R
    bool planet = false;
    float sharpness = 0.5f, center = 0.5f;
};
float mask_edge_detect(int x, int y, const Grid& input, const Mask_Edge_Uniforms& u);

// ---- Mask Splatter ----
// The textures Mask Splatter reads (level 0 each, read by linear samplers clamped to the edge). An empty
// grid is an unconnected input: white for the masks (the atlas too), 0 for the warp.
struct Mask_Splat_Inputs {
    Grid atlas, base, mask, atlas_mask;
    std::vector<vec3> warp;  // per texel of the output, row major
    float base_at(vec2 uv) const;
    float mask_at(vec2 uv) const;
    float atlas_mask_at(vec2 uv) const;
    vec3 warp_at(int x, int y, int side) const;
};

struct Mask_Splatter_Uniforms {
    bool planet = false;
    int side = 0;
    float progression = 0;
    int shape_type = 1;
    float inner_width = 0;
    int atlas_size = 0;
    float atlas_addressing_chaos = 1;
    float seed = 0;
    vec2 grid_size, grid_size_planet;
    float warp_amplitude = 0;
    bool flip_randomization = false;
    vec2 rotation_range, scale_range, vertical_scale_range, horizontal_scale_range;
    float scale_from_mask = 0, position_randomization = 1, height_offset = 0;
    float visibility_randomization = 1, visibility_mask = 1, visibility_mask_smoothness = 0;
    int curve_ID_0 = 0;
};
// One layer at texel (x, y) over the stored texel (mask value, unique value), as computed, before the
// 16-bit store.
Splat_Texel mask_splatter(int x, int y, Splat_Texel stored, const Mask_Splatter_Uniforms& u, const Mask_Splat_Inputs& in,
                          Curve_Rows curves);

}  // namespace shader_reference

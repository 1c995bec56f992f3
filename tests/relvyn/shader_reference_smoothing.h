#pragma once
// Single-precision C++ versions of the smoothing, quantising and pyramid techniques (Blur, Denoise,
// Terrace, Crystallizer, Mipgen, Escarpment), written from the same formulas as the GLSL, for the GL
// tests to compare what the engine computes. Inputs are the textures as the tests read them back: a
// heightmap's levels, a mask's level 0, the warp at a texel; parameters as the engine binds them.
#include <functional>
#include <vector>

#include "shader_reference.h"
#include "shader_reference_mask.h"
#include "shader_reference_modifiers.h"

namespace shader_reference {

// A modulation k of a mask value m: 1 at 0, the mask at +1, the inverted mask at -1.
float mask_modulation(float k, float m);

// The node's height and the mask it writes (before the 16-bit store).
struct Height_And_Mask {
    float height = 0;
    float mask = 0;
};

// ---- Blur ----
struct Blur_Uniforms {
    float terrain_size = 0;  // T, texels a side
    vec2 delta_range;        // terrain-size units
    float radius = 0, radius_modulation = 0, intensity = 1, intensity_modulation = 0, offset = 0, offset_modulation = 0;
    float blending = 1;
    int blending_mode = 0;
    float soft_radius = 0;
    int curve_ID_0 = 0;
};
// Texel (x, y): `input` the Heightmap's levels (reads past the last level read the last), m the Mask
// at the texel.
Height_And_Mask heightmap_blur(int x, int y, const Grid_Pyramid& input, float m, const Blur_Uniforms& u, Curve_Rows curves);

// ---- Denoise ----
// The processing module's bilateral filter over a disc of round(kSigma * sigma) texels of level 0.
float image_denoise_monochrome(const Grid& tex, vec2 uv, float sigma, float kSigma, float threshold);
struct Denoise_Uniforms {
    float terrain_size = 0;
    float sigma = 0, sigma_modulation = 0, threshold = 0, threshold_modulation = 0;
    float blending = 1;
    int blending_mode = 0;
    float soft_radius = 0;
};
float heightmap_denoise(int x, int y, const Grid& input, float m, const Denoise_Uniforms& u);

// ---- Terrace ----
struct Terrace_Uniforms {
    float terrain_size = 0;
    vec2 range;
    float slope = 0, slope_orientation = 0, warp_intensity = 1, spacing = 0, randomization = 1, seed = 0, bias = 0;
    float cliff_width = 0, gradient = 0, blending = 1;
    int blending_mode = 0;
    float soft_radius = 0;
    int curve_ID_0 = 0;
};
// The jittered threshold of step index k above base b.
float terrace_threshold(int k, float b, float randomization);
// Texel (x, y): `input` the Heightmap's level 0, `mask` the Mask's (null: unconnected, 1), warp the
// Warp at the texel.
Height_And_Mask heightmap_terrace(int x, int y, const Grid& input, const Grid* mask, vec2 warp, const Terrace_Uniforms& u,
                                  Curve_Rows curves);

// ---- Crystallizer ----
// The cell hash of the Voronoi (`hash_s_in2f_out2f_1` of a cell's integer coordinates). Tests may pass
// the values the driver computes: the sine of a large argument differs in its last bits off the
// driver, and the hash multiplies that up into another feature point.
using Cell_Hash = std::function<vec2(vec2)>;
// The smooth Voronoi over the height and mask textures: (distance, height) and the blended mask.
vec2 FullSmoothVoronoiTexture2D(vec2 uv, vec2 position, float scale, vec2 domain_offset, const Grid& height,
                                const Grid* mask, float w, float seed, float& mask_out, const Cell_Hash& hash);
struct Crystallizer_Uniforms {
    float terrain_size = 0;
    vec2 position;
    float seed = 0, scale = 1, smoothness = 0, warp_intensity = 1, blending = 1;
    int blending_mode = 0;
    float soft_radius = 0;
};
float heightmap_crystallizer(int x, int y, const Grid& input, const Grid* mask, vec2 warp, const Crystallizer_Uniforms& u,
                             const Cell_Hash& hash = hash_s_in2f_out2f_1);

// ---- Mipgen ----
// One channel (0 average, 1 minimum, 2 maximum) of every level of the min/max/average pyramid of the
// square input of `side` texels (level 0 half the input's side), as the FourHalf texture stores it.
Grid_Pyramid mipgen_pyramid(const Grid& input, int channel);
// Texel (x, y) of the output: the input at `mip_level` 0, else the Catmull-Rom read of level
// mip_level - 1 of the channel's pyramid (the last level past it).
float height_mip_post(int x, int y, const Grid& input, const Grid_Pyramid& channel, int mip_level);

// ---- Escarpment ----
// One row of the output from the same row of the input, with the curve row of "Final remap".
std::vector<float> escarpment_row(const float* input_row, int width, float raise_slope, float fall_slope,
                                  const float curve[256]);

}  // namespace shader_reference

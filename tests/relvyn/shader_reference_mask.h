#pragma once
// Single-precision C++ versions of the mask source techniques (Mask Height, Mask Delta, Mask Shape,
// Mask Noise, Mask Shadow, Mask Propagation) and of the mask and shape module functions they use,
// written from the same formulas as the GLSL, for the GL tests to compare what the engine computes.
#include <cstdint>
#include <vector>

#include "shader_reference.h"

namespace shader_reference {

// ---- mask and shapes modules ----
// The background b (first operand) and the new mask n merged by a Mask_Blending operator, moved from
// b towards the result by the intensity.
float combine_masks(int op, float smoothness, float intensity, float b, float n);
float getShape(vec2 c, int shape, float inner_width);
float getMask(vec2 uv, int shape, float amplitude);
float mask_modulation_factor(float k, float m);
// Smooth step for either order of the edges.
float any_order_smoothstep(float e0, float e1, float x);

// The value a 16-bit normalised texel holds once v is written into it (clamped, rounded to the nearest
// multiple of 1/65535, halves up).
float unorm16(float v);

// One level of a single-channel texture as the GL tests read it back; reads outside it read its edge.
struct Grid {
    int w = 0, h = 0;
    std::vector<float> v;
    float at(int x, int y) const;
    // The read of a linear sampler that clamps to the edge, at texture coordinates (u, t).
    float bilinear(float u, float t) const;
};
// Levels 0, 1, ... of a texture; an explicit-lod read past the last level reads the last one.
using Grid_Pyramid = std::vector<Grid>;

// The combining uniforms every mask source ends with (operator, smoothness and intensity as fractions).
struct Mask_Combining {
    int operation = 1;
    float smoothness = 1, intensity = 1;
};

// ---- Mask Height and Mask Delta ----
struct Mask_Height_Uniforms {
    vec2 in_range;  // terrain-size units
    bool offset_by_water = false;
    float water_level = 0;
    int curve_ID_0 = -1;
    Mask_Combining combining;
};
// The written value (before the 16-bit store) for a height h and a background b.
float mask_height(float h, float background, const Mask_Height_Uniforms& u, Curve_Rows curves);
// Mask Delta has no water offset; `u.offset_by_water` is ignored.
float mask_delta(float a, float b, float background, const Mask_Height_Uniforms& u, Curve_Rows curves);

// ---- Mask Shape ----
struct Mask_Shape_Uniforms {
    vec2 inv_size;
    vec2 position;
    float rotation = 0;
    vec2 rotation_pivot;
    float scale = 1, width = 1, inner_width = 0, warp_amplitude = 0, masking_amplitude = 1;
    int shape_type = 0, shape_masking_type = 0;
    int curve_ID_0 = -1, curve_ID_1 = -1, curve_ID_2 = -1;
    Mask_Combining combining;
};
float mask_shape(int x, int y, const Mask_Shape_Uniforms& u, vec2 warp, float background, Curve_Rows curves);

// ---- Mask Noise ----
struct Mask_Noise_Uniforms {
    vec2 inv_size;
    vec2 position;
    float rotation = 0;
    vec2 rotation_pivot;
    float scale = 1, anisotropy = 0, amplitude_modulation = 0, warp_amplitude = 0;
    float blending_ramp_modulation = 0, roughness_modulation = 0;
    NoiseData data;  // blending ramp and roughness before modulation; octaves; kinds; curves 0 and 1
    int curve_ID_2 = -1;
    bool quantize = false;
    int quantize_levels = 8;
    float quantize_adjust = 0.5f;
    Mask_Combining combining;
};
// The noise before the remap, at texel (x, y) with the warp and the Modulation mask read there.
float mask_noise_raw(int x, int y, const Mask_Noise_Uniforms& u, vec2 warp, float modulation, Curve_Rows curves);
// The written value from the raw noise.
float mask_noise_finish(float raw, const Mask_Noise_Uniforms& u, float modulation, float background, Curve_Rows curves);

// ---- Mask Shadow ----
struct Mask_Shadow_Uniforms {
    vec2 inv_size;         // of the node's texture
    vec2 terrain_inv_size;  // one texel of level 0 in uv units
    float height_scale = 1;  // the terrain's resolution: heights into texels of level 0
    float azimuth = 0, elevation = 0, penumbra = 0;  // radians
    int mipmap_level = 0;
    int curve_ID_0 = -1;
    Mask_Combining combining;
};
// 1 lit, 0 shadowed: the heightmap module's march, both angles kept just inside a right angle.
float shadow_march(const Grid_Pyramid& height, float u, float v, float azimuth, float elevation, float penumbra,
                   vec2 inv_size, float height_scale, int level);
float mask_shadow(int x, int y, const Mask_Shadow_Uniforms& u, const Grid_Pyramid& height, float background,
                  Curve_Rows curves);

// ---- Mask Propagation ----
struct Mask_Propagation_Uniforms {
    int size = 64;            // the terrain's texels per side
    float water_level = 0;
    bool invert_forbidden_mask = true;
    bool use_neighbors = true, use_slope = true, use_water = false, use_height = false;
    vec2 neighbor_required, slope_angle, water_proximity, height_range;
    float neighbor_required_transition = 0, slope_angle_transition = 0, water_proximity_transition = 0;
    float height_range_transition = 0, chances_of_growth = 0;
    int curve_ID_0 = -1;
    Mask_Combining combining;
};
// The Pre step and `steps` growth steps over the source mask (heights and the Forbidden Mask read at
// the texels' uv, as the GPU reads them from textures of any size); every step's result is stored as
// a 16-bit normalised mask. Returns the temporary mask after the last step.
Grid mask_propagation_steps(const Grid& source, const Grid& height, const Grid& forbidden,
                            const Mask_Propagation_Uniforms& u, int steps);
// The Post step at a texel from the last step's mask.
float mask_propagation_post(float last, float background, const Mask_Propagation_Uniforms& u, Curve_Rows curves);

}  // namespace shader_reference

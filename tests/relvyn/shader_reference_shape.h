#pragma once
// Single-precision C++ versions of the shape and planet-mask techniques (Shape, From Mask, Planet Mask
// Noise, Planet Mask Weather) and of the multi-mask blend, written from the formulas of the
// techniques, for the GL tests to compare with what the driver computes texel by texel. Uniforms
// arrive with the engine's unit conversions applied (lengths as fractions of the terrain side,
// percentages as fractions, angles in radians).
#include <vector>

#include "shader_reference.h"
#include "shader_reference_mask.h"

namespace shader_reference {

// ---- mask module ----
// getShape, getMask and combine_masks are the mask sources' (shader_reference_mask.h).
// fg folded into bg by a Multi_Mask_Blending code, mixed from bg by t.
float multi_mask_blend(float bg, float fg, float t, int op);

struct Heightmap_Shape_Uniforms {
    vec2 terrain_inv_size;
    vec2 position;
    float rotation = 0;
    vec2 rotation_pivot;
    float scale = 1, amplitude = 0, width = 1, inner_width = 0;
    int shape_type = 0;
    float warp_amplitude = 0, offset = 0;
    int shape_masking_type = 0;
    float masking_amplitude = 1;
    int curve_ID_0 = -1, curve_ID_1 = -1, curve_ID_2 = -1;
};
// The shape-space position of texel (x, y) of level 0 before the width remap, with the warp read there.
vec2 heightmap_shape_position(int x, int y, const Heightmap_Shape_Uniforms& u, vec2 warp);
// The Shape node's height at texel (x, y) of level 0.
float heightmap_shape(int x, int y, const Heightmap_Shape_Uniforms& u, vec2 warp, Curve_Rows curves);

// The From Mask node's height for a mask value: the curve row picks between the range's ends.
float heightmap_from_mask(float mask, vec2 range, const float curve[256]);

struct Planet_Mask_Noise_Uniforms {
    vec2 planet_inv_size;
    vec3 position;
    vec3 rotation;  // radians about x, y and z
    float scale = 1, amplitude_modulation = 0, warp_amplitude = 0;
    float blending_ramp_modulation = 0, roughness_modulation = 0;
    NoiseData data;  // blending ramp and roughness before modulation; octaves; kinds; curves 0 and 1
    int curve_ID_2 = -1, curve_ID_3 = -1;
    int input_mask_operation = 1;
    float input_mask_smoothness = 1, input_mask_intensity = 1;
};
// The Planet Mask Noise value at texel (x, y) of the planet map, before its 16-bit storage, with the
// Warp, Modulation and Background Mask read there.
float planet_mask_noise(int x, int y, const Planet_Mask_Noise_Uniforms& u, vec3 warp, float modulation,
                        float background, Curve_Rows curves);

// One level of an octahedral planet map (red channel), read as the planet module reads it: texels past
// an edge are the mirror images across that fold, bilinear reads between texel centres.
struct Planet_Level {
    int size = 0;
    std::vector<float> v;
    float texel(int x, int y) const;
    float bilinear(vec2 uv) const;
};
// The planet module's surface estimates from texture coordinates.
vec3 planet_normal_uv(const Planet_Level& l, vec2 uv, float height_scale);
float planet_cavity_uv(const Planet_Level& l, vec2 uv, float height_scale);

struct Planet_Mask_Weather_Uniforms {
    vec2 planet_inv_size;
    float water_level = 0;
    float warp_amplitude = 0;
    vec2 in_range;
    bool offset_by_water = false;
    int height_blending = 1, slope_blending = 1, curvature_blending = 1;
    float height_intensity = 1, slope_intensity = 1, curvature_intensity = 1;
    int input_mask_operation = 1;
    float input_mask_smoothness = 1, input_mask_intensity = 1;
    int curve_ID_0 = -1, curve_ID_1 = -1, curve_ID_2 = -1, curve_ID_3 = -1, curve_ID_4 = -1;
};
// The terms of Planet Mask Weather at one texel, each before its curve.
struct Weather_Terms {
    float latitude = 0, height = 0, slope = 0, cavity = 0;
};
Weather_Terms planet_mask_weather_terms(int x, int y, const Planet_Mask_Weather_Uniforms& u,
                                        const Planet_Level& height, vec3 warp);
// The Planet Mask Weather value at texel (x, y), before its 16-bit storage, over level 0 of the
// heightmap, with the Warp and Background Mask read there.
float planet_mask_weather(int x, int y, const Planet_Mask_Weather_Uniforms& u, const Planet_Level& height, vec3 warp,
                          float background, Curve_Rows curves);

}  // namespace shader_reference

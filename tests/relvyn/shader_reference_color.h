#pragma once
// Single-precision C++ versions of the colour module's HSV conversions and blend modes and of the colour
// node techniques (Colorize, Color Adjust, Color Mix, Tile Color, Color Splatter), written from the same
// formulas as the GLSL, for the GL tests to compare what the engine computes.
#include <array>
#include <cstdint>
#include <vector>

#include "shader_reference.h"
#include "shader_reference_mask.h"

namespace shader_reference::color {

// ---- The colour module ----
vec3 rgb_to_hsv(vec3 c);
vec3 hsv_to_rgb(vec3 c);
// The Oklab mix of two colours with one weight per Oklab axis (w^ramp), the fourth channel mixed by w.
vec4 oklab_mix(vec4 base, vec4 target, float w, vec3 ramps = {1, 1, 1});
// One channel of a Color_Blend_Mode: t the background (target), b the foreground (blend).
float blend_channel(float t, float b, int mode);
vec3 blend_color(vec3 background, vec3 foreground, float alpha, int mode);
vec4 mix4(vec4 a, vec4 b, float t);
// A colour as a half-float texel stores it.
vec4 to_half4(vec4 c);

// A four-channel texture's level 0 as four grids; reads clamp to the edge. An empty one reads `fallback`.
struct Color_Grid {
    Grid r, g, b, a;
    vec4 fallback{};
    vec4 at_uv(vec2 uv) const;
    vec4 texel(int x, int y) const;
    int side() const { return r.w; }
};

// The gradient row of a node as the engine bakes it: 256 colours at i/255.
using Gradient_Row = std::array<std::array<float, 4>, 256>;
vec4 get_gradient_at(float x, const Gradient_Row& row);

// ---- Colorize ----
struct Colorize_Uniforms {
    int side = 0;  // texels a side
    int colorize_mode = 0;
    vec3 ground_color_max, ground_color_min;  // linear
    float roughness_max = 0.85f, roughness_min = 0.85f;
    vec3 ramps{1, 1, 1};
    int chaos_mode = 0;
    float chaos_hue = 0, chaos_saturation = 0, chaos_value = 0, chaos_seed = 0, chaos_scale = 1;
    int curve_ID_0 = 0, curve_ID_1 = 1;
};
// The colour written at texel (x, y), from the base colour and the two masks read there.
vec4 colorize(int x, int y, vec4 base, float mask, float gradient_mask, const Colorize_Uniforms& u, Curve_Rows curves,
              const Gradient_Row& gradient);

// ---- Color Adjust ----
struct Color_Adjust_Uniforms {
    float hue_adjust = 0, saturation_adjust = 0, value_adjust = 0, vibrance_adjust = 0;  // fractions
    vec3 shadows_color{1, 1, 1}, midtones_color{1, 1, 1}, highlights_color{1, 1, 1};  // linear
    int curve_ID_0 = 0, curve_ID_1 = 1;
};
vec4 color_adjust(vec4 base, float mask, const Color_Adjust_Uniforms& u, Curve_Rows curves);

// ---- Color Mix ----
struct Color_Mix_Uniforms {
    int blend_mode = 0;
    float intensity = 1;
    int curve_ID_0 = 0;
};
vec4 color_mix(vec4 background, vec4 foreground, float weight, const Color_Mix_Uniforms& u, Curve_Rows curves);

// ---- Tile Color ----
struct Color_Tileable_Uniforms {
    int side = 0;
    bool horizontal = true, vertical = true;
    float blend_distance = 0.5f;
};
vec4 color_tileable(int x, int y, const Color_Grid& input, const Color_Tileable_Uniforms& u);

// ---- Color Splatter ----
struct Color_Splat_Inputs {
    Color_Grid brush_color;
    Grid brush_mask, mask, atlas_mask;  // empty: white
    std::vector<vec3> warp;             // per texel of the output, row major; empty: 0
};

struct Color_Splatter_Uniforms {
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
    vec2 rotation_range, scale_range, horizontal_scale_range, opacity_range;
    vec2 luminance_range, hue_range, saturation_range;
    float scale_from_mask = 0, opacity_from_mask = 0, luminance_from_mask = 0, hue_from_mask = 0;
    float saturation_from_mask = 0, position_randomization = 1;
    float visibility_randomization = 1, visibility_mask = 1, visibility_mask_smoothness = 0;
    int curve_ID_0 = 0;
};
// One layer of the Main stage at texel (x, y) over the stored colour; before its half-float storage.
vec4 color_splatter(int x, int y, vec4 stored, const Color_Splatter_Uniforms& u, const Color_Splat_Inputs& in,
                    Curve_Rows curves);

}  // namespace shader_reference::color

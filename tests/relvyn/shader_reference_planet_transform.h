#pragma once
// Single-precision C++ version of the Planet Transform technique: a terrain heightmap and mask projected
// onto a patch of the planet and blended into the Base Heightmap by the Blend Heightmap operators.
#include "shader_reference_modifiers.h"

namespace shader_reference {

// GLSL's rotationMatrix(axis, a) * v (the transpose of the right-handed rotation about the axis).
vec3 rotation_matrix_apply(vec3 axis, float a, vec3 v);

struct Planet_Heightmap_Transform_Uniforms {
    float planet_inv_size = 0;
    float azimuth = 0, elevation = 0, rotation = 0;  // radians
    float scale = 1, vertical_scale = 0.5f, warp_intensity = 1;
    bool flip_h = false, flip_v = false;
    int blend_mode = 0, soft_type = 2;
    float blend_intensity = 1, foreground_offset = 0, background_offset = 0, output_offset = 0, soft_radius = 0.02f;
    int curve_ID_0 = 0;
};

// Where texel (x, y) of the planet map falls on the terrain: the patch coordinate l (each in -1..1 inside
// the patch), and whether the texel lies in the patch on the near hemisphere.
struct Patch_Point {
    vec2 l;
    bool inside = false;
};
Patch_Point planet_transform_patch(int x, int y, vec3 warp, const Planet_Heightmap_Transform_Uniforms& u);

// Texel (x, y): `input` the terrain Input Heightmap's level 0 and `mask` the Input Mask's (read by linear
// samplers clamped to the edge), base the Base Heightmap and warp the Warp at the texel, range the top
// of the input's pyramid. Height and mask as written.
Blend_Result planet_heightmap_transform(int x, int y, const Grid& input, const Grid& mask, float base, vec3 warp,
                                        const Min_Max_Avg& range, const Planet_Heightmap_Transform_Uniforms& u,
                                        Curve_Rows curves);

}  // namespace shader_reference

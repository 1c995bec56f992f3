#pragma once
// Single-precision C++ versions of the multi-scale relief masks (Mask Curvature, Mask Cavity, Mask
// Occlusion, Mask Slope, Mask Orientation): the raw measure that the Pre stage writes at each level, in
// the terrain form and (the first three) the planet form, and the band mix of the Main stage over those
// levels, written from the same formulas as the GLSL, for the GL tests to compare what the engine
// computes.
#include "shader_reference.h"
#include "shader_reference_mask.h"

namespace shader_reference {

enum class Relief_Measure { Curvature, Cavity, Occlusion, Slope, Orientation };

// The angles of the direction masks, in radians.
struct Direction_Uniforms {
    float azimuth = 0, elevation = 0;
    vec2 angle_range;
};

// ---- terrain measures at texel (x, y) of one level of a heightmap ----
// The Sobel normal of the 3 x 3 neighbourhood, every read clamped to the level, both differences
// scaled by the level's width.
vec3 relief_terrain_normal(const Grid& level, int x, int y);
float relief_terrain_curvature(const Grid& level, int x, int y);
float relief_terrain_cavity(const Grid& level, int x, int y);
// 0 open ground; the 9 x 9 reads clamped to the level's edge.
float relief_terrain_occlusion(const Grid& level, int x, int y);
float relief_slope(const Grid& level, int x, int y, const Direction_Uniforms& u);
float relief_orientation(const Grid& level, int x, int y, const Direction_Uniforms& u);

// ---- octahedral planet maps ----
// Texel (x, y) of an octahedral map, folded back onto it as the texture module folds it.
float octahedral_texel(const Grid& level, int x, int y);
// The texture module's bilinear read across the folds.
float octahedral_filtering(const Grid& level, vec2 uv);
float sample_octahedral_bicubic(const Grid& level, vec2 uv);
// Catmull-Rom read of a level, every texel read clamped to the edge.
float sample_bicubic_clamp(const Grid& level, vec2 uv);
// The planet measures at uv on one level of a planet heightmap (the planet module's estimates with the
// nodes' height scales: curvature 0.0625, cavity and occlusion 0.25). 1 is open ground for occlusion.
float relief_planet_curvature(const Grid& level, vec2 uv);
float relief_planet_cavity(const Grid& level, vec2 uv);
float relief_planet_occlusion(const Grid& level, vec2 uv);

// The raw value (before the 16-bit store) that the Pre stage writes at texel (x, y) of level `m` of an
// output `size` texels wide, from the input's levels (its last level, read at the texel's uv, past its
// chain).
float relief_pre(Relief_Measure measure, bool planet, const Grid_Pyramid& input, int m, int x, int y, int size,
                 const Direction_Uniforms& direction = {});

// ---- Main stage ----
// smoothstep(width, 0, |centre - level|).
float band_weight(float centre, float width, int level);

struct Band_Uniforms {
    int max_mip_level = 6;  // log2 of the texture's width: levels 0 .. max_mip_level - 1 are mixed
    float coarse = 0;       // the level of "Coarse size"
    float fine = 0, width = 3, contrast = 1;
    int curve_ID_0 = -1;
    Mask_Combining combining;
};
// The band mix of the Pre levels at uv (before the contrast step), g applied to every level; a band
// without weight takes the level nearest its centre.
float band_mix(Relief_Measure measure, bool planet, const Grid_Pyramid& levels, vec2 uv, const Band_Uniforms& u);
// The value the Main stage writes at uv: mix, contrast, curve 0, background combining.
float relief_main(Relief_Measure measure, bool planet, const Grid_Pyramid& levels, vec2 uv, const Band_Uniforms& u,
                  float background, Curve_Rows curves);

}  // namespace shader_reference

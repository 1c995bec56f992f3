#pragma once
// Single-precision C++ versions of the warp techniques (Warp Noise, Planet Warp Noise, Warp Shape,
// Blend Warp, Heightmap To Warp), written from the formulas of the techniques, for the GL tests to
// compare with what the driver computes texel by texel. Uniforms arrive with the engine's unit
// conversions applied (lengths as fractions of the terrain side, percentages as fractions, angles in
// radians, a mip accuracy as its level).
#include <vector>

#include "shader_reference.h"

namespace shader_reference {

struct Warp_Noise_Uniforms {
    vec2 terrain_inv_size;
    vec2 position;
    float rotation = 0;
    vec2 rotation_pivot;
    float rotation_folding = 0, scale = 1, anisotropy = 0, amplitude_meters = 0, amplitude_modulation = 0;
    float warp_amplitude = 0, roughness_modulation = 0, warp_rotation = 0, warp_rotation_modulation = 0;
    float bias_orientation = 0, bias_intensity = 0, bias_amplitude = 0, bias_amplitude_modulation = 0;
    NoiseData data;  // kinds, Voronoi settings, roughness before modulation, octaves, seed
};
// The Warp Noise displacement at texel (x, y) of level 0, with the Warp and Modulation inputs read
// at the texel's centre.
vec2 warp_noise(int x, int y, const Warp_Noise_Uniforms& u, vec2 warp, float mask);

struct Planet_Warp_Noise_Uniforms {
    vec2 planet_inv_size;
    vec3 position;
    vec3 rotation;  // radians about x, y and z
    float scale = 1, amplitude = 0, amplitude_modulation = 0, warp_amplitude = 0;
    float roughness_modulation = 0, warp_rotation = 0, warp_rotation_modulation = 0;
    NoiseData data;
};
// The Planet Warp Noise displacement (planet radii) at texel (x, y) of the planet map.
vec3 planet_warp_noise(int x, int y, const Planet_Warp_Noise_Uniforms& u, vec3 warp, float mask);

struct Warp_Shape_Uniforms {
    vec2 terrain_inv_size;
    vec2 position;
    float rotation = 0;
    vec2 rotation_pivot;
    float scale = 1, amplitude_meters = 0, warp_amplitude = 0, attract = 0, rotate = 0, spiral_rotation = 0;
    float horizontal_modulation_amplitude = 0, horizontal_modulation_phase = 0, horizontal_modulation_frequency = 0;
    bool horizontal_tiling = false;
    float vertical_modulation_amplitude = 0, vertical_modulation_phase = 0, vertical_modulation_frequency = 0;
    bool vertical_tiling = false;
    float bias_rotation = 0, bias_amplitude = 0;
    int curve_ID_0 = -1, curve_ID_1 = -1;
};
// The Warp Shape displacement at texel (x, y) of level 0; the Modulation mask scales it.
vec2 warp_shape(int x, int y, const Warp_Shape_Uniforms& u, vec2 warp, float mask, Curve_Rows curves);

// Two warps combined by a Warp_Blending code: Alpha w2, Add w1 + w2, Sub w1 - w2, Average their mean.
vec2 combine_warps(int op, vec2 w1, vec2 w2);
// Blend Warp at one texel: the Weight remapped by the curve row, times the intensity, mixes the
// Background towards its combination with the Foreground.
vec2 warp_blend(int mode, float intensity, vec2 foreground, vec2 background, float weight, const float curve[256]);

// One level of a heightmap's mip chain as a linear sampler clamped to the edge reads it.
struct Height_Level {
    int size = 0;
    std::vector<float> v;
    float at(int x, int y) const;
    float bilinear(vec2 uv) const;
};
// The filtered normal at uv of a level: Sobel differences of nine bilinear reads one texel apart,
// scaled by the level's width; normalize(-dX, -dY, 2).
vec3 normal_uv(const Height_Level& level, vec2 uv);

struct Warp_From_Heightmap_Uniforms {
    vec2 terrain_inv_size;
    int max_mip_level = 0;
    float amplitude_meters = 0, amplitude_modulation = 0, rotation = 0;
    int reference_coarse_size = 0;
    float reference_fine_adjust = 0, reference_width = 1;
};
// The Heightmap To Warp displacement at texel (x, y) of level 0 over the heightmap's levels (level l
// at index l); zero when the band weights no level.
vec2 warp_from_heightmap(int x, int y, const Warp_From_Heightmap_Uniforms& u, const std::vector<Height_Level>& levels,
                         float mask);

}  // namespace shader_reference

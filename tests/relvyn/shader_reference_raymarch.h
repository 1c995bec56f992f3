#pragma once
// Single-precision C++ versions of the 3D viewport's shader functions (box tests, camera rays, the
// physically based shading, the ground grid, the coarse marchers and the walk over the maximum-height
// pyramid) and of the cache techniques (pyramid, normals, water texture, shadow), written from the same
// formulas, for the GL tests to compare with what the driver computes.
#include <array>
#include <cstdint>
#include <vector>

#include "shader_reference.h"

namespace shader_reference::raymarch {

// One level of a height field: one float per texel, rows from y = 0.
struct Level {
    int w = 0, h = 0;
    std::vector<float> v;
    Level() = default;
    Level(int width, int height, float value = 0.0f) : w(width), h(height), v((size_t)(width * height), value) {}
    float at(int x, int y) const { return v[(size_t)(y * w + x)]; }
    float& at(int x, int y) { return v[(size_t)(y * w + x)]; }
    // Reads beyond the edge give the edge texel.
    float clamped(int x, int y) const;
};

// Level 0 and its maxima: level k texel (x, y) is the largest height of the level-0 block it covers.
// `levels` counts level 0; each level halves (rounded down, at least 1).
std::vector<Level> max_pyramid(const Level& base, int levels);

// The hardware bilinear read of a clamped level at uv.
float bilinear(const Level& level, vec2 uv);

vec2 intersectAABB(vec3 o, vec3 d, vec3 bmin, vec3 bmax);
vec2 box_intersection(vec3 o, vec3 d, vec3 half_size);
float plane_intersection(vec3 o, vec3 d, std::array<float, 4> plane);
vec3 camera_direction(vec2 ndc, vec3 forward, vec3 right, vec3 up, float fov, vec2 size);
vec3 PBRshading(vec3 N, vec3 V, vec3 L, vec3 albedo, vec3 light, float roughness, float metallic, float ao);
vec3 render_AA_grid(vec3 background, vec2 p_right, vec2 p_up, vec2 p, float scale);

// The marchers read the pyramid's levels with bilinear filtering (`shadowRayMarchTerrain` at `mip`,
// `stepRayMarchTerrain` at level 2).
float shadowRayMarchTerrain(const std::vector<Level>& pyramid, vec3 o, vec3 d, float random, int mip);
vec3 stepRayMarchTerrain(const std::vector<Level>& pyramid, vec3 o, vec3 d, bool& hit);

// The precise march over level `mip` read with Catmull-Rom filtering from clamped texel fetches.
struct March_Result {
    vec3 p;
    bool hit = false;
    bool initial_step = true;
};
float sample_bicubic_clamp(const Level& level, vec2 uv);
March_Result rayMarchTerrain(const std::vector<Level>& pyramid, vec3 o, vec3 d, int mip);

struct Walk_Result {
    vec3 p;
    bool hit = false;
    bool initial_step = false;
    vec2 nf;
    int pixel_x = -1, pixel_y = -1;
};
Walk_Result acceleratedRayMarchTerrain(const std::vector<Level>& pyramid, vec3 o, vec3 d);

// ---- Caches ----
// The normal of texel (x, y) of the cache (xyz; from the clamped 3 x 3 neighbourhood).
vec3 normal_texel(const Level& heights, int x, int y);
vec3 iqhash3(vec2 k);
float voronoise(vec2 x, float period);
// The water texel (normal, height / 1.8) at (x, y); valid for any integer position (it repeats every 512).
vec4 water_texel(int x, int y);
// The sun visibility of texel (x, y) of an N x N terrain read from the pyramid level `mip` (bilinear).
float shadow_texel(const std::vector<Level>& pyramid, int x, int y, float azimuth, float elevation, float penumbra,
                   int mip);

}  // namespace shader_reference::raymarch

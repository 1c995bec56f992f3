#pragma once
// Single-precision C++ versions of the final terrain render's per-pixel pieces (the random seed, the sun,
// the camera ray, the sky with the checkerboard ground and the sun disc, the running average) and of the
// path tracer of the indirect light, written from the same formulas as the GLSL modules final_shading
// and pathtracing, for the GL tests to compare with what the driver computes.
#include <cstdint>
#include <functional>
#include <vector>

#include "shader_reference.h"
#include "shader_reference_raymarch.h"

namespace shader_reference::final_render {

inline vec3 mul(vec3 a, vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

uint32_t final_seed(int x, int y, int frame);
vec3 sun_direction(float azimuth, float elevation);
float sun_strength(float sun_intensity, float elevation);

struct Camera {
    vec3 position, forward, right, up;
    float fov = 1.0f;
    vec2 viewport;
    bool temporal_aa = false;
    float focus_distance = 0, sensor_size = 0;
};
// The camera ray of a pixel: five draws (jitter pair, start offset, lens pair).
void camera_ray(int x, int y, const Camera& c, uint32_t& state, vec3& o, vec3& d);

struct Sky {
    vec3 checker_a, checker_b, sun_color, ambient_color;
    float sky_intensity = 1, sun_size = 1;
    bool full_atmosphere = true;
    vec3 lut_colour;  // the sky-view table, a constant colour
};
// Sky and ground along d from o over the terrain pyramid (read at its base level: the final render binds
// it without mipmapping).
vec3 sky_and_ground(vec3 o, vec3 d, uint32_t& state, vec3 L, float s, const Sky& sky,
                    const std::vector<raymarch::Level>& pyramid);

vec3 accumulate(vec3 previous, vec3 sample, int acc_frame);

// The textures the path tracer reads, bilinearly at a terrain coordinate.
struct Path_Scene {
    std::vector<raymarch::Level> heights;  // every level the base level (no mipmapping)
    std::function<vec3(vec2)> normal, colour, emissive;
    std::function<vec3(vec3)> sky;  // by direction
    std::function<float(vec2)> shadow;
    float emissive_intensity = 0, emissive_boost = 0, sky_intensity = 1;
};
vec3 cosWeightedRandomHemisphereDirection(vec3 n, uint32_t& state);
vec3 PathTracingIndirectOnly(vec3 P, uint32_t& state, vec3 L, vec3 sun, const Path_Scene& scene, bool initial_colour);

}  // namespace shader_reference::final_render

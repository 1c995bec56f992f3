#pragma once
// Single-precision C++ versions of the final terrain render's per-pixel pieces (the random seed, the sun,
// the camera ray, the sky with the checkerboard ground and the sun disc, the running average, the fog and
// its cloud noise, the water's refraction and the light through the water) and of the path tracer of the
// indirect light, written from the same formulas as the GLSL modules final_shading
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

// ---- Fog ----
float HenyeyGreenstein(float costh, float g);
float cloud_hash(float n);
float cloud_noise(vec3 x);
float cloud_fbmd(vec3 x);
struct Fog {
    float height = 0, transition = 0, density = 0, coverage = 0, radius = 0, distortion = 0, clouds_scale = 1;
    vec2 offset;
    bool terrain_constraint = false, follow_terrain = false;
    std::function<float(vec2)> mask, heights;  // the mask and the heightmap at a terrain coordinate
};
float cloud_density(vec3 p, const Fog& fog);
// The fog's light and colours, and the sky-view table as a constant colour.
struct Fog_Light {
    vec3 fog_colour, extinction, sun_colour, sky;
    float phase_excentricity = 0, ao = 0, sky_intensity = 1;
};
// The fog from A to E over the colour, without path tracing (no fog shadows, no glow).
vec3 applyFog(vec3 A, vec3 E, vec3 colour, float costh, float s, uint32_t& state, const Fog& fog, const Fog_Light& light);

// ---- Water ----
vec3 refract_full(vec3 I, vec3 N, float ior);
// What the light through the water reads, as constants or functions of the world position.
struct Water {
    float height = 0, opacity = 0, surface_scale = 1, surface_intensity = 0, godrays = 0, caustics = 0;
    vec3 colour, absorption, sun_colour, sky;  // sky: the sky-view table (a constant colour)
    std::function<float(vec2)> wave_red;        // the red channel of the wave texture at a texture coordinate
    std::function<vec3(vec2)> filter;           // the water colour texture at a terrain coordinate
};
float waterMapLight(vec2 xy, const Water& w);
// The light through m units of water along dir from origin, without path tracing.
vec3 water_traversal(vec3 C0, vec3 origin, vec3 dir, vec3 L, float m, float s, uint32_t& state, const Water& w);

// ---- Star field of the planet render ----
struct Stars {
    float seed = 0, mask = 0, bright_chance = 0, scale_distribution = 1, luminosity_distribution = 1;
};
vec3 star_direction(uint32_t id);
vec3 star_field(vec3 d, const Stars& stars);

}  // namespace shader_reference::final_render

#pragma once
// Single-precision C++ versions of the terrain shader library's functions, written from the same
// formulas as the GLSL modules, so that GL tests can compare what the modules compute on the driver.
#include <cmath>
#include <cstdint>
#include <functional>

namespace shader_reference {

struct vec2 {
    float x = 0, y = 0;
};
struct vec3 {
    float x = 0, y = 0, z = 0;
};
struct vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

inline vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 operator*(vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(vec3 a) { return std::sqrt(dot(a, a)); }
inline vec3 normalize(vec3 a) { return a * (1.0f / length(a)); }

inline float fract(float x) { return x - std::floor(x); }
inline float mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }
inline float clamp(float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); }
inline float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
// GLSL smoothstep with rising edges (e0 < e1).
inline float smoothstep(float e0, float e1, float x) { return smooth(clamp((x - e0) / (e1 - e0), 0.0f, 1.0f)); }

// ---- math, curve, processing ----
float smin(float a, float b, float k);
float smax(float a, float b, float k);
vec2 rotate(vec2 v, float a);
// A curve row as the common curve texture stores it: 256 samples of the curve at i/255.
using Curve = std::function<float(float)>;
float get_curve_at(float x, const float samples[256]);
float self_blend(int mode, float old_value, float new_value, float blending, float soft_radius, float& weight);
float self_blend_inner(int mode, float old_value, float new_value, float blending, float soft_radius, float& weight);

// ---- advanced_math, planet ----
// (distance to the nearest point of the planar Fibonacci spiral scaled by density, its id, its uv).
vec4 inversePF(vec2 op, float density);
vec3 octahedral_to_world(vec2 uv, float radius);
vec2 world_to_octahedral(vec3 pos);
vec2 world_to_mercator(vec3 pos);

// ---- noise_hash ----
uint32_t wang_hash(uint32_t& state);
uint32_t xxhash32(uint32_t& state);
float Hash_Float01(uint32_t& state);
float Hash_Float01_v2(uint32_t& state);
vec3 Hash_UnitVector(uint32_t& state);
vec2 hash_s_in2f_out2f_1(vec2 p);
vec2 hash_in2f_out2f_1(vec2 p);
void FAST32_hash_3D(vec3 g, vec4& low, vec4& high);     // two-layer
vec4 FAST32_hash_3D(vec3 g);                            // 71-domain
vec4 FAST32_hash_3D(vec3 g, float seed);                // seeded 71-domain
void FAST32_hash_3D(vec3 g, vec4& h0, vec4& h1, vec4& h2);  // three-output
void FAST32_hash_3D_eight(vec3 g, float seed, vec4 out[8]);
void FAST32_hash_3D_six(vec3 g, float seed, vec4 out[6]);
vec4 FAST32_hash_3D_Cell(vec3 g);
vec4 FAST32_hash_3D_Cell(vec3 g, float seed);

// ---- noise_helper ----
float Interpolation_C2(float x);
float QuinticHermite(float x, float y0, float y1, float d0, float d1);

// ---- noise_function ----
float Hermite2DSeed(vec2 P, float seed);
vec4 FullVoronoi2D(vec2 pos, float seed, int distance_type);
float Voronoi2D(vec2 pos, float seed, int distance_type, int result);
float SuperPolkaDot2DSeed(vec2 P, float seed, float radius_low, float radius_high);
float Spiked2DSeed(vec2 p, float seed, float period);
float Cubist2DSeed(vec2 P, float seed, vec2 range);
float GridTriangulated2DSeed(vec2 p, float seed);
float JitteredTriangulated2DSeed(vec2 p, float seed);
float SmoothVoronoi2D(vec2 x, float ramp);
float PerlinNoise2D_bis(vec2 p);
float Perlin2DSeed(vec2 P, float seed);
float SimplexPerlin2DSeed(vec2 P, float seed);

// ---- noise_function_3D ----
float Hermite3DSeed(vec3 P, float seed);
vec4 FullVoronoi3D(vec3 pos, float seed, int distance_type);
float Voronoi3D(vec3 pos, float seed, int distance_type, int result);
float SuperPolkaDot3DSeed(vec3 P, float seed, float radius_low, float radius_high);
float Spiked3DSeed(vec3 p, float seed, float period);
float Cubist3DSeed(vec3 P, float seed, vec2 range);

// ---- noise_combined ----
struct NoiseData {
    float voronoi_ramp = 0;
    int voronoi_distance_type = 0;
    int voronoi_result = 0;
    float blending_ramp = 0;
    float roughness = 0;
    float first_octave = 0;
    float last_octave = 0;
    int noise_type_1 = 0;
    int noise_type_2 = 0;
    int curve_ID_0 = -1;
    int curve_ID_1 = -1;
    float seed = 0;
};
// Rows of the curve texture the combinations read (row r = curves[r]); null when there is none.
using Curve_Rows = const float (*)[256];
float getBaseNoise(vec2 x, const NoiseData& data, Curve_Rows curves = nullptr);
float getAdvancedNoise(vec2 x, const NoiseData& data, Curve_Rows curves = nullptr);
float getBaseNoise3D(vec3 x, const NoiseData& data, Curve_Rows curves = nullptr);
float getAdvancedNoise3D(vec3 x, const NoiseData& data, Curve_Rows curves = nullptr);

// ---- node techniques ----
// The values the terrain engine hands a height source's technique, units already converted (lengths
// as fractions of the terrain side, percentages as fractions, angles in radians).
struct Heightmap_Noise_Uniforms {
    vec2 terrain_inv_size;
    vec2 position;
    float rotation = 0;
    vec2 rotation_pivot;
    float scale = 1, amplitude = 1, amplitude_modulation = 0, anisotropy = 0, warp_amplitude = 0;
    float blending_ramp_modulation = 0, roughness_modulation = 0, offset = 0, offset_modulation = 0;
    NoiseData data;  // blending ramp and roughness before modulation; octaves; kinds; curves 0 and 1
    int curve_ID_2 = -1;
};
// The Noise node's height at texel (x, y) of level 0, with the warp and mask read there.
float heightmap_noise(int x, int y, const Heightmap_Noise_Uniforms& u, vec2 warp, float mask, Curve_Rows curves);

// p turned about z first, then y, then x (right-handed) by the angles in radians.
vec3 rotate_xyz(vec3 p, vec3 angles);
struct Planet_Heightmap_Noise_Uniforms {
    vec2 planet_inv_size;
    vec3 position;  // planet radii
    vec3 rotation;  // radians about x, y and z
    float scale = 1, amplitude = 1, amplitude_modulation = 0, warp_amplitude = 0;
    float blending_ramp_modulation = 0, roughness_modulation = 0, offset = 0, offset_modulation = 0;
    NoiseData data;
    int curve_ID_2 = -1;
};
// The Planet Noise node's height at texel (x, y) of the planet heightmap, with the warp and mask read there.
float planet_heightmap_noise(int x, int y, const Planet_Heightmap_Noise_Uniforms& u, vec3 warp, float mask,
                             Curve_Rows curves);

struct Heightmap_Base_Uniforms {
    vec2 terrain_inv_size;
    vec2 position;
    float rotation = 0;
    vec2 rotation_pivot;
    float scale = 1, amplitude = 0, warp_amplitude = 0, offset = 0, fade_to_edge_distance = 0;
    float ground_relief_amplitude = 0, ground_relief_scale = 1, ground_relief_details = 0, ground_relief_roughness = 0;
    int preset = 0;  // Base, Cliff, Crevasse, Island, Mountain ridge, Undulations
    float chaos = 0, chaos_scale = 0, chaos_seed = 0, width = 1, details = 0, seed = 0, smoothness = 0;
    float tangent_chaos_scale = 0, steepness = 0;
    int curve_ID_0 = -1;
};
// The shape value of the Base node's preset at a noise position, before the remap.
float heightmap_base_shape(vec2 pos, const Heightmap_Base_Uniforms& u);
// The Base node's height at texel (x, y) of level 0, with the warp read there.
float heightmap_base(int x, int y, const Heightmap_Base_Uniforms& u, vec2 warp, Curve_Rows curves);

}  // namespace shader_reference

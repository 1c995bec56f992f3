#include "shader_reference_final.h"

#include <cmath>

namespace shader_reference::final_render {

namespace rm = raymarch;

uint32_t final_seed(int x, int y, int frame) {
    return ((uint32_t)x * 1973u + (uint32_t)y * 9277u + (uint32_t)frame * 26699u) | 1u;
}

vec3 sun_direction(float azimuth, float elevation) {
    vec3 L = normalize({std::sin(azimuth) * std::cos(elevation), std::cos(azimuth) * std::cos(elevation),
                        std::sin(elevation)});
    if (L.x == 0.0f) L.x = 0.0001f;
    if (L.y == 0.0f) L.y = 0.0001f;
    if (L.z == 0.0f) L.z = 0.0001f;
    return L;
}

float sun_strength(float sun_intensity, float elevation) { return sun_intensity * smoothstep(-0.025f, 0.0f, elevation); }

void camera_ray(int x, int y, const Camera& c, uint32_t& state, vec3& o, vec3& d) {
    const float r1 = Hash_Float01(state), r2 = Hash_Float01(state);
    const float t = c.temporal_aa ? 1.0f : 0.0f;
    const vec2 uv = {((float)x + (r1 - 0.5f) * t) / c.viewport.x, ((float)y + (r2 - 0.5f) * t) / c.viewport.y};
    d = rm::camera_direction({2.0f * uv.x - 1.0f, 2.0f * uv.y - 1.0f}, c.forward, c.right, c.up, c.fov, c.viewport);
    const float r3 = Hash_Float01(state);
    o = c.position + d * (r3 * 0.1f);
    const vec3 focus = o + d * c.focus_distance;
    const float r4 = Hash_Float01(state), r5 = Hash_Float01(state);
    const float a = 6.283185307179586f * r4;
    o = o + (c.right * std::sin(a) + c.up * std::cos(a)) * (c.sensor_size * std::sqrt(r5));
    d = normalize(focus - o);
}

namespace {
float step_edge(float e0, float e1, float x) {
    if (e1 > e0) return smoothstep(e0, e1, x);
    return x >= e0 ? 1.0f : 0.0f;
}
}  // namespace

vec3 sky_and_ground(vec3 o, vec3 d, uint32_t& state, vec3 L, float s, const Sky& sky,
                    const std::vector<rm::Level>& pyramid) {
    vec3 colour;
    if (d.z < 0.0f) {
        vec3 G = o + d * (-o.z / d.z);
        const int i = (int)(5000.0f + 0.1f * G.x), j = (int)(5000.0f + 0.1f * G.y);
        const float p = (float)((i & 1) ^ (j & 1));
        const float k = mix(p, 0.5f, std::fmin(std::sqrt(G.x * G.x + G.y * G.y), 500.0f) / 500.0f);
        const vec3 base = sky.checker_a * (1.0f - k) + sky.checker_b * k;
        G.z = -2.0f;
        const vec3 jitter = Hash_UnitVector(state);
        const float r = Hash_Float01(state);
        // No mipmapping: every level reads as the base level.
        std::vector<rm::Level> flat(5, pyramid[0]);
        const float shadow = 1.0f - 0.9f * rm::shadowRayMarchTerrain(flat, G * 0.95f + jitter * 2.0f, L, r, 4);
        colour = mul(sky.sun_color * (std::fmax(0.0f, L.z) * shadow * s * 0.35f) + sky.ambient_color * sky.sky_intensity,
                     base);
    } else {
        colour = sky.full_atmosphere ? vec3{} : sky.lut_colour;
    }
    const float w = step_edge(1.0f - 0.0075f * sky.sun_size, 1.0f - 0.000125f * sky.sun_size, dot(d, L));
    return colour + sky.sun_color * (w * s * smoothstep(0.0f, 0.001f, d.z));
}

vec3 accumulate(vec3 previous, vec3 sample, int acc_frame) {
    const bool finite = std::isfinite(sample.x) && std::isfinite(sample.y) && std::isfinite(sample.z);
    if (!finite) return acc_frame > 0 ? previous : vec3{};
    if (acc_frame > 0) {
        const float w = 1.0f / (float)acc_frame;
        return previous * (1.0f - w) + sample * w;
    }
    return sample;
}

vec3 cosWeightedRandomHemisphereDirection(vec3 n, uint32_t& state) {
    const float r1 = Hash_Float01(state), r2 = Hash_Float01(state);
    const vec3 u = normalize(cross(n, {0.0f, 1.0f, 1.0f}));
    const vec3 v = normalize(cross(u, n));
    const float ra = std::sqrt(r2), a = 6.2831f * r1;
    return normalize(u * (ra * std::cos(a)) + v * (ra * std::sin(a)) + n * std::sqrt(1.0f - r2));
}

vec3 PathTracingIndirectOnly(vec3 P, uint32_t& state, vec3 L, vec3 sun, const Path_Scene& scene, bool initial_colour) {
    auto coord = [](vec3 p) { return vec2{clamp(0.5f + 0.01f * p.x, 0.0f, 1.0f), clamp(0.5f + 0.01f * p.y, 0.0f, 1.0f)}; };
    vec3 R = {1, 1, 1}, I = {};
    vec2 uv = coord(P);
    if (initial_colour) {
        R = scene.colour(uv);
        I = scene.emissive(uv) * scene.emissive_intensity;
    }
    vec3 H = P;
    for (int depth = 0; depth < 8; ++depth) {
        const vec3 n = scene.normal(uv);
        const vec3 w = cosWeightedRandomHemisphereDirection(n, state);
        H = H + n * (0.02f * (1.0f + Hash_Float01(state)));
        bool hit = false;
        const vec3 T = rm::stepRayMarchTerrain(scene.heights, H, w, hit);
        uv = coord(T);
        const float sh = scene.shadow(uv);
        if (!hit) return mul(R, scene.sky(w)) * scene.sky_intensity + I;
        R = mul(R, scene.colour(uv) * (1.0f / 3.141592653589793f));
        I = I + mul(scene.emissive(uv), R) * (scene.emissive_intensity * scene.emissive_boost);
        I = I + mul(R, sun) * (clamp(dot(n, L), 0.0f, 1.0f) * sh);
        H = T;
    }
    return R + I;
}

}  // namespace shader_reference::final_render

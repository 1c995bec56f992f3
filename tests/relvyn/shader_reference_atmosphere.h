#pragma once
// Single-precision C++ versions of the atmosphere's shader modules and table kernels, written from the
// formulas, for the GL tests to compare the GPU tables with. Lookups of tables read back from the GPU
// are filtered as the GPU does: linear, clamped to the edge.
#include <array>
#include <cmath>
#include <vector>

#include "shader_reference.h"

namespace shader_reference::atmosphere {

struct V3 {
    float x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator-(V3 a) { return {-a.x, -a.y, -a.z}; }
inline V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 operator*(float s, V3 a) { return a * s; }
inline V3& operator+=(V3& a, V3 b) { return a = a + b; }
inline V3 exp3(V3 a) { return {std::exp(a.x), std::exp(a.y), std::exp(a.z)}; }
inline float dot3(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length3(V3 a) { return std::sqrt(dot3(a, a)); }
inline V3 normalize3(V3 a) { return a * (1.0f / length3(a)); }

constexpr float M_PI_F = 3.14159265f;

// The medium and radii as the kernels take them.
struct Medium {
    V3 scatter_rayleigh;
    float density_rayleigh = 0;
    float scatter_mie = 0;
    float asymmetry_mie = 0;
    float absorb_mie = 0;
    float density_mie = 0;
    V3 absorb_ozone;
    float ozone_center_height = 0;
    float ozone_thickness = 0;
    float planet_radius = 0;
    float atmosphere_radius = 0;
};

// A table of RGBA texels read back from the GPU (rows from y = 0), or computed here.
struct Table {
    int w = 0, h = 0;
    std::vector<float> rgba;
    Table() = default;
    Table(int w_, int h_) : w(w_), h(h_), rgba((size_t)(4 * w_ * h_)) {}
    V3 at(int x, int y) const {
        const float* p = &rgba[(size_t)(4 * (y * w + x))];
        return {p[0], p[1], p[2]};
    }
    void set(int x, int y, V3 v) {
        float* p = &rgba[(size_t)(4 * (y * w + x))];
        p[0] = v.x, p[1] = v.y, p[2] = v.z, p[3] = 1.0f;
    }
    // Linear filtering clamped to the edge, as the LUT sampler reads.
    V3 sample(float u, float v) const;
};

// ---- Modules --------------------------------------------------------------------------------------------

bool intersect_with_sphere(V3 o, V3 d, float r, float& t);
bool intersect_with_circle(float ox, float oy, float dx, float dy, float r, float& t);
bool intersect_with_sphere(V3 o, V3 d, float r);
void sky_sigmaST(float h, const Medium& m, V3& sigmaS, V3& sigmaT);
float phase_rayleigh(float u);
float phase_mie(float u, float g);
V3 sky_eval_phase_function(float h, float u, const Medium& m);
V3 sky_transmittance(const Table& lut, float h, float theta, const Medium& m);
V3 distribution_uniform_on_unit_sphere(float u1, float u2);
float bayer_4x4(unsigned x, unsigned y);

// ---- Kernels -----------------------------------------------------------------------------------------

V3 transmittance_texel(const Medium& m, int x, int y, int w, int h);
V3 multiscattering_texel(const Medium& m, const Table& transmittance, const std::vector<std::array<float, 2>>& samples,
                         V3 albedo, V3 sun_intensity, int x, int y, int w, int h);
V3 sky_view_texel(const Medium& m, const Table& transmittance, const Table* multiscattering, V3 eye, V3 sun_direction,
                  V3 sun_intensity, int x, int y, int w, int h);
// The terrain aerial perspective: light scattered into a view segment over flat terrain.
V3 atmosphere_terrain(const Medium& m, const Table& transmittance, V3 origin, V3 dir, float end_t, V3 light_direction,
                      V3 sun_intensity, float rnd01);

// The planet aerial perspective over a heightmap that lies flat at the planet radius: a step sees the
// sun exactly when the way towards it does not meet the planet's sphere.
V3 atmosphere_planet_flat(const Medium& m, const Table& transmittance, V3 start, V3 end, V3 sun_direction,
                          V3 sun_intensity, float rnd01);

}  // namespace shader_reference::atmosphere

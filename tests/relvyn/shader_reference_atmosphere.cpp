/*
 * Computes on the CPU what light does in a spherical atmosphere, one table texel or one ray at a
 * time. Transmittance texels come first, since the multiple scattering texels read that table, and
 * the sky view texels and both ray marches read it too. The marches share one pattern: get the
 * coefficients at a step's midpoint, attenuate by the optical depth so far, add the scattered
 * light, then grow the depth. Heights are distances above the planet radius, and sun directions
 * point the way the light travels, so they are negated to look towards the sun. No state is kept
 * between calls.
 */
#include "shader_reference_atmosphere.h"

#include <algorithm>

namespace shader_reference::atmosphere {

V3 Table::sample(float u, float v) const {
    // Texel centres lie at (i + 0.5) / w, hence the half-texel shift. With w = 4, u = 0.5 gives fx
    // = 1.5, an even blend of texels 1 and 2. At u = 0, fx is -0.5 and both neighbours clamp to
    // texel 0, so the edge value is held.
    const float fx = u * (float)w - 0.5f, fy = v * (float)h - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float ax = fx - x0f, ay = fy - y0f;
    auto cx = [&](int i) { return std::clamp(i, 0, w - 1); };
    auto cy = [&](int i) { return std::clamp(i, 0, h - 1); };
    const int x0 = (int)x0f, y0 = (int)y0f;
    const V3 a = at(cx(x0), cy(y0)), b = at(cx(x0 + 1), cy(y0));
    const V3 c = at(cx(x0), cy(y0 + 1)), d = at(cx(x0 + 1), cy(y0 + 1));
    return (a * (1 - ax) + b * ax) * (1 - ay) + (c * (1 - ax) + d * ax) * ay;
}

namespace {

// Coefficients of a*t^2 + b*t + c = 0 for a ray against a sphere centred on the origin. c is at
// most 0 when the ray starts inside or on the sphere, and b is positive when it heads outwards.
// The direction need not be unit length but must not be zero, because solve divides by a.
struct Quadratic {
    float a, b, c, delta;
};

// Without a hit (no real root, or both roots behind an origin outside) t keeps its value.
bool solve(const Quadratic& q, float& t) {
    if (q.delta < 0 || (q.c > 0 && q.b > 0)) return false;
    // From inside, the far root is the exit; from outside, the near root is the entry. Starting 3
    // from the centre and heading straight at radius 1: b = -6, c = 8, delta = 4, so t = (6 - 2) /
    // 2 = 2.
    const float s = q.c <= 0 ? 1.0f : -1.0f;
    t = (-q.b + s * std::sqrt(q.delta)) / (2.0f * q.a);
    return true;
}

Quadratic quadratic(V3 o, V3 d, float r) {
    const float a = dot3(d, d), b = 2.0f * dot3(o, d), c = dot3(o, o) - r * r;
    return {a, b, c, b * b - 4.0f * a * c};
}

// Below the ground a layer keeps its ground density.
float layer_density(float h, float scale_height) {
    return scale_height > 0 ? std::exp(-std::max(h, 0.0f) / scale_height) : 0.0f;
}

float ozone_density(float h, const Medium& m) {
    if (!(m.ozone_thickness > 0)) return 0.0f;
    // A tent around the centre height: 1 at the centre, 0.5 one thickness away and 0 from two
    // thicknesses on.
    return std::max(0.0f, 1.0f - 0.5f * std::fabs(h - m.ozone_center_height) / m.ozone_thickness);
}

// Angle of the sun above the local horizon at p, a position relative to the planet centre. The
// clamp matters because rounding can push the dot product just past 1, where acos gives NaN.
float sun_elevation(V3 p, V3 sun_direction) {
    return M_PI_F / 2.0f - std::acos(std::clamp(dot3(-sun_direction, normalize3(p)), -1.0f, 1.0f));
}

}  // namespace

bool intersect_with_sphere(V3 o, V3 d, float r, float& t) { return solve(quadratic(o, d, r), t); }

bool intersect_with_circle(float ox, float oy, float dx, float dy, float r, float& t) {
    return solve(quadratic({ox, oy, 0}, {dx, dy, 0}, r), t);
}

// Same hit rule as solve, without the distance. A start below the surface counts as a hit, so the
// marches treat such samples as shadowed.
bool intersect_with_sphere(V3 o, V3 d, float r) {
    const Quadratic q = quadratic(o, d, r);
    return q.delta >= 0 && (q.c <= 0 || q.b <= 0);
}

// Ozone only absorbs, so it enters sigmaT but not sigmaS; Mie adds its absorption to sigmaT as
// well.
void sky_sigmaST(float h, const Medium& m, V3& sigmaS, V3& sigmaT) {
    const V3 rayleigh = m.scatter_rayleigh * layer_density(h, m.density_rayleigh);
    const float rho = layer_density(h, m.density_mie);
    const float mie_s = m.scatter_mie * rho, mie_t = (m.scatter_mie + m.absorb_mie) * rho;
    const V3 ozone = m.absorb_ozone * ozone_density(h, m);
    sigmaS = rayleigh + V3{mie_s, mie_s, mie_s};
    sigmaT = rayleigh + V3{mie_t, mie_t, mie_t} + ozone;
}

float phase_rayleigh(float u) { return 3.0f / (16.0f * M_PI_F) * (1.0f + u * u); }

// u is the cosine of the scattering angle. With g = 0 this reduces to phase_rayleigh. m reaches 0
// at g = 1, u = 1, and the denominator test then returns 0 instead of dividing by zero.
float phase_mie(float u, float g) {
    const float m = 1.0f + g * g - 2.0f * g * u;
    const float denominator = (2.0f + g * g) * m * std::sqrt(std::max(m, 0.0f));
    if (!(denominator > 0)) return 0.0f;
    return 3.0f / (8.0f * M_PI_F) * (1.0f - g * g) * (1.0f + u * u) / denominator;
}

// Averages the two phase functions by each channel's share of the scattering. Callers multiply by
// sigmaS, which cancels the division and leaves pr * sr + pm * mie.
V3 sky_eval_phase_function(float h, float u, const Medium& m) {
    const V3 r = m.scatter_rayleigh * layer_density(h, m.density_rayleigh);
    const float mie = m.scatter_mie * layer_density(h, m.density_mie);
    const float pr = phase_rayleigh(u), pm = phase_mie(u, m.asymmetry_mie);
    auto channel = [&](float sr) {
        const float total = sr + mie;
        return total > 0 ? (pr * sr + pm * mie) / total : 0.0f;
    };
    return {channel(r.x), channel(r.y), channel(r.z)};
}

// The coordinates must stay the inverse of the texel mapping in transmittance_texel: height
// fraction along u, sine of the elevation along v. Change both together.
V3 sky_transmittance(const Table& lut, float h, float theta, const Medium& m) {
    const float thickness = m.atmosphere_radius - m.planet_radius;
    return lut.sample(thickness > 0 ? h / thickness : 0.0f, 0.5f + 0.5f * std::sin(theta));
}

// z is uniform in [-1, 1], which gives equal areas equal probability. u1 must lie in [0, 1] or the
// square root is NaN.
V3 distribution_uniform_on_unit_sphere(float u1, float u2) {
    const float z = 1.0f - 2.0f * u1;
    const float r = std::sqrt(1.0f - z * z);
    const float phi = 2.0f * M_PI_F * u2;
    return {r * std::cos(phi), r * std::sin(phi), z};
}

float bayer_4x4(unsigned x, unsigned y) {
    // Spreads 8 bits over the odd bits of a 16-bit word in reverse order, so bit 0 lands on bit 15
    // and bit 7 on bit 1. The lowest coordinate bits thus weigh most: (0,0), (1,0), (0,1) and
    // (1,1) give about 0, 0.5, 0.75 and 0.25.
    auto spread = [](unsigned v) {
        v = (v | (v << 12)) & 0xF0F0u;
        v = (v | (v >> 6)) & 0x3333u;
        v = (v | (v << 3)) & 0xAAAAu;
        return v;
    };
    const unsigned a = spread((x ^ y) & 0xFFu), b = spread(y & 0xFFu);
    return (float)((b >> 1) | a) * 1.52588e-05f;
}

V3 transmittance_texel(const Medium& m, int x, int y, int w, int h) {
    const float theta = std::asin(-1.0f + 2.0f * ((float)y + 0.5f) / (float)h);
    const float height = (m.atmosphere_radius - m.planet_radius) * ((float)x + 0.5f) / (float)w;
    const float ox = 0, oy = m.planet_radius + height, dx = std::cos(theta), dy = std::sin(theta);
    float t = 0;
    // A ray that meets the ground stops there, so the table alone does not say that the sun is
    // hidden. The marches test the planet's shadow separately.
    if (!intersect_with_circle(ox, oy, dx, dy, m.planet_radius, t))
        intersect_with_circle(ox, oy, dx, dy, m.atmosphere_radius, t);
    const float ex = ox + dx * t, ey = oy + dy * t;
    V3 sum;
    for (int i = 0; i < 1024; ++i) {
        const float f = ((float)i + 0.5f) / 1024.0f;
        const float qx = ox + (ex - ox) * f, qy = oy + (ey - oy) * f;
        V3 s, e;
        sky_sigmaST(std::sqrt(qx * qx + qy * qy) - m.planet_radius, m, s, e);
        sum += e;
    }
    return exp3(-(sum * (t / 1024.0f)));
}

// samples must hold at least 32 pairs in [0, 1]. L2 averages the light scattered once towards the
// point, F the share passed on by each further bounce.
V3 multiscattering_texel(const Medium& m, const Table& transmittance, const std::vector<std::array<float, 2>>& samples,
                         V3 albedo, V3 sun_intensity, int x, int y, int w, int h) {
    const float height = (m.atmosphere_radius - m.planet_radius) * ((float)x + 0.5f) / (float)w;
    const float theta_s = std::asin(-1.0f + 2.0f * ((float)y + 0.5f) / (float)h);
    const V3 O{0, height + m.planet_radius, 0};
    const V3 L{std::cos(theta_s), std::sin(theta_s), 0};
    V3 L2, F;
    for (int i = 0; i < 32; ++i) {
        const V3 wdir = distribution_uniform_on_unit_sphere(samples[(size_t)i][0], samples[(size_t)i][1]);
        const float u = dot3(wdir, L);
        float t_end = 0;
        const bool ground = intersect_with_sphere(O, wdir, m.planet_radius, t_end);
        if (!ground) intersect_with_sphere(O, wdir, m.atmosphere_radius, t_end);
        const float dt = t_end / 32.0f;
        V3 D, l2, f;
        for (int k = 0; k < 32; ++k) {
            const V3 p = O + wdir * (((float)k + 0.5f) * dt);
            const float hh = length3(p) - m.planet_radius;
            V3 sS, sT;
            sky_sigmaST(hh, m, sS, sT);
            // D holds the depth up to the start of the step, and the half step brings it to the
            // midpoint. D must therefore grow only after T is used.
            const V3 T = exp3(-D - sT * (0.5f * dt));
            if (!intersect_with_sphere(p, L, m.planet_radius)) {
                l2 += dt * T * sky_transmittance(transmittance, hh, theta_s, m) * sS * sky_eval_phase_function(hh, u, m) *
                      sun_intensity;
            }
            f += dt * T * sS;
            D += dt * sT;
        }
        if (ground) {
            l2 += exp3(-D) * sky_transmittance(transmittance, 0, theta_s, m) * std::max(0.0f, L.y) * sun_intensity *
                  albedo * (1.0f / M_PI_F);
        }
        L2 += l2;
        F += f;
    }
    L2 = L2 * (1.0f / 32.0f);
    F = F * (1.0f / 32.0f);
    // Sums the bounces as the geometric series 1 + f + f^2 + ..., so f = 0.5 doubles the light.
    // The floor limits the gain to 1000 as f nears 1.
    auto divide = [](float l, float f) { return l / std::max(1.0f - f, 0.001f); };
    return {divide(L2.x, F.x), divide(L2.y, F.y), divide(L2.z, F.z)};
}

V3 sky_view_texel(const Medium& m, const Table& transmittance, const Table* multiscattering, V3 eye, V3 sun_direction,
                  V3 sun_intensity, int x, int y, int w, int h) {
    const float u = ((float)x + 0.5f) / (float)w, v = ((float)y + 0.5f) / (float)h;
    const float phi = 2.0f * M_PI_F * u;
    const float mm = 2.0f * v - 1.0f;
    const float sign = mm > 0 ? 1.0f : mm < 0 ? -1.0f : 0.0f;
    // Squaring packs rows around the horizon at v = 0.5: v = 0.75 gives mm = 0.5 and an elevation
    // of only 22.5 degrees.
    const float theta = sign * (M_PI_F / 2.0f) * mm * mm;
    const V3 wdir{std::cos(phi) * std::cos(theta), std::sin(theta), std::sin(phi) * std::cos(theta)};
    // The frame has y up and takes only the height from eye, so sun_direction is read in that
    // frame too. Azimuth does not change the distance to a sphere, so a circle in the vertical
    // plane is enough.
    const float ox = 0, oy = eye.z + m.planet_radius, dx = std::cos(theta), dy = std::sin(theta);
    float t_end = 0;
    if (!intersect_with_circle(ox, oy, dx, dy, m.planet_radius, t_end))
        intersect_with_circle(ox, oy, dx, dy, m.atmosphere_radius, t_end);
    const float phase_u = dot3(sun_direction, -wdir);
    const float dt = t_end / 32.0f;
    V3 D, S;
    const V3 start{0, eye.z + m.planet_radius, 0};
    for (int i = 0; i < 32; ++i) {
        const float t = (float)i * dt;
        const V3 p = start + wdir * (t + dt / 2.0f);
        const float hh = length3(p) - m.planet_radius;
        V3 sS, sT;
        sky_sigmaST(hh, m, sS, sT);
        const V3 T = exp3(-D - sT * (0.5f * dt));
        const float theta_s = sun_elevation(p, sun_direction);
        if (!intersect_with_sphere(p, -sun_direction, m.planet_radius))
            S += dt * T * sS * sky_eval_phase_function(hh, phase_u, m) * sky_transmittance(transmittance, hh, theta_s, m);
        // A null table leaves this term out. It is added even where the planet blocks the direct
        // sun.
        if (multiscattering) {
            const float thickness = m.atmosphere_radius - m.planet_radius;
            S += dt * T * sS *
                 multiscattering->sample(thickness > 0 ? hh / thickness : 0.0f, 0.5f + 0.5f * std::sin(theta_s));
        }
        D += dt * sT;
    }
    return S * sun_intensity;
}

V3 atmosphere_terrain(const Medium& m, const Table& transmittance, V3 origin, V3 dir, float end_t, V3 light_direction,
                      V3 sun_intensity, float rnd01) {
    const float phase_u = dot3(light_direction, -dir);
    const float dt = end_t / 32.0f;
    // The edges run downwards: 0 for z at or above 0, 0.5 at -0.0005 and 1 from -0.001 down, which
    // fades the light out as the sun sets.
    const float above = shader_reference::smoothstep(0.0f, -0.001f, light_direction.z);
    V3 D, S;
    // rnd01 shifts all samples by the same part of a step. With end_t = 32 and rnd01 = 0.5 they
    // fall at 1, 2, ... 32 instead of 0.5, 1.5, ... 31.5.
    float t = rnd01 * dt;
    for (int i = 0; i < 32; ++i) {
        const V3 p = origin + dir * (t + dt / 2.0f);
        const float hh = length3(p) - m.planet_radius;
        V3 sS, sT;
        sky_sigmaST(hh, m, sS, sT);
        const V3 T = exp3(-D - sT * (0.5f * dt));
        const float theta_s = sun_elevation(p, light_direction);
        if (!intersect_with_sphere(p, -light_direction, m.planet_radius))
            S += dt * T * sS * sky_eval_phase_function(hh, phase_u, m) *
                 sky_transmittance(transmittance, hh, theta_s, m) * above;
        D += dt * sT;
        t += dt;
    }
    return S * sun_intensity;
}

V3 atmosphere_planet_flat(const Medium& m, const Table& transmittance, V3 start, V3 end, V3 sun_direction,
                          V3 sun_intensity, float rnd01) {
    const float end_t = length3(end - start);
    // Equal end points would divide by zero here; the zero direction goes with dt = 0, so the
    // march adds nothing.
    const V3 dir = end_t > 0 ? (end - start) * (1.0f / end_t) : V3{};
    const float phase_u = dot3(sun_direction, -dir);
    const float dt = end_t / 8.0f;
    V3 D, S;
    float t = rnd01 * dt;
    for (int i = 0; i < 8; ++i) {
        const V3 p = start + dir * (t + dt / 2.0f);
        const float hh = length3(p) - m.planet_radius;
        V3 sS, sT;
        sky_sigmaST(hh, m, sS, sT);
        const V3 T = exp3(-D - sT * (0.5f * dt));
        const float theta_s = sun_elevation(p, sun_direction);
        if (!intersect_with_sphere(p, -sun_direction, m.planet_radius))
            S += dt * T * sS * sky_eval_phase_function(hh, phase_u, m) * sky_transmittance(transmittance, hh, theta_s, m);
        D += dt * sT;
        t += dt;
    }
    return S * sun_intensity;
}

}  // namespace shader_reference::atmosphere

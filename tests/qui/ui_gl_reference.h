/*
 * Computes in plain C++, for one pixel centre at a time, the distances, coverages and colours that
 * a picture read back from the GPU can be compared with. rounded_box returns a signed distance,
 * while the alpha functions return a coverage from 0 to 1 built on clamp01, smooth and fract.
 * Nothing here keeps state, so calls may come in any order.
 */
#pragma once
// C++ versions of the UI program's per-fragment formulas, for expected pictures in the GL tests.
#include <algorithm>
#include <array>
#include <cmath>

namespace qui_test::reference {

struct V2 {
    float x = 0, y = 0;
};

inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The edges may be given in falling order: smooth(1, 0, x) is 1 up to x = 0, 0.5 at 0.5 and 0 from
// 1 on, which line_aa_alpha uses to fade out. Equal edges would divide by zero.
inline float smooth(float e0, float e1, float x) {
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// Floor, unlike truncation, keeps negative input in range: -0.25 gives 0.75.
inline float fract(float v) { return v - std::floor(v); }

// Radii: top-left, top-right, bottom-right, bottom-left; y grows downwards.
inline float rounded_box(V2 p, V2 b, std::array<float, 4> radii) {
    for (float& r : radii) r = std::max(r, 0.0f);
    // p is relative to the box centre and b is the half size, pulled in by half a pixel: with b.x
    // = 10.5 and square corners, the distance is 0 at p = (10, 0).
    b = {std::max(b.x - 0.5f, 0.0f), std::max(b.y - 0.5f, 0.0f)};
    float radius;
    if (p.x > 0 && p.y > 0) radius = radii[2];
    else if (p.x > 0) radius = radii[1];
    else if (p.y > 0) radius = radii[3];
    else radius = radii[0];
    const V2 q{radius + std::fabs(p.x) - b.x, radius + std::fabs(p.y) - b.y};
    const float ox = std::max(q.x, 0.0f), oy = std::max(q.y, 0.0f);
    return std::min(std::max(q.x, q.y), 0.0f) + std::sqrt(ox * ox + oy * oy) - radius;
}

// The radius of a rounded rect primitive's rounded corners.
inline float rect_radius(float w, float h, int rounding_byte) {
    // A byte of 255 rounds fully: a 20 x 10 rect gets 10 / 2 - 0.5 = 4.5.
    return std::max(std::min(w, h) / 2 * float(rounding_byte) / 255 - 0.5f, 0.0f);
}

inline std::array<float, 3> hsv_to_rgb(float h, float s, float v) {
    std::array<float, 3> out;
    const float offsets[3] = {1.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    for (int i = 0; i < 3; ++i) {
        const float k = clamp01(std::fabs(fract(h + offsets[i]) * 6 - 3) - 1);
        out[size_t(i)] = v * (1 + (k - 1) * s);
    }
    return out;
}

inline float circle_alpha(V2 p, V2 centre, float inner, float outer) {
    const float d = std::hypot(p.x - centre.x, p.y - centre.y);
    // Each edge is a ramp one pixel wide centred on its radius: for inner 4 and outer 10, coverage
    // rises from d = 3.5 to 4.5 and falls from 9.5 to 10.5.
    const float in = std::max(inner, 0.0f) - 0.5f, out = std::max(outer - 0.5f, 0.0f);
    return clamp01(d - in) * (1 - clamp01(d - out));
}

// Dashed line coverage of a pixel centre p (0 or 1), for the quad's (u, v) coordinate along the line.
inline float dashed_alpha(V2 p, V2 p0, V2 p1, float thickness, float dash, float gap) {
    // The end points must differ, because the direction is divided by len.
    const float len = std::hypot(p1.x - p0.x, p1.y - p0.y);
    const V2 d{(p1.x - p0.x) / len, (p1.y - p0.y) / len};
    const V2 e{-d.y, d.x};
    const V2 origin{p0.x - 0.5f * d.x - 0.5f * thickness * e.x, p0.y - 0.5f * d.y - 0.5f * thickness * e.y};
    const float along = (p.x - origin.x) * d.x + (p.y - origin.y) * d.y;
    const float across = (p.x - origin.x) * e.x + (p.y - origin.y) * e.y;
    if (along < 0 || along > len || across < 0 || across > thickness) return 0;
    // The period is a whole number of pixels, at least 1: dash 4 and gap 2 give k = 6, lit while
    // fract(u) is at most 4/6.
    const float k = std::max(std::ceil(dash + gap), 1.0f);
    const float u = along / len * (std::ceil(len) + 0.5f) / k;
    return fract(u) <= dash / k ? 1.0f : 0.0f;
}

// Anti-aliased line coverage of a pixel centre p; 0 outside the line's padded quad.
inline float line_aa_alpha(V2 p, V2 p0, V2 p1, float thickness) {
    const float len = std::hypot(p1.x - p0.x, p1.y - p0.y);
    const V2 d{(p1.x - p0.x) / len, (p1.y - p0.y) / len};
    const V2 e{-d.y, d.x};
    // The quad is padded by 1.1 pixels on every side of the stroke, leaving room for the fade.
    const float W = thickness + 2.2f, R = W / 2, n = len + W;
    const V2 origin{p0.x - R * d.x - R * e.x, p0.y - R * d.y - R * e.y};
    const float cx = ((p.x - origin.x) * d.x + (p.y - origin.y) * d.y) / n;
    const float cy = ((p.x - origin.x) * e.x + (p.y - origin.y) * e.y) / W;
    if (cx < 0 || cx > 1 || cy < 0 || cy > 1) return 0;
    const float ux = cx * n - W / 2, uy = (2 * cy - 1) * W;
    const float r = thickness / 2;
    const float g = std::max(std::fabs(uy) - r, 0.0f);
    float k = g == 0 ? 1.0f : clamp01(smooth(1, 0, 0.707f * g));
    // Past either end, the distance to the nearer end point fades the coverage as well, which
    // rounds the caps.
    if (ux < 0 || ux > len) {
        const float m = std::min(std::hypot(p.x - p0.x, p.y - p0.y), std::hypot(p.x - p1.x, p.y - p1.y));
        k *= smooth(1, 0, m - r);
    }
    return k;
}

}  // namespace qui_test::reference

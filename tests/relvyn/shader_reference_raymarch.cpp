/*
 * Repeats on the CPU the viewport's ray and shading maths and the texture caches built from a
 * height field. Most terrain functions take a pyramid from max_pyramid, whose level 0 is the base;
 * the marchers follow a ray through world space, where the terrain spans -50 to 50 in x and y and
 * heights 0 to 1 become z from 0 to 100. They first clip the ray to a box, then advance until the
 * height field is met or the box is left. The accelerated walk instead crosses grid cells in unit
 * space, coarse level first, then fine. The functions share no state, so the pyramid has to be
 * built before it is passed in.
 */
#include "shader_reference_raymarch.h"

#include <algorithm>
#include <cmath>

namespace shader_reference::raymarch {

namespace {

constexpr float GLOBAL_SIZE = 50.0f;
// Brings world x and y to uv once 0.5 is added: x = -50 gives 0 and x = 50 gives 1. The same
// factor brings z from 0..100 to 0..1.
constexpr float GLOBAL_SCALE = 0.5f / 50.0f;
constexpr float PI = 3.14159265358979f;

vec3 mul(vec3 a, vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
vec3 splat(float s) { return {s, s, s}; }
float sign(float x) { return x > 0.0f ? 1.0f : x < 0.0f ? -1.0f : 0.0f; }
// Takes the sign of y, unlike std::fmod: glsl_mod(-0.25, 1) is 0.75. The grid lines and the
// lattice wrap rely on this for negative coordinates.
float glsl_mod(float x, float y) { return x - y * std::floor(x / y); }

vec2 terrain_coord(vec3 p) {
    return {clamp(0.5f + GLOBAL_SCALE * p.x, 0.0f, 1.0f), clamp(0.5f + GLOBAL_SCALE * p.y, 0.0f, 1.0f)};
}

// The vertical gap to the surface, negative below it. On a slope it is larger than the true
// distance, so the marchers compare it with their step and don't jump by it.
float sde_linear(const Level& level, vec3 p) { return p.z - 2.0f * GLOBAL_SIZE * bilinear(level, terrain_coord(p)); }

// A mip outside the pyramid falls back to the nearest level. The pyramid must hold at least one
// level, or the upper bound would drop below the lower one.
const Level& level_of(const std::vector<Level>& pyramid, int mip) {
    return pyramid[(size_t)std::clamp(mip, 0, (int)pyramid.size() - 1)];
}

// The grid walk of the pyramid marcher.
struct Walk {
    // px, py is the position in cells, moved by whole cells and floored by the caller. tx, ty are
    // the fractions of the way from a to b at which the next x and y borders are crossed, dx, dy
    // the fractions one cell takes, and next_t the fraction of the latest crossing.
    float px, py, sx, sy, dx, dy, tx, ty, next_t = 0.0f;
    Walk(vec2 a, vec2 b) {
        const float rx = b.x - a.x, ry = b.y - a.y;
        sx = sign(rx), sy = sign(ry);
        px = a.x, py = a.y;
        auto axis = [](float r, float s, float a0, float& delta, float& tmax) {
            if (r == 0.0f) {
                // An axis without movement gets a huge crossing, so it doesn't win the minimum in
                // step().
                delta = tmax = 1e30f;
            } else {
                // A segment 4 cells long takes 0.25 per cell. When it is shorter than a cell, the
                // cap at 1 still puts the second crossing at or past the end.
                delta = std::fmin(s / r, 1.0f);
                // fmax(s, 0) picks the border ahead: from 2.25 with r = 4 it is 3, reached at
                // 0.1875; with r = -4 it is 2, reached at 0.0625.
                tmax = std::fabs((std::floor(a0) + std::fmax(s, 0.0f) - a0) / r);
            }
        };
        axis(rx, sx, a.x, dx, tx);
        axis(ry, sy, a.y, dy, ty);
    }
    void step() {
        next_t = std::fmin(tx, ty);
        // Leaves the cell as it is once the next border lies past b; next_t stays above 1, which
        // ends the callers' loops.
        if (next_t > 1.0f) return;
        // Equal crossings move both axes at once, so a ray through a cell corner goes straight to
        // the diagonal cell.
        const bool mx = tx <= next_t, my = ty <= next_t;
        if (mx) tx += dx, px += sx;
        if (my) ty += dy, py += sy;
    }
};

}  // namespace

float Level::clamped(int x, int y) const { return at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); }

std::vector<Level> max_pyramid(const Level& base, int levels) {
    std::vector<Level> p{base};
    for (int k = 1; k < levels; ++k) {
        const Level& prev = p.back();
        Level next(std::max(base.w >> k, 1), std::max(base.h >> k, 1));
        // The clamped reads matter once one side has shrunk to a single texel: for a 4 x 1 level
        // the row 2 * y + 1 does not exist and row 0 is read twice.
        for (int y = 0; y < next.h; ++y)
            for (int x = 0; x < next.w; ++x)
                next.at(x, y) = std::max(std::max(prev.clamped(2 * x, 2 * y), prev.clamped(2 * x + 1, 2 * y)),
                                         std::max(prev.clamped(2 * x, 2 * y + 1), prev.clamped(2 * x + 1, 2 * y + 1)));
        // prev refers to an element of p and may dangle after push_back reallocates, so all reads
        // through it have to be done by now.
        p.push_back(next);
    }
    return p;
}

float bilinear(const Level& level, vec2 uv) {
    // Texel centres sit at half-integers, hence the -0.5: with w = 4, uv.x = 0.5 gives 1.5, an
    // even mix of texels 1 and 2.
    const float fx = uv.x * (float)level.w - 0.5f, fy = uv.y * (float)level.h - 0.5f;
    const float x0 = std::floor(fx), y0 = std::floor(fy);
    const float ax = fx - x0, ay = fy - y0;
    const int i = (int)x0, j = (int)y0;
    const float bottom = mix(level.clamped(i, j), level.clamped(i + 1, j), ax);
    const float top = mix(level.clamped(i, j + 1), level.clamped(i + 1, j + 1), ax);
    return mix(bottom, top, ay);
}

// Slab test: the entry is the latest of the three near crossings and the exit the earliest of the
// far ones. The ray misses when near > far, and the box is behind it when far < 0; the caller has
// to check both.
vec2 intersectAABB(vec3 o, vec3 d, vec3 bmin, vec3 bmax) {
    const float ax = (bmin.x - o.x) / d.x, ay = (bmin.y - o.y) / d.y, az = (bmin.z - o.z) / d.z;
    const float bx = (bmax.x - o.x) / d.x, by = (bmax.y - o.y) / d.y, bz = (bmax.z - o.z) / d.z;
    const float near = std::max(std::max(std::min(ax, bx), std::min(ay, by)), std::min(az, bz));
    const float far = std::min(std::min(std::max(ax, bx), std::max(ay, by)), std::max(az, bz));
    return {near, far};
}

// The same test for a box centred on the origin, with h its half extents. Along one axis, o = 10,
// d = -1 and h = 1 give n = -10 and k = 1, so entry 9 and exit 11.
vec2 box_intersection(vec3 o, vec3 d, vec3 h) {
    const vec3 m = {1.0f / d.x, 1.0f / d.y, 1.0f / d.z};
    const vec3 n = mul(m, o);
    const vec3 k = mul({std::fabs(m.x), std::fabs(m.y), std::fabs(m.z)}, h);
    const vec3 t1 = {-n.x - k.x, -n.y - k.y, -n.z - k.z}, t2 = {-n.x + k.x, -n.y + k.y, -n.z + k.z};
    // The driver's max and min return the other operand when one is NaN (0 x infinity for a zero
    // direction component through the origin's plane): fmax and fmin do the same.
    return {std::fmax(std::fmax(t1.x, t1.y), t1.z), std::fmin(std::fmin(t2.x, t2.y), t2.z)};
}

// The plane holds the points where dot(n, x) + p[3] is 0. A negative result lies behind the
// origin, and a ray parallel to the plane divides by zero.
float plane_intersection(vec3 o, vec3 d, std::array<float, 4> p) {
    const vec3 n = {p[0], p[1], p[2]};
    return -(dot(o, n) + p[3]) / dot(d, n);
}

vec3 camera_direction(vec2 ndc, vec3 forward, vec3 right, vec3 up, float fov, vec2 size) {
    // fov is the full vertical angle in radians. At 90 degrees t is 1, so ndc.y = 1 leans the ray
    // 45 degrees up, while x is widened by the aspect ratio.
    const float t = std::tan(fov * 0.5f);
    return normalize(forward + right * ((size.x / size.y) * t * ndc.x) + up * (t * ndc.y));
}

vec3 PBRshading(vec3 N, vec3 V, vec3 L, vec3 albedo, vec3 light, float roughness, float metallic, float ao) {
    N = normalize(N), V = normalize(V), L = normalize(L);
    // Reflectance at normal incidence: 0.04 for non-metals, blended towards the albedo as metallic
    // rises.
    const vec3 F0 = {mix(0.04f, albedo.x, metallic), mix(0.04f, albedo.y, metallic), mix(0.04f, albedo.z, metallic)};
    const vec3 H = normalize(V + L);
    const float NdotH = std::fmax(dot(N, H), 0.0f), NdotV = std::fmax(dot(N, V), 0.0f);
    const float NdotL = std::fmax(dot(N, L), 0.0f), HdotV = std::fmax(dot(H, V), 0.0f);
    // Roughness is squared twice before it enters D, while k below uses it unsquared: 0.5 gives a2
    // = 0.0625 and k = 0.28125.
    const float a = roughness * roughness, a2 = a * a;
    const float den = NdotH * NdotH * (a2 - 1.0f) + 1.0f;
    const float D = a2 / (PI * den * den);
    const float k = (roughness + 1.0f) * (roughness + 1.0f) / 8.0f;
    const float G = (NdotV / (NdotV * (1.0f - k) + k)) * (NdotL / (NdotL * (1.0f - k) + k));
    const float f = std::pow(clamp(1.0f - HdotV, 0.0f, 1.0f), 5.0f);
    const vec3 F = {F0.x + (1.0f - F0.x) * f, F0.y + (1.0f - F0.y) * f, F0.z + (1.0f - F0.z) * f};
    const vec3 kD = (splat(1.0f) - F) * (1.0f - metallic);
    // The small term keeps the division finite when the view or light grazes the surface and NdotV
    // or NdotL is 0.
    const vec3 specular = F * (D * G / (4.0f * NdotV * NdotL + 0.0001f));
    const vec3 diffuse = mul(kD, albedo) * (1.0f / PI);
    // ao dims the specular part alone. The final NdotL makes surfaces facing away from the light
    // black.
    return mul(diffuse + specular * ao, light) * NdotL;
}

vec3 render_AA_grid(vec3 background, vec2 pr, vec2 pu, vec2 p0, float scale) {
    const float k = 0.002f * scale;
    // pr and pu are compared with p0 to find how far the ground point moves between neighbouring
    // samples; that sets the line width, so lines widen with distance instead of flickering.
    const float wx = std::fabs(pr.x - p0.x) * k + std::fabs(pu.x - p0.x) * k;
    const float wy = std::fabs(pr.y - p0.y) * k + std::fabs(pu.y - p0.y) * k;
    const float px = p0.x * k, py = p0.y * k;
    // Shifting by half a period before and after the modulo gives the signed distance to the
    // nearest line: px = 0.12 becomes 0.17, then 0.07, then 0.02.
    const float minor_x = glsl_mod(px + 0.05f, 0.1f) - 0.05f, minor_y = glsl_mod(py + 0.05f, 0.1f) - 0.05f;
    const float major_x = glsl_mod(px + 0.5f, 1.0f) - 0.5f, major_y = glsl_mod(py + 0.5f, 1.0f) - 0.5f;
    const float r = std::sqrt(px * px + py * py);
    // Lines fade with distance from the origin, the minor ones sooner: at r = 20 they keep about
    // 0.37 of their strength, the major ones about 0.78.
    const float s_minor = std::exp(-(r / 20.0f) * (r / 20.0f)), s_major = std::exp(-(r / 40.0f) * (r / 40.0f));
    const float s_axes = 1.0f - smoothstep(10000.0f, 100000.0f, r);
    // Coverage peaks at about 0.74 on the line itself and reaches 0 at a distance of w.
    auto line = [](float v, float w) { return 1.0f - smoothstep(-0.75f * w, 0.75f * w, std::fabs(v) - 0.25f * w); };
    auto blend = [](vec3 c, vec3 to, float t) { return c * (1.0f - t) + to * t; };
    vec3 c = background;
    c = blend(c, splat(0.157f), line(minor_x, wx) * s_minor);
    c = blend(c, splat(0.157f), line(minor_y, wy) * s_minor);
    c = blend(c, splat(0.251f), line(major_x, wx) * s_major);
    c = blend(c, splat(0.251f), line(major_y, wy) * s_major);
    // The axes are blended last so that they cover the grid lines they coincide with.
    c = blend(c, {0.055f, 0.330f, 0.004f}, line(px, wx) * s_axes);
    c = blend(c, {0.494f, 0.176f, 0.227f}, line(py, wy) * s_axes);
    return c;
}

float shadowRayMarchTerrain(const std::vector<Level>& pyramid, vec3 o, vec3 d, float random, int mip) {
    const vec2 nf = box_intersection(o, d, splat(GLOBAL_SIZE));
    // Only a box behind the ray returns here. A ray that passes beside it has nf.x > nf.y, so the
    // loop below doesn't start and the final test reports a miss.
    if (nf.y < 0.0f) return 0.0f;
    const Level& level = level_of(pyramid, mip);
    float dist = std::fmax(0.0f, nf.x);
    vec3 p = o + d * dist;
    float s = 1000.0f;
    // The step doubles with each mip, as the texels do: 0.3 at mip 0, 1.2 at mip 2.
    const float full = 0.3f * std::exp2((float)mip);
    // The first step is a random part of a full one, which turns the banding of a fixed step into
    // noise. Later steps use the full length.
    float step = full * random;
    while (s > step && dist < nf.y) {
        s = sde_linear(level, p);
        if (s > step) {
            dist += step;
            p = p + d * step;
        }
        step = full;
    }
    // 1 means the ray was blocked, 0 that it left the box.
    return dist >= nf.y ? 0.0f : 1.0f;
}

vec3 stepRayMarchTerrain(const std::vector<Level>& pyramid, vec3 o, vec3 d, bool& hit) {
    hit = false;
    const vec2 nf = box_intersection(o, d, splat(GLOBAL_SIZE));
    if (nf.y < 0.0f) return {};
    const Level& level = level_of(pyramid, 2);
    vec3 p = o + d * 0.6f;
    float dist = std::fmax(0.0f, nf.x) + 0.6f;
    float s = 1000.0f;
    while (s > 0.3f && dist < nf.y) {
        s = sde_linear(level, p);
        if (s > 0.3f) {
            dist += 0.3f;
            p = p + d * 0.3f;
        }
    }
    // A ray that leaves the box gives a point 600 units along it, with hit still false; callers
    // must test hit before using the position.
    if (dist >= nf.y) return o + d * 600.0f;
    hit = true;
    return p;
}

float sample_bicubic_clamp(const Level& level, vec2 uv) {
    const float px = uv.x * (float)level.w - 0.5f, py = uv.y * (float)level.h - 0.5f;
    const float sx = std::floor(px), sy = std::floor(py);
    // At t = 0 the weights are (0, 1, 0, 0), so texel values are kept exactly; at t = 0.5 they are
    // (-0.0625, 0.5625, 0.5625, -0.0625). The negative ones let the result overshoot its
    // neighbours.
    auto weights = [](float t, float w[4]) {
        const float t2 = t * t, t3 = t2 * t;
        w[0] = -0.5f * t + t2 - 0.5f * t3;
        w[1] = 1.0f - 2.5f * t2 + 1.5f * t3;
        w[2] = 0.5f * t + 2.0f * t2 - 1.5f * t3;
        w[3] = -0.5f * t2 + 0.5f * t3;
    };
    float wx[4], wy[4];
    weights(px - sx, wx);
    weights(py - sy, wy);
    const int bx = (int)sx - 1, by = (int)sy - 1;
    float result = 0.0f;
    for (int j = 0; j < 4; ++j) {
        float row = 0.0f;
        for (int i = 0; i < 4; ++i) row += wx[i] * level.clamped(bx + i, by + j);
        result += wy[j] * row;
    }
    return result;
}

March_Result rayMarchTerrain(const std::vector<Level>& pyramid, vec3 o, vec3 d, int mip) {
    March_Result r;
    const Level& level = level_of(pyramid, mip);
    auto sde = [&](vec3 p) { return p.z - 2.0f * GLOBAL_SIZE * sample_bicubic_clamp(level, terrain_coord(p)); };
    const vec2 nf = intersectAABB(o, d, {-GLOBAL_SIZE, -GLOBAL_SIZE, -0.1f}, {GLOBAL_SIZE, GLOBAL_SIZE, 2.0f * GLOBAL_SIZE});
    if (nf.y < 0.0f) return r;
    float dist = std::fmax(0.0f, nf.x);
    vec3 p = o + d * dist;
    float s = 1000.0f, step = 0.1f;
    while (s > step && dist < nf.y) {
        s = sde(p);
        // The step runs from 0.005 at the surface to 0.1 once the vertical gap is 0.5 or more.
        step = 0.1f * (0.05f + clamp(std::fabs(s), 0.0f, 0.5f) * 1.9f);
        if (s > step) {
            // Stays true when the very first sample already touches the surface.
            r.initial_step = false;
            dist += step;
            p = p + d * step;
        }
    }
    // Ten halvings close in on the crossing: forward while above the surface, back while below,
    // down to about a thousandth of the last step. p is rebuilt from o each time, which drops the
    // rounding gathered by the additions above.
    for (int i = 0; i < 10; ++i) {
        s = sde(p);
        step *= 0.5f;
        dist += s > 0.0f ? step : -step;
        p = o + d * dist;
    }
    if (dist >= nf.y) {
        r.p = o + d * 600.0f;
        return r;
    }
    r.hit = true;
    r.p = p;
    return r;
}

Walk_Result acceleratedRayMarchTerrain(const std::vector<Level>& pyramid, vec3 o, vec3 d) {
    Walk_Result r;
    // Moves the ray to unit space, where the terrain fills 0..1. d isn't scaled, so distances from
    // here on, nf included, are in units of 100 world units.
    const vec3 q = o * GLOBAL_SCALE + vec3{0.5f, 0.5f, 0.0f};
    r.nf = intersectAABB(q, d, {0, 0, -0.001f}, {1, 1, 1});
    if (r.nf.y < 0.0f || r.nf.x > r.nf.y) return r;
    // Keeping x and y just below 1 makes the cell index at the far edge the last cell rather than
    // one past it.
    auto clamp_box = [](vec3 v) {
        return vec3{clamp(v.x, 0.0f, 0.99999f), clamp(v.y, 0.0f, 0.99999f), clamp(v.z, 0.0f, 1.0f)};
    };
    const vec3 entry = clamp_box(q + d * std::fmax(0.0f, r.nf.x));
    const vec3 exit = clamp_box(q + d * r.nf.y);
    const int levels = (int)pyramid.size();
    // A short pyramid lowers both levels; with a single level both walks run on level 0.
    const int coarse = std::clamp(6, 0, levels - 1), fine = std::clamp(3, 0, coarse);
    // The width serves for both axes, so the base level has to be square.
    const float size = (float)pyramid[0].w;
    const auto world = [](vec3 v) { return (v - vec3{0.5f, 0.5f, 0.0f}) * (2.0f * GLOBAL_SIZE); };
    if (entry.z <= pyramid[0].clamped((int)(entry.x * size), (int)(entry.y * size)) + 0.0001f) {
        r.initial_step = r.hit = true;
        r.p = world(entry);
        return r;
    }
    int iterations = 0;
    float res = size / std::exp2((float)coarse);
    Walk w({entry.x * res, entry.y * res}, {exit.x * res, exit.y * res});
    vec3 coarse_hit{};
    bool found = false;
    // iterations carries on into the second walk, so 1500 is the limit for both together.
    while (w.next_t < 1.0f && iterations < 1500) {
        ++iterations;
        const Level& l = pyramid[(size_t)coarse];
        const int cx = std::clamp((int)std::floor(w.px), 0, l.w - 1), cy = std::clamp((int)std::floor(w.py), 0, l.h - 1);
        // The small lift gives flat cells of height 0 a box with some thickness, which the b.x <
        // b.y test needs.
        const float H = l.at(cx, cy) + 0.0001f;
        // Each box is grown by a hundredth of a cell so that a ray running along a border isn't
        // lost between two cells.
        const vec2 b = intersectAABB(entry, d, {((float)cx - 0.01f) / res, ((float)cy - 0.01f) / res, 0.0f},
                                     {((float)cx + 1.01f) / res, ((float)cy + 1.01f) / res, H});
        // Distances count from entry, so a ray starting within a box has a slightly negative b.x;
        // down to -0.05 is accepted and then clamped to 0.
        if (b.x < b.y && b.x >= -0.05f) {
            coarse_hit = entry + d * std::fmax(0.0f, b.x);
            found = true;
            break;
        }
        w.step();
    }
    r.p = {1, 1, 1};
    if (!found) return r;
    res = size / std::exp2((float)fine);
    // Runs on to the exit rather than to the end of the coarse cell: a ray can enter a coarse box
    // and still pass over all the finer cells inside it.
    Walk f({coarse_hit.x * res, coarse_hit.y * res}, {exit.x * res, exit.y * res});
    while (f.next_t < 1.0f && iterations < 1500) {
        ++iterations;
        const Level& l = pyramid[(size_t)fine];
        const int cx = std::clamp((int)std::floor(f.px), 0, l.w - 1), cy = std::clamp((int)std::floor(f.py), 0, l.h - 1);
        const float H = l.at(cx, cy) + 0.0001f;
        const vec2 b = intersectAABB(entry, d, {(float)cx / res, (float)cy / res, -1.0f},
                                     {((float)cx + 1.0f) / res, ((float)cy + 1.0f) / res, H});
        if (b.x < b.y && b.x >= -0.05f) {
            r.hit = true;
            // The level-0 texel at the low corner of the cell: cell 5 on level 3 gives 40.
            r.pixel_x = cx << fine, r.pixel_y = cy << fine;
            r.p = world(entry + d * std::fmax(0.0f, b.x));
            return r;
        }
        f.step();
    }
    return r;
}

// ---- Caches ----

vec3 normal_texel(const Level& h, int x, int y) {
    auto H = [&](int i, int j) { return h.clamped(x + i, y + j); };
    const float W = (float)h.w;
    // Weighted difference of the right and left columns, two texels apart, hence the 2.0 in z. A
    // rise of 1 / W per texel gives dX = 2 and a normal leaning 45 degrees.
    const float dX = ((H(1, 0) * 0.5f + H(1, -1) * 0.25f + H(1, 1) * 0.25f) - (H(-1, 0) * 0.5f + H(-1, -1) * 0.25f + H(-1, 1) * 0.25f)) * W;
    const float dY = ((H(0, 1) * 0.5f + H(-1, 1) * 0.25f + H(1, 1) * 0.25f) - (H(0, -1) * 0.5f + H(-1, -1) * 0.25f + H(1, -1) * 0.25f)) * W;
    return normalize({-dX, -dY, 2.0f});
}

vec3 iqhash3(vec2 k) {
    // Multiplying the sine by a large factor leaves its low-order digits in the fraction, so even
    // a small change of constants or precision yields different values.
    const float a = k.x * 127.1f + k.y * 311.7f, b = k.x * 269.5f + k.y * 183.3f, c = k.x * 419.2f + k.y * 371.9f;
    return {fract(std::sin(a) * 43758.5453f), fract(std::sin(b) * 43758.5453f), fract(std::sin(c) * 43758.5453f)};
}

float voronoise(vec2 x, float period) {
    const float cx = std::floor(x.x), cy = std::floor(x.y);
    const float fx = x.x - cx, fy = x.y - cy;
    float sum = 0.0f, weights = 0.0f;
    // Two cells each way suffice: with offsets of 0 to 1, a point three cells away is at least 2
    // off along that axis, past the 1.414 where the weight ends.
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) {
            const vec3 o = iqhash3({glsl_mod(cx + (float)i, period), glsl_mod(cy + (float)j, period)});
            const float dx = (float)i - fx + o.x, dy = (float)j - fy + o.y;
            const float w = 1.0f - smoothstep(0.0f, 1.414f, std::sqrt(dx * dx + dy * dy));
            sum += o.z * w;
            weights += w;
        }
    return sum / weights;
}

vec4 water_texel(int x, int y) {
    // The shift is two whole repeats of 512, so it leaves the pattern unchanged.
    const float qx = (float)x + 1024.0f, qy = (float)y + 1024.0f;
    float sx = 0.0f, sy = 0.0f, sz = 0.0f, scale = 16.0f, weight = 1.0f;
    for (int octave = 0; octave < 5; ++octave) {
        // Lattice cells per 512 texels, from 32 at scale 16 to 512 at scale 1, which lets every
        // octave repeat over the same distance.
        const float period = 512.0f / scale;
        float n[3][3];
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) n[i + 1][j + 1] = voronoise({(qx + (float)i) / scale, (qy + (float)j) / scale}, period);
        const float dX = ((n[2][1] * 0.5f + n[2][0] * 0.25f + n[2][2] * 0.25f) - (n[0][1] * 0.5f + n[0][0] * 0.25f + n[0][2] * 0.25f)) * 64.0f;
        const float dY = ((n[1][2] * 0.5f + n[0][2] * 0.25f + n[2][2] * 0.25f) - (n[1][0] * 0.5f + n[0][0] * 0.25f + n[2][0] * 0.25f)) * 64.0f;
        sx += dX * weight, sy += dY * weight, sz += n[1][1] * weight;
        scale *= 0.5f, weight *= 0.5f;
    }
    const vec3 n = normalize({-sx, -sy, 2.0f});
    return {n.x, n.y, n.z, sz / 1.8f};
}

float shadow_texel(const std::vector<Level>& pyramid, int x, int y, float azimuth, float elevation, float penumbra, int mip) {
    const Level& level = level_of(pyramid, mip);
    const float N = (float)pyramid[0].w, inv = 1.0f / N;
    const float level_step = std::exp2((float)mip);
    vec2 uv = {((float)x + 0.5f) * inv, ((float)y + 0.5f) * inv};
    // Seeded from the texel position alone, so the jitter is the same on each run.
    uint32_t state = 54321u + (uint32_t)x * 76543u + (uint32_t)y * 57u;
    uv.x += (2.0f * Hash_Float01(state) - 1.0f) * inv * level_step * 0.5f;
    uv.y += (2.0f * Hash_Float01(state) - 1.0f) * inv * level_step * 0.5f;
    const vec2 d = {std::sin(azimuth), std::cos(azimuth)};
    // The starting height is taken two texels away from the sun and scaled to texel units, so that
    // height over t is the tangent of the horizon angle.
    const float h0 = bilinear(level, {uv.x - 2.0f * d.x * inv, uv.y - 2.0f * d.y * inv}) * N;
    // Slightly below half a turn of pi, so that tan stays finite and keeps its sign.
    const float right_angle = 1.5706963f;
    const float tan_full = std::tan(clamp(elevation, -right_angle, right_angle));
    const float tan_soft = std::tan(clamp(elevation - penumbra, -right_angle, right_angle));
    float t = 1.0f, s = 0.0f;
    while (t < 2.0f * N) {
        const vec2 p = {uv.x + d.x * t * inv, uv.y + d.y * t * inv};
        if (std::fabs(p.x - 0.5f) > 0.5f || std::fabs(p.y - 0.5f) > 0.5f) break;
        const float slope = (bilinear(level, p) * N - h0) / t;
        s = std::fmax(s, slope);
        // Once the horizon rises above the full elevation the result is already 0, so the march
        // can stop.
        if (slope > tan_full) break;
        t += 3.0f * level_step;
    }
    const float band = tan_soft - tan_full;
    // Fades from 1 at tan_soft to 0 at tan_full: with tan_full = 1, tan_soft = 0.5 and s = 0.75 it
    // gives 0.5. Without a penumbra the band is 0 and the edge is hard.
    return band != 0.0f ? clamp((s - tan_full) / band, 0.0f, 1.0f) : (s < tan_full ? 1.0f : 0.0f);
}

}  // namespace shader_reference::raymarch

// Single-precision versions of the mask source techniques, for the GL tests to compare against.
#include "shader_reference_mask.h"

#include <algorithm>
#include <cmath>

namespace shader_reference {

namespace {

float lerp(float a, float b, float t) { return a + (b - a) * t; }
vec2 add(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
vec2 sub(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
// A curve is used only when a table is passed and the row is not negative (-1 in the Mask Height
// uniforms' default). Otherwise the value is clamped to 0..1, which is why callers can pass
// fractions from outside the range.
float remap(float x, int row, Curve_Rows curves) {
    return curves && row >= 0 ? get_curve_at(x, curves[row]) : clamp(x, 0.0f, 1.0f);
}
float combine(float background, float v, const Mask_Combining& c) {
    return combine_masks(c.operation, c.smoothness, c.intensity, background, v);
}
// Where h lies in the range; equal ends make a step (0 below, 1 at or above).
float range_fraction(float h, vec2 range) {
    if (range.y == range.x) return h >= range.x ? 1.0f : 0.0f;
    // The result is not clamped here; remap deals with values outside 0..1. Reversed ends invert
    // the ramp: for the range (1, 0), h = 0.25 gives -0.75 / -1 = 0.75.
    return (h - range.x) / (range.y - range.x);
}

}  // namespace

// ---- mask and shapes modules ----

float combine_masks(int op, float k, float intensity, float b, float n) {
    // Operator 0 and unlisted ones keep n, so at full intensity the new mask replaces the
    // background.
    float r = n;
    switch (op) {
    case 1: r = b * n; break;
    case 2: r = std::fmin(b, n); break;
    case 3: r = clamp(smin(b, n, k), 0.0f, 1.0f); break;
    case 4: r = std::fmax(b, n); break;
    case 5: r = clamp(smax(b, n, k), 0.0f, 1.0f); break;
    case 6: r = clamp(b + n, 0.0f, 1.0f); break;
    case 7: r = clamp(b - n, 0.0f, 1.0f); break;
    default: break;
    }
    // Intensity 0 gives back b whatever the operator. For operator 7 with b = 0.3 and n = 0.5 the
    // clamped difference is 0, so intensity 0.5 gives 0.15.
    return lerp(b, r, intensity);
}

float getShape(vec2 c, int shape, float inner_width) {
    const float r = std::sqrt((c.x - 0.5f) * (c.x - 0.5f) + (c.y - 0.5f) * (c.y - 0.5f));
    // The 1.01 keeps this divisor at 0.01 or more for inner widths up to 1. At inner width 1 the
    // disc of shape 0 is full out to r = 0.495; at 0 its centre reaches only about 0.99.
    const float iw = 1.01f - inner_width;
    switch (shape) {
    case 0: return 2.0f * clamp((0.5f - r) / iw, 0.0f, 0.5f);
    case 1: {
        // n goes from about 0 at the centre to 1 at the rim, and sin(acos(n)) = sqrt(1 - n * n)
        // turns it into a dome. The inner fmin keeps n from going negative once the plateau is
        // reached.
        const float n = 1.0f - std::fmin(1.0f, (1.0f - 2.0f * clamp(r, 0.0f, 0.5f)) / iw);
        return std::sin(std::acos(n));
    }
    case 2: return 2.0f * clamp((0.5f - std::fmax(std::fabs(c.x - 0.5f), std::fabs(c.y - 0.5f))) / iw, 0.0f, 0.5f);
    case 3: return c.x;
    case 4: {
        // d is 1 at the centre and 0 from r = 0.5 outwards. The first two factors are both full
        // only at d = 0.5, giving a ring at r = 0.25, and the factor in c.x fades its low-x side
        // into a crescent.
        const float d = 2.0f * (0.5f - clamp(r, 0.0f, 0.5f));
        return smooth(clamp(2.0f * d, 0.0f, 1.0f)) * smooth(clamp(2.0f * (1.0f - d), 0.0f, 1.0f)) *
               smooth(clamp(c.x, 0.0f, 1.0f));
    }
    case 5: return clamp(1.9f * (0.5f - std::fabs(c.x - 0.5f)) / iw, 0.0f, 1.0f);
    default: return 0.0f;
    }
}

float getMask(vec2 uv, int shape, float amplitude) {
    const float dx = std::fabs(uv.x - 0.5f), dy = std::fabs(uv.y - 0.5f);
    switch (shape) {
    case 1: return clamp((1.0f - 2.0f * std::fmax(dx, dy)) / amplitude, 0.0f, 1.0f);
    case 2: {
        const float l = std::sqrt((uv.x - 0.5f) * (uv.x - 0.5f) + (uv.y - 0.5f) * (uv.y - 0.5f));
        return clamp((1.0f - std::fmin(1.0f, 2.0f * l)) / amplitude, 0.0f, 1.0f);
    }
    // Types 3 and 4 divide after the clamp, so an amplitude of 0.5 gives 2 on the centre line,
    // where types 1 and 2 stay at 1.
    case 3: return clamp(1.0f - 2.0f * dx, 0.0f, 1.0f) / amplitude;
    case 4: return clamp(1.0f - 2.0f * dy, 0.0f, 1.0f) / amplitude;
    default: return 1.0f;
    }
}

// k = 0 leaves the factor at 1, a positive k moves it towards m and a negative one towards 1 - m:
// k = -0.5 with m = 0.2 gives 0.9.
float mask_modulation_factor(float k, float m) { return lerp(1.0f, k > 0 ? m : 1.0f - m, std::fabs(k)); }

float any_order_smoothstep(float e0, float e1, float x) { return smooth(clamp((x - e0) / (e1 - e0), 0.0f, 1.0f)); }

// The driver rounds halves up (a grown texel's quarter of a sum of 16-bit values can end in a half).
float unorm16(float v) { return std::floor(clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f) / 65535.0f; }

// Rows are stored one after another. The grid needs at least one texel, since an empty one has no
// edge to clamp to.
float Grid::at(int x, int y) const { return v[(size_t)(std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1))]; }

float Grid::bilinear(float u, float t) const {
    // Texel centres lie at half-integers, hence the 0.5: with w = 4, u = 0.5 is 1.5, halfway
    // between texels 1 and 2. floor rather than a plain cast is needed left of the first centre,
    // where u = 0 gives texel -1 and at() clamps it.
    const float px = u * (float)w - 0.5f, py = t * (float)h - 0.5f;
    const float fx = std::floor(px), fy = std::floor(py);
    const int x = (int)fx, y = (int)fy;
    const float ax = px - fx, ay = py - fy;
    return lerp(lerp(at(x, y), at(x + 1, y), ax), lerp(at(x, y + 1), at(x + 1, y + 1), ax), ay);
}

// ---- Mask Height and Mask Delta ----

float mask_height(float h, float background, const Mask_Height_Uniforms& u, Curve_Rows curves) {
    if (u.offset_by_water) h -= u.water_level;
    return combine(background, remap(range_fraction(h, u.in_range), u.curve_ID_0, curves), u.combining);
}

float mask_delta(float a, float b, float background, const Mask_Height_Uniforms& u, Curve_Rows curves) {
    return combine(background, remap(range_fraction(std::fabs(a - b), u.in_range), u.curve_ID_0, curves), u.combining);
}

// ---- Mask Shape ----

float mask_shape(int x, int y, const Mask_Shape_Uniforms& u, vec2 warp, float background, Curve_Rows curves) {
    const vec2 uv{((float)x + 0.5f) * u.inv_size.x, ((float)y + 0.5f) * u.inv_size.y};
    const vec2 d{warp.x * u.warp_amplitude * 2.0f, warp.y * u.warp_amplitude * 2.0f};
    // The centred point -rotation_pivot stays fixed under the rotation. The warp is added after
    // rotating, so it acts along the shape's own axes; mask_noise_raw adds it before rotating and
    // uses the pivot with the opposite sign.
    const vec2 r = sub(add(rotate(add(vec2{uv.x - 0.5f, uv.y - 0.5f}, u.rotation_pivot), u.rotation), d), u.rotation_pivot);
    vec2 pos{u.position.x / u.scale + r.x / u.scale + 0.5f, u.position.y / u.scale + r.y / u.scale + 0.5f};
    // a is the profile along the shape's length: it narrows the width below and also multiplies
    // the value. Without a curve it is pos.y clamped to 0..1.
    const float a = remap(pos.y, u.curve_ID_2, curves);
    // The small term avoids a division by zero where a is 0; the shape value is multiplied by a
    // there anyway.
    pos.x = (pos.x - 0.5f) / (u.width * a + 0.000001f) + 0.5f;
    float v = remap(getShape(pos, u.shape_type, u.inner_width) * a, u.curve_ID_0, curves);
    if (u.shape_masking_type != 0) v *= remap(getMask(pos, u.shape_masking_type, u.masking_amplitude), u.curve_ID_1, curves);
    return combine(background, v, u.combining);
}

// ---- Mask Noise ----

float mask_noise_raw(int x, int y, const Mask_Noise_Uniforms& u, vec2 warp, float m, Curve_Rows curves) {
    const vec2 d{warp.x * u.warp_amplitude, warp.y * u.warp_amplitude};
    const float a = u.anisotropy * u.anisotropy * u.anisotropy;
    // Only one axis is compressed, chosen by the sign of the anisotropy; the cube keeps that sign.
    // For 0.5, a = 0.125 and x is scaled by 1 / 4.125, about 0.24, while y keeps 1, so features
    // lengthen along x.
    const vec2 stretch{1.0f / (1.0f + 25.0f * std::fmax(a, 0.0f)), 1.0f / (1.0f - 25.0f * std::fmin(a, 0.0f))};
    // No half texel is added here, unlike in mask_shape: texel 0 samples uv 0.
    const vec2 t{(float)x * u.inv_size.x, (float)y * u.inv_size.y};
    const vec2 r = add(rotate(sub(add(vec2{t.x - 0.5f, t.y - 0.5f}, d), u.rotation_pivot), u.rotation), u.rotation_pivot);
    const vec2 pos{u.position.x / u.scale + r.x / u.scale * stretch.x + 0.5f,
                   u.position.y / u.scale + r.y / u.scale * stretch.y + 0.5f};
    NoiseData data = u.data;
    data.blending_ramp = u.data.blending_ramp * mask_modulation_factor(u.blending_ramp_modulation, m);
    // The floor applies after modulation, so a black Modulation mask cannot bring the roughness to
    // 0.
    data.roughness = std::fmax(0.05f, u.data.roughness * mask_modulation_factor(u.roughness_modulation, m));
    return getAdvancedNoise(pos, data, curves);
}

float mask_noise_finish(float raw, const Mask_Noise_Uniforms& u, float m, float background, Curve_Rows curves) {
    float v = remap(raw, u.curve_ID_2, curves) * mask_modulation_factor(u.amplitude_modulation, m);
    v = combine(background, v, u.combining);
    // Quantizing comes after combining, so the background is stepped too. With 4 levels and an
    // adjust of 0.5, v = 0.4 becomes floor(2.1) / 4 = 0.5.
    if (u.quantize) {
        const float levels = (float)u.quantize_levels;
        v = std::floor(v * levels + u.quantize_adjust) / levels;
    }
    return v;
}

// ---- Mask Shadow ----

float shadow_march(const Grid_Pyramid& p, float u, float v, float azimuth, float elevation, float penumbra, vec2 inv,
                   float height_scale, int level) {
    const Grid& L = p[(size_t)std::clamp(level, 0, (int)p.size() - 1)];
    const float dx = std::sin(azimuth), dy = std::cos(azimuth);
    // The reference height is read two texels behind the point, on the side away from the march
    // direction.
    const float h0 = L.bilinear(u - dx * inv.x * 2.0f, v - dy * inv.y * 2.0f) * height_scale;
    const float right_angle = 1.5706963f;
    const float lit = std::tan(clamp(elevation - penumbra, -right_angle, right_angle));
    const float dark = std::tan(clamp(elevation, -right_angle, right_angle));
    float best = 0;
    // d counts texels of level 0 and its step doubles with each level: level 2 visits 1, 13, 25.
    // The march ends only by leaving the unit square or by full shadow, so inv must not be zero.
    for (float d = 1.0f;; d += 3.0f * std::exp2((float)level)) {
        const float px = u + d * dx * inv.x, py = v + d * dy * inv.y;
        if (px < 0 || py < 0 || px > 1 || py > 1) break;
        const float slope = (L.bilinear(px, py) * height_scale - h0) / d;
        best = std::fmax(best, slope);
        // A slope above dark already means full shadow, so later samples could not change the
        // result.
        if (slope > dark) break;
    }
    // A zero penumbra leaves no ramp to divide by, so the shadow gets a hard edge. Otherwise, with
    // lit = 0.5 and dark = 1, a best slope of 0.75 gives 0.5.
    if (lit == dark) return best < dark ? 1.0f : 0.0f;
    return clamp((best - dark) / (lit - dark), 0.0f, 1.0f);
}

float mask_shadow(int x, int y, const Mask_Shadow_Uniforms& u, const Grid_Pyramid& height, float background,
                  Curve_Rows curves) {
    const float uvx = ((float)x + 0.5f) * u.inv_size.x, uvy = ((float)y + 0.5f) * u.inv_size.y;
    const float lit = shadow_march(height, uvx, uvy, u.azimuth, u.elevation, u.penumbra, u.terrain_inv_size,
                                   u.height_scale, u.mipmap_level);
    return combine(background, remap(1.0f - lit, u.curve_ID_0, curves), u.combining);
}

// ---- Mask Propagation ----

Grid mask_propagation_steps(const Grid& source, const Grid& height, const Grid& forbidden,
                            const Mask_Propagation_Uniforms& u, int steps) {
    const int n = u.size;
    const float inv = 1.0f / (float)n;
    auto uv = [&](int x, int y) { return vec2{((float)x + 0.5f) * inv, ((float)y + 0.5f) * inv}; };
    Grid cur{n, n, std::vector<float>((size_t)(n * n))};
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            const vec2 p = uv(x, y);
            cur.v[(size_t)(y * n + x)] = unorm16(source.bilinear(p.x, p.y));
        }
    for (int i = 0; i < steps; i++) {
        // Every neighbour is read from cur and every result goes to next, so a step does not
        // depend on the order in which texels are visited.
        Grid next = cur;
        for (int y = 0; y < n; y++) {
            for (int x = 0; x < n; x++) {
                auto mask = [&](int dx, int dy) {
                    const int px = x + dx, py = y + dy;
                    // Neighbours outside the terrain count as empty, while height reads clamp to
                    // the edge. A corner texel's sum therefore cannot exceed 3.
                    return px < 0 || py < 0 || px >= n || py >= n ? 0.0f : cur.v[(size_t)(py * n + px)];
                };
                const vec2 p = uv(x, y);
                auto hgt = [&](int dx, int dy) { return height.bilinear(p.x + (float)dx * inv, p.y + (float)dy * inv); };
                const float s = mask(0, 0);
                const float sum = mask(0, 1) + mask(0, -1) + mask(-1, 0) + mask(1, 0) + mask(-1, 1) + mask(1, 1) +
                                  mask(-1, -1) + mask(1, -1);
                const float h = hgt(0, 0), hU = hgt(0, 1), hD = hgt(0, -1), hL = hgt(-1, 0), hR = hgt(1, 0);
                const float hUL = hgt(-1, 1), hUR = hgt(1, 1), hDL = hgt(-1, -1), hDR = hgt(1, -1);
                float allowed = forbidden.bilinear(p.x, p.y);
                if (!u.invert_forbidden_mask) allowed = 1.0f - allowed;
                // Texel and step fix the draw, which makes a run repeatable yet different at each
                // step; the | 1 keeps the seed from being zero.
                uint32_t seed = ((uint32_t)x * 1973u + (uint32_t)y * 9277u + (uint32_t)i * 26699u) | 1u;
                const float W = (float)n;
                // Each side's weights add up to 1 and the sides are two texels apart, which the z
                // of 2 in the normal balances: a rise of 1 over the whole terrain gives dX = 2 and
                // an angle of 45 degrees.
                const float dX = ((0.5f * hR + 0.25f * hDR + 0.25f * hUR) - (0.5f * hL + 0.25f * hDL + 0.25f * hUL)) * W;
                const float dY = ((0.5f * hU + 0.25f * hUL + 0.25f * hUR) - (0.5f * hD + 0.25f * hDL + 0.25f * hDR)) * W;
                const vec3 nrm = normalize(vec3{-dX, -dY, 2.0f});
                const float angle = std::acos(nrm.z);
                const auto ss = any_order_smoothstep;
                // Tests that are switched off stay at 1 and so drop out of the product that forms
                // the chance.
                float slope = 1, neighbours = 1, water = 1, alt = 1;
                if (u.use_slope) {
                    const vec2 r = u.slope_angle;
                    const float t = u.slope_angle_transition;
                    slope = ss(r.x - t, r.x, angle) * ss(r.y + t, r.y, angle);
                }
                if (u.use_neighbors) {
                    const vec2 r = u.neighbor_required;
                    const float t = u.neighbor_required_transition;
                    neighbours = ss(8.0f * (r.x - t), 8.0f * r.x, sum) * ss(8.0f * (r.y + t), 8.0f * r.y, sum);
                }
                if (u.use_water) {
                    const vec2 r = u.water_proximity;
                    const float t = u.water_proximity_transition;
                    const float w = clamp(h - u.water_level, 0.0f, 1.0f);
                    water = ss(r.x, r.x + t, w) * ss(r.y + t, r.y, w);
                }
                if (u.use_height) {
                    const vec2 r = u.height_range;
                    const float t = u.height_range_transition;
                    // These transitions are centred on the range ends, unlike the slope and
                    // neighbour ones, which lie wholly outside their range.
                    alt = ss(r.x - t, r.x + t, h) * ss(r.y + t, r.y - t, h);
                }
                const float chance = slope * neighbours * water * alt * allowed * u.chances_of_growth;
                const float r = Hash_Float01(seed);
                const float grow = r < chance ? 1.0f : 0.0f;
                // Growth takes a quarter of the neighbour sum, so four full neighbours are enough
                // for a full texel, and the maximum keeps it from lowering the present value.
                float out = std::fmax(s, grow * clamp(sum * 0.25f, 0.0f, 1.0f));
                // Where growth is very unlikely the texel is cleared, even if it came from the
                // source: a chance of 0.01 clears it for draws above 0.4, and from 0.025 up it is
                // kept.
                if (chance < 0.025f * r) out = 0.0f;
                next.v[(size_t)(y * n + x)] = unorm16(out);
            }
        }
        cur = std::move(next);
    }
    return cur;
}

float mask_propagation_post(float last, float background, const Mask_Propagation_Uniforms& u, Curve_Rows curves) {
    return combine(background, remap(last, u.curve_ID_0, curves), u.combining);
}

}  // namespace shader_reference

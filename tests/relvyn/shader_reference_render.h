/*
 * Holds the data in Image, a plain float buffer, and works on it with free functions that keep no
 * state between calls. bloom_pyramid turns an HDR image into a chain of halved, blurred images,
 * and tonemap_pixel needs that finished chain: it samples the levels, adds the glow to the HDR
 * texel, then applies exposure, one tone curve, gamma and the 8-bit store. preview_2d_pixel is a
 * separate path that maps a viewport pixel to a texture coordinate, averages nearest reads around
 * it and colours the mean by variant. Both paths end in unorm8, which settles what NaN and
 * out-of-range values become.
 */
#pragma once
// Single-precision C++ versions of the viewport renderer's techniques (2D preview, bloom selection and
// blur, tone mapping), written from the same formulas, for the GL tests to compare per pixel.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "shader_reference.h"

namespace shader_reference::render {

// Four floats per texel, rows from y = 0.
struct Image {
    int w = 0, h = 0;
    // Interleaved by texel, so its length must stay 4 * w * h; the accessors compute offsets from
    // w alone.
    std::vector<float> rgba;

    Image() = default;
    Image(int width, int height) : w(width), h(height), rgba((size_t)(4 * width * height), 0.0f) {}
    // x and y must lie inside the image. In an image 4 wide, texel (2, 1) starts at float 4 * (1 *
    // 4 + 2) = 24.
    vec4 at(int x, int y) const {
        const float* p = &rgba[(size_t)(4 * (y * w + x))];
        return {p[0], p[1], p[2], p[3]};
    }
    // Reads beyond the edge give the edge texel.
    vec4 clamped(int x, int y) const { return at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); }
    void set(int x, int y, vec4 v) {
        float* p = &rgba[(size_t)(4 * (y * w + x))];
        p[0] = v.x, p[1] = v.y, p[2] = v.z, p[3] = v.w;
    }
};

inline vec4 add(vec4 a, vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline vec4 scale(vec4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
inline vec3 mul(vec3 a, vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline vec3 pow3(vec3 c, float e) { return {std::pow(c.x, e), std::pow(c.y, e), std::pow(c.z, e)}; }

// A nearest read through a clamp-to-edge sampler.
inline vec4 nearest(const Image& img, float u, float v) {
    // A coordinate of exactly 1 lands one past the last texel and relies on the clamp: at width 4,
    // u = 0.5 gives column 2 and u = 1 gives 4, read as 3.
    const int i = (int)std::floor(u * (float)img.w), j = (int)std::floor(v * (float)img.h);
    return img.clamped(i, j);
}

// The 8-bit store: NaN gives 0, values clamp to [0, 1].
inline uint8_t unorm8(float x) {
    // Only NaN differs from itself. The test comes first because rounding NaN to an integer has no
    // defined result.
    if (!(x == x)) return 0;
    // Halves round away from zero, so 0.5 becomes 127.5 and is stored as 128.
    return (uint8_t)std::lround(clamp(x, 0.0f, 1.0f) * 255.0f);
}
using Pixel = std::array<uint8_t, 4>;

// ---- Colours of the colour module ----------------------------------------------------------------------

inline float cbrt_signed(float x) { return (x < 0 ? -1.0f : x > 0 ? 1.0f : 0.0f) * std::pow(std::fabs(x), 1.0f / 3.0f); }

// Mixes the channels into three cone-like responses, takes their cube roots and combines those
// into lightness and two colour axes. Each row of the first matrix sums to 1, so white gives l = m
// = s = 1 and ends at about (1, 0, 0).
inline vec3 linear_srgb_to_oklab(vec3 c) {
    float l = 0.4122214708f * c.x + 0.5363325363f * c.y + 0.0514459929f * c.z;
    float m = 0.2119034982f * c.x + 0.6806995451f * c.y + 0.1073969566f * c.z;
    float s = 0.0883024619f * c.x + 0.2817188376f * c.y + 0.6299787005f * c.z;
    // The signed root keeps a negative response finite; std::pow of a negative base with a
    // fractional exponent is NaN.
    l = cbrt_signed(l), m = cbrt_signed(m), s = cbrt_signed(s);
    return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
            1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
            0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

// Runs the steps of linear_srgb_to_oklab backwards. Cubing keeps the sign, so no special case is
// needed, and the result is not clamped: a channel may come out slightly below 0 or above 1.
inline vec3 oklab_to_linear_srgb(vec3 c) {
    float l = c.x + 0.3963377774f * c.y + 0.2158037573f * c.z;
    float m = c.x - 0.1055613458f * c.y - 0.0638541728f * c.z;
    float s = c.x - 0.0894841775f * c.y - 1.2914855480f * c.z;
    l = l * l * l, m = m * m * m, s = s * s * s;
    return {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
            -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
            -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s};
}

inline vec3 oklab_mix(vec3 a, vec3 b, float w) {
    const vec3 la = linear_srgb_to_oklab(a), lb = linear_srgb_to_oklab(b);
    return oklab_to_linear_srgb({mix(la.x, lb.x, w), mix(la.y, lb.y, w), mix(la.z, lb.z, w)});
}

// i must be 0 to 9, as nothing checks it here; domain_color ensures it with a floored modulo.
inline vec3 cell_color(int i) {
    static const vec3 colors[10] = {{1, 0.1f, 0.1f}, {0.1f, 1, 0.5f}, {1, 0.1f, 0.5f}, {1, 0.5f, 0.1f},
                                    {0.5f, 0.5f, 0.5f}, {1, 1, 0.1f}, {0.1f, 1, 0}, {0.1f, 1, 1},
                                    {0.1f, 0.1f, 1}, {1, 0.1f, 1}};
    return colors[i];
}

// ---- 2D preview ----------------------------------------------------------------------------------------

enum class Preview_Variant { Undefined, Heightmap, Mask, Normal, Domain, Color, RenderHDR, RenderLDR, PlanetDomain };

// Splits height into bands a third of a unit tall, each rising from black to its own colour. h =
// 0.5 gives t = 1.5, band 1, and (0.3, 1, 1) * 0.5 = (0.15, 0.5, 0.5).
inline vec3 layer_color(float h) {
    const float t = 3.0f * h;
    const float band = std::floor(t);
    // This colour stays for heights below 0 and from 5/3 upwards, which match no band.
    vec3 c{1, 0.3f, 0.1f};
    if (band == 0) c = {1, 1, 1};
    else if (band == 1) c = {0.3f, 1, 1};
    else if (band == 2) c = {1, 0.3f, 1};
    else if (band == 3) c = {1, 1, 0.3f};
    else if (band == 4) c = {1, 0.3f, 0.3f};
    return c * fract(t);
}

// Draws a grid of ten cells per unit, displaced by the warp w, with dark lines at the cell
// borders.
inline vec3 domain_color(vec2 uv, vec2 w) {
    const float qx = (uv.x + w.x) * 10.0f, qy = (uv.y + w.y) * 10.0f;
    auto edge = [](float q) {
        const float e = std::fabs(fract(q) - 0.5f);
        // A smoothstep with falling edges, written out because GLSL leaves smoothstep undefined
        // when the first edge is the larger. q = 3.02 has e = 0.48 and gives 0, a black line; e of
        // 0.4 or less gives full colour.
        const float t = clamp((e - 0.45f) / (0.4f - 0.45f), 0.0f, 1.0f);
        return t * t * (3.0f - 2.0f * t);
    };
    const float line = std::fmin(edge(qx), edge(qy));
    const int index = (int)(std::floor(qx) + std::floor(qy));
    // A floored modulo, since % keeps the sign of a negative index: -3 becomes -3 + 10 = 7, a
    // valid colour.
    const int cell = index - 10 * (int)std::floor((float)index / 10.0f);
    return cell_color(cell) * line;
}

struct Preview_View {
    int width = 0, height = 0;  // viewport pixels
    // In viewport pixels. A positive offset_x moves the picture towards larger x, a positive
    // offset_y towards smaller y.
    float offset_x = 0, offset_y = 0;
    // Natural logarithm of the magnification: 0 fits the texture to the shorter viewport side,
    // about 0.69 doubles it.
    float zoom = 0;
};

// The pixel the preview stores at (x, y), or none when it leaves the pixel alone.
inline std::optional<Pixel> preview_2d_pixel(Preview_Variant variant, const Image* input, const Preview_View& v, int x,
                                             int y) {
    if (variant == Preview_Variant::RenderHDR || variant == Preview_Variant::RenderLDR) return Pixel{0, 0, 0, 255};
    const float inv_w = 1.0f / (float)v.width, inv_h = 1.0f / (float)v.height;
    // Texture units per viewport pixel, taken from the shorter side so the texture stays square.
    // At 800 x 400 and zoom 0, s is 1/400 and the texture covers x from 200 to 599.
    const float s = std::fmax(inv_w, inv_h) / std::exp(v.zoom);
    const float u = ((float)x - (float)v.width * 0.5f - v.offset_x) * s + 0.5f;
    const float t = ((float)y - (float)v.height * 0.5f + v.offset_y) * s + 0.5f;
    if (u < 0 || u >= 1 || t < 0 || t >= 1) return std::nullopt;
    vec3 val{};
    // Without an input val stays zero and the variant still draws: a mask shows its hatch for 0, a
    // domain the undistorted grid.
    if (input) {
        vec4 sum{};
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i) {
                // dx and dy run from -1 to 1 in steps of 0.5 and are halved below, so the 25
                // samples span exactly one viewport pixel, borders included.
                const float dx = (float)i * 0.5f - 1.0f, dy = (float)j * 0.5f - 1.0f;
                sum = add(sum, nearest(*input, u + dx * s * 0.5f, t + dy * s * 0.5f));
            }
        val = {sum.x / 25.0f, sum.y / 25.0f, sum.z / 25.0f};
    }
    vec3 c{};
    switch (variant) {
    case Preview_Variant::Heightmap: c = layer_color(val.x); break;
    case Preview_Variant::Mask: {
        const float m = val.x;
        c = oklab_mix({1, 1, 1}, {1, 0, 0}, m);
        // Zero on diagonals four pixels apart, such as (0, 0), (1, 3), (2, 2) and (3, 1). The
        // hatch marks saturated masks: red and black from 1 up, white and black from 0 down.
        const float k = ((x % 4) + (y % 4)) % 4 == 0 ? 0.0f : 1.0f;
        if (m >= 1) c = {k, 0, 0};
        if (m <= 0) c = {k, k, k};
        // Cancels the 1 / 2.2 power applied to every variant below, so mask colours reach the
        // screen as chosen above.
        c = pow3(c, 2.2f);
        break;
    }
    // Maps [-1, 1] to [0, 1] before gamma, so a component of 0 becomes 0.5 and is stored as 186,
    // not 128.
    case Preview_Variant::Normal: c = {clamp((val.x + 1) * 0.5f, 0, 1), clamp((val.y + 1) * 0.5f, 0, 1), clamp((val.z + 1) * 0.5f, 0, 1)}; break;
    case Preview_Variant::Domain:
    case Preview_Variant::PlanetDomain: c = domain_color({u, t}, {val.x, val.y}); break;
    case Preview_Variant::Color: c = val; break;
    default: break;
    }
    // A negative channel, possible with Color, turns into NaN here and unorm8 stores it as 0.
    c = pow3(c, 1.0f / 2.2f);
    return Pixel{unorm8(c.x), unorm8(c.y), unorm8(c.z), 255};
}

// ---- Bloom ---------------------------------------------------------------------------------------------

inline float smoothstep_or_step(float t0, float t1, float l) {
    // Equal edges would make smoothstep divide by zero, so they switch to a hard step: with both
    // at 1, l = 1 passes and 0.99 does not.
    return t0 < t1 ? smoothstep(t0, t1, l) : (l >= t0 ? 1.0f : 0.0f);
}

// Alpha passes through unclamped.
inline vec4 clamp_rgb(vec4 c) { return {clamp(c.x, 0, 1000), clamp(c.y, 0, 1000), clamp(c.z, 0, 1000), c.w}; }

// One selected level (w x h) from the source level.
inline Image bloom_select(const Image& src, int w, int h, float t0, float t1) {
    Image out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            vec4 a = src.clamped(2 * x, 2 * y), b = src.clamped(2 * x + 1, 2 * y), c = src.clamped(2 * x, 2 * y + 1),
                 d = src.clamped(2 * x + 1, 2 * y + 1);
            // Takes the maximum per channel, not the mean, so one bright texel keeps its full
            // strength in the smaller level. The result can combine channels of different texels:
            // pure red beside pure green gives (1, 1, 0) and l = 0.9.
            vec4 m{std::fmax(std::fmax(a.x, b.x), std::fmax(c.x, d.x)), std::fmax(std::fmax(a.y, b.y), std::fmax(c.y, d.y)),
                   std::fmax(std::fmax(a.z, b.z), std::fmax(c.z, d.z)), std::fmax(std::fmax(a.w, b.w), std::fmax(c.w, d.w))};
            const float l = 0.3f * m.x + 0.6f * m.y + 0.1f * m.z;
            out.set(x, y, clamp_rgb(scale(m, smoothstep_or_step(t0, t1, l))));
        }
    return out;
}

// One direction of a separable blur; the two-dimensional result needs a horizontal and a vertical
// pass.
inline Image bloom_blur(const Image& src, bool horizontal) {
    // Binomial weights with sum 256, which the division below undoes, so a constant image keeps
    // its value. At x = 0 the edge texel stands in for the four missing ones and carries 163 of
    // the 256.
    static const float weights[9] = {1, 8, 28, 56, 70, 56, 28, 8, 1};
    Image out(src.w, src.h);
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            vec4 sum{};
            for (int i = 0; i < 9; ++i) {
                const int d = i - 4;
                sum = add(sum, scale(horizontal ? src.clamped(x + d, y) : src.clamped(x, y + d), weights[i]));
            }
            out.set(x, y, clamp_rgb(scale(sum, 1.0f / 256.0f)));
        }
    return out;
}

// The pyramid of `levels` levels from an HDR image of W x H; level i is W / 2^(i+1) x H / 2^(i+1).
inline std::vector<Image> bloom_pyramid(const Image& hdr, int levels, float t0, float t1) {
    std::vector<Image> out;
    for (int i = 0; i < levels; ++i) {
        // Each side of hdr must be at least 2^levels, or the last levels have no texels. 1920 x
        // 1080 starts at 960 x 540.
        const int w = hdr.w >> (i + 1), h = hdr.h >> (i + 1);
        // Only the first level applies the caller's thresholds. Later levels read colours already
        // clamped to 0 or more, so edges of -1 and -0.5 give them weight 1 and the step merely
        // halves the image.
        const Image selected = i == 0 ? bloom_select(hdr, w, h, t0, t1) : bloom_select(out.back(), w, h, -1.0f, -0.5f);
        out.push_back(bloom_blur(bloom_blur(selected, true), false));
    }
    return out;
}

// ---- Tone mapping --------------------------------------------------------------------------------------

inline vec4 bicubic(const Image& level, float u, float v) {
    // The half-texel shift puts texel centres on whole numbers. At width 4, u = 0.5 gives px =
    // 1.5, so texels 0 to 3 are read with weights -0.0625, 0.5625, 0.5625 and -0.0625.
    const float px = u * (float)level.w - 0.5f, py = v * (float)level.h - 0.5f;
    const float sx = std::floor(px), sy = std::floor(py);
    const float tx = px - sx, ty = py - sy;
    auto weights = [](float t, float w[4]) {
        const float t2 = t * t, t3 = t2 * t;
        // Catmull-Rom weights, which sum to 1 for any t. The outer two are zero or negative, so a
        // read next to a bright texel can fall below zero.
        w[0] = -0.5f * t + t2 - 0.5f * t3;
        w[1] = 1.0f - 2.5f * t2 + 1.5f * t3;
        w[2] = 0.5f * t + 2.0f * t2 - 1.5f * t3;
        w[3] = -0.5f * t2 + 0.5f * t3;
    };
    float wx[4], wy[4];
    weights(tx, wx);
    weights(ty, wy);
    vec4 result{};
    for (int j = 0; j < 4; ++j) {
        vec4 row{};
        for (int i = 0; i < 4; ++i) row = add(row, scale(level.clamped((int)sx + i - 1, (int)sy + j - 1), wx[i]));
        result = add(result, scale(row, wy[j]));
    }
    return result;
}

// Applies a matrix, a rational curve per channel and a second matrix. The rows of both sum to
// about 1, so greys stay grey; black comes out slightly negative and tonemap_pixel clips it.
inline vec3 aces_fitted(vec3 x) {
    vec3 v{dot({0.59719f, 0.35458f, 0.04823f}, x), dot({0.07600f, 0.90834f, 0.01566f}, x),
           dot({0.02840f, 0.13383f, 0.83777f}, x)};
    auto f = [](float a) { return (a * (a + 0.0245786f) - 0.000090537f) / (a * (0.983729f * a + 0.4329510f) + 0.238081f); };
    v = {f(v.x), f(v.y), f(v.z)};
    return {dot({1.60475f, -0.53108f, -0.07367f}, v), dot({-0.10208f, 1.10813f, -0.00605f}, v),
            dot({-0.00327f, -0.07276f, 1.07602f}, v)};
}

// Each mode scales the colour by its own factor before its curve. Alpha passes through except in
// modes 0 and 1, and a mode outside 0 to 9 returns the input unchanged.
inline vec4 tone_curve(vec4 c, int mode) {
    auto per = [](vec3 x, auto f) { return vec3{f(x.x), f(x.y), f(x.z)}; };
    const vec3 rgb{c.x, c.y, c.z};
    auto with_alpha = [&](vec3 v) { return vec4{v.x, v.y, v.z, c.w}; };
    switch (mode) {
    case 0: {
        const vec3 x = rgb * 0.1f;
        return {clamp(x.x, 0, 1), clamp(x.y, 0, 1), clamp(x.z, 0, 1), clamp(c.w, 0, 1)};
    }
    case 1: {
        auto f = [&](float a) {
            const float x = std::fmax(a, 0.001f);
            // Alpha is the upper limit for the colour, so a pixel with c.w = 0 comes out black.
            return clamp(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, c.w);
        };
        return {f(c.x * 0.1f), f(c.y * 0.1f), f(c.z * 0.1f), f(c.w)};
    }
    case 2:
        return with_alpha(per(rgb * 0.4f, [](float a) {
            const float x = std::fmax(a, 0.001f);
            const float A = 0.15f, B = 0.50f, C = 0.10f, D = 0.20f, E = 0.02f, F = 0.30f;
            // Subtracting E / F brings the curve to 0 at x = 0; its upper limit is 1 - 0.02 /
            // 0.30, about 0.933.
            return (x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F) - E / F;
        }));
    case 3:
        return with_alpha(per(rgb * 0.2f, [](float a) {
            const float x = std::fmax(a, 0.001f);
            return x / std::fmax(1.0f + x, 0.01f);
        }));
    case 4:
        return with_alpha(per(rgb * 0.2f, [](float a) {
            const float x = std::fmax(a, 0.001f);
            // Reaches 1 at x = 4, since 4 * 1.25 / 5 = 1, and keeps rising beyond it until the
            // 8-bit store clamps.
            return x * (1.0f + x / 16.0f) / std::fmax(1.0f + x, 0.01f);
        }));
    case 5: {
        const vec3 x = rgb * 0.2f;
        const float l = dot(x, {0.299f, 0.587f, 0.114f});
        return with_alpha(per(x, [l](float a) {
            const float u = a / (1.0f + a);
            // Blends scaling by luminance, which keeps the hue, with the per-channel curve. The
            // channel's own u is the weight, so bright channels lose saturation first.
            return mix(a / (1.0f + l), u, u);
        }));
    }
    case 6: {
        auto q = [](float v) {
            const float a = 1.425f * v + 0.05f;
            return (v * a + 0.004f) / (v * (a + 0.55f) + 0.0491f) - 0.0821f;
        };
        // Dividing by the curve's value at 1 puts white at 2.5 * x = 1, that is x = 0.4.
        const float w = q(1.0f);
        return with_alpha(per(rgb * 0.03f, [&](float x) { return q(2.5f * x) / w; }));
    }
    case 7:
        return with_alpha(per(rgb * 0.2f, [](float a) {
            const float P = 1, A = 1, m = 0.4f, l = 0.24f, c = 1.33f, b = 0;
            // The linear part ends at S0 = 0.4 + 0.144 = 0.544. C2 is chosen so that the shoulder
            // S starts there with the same value and slope as L.
            const float l0 = (P - m) * l / A, S0 = m + l0, S1 = m + A * l0, C2 = A * P / (P - S1), CP = -C2 / P;
            const float x = std::fmax(a, 0.0f);
            const float w0 = 1 - smoothstep(0, m, x);
            const float w2 = x >= m + l0 ? 1.0f : 0.0f;
            // The three weights sum to 1. At x = 0.2 toe and line get 0.5 each; from 0.544 only
            // the shoulder counts.
            const float w1 = 1 - w0 - w2;
            const float T = m * std::pow(x / m, c) + b;
            const float S = P - (P - S1) * std::exp(CP * (x - S0));
            const float L = m + A * (x - m);
            return T * w0 + L * w1 + S * w2;
        }));
    case 8:
        return with_alpha(per(rgb * 0.1f, [](float a) {
            const float A = 1.6f, d = 0.977f, hdr_max = 8.0f, mid_in = 0.18f, mid_out = 0.267f;
            // b and c solve two conditions together: mid_in must map to mid_out and hdr_max to 1.
            // Changing a constant moves both.
            const float b = (-std::pow(mid_in, A) + std::pow(hdr_max, A) * mid_out) /
                            ((std::pow(hdr_max, A * d) - std::pow(mid_in, A * d)) * mid_out);
            const float c = (std::pow(hdr_max, A * d) * std::pow(mid_in, A) - std::pow(hdr_max, A) * std::pow(mid_in, A * d) * mid_out) /
                            ((std::pow(hdr_max, A * d) - std::pow(mid_in, A * d)) * mid_out);
            const float x = std::fmax(a, 0.0f);
            return std::pow(x, A) / (std::pow(x, A * d) * b + c);
        }));
    case 9: return with_alpha(aces_fitted(rgb * 0.2f));
    default: return c;
    }
}

struct Tonemap_Settings {
    // Doubled before use: the default multiplies by 10, which cancels the 0.1 of mode 0.
    float exposure = 5.0f;
    int mode = 9;
    float bloom_radius = 0;     // already x 0.01
    float bloom_intensity = 0;  // already x 0.01
};

// The viewport pixel at (x, y); no gizmo overlay (transparent).
inline Pixel tonemap_pixel(const Image& hdr, const std::vector<Image>& bloom, const Tonemap_Settings& s, int x, int y) {
    vec4 c = hdr.at(x, y);
    static const float weight[6] = {0.1f, 0.2f, 0.3f, 0.5f, 0.7f, 1.0f};
    // Bloom level weights at radius 0, before clamping: only the first two levels show. They rise
    // to 1 at radius 1; level 3 joins once the radius passes 1/3.
    static const float start[6] = {1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -1.5f};
    vec4 glow{};
    for (size_t k = 0; k < 6 && k < bloom.size(); ++k) {
        // Level k is 2^(k+1) times smaller than hdr, so x = 100 at k = 1 is 25 texels into that
        // level.
        const float d = (float)(1 << (k + 1));
        const float u = ((float)x / d) / (float)bloom[k].w, v = ((float)y / d) / (float)bloom[k].h;
        const float r = clamp(start[k] + (1.0f - start[k]) * s.bloom_radius, 0.0f, 1.0f);
        glow = add(glow, scale(bicubic(bloom[k], u, v), weight[k] * r));
    }
    // Added before exposure, so the glow brightens with the scene. It also raises alpha, which
    // limits the colour in mode 1.
    if (s.bloom_intensity > 0) c = add(c, scale(glow, 0.2f * s.bloom_intensity));
    const float e = s.exposure * 2.0f;
    c = {c.x * e, c.y * e, c.z * e, c.w};
    const vec4 t = tone_curve(c, s.mode);
    // Bicubic undershoot and some curves give negative values, which the fractional power would
    // turn into NaN.
    vec3 o{std::fmax(t.x, 0.0f), std::fmax(t.y, 0.0f), std::fmax(t.z, 0.0f)};
    o = pow3(o, 1.0f / 2.2f);
    return {unorm8(o.x), unorm8(o.y), unorm8(o.z), 255};
}

}  // namespace shader_reference::render

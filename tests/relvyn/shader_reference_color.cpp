/*
 * Works out node colours on the CPU, one texel per call, from colours, masks, uniforms and curve
 * rows passed in, with no state kept between calls. The colour helpers come first and the nodes
 * are built on them: Colorize mixes in Oklab, hue edits go through rgb_to_hsv and back, and Color
 * Mix applies a blend mode and then an alpha. The splatter visits the elements around a texel and
 * lays them over each other with mix4, so the visiting order decides which one ends on top. Each
 * element's random draws are seeded from its cell or lattice point, not from the texel, so
 * neighbouring texels agree about it.
 */
#include "shader_reference_color.h"

#include <algorithm>
#include <cmath>

#include "shader_reference_render.h"
#include "shader_reference_splatting.h"

namespace shader_reference::color {

namespace {

vec2 add(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
vec2 sub(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
vec2 scale(vec2 a, float s) { return {a.x * s, a.y * s}; }
vec3 mix3(vec3 a, vec3 b, float t) { return {mix(a.x, b.x, t), mix(a.y, b.y, t), mix(a.z, b.z, t)}; }
float step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }

// An unconnected mask reads white everywhere.
float read_mask(const Grid& g, vec2 uv) { return g.v.empty() ? 1.0f : g.bilinear(uv.x, uv.y); }

}  // namespace

// ---- The colour module ----

vec3 rgb_to_hsv(vec3 c) {
    // Two compare-and-swap steps bring the largest channel into q.x and leave the other two in q.y
    // and q.w, while q.z carries the hue offset of the winning channel. For (0.2, 0.4, 0.6), q is
    // (0.6, 0.4, 2/3, 0.2), d is 0.4, and the result is hue 0.583, saturation 0.667, value 0.6.
    const vec4 K{0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f};
    const vec4 p = step(c.z, c.y) > 0.5f ? vec4{c.y, c.z, K.x, K.y} : vec4{c.z, c.y, K.w, K.z};
    const vec4 q = step(p.x, c.x) > 0.5f ? vec4{c.x, p.y, p.z, p.x} : vec4{p.x, p.y, p.w, c.x};
    const float d = q.x - std::fmin(q.w, q.y);
    // Keeps both divisions finite: a grey has d = 0 and black also has q.x = 0, and both come out
    // with hue 0 and saturation 0.
    const float e = 1.0e-10f;
    return {std::fabs(q.z + (q.w - q.y) / (6.0f * d + e)), d / (q.x + e), q.x};
}

vec3 hsv_to_rgb(vec3 c) {
    const float K[4] = {1.0f, 2.0f / 3.0f, 1.0f / 3.0f, 3.0f};
    float out[3];
    for (int i = 0; i < 3; ++i) {
        // Each channel is a clamped triangle wave of the hue, shifted by a third of a turn from
        // the next, and saturation fades it towards 1. Hue 0 gives distances 3, 1 and 1 from the
        // centre, so the clamp leaves (1, 0, 0), pure red.
        const float p = std::fabs(fract(c.x + K[i]) * 6.0f - K[3]);
        out[i] = c.z * mix(K[0], clamp(p - K[0], 0.0f, 1.0f), c.y);
    }
    return {out[0], out[1], out[2]};
}

vec4 oklab_mix(vec4 base, vec4 target, float w, vec3 ramps) {
    const vec3 a = render::linear_srgb_to_oklab({base.x, base.y, base.z});
    const vec3 b = render::linear_srgb_to_oklab({target.x, target.y, target.z});
    // With positive ramps, weights 0 and 1 still give the two end colours. In between, a ramp
    // above 1 holds its axis back: w = 0.5 with ramp 2 moves that axis only 0.25 of the way.
    const vec3 t{std::pow(w, ramps.x), std::pow(w, ramps.y), std::pow(w, ramps.z)};
    const vec3 c = render::oklab_to_linear_srgb({mix(a.x, b.x, t.x), mix(a.y, b.y, t.y), mix(a.z, b.z, t.z)});
    return {c.x, c.y, c.z, mix(base.w, target.w, w)};
}

namespace {
// n / d; for a zero divisor the sign of the limit (1, 0 or -1).
float blend_divide(float n, float d) { return d != 0.0f ? n / d : (n > 0 ? 1.0f : n < 0 ? -1.0f : 0.0f); }
}  // namespace

// Results may leave 0..1, for example -0.2 for mode 3 with t = 0.4 and b = 0.5. blend_color does
// the clamping, so a direct caller gets the raw value.
float blend_channel(float t, float b, int mode) {
    switch (mode) {
        case 0: return b;
        case 1: return std::fmin(t, b);
        case 2: return t * b;
        case 3: return 1.0f - blend_divide(1.0f - t, b);
        case 4: return t + b - 1.0f;
        case 5: return std::fmax(t, b);
        case 6: return 1.0f - (1.0f - t) * (1.0f - b);
        // With b = 1 the divisor is zero and blend_divide gives 1 for a positive t and 0 for t =
        // 0, so no infinity or NaN reaches the mix.
        case 7: return blend_divide(t, 1.0f - b);
        case 8: return t + b;
        // This mode picks its branch by the background t, while mode 11 uses the same two products
        // but picks by the foreground b.
        case 9: return t > 0.5f ? 1.0f - (1.0f - 2.0f * (t - 0.5f)) * (1.0f - b) : 2.0f * t * b;
        case 10: return b > 0.5f ? 1.0f - (1.0f - t) * (1.0f - (b - 0.5f)) : t * (b + 0.5f);
        case 11: return b > 0.5f ? 1.0f - (1.0f - t) * (1.0f - 2.0f * (b - 0.5f)) : t * 2.0f * b;
        case 12: return b > 0.5f ? 1.0f - blend_divide(1.0f - t, 2.0f * (b - 0.5f)) : blend_divide(t, 1.0f - 2.0f * b);
        case 13: return t + 2.0f * b - 1.0f;
        case 14: return b > 0.5f ? std::fmax(t, 2.0f * (b - 0.5f)) : std::fmin(t, 2.0f * b);
        case 15: return std::fabs(t - b);
        case 16: return 0.5f - 2.0f * (t - 0.5f) * (b - 0.5f);
        case 17: return t - b;
        case 18: return blend_divide(t, b);
        default: return 0.0f;
    }
}

vec3 blend_color(vec3 background, vec3 foreground, float alpha, int mode) {
    const vec3 blended{blend_channel(background.x, foreground.x, mode), blend_channel(background.y, foreground.y, mode),
                       blend_channel(background.z, foreground.z, mode)};
    // The clamp comes after the alpha mix, which changes the result: mode 8 with 0.8 and 0.6 gives
    // 1.4, and alpha 0.5 then gives 1.1, stored as 1. Clamping first would give 0.9.
    const vec3 m = mix3(background, blended, alpha);
    return {clamp(m.x, 0.0f, 1.0f), clamp(m.y, 0.0f, 1.0f), clamp(m.z, 0.0f, 1.0f)};
}

vec4 mix4(vec4 a, vec4 b, float t) { return {mix(a.x, b.x, t), mix(a.y, b.y, t), mix(a.z, b.z, t), mix(a.w, b.w, t)}; }

vec4 to_half4(vec4 c) {
    // The round trip through _Float16 rounds to 11 significant bits, so 0.1 becomes about 0.09998,
    // and values from 65520 up become infinity.
    return {(float)(_Float16)c.x, (float)(_Float16)c.y, (float)(_Float16)c.z, (float)(_Float16)c.w};
}

vec4 Color_Grid::at_uv(vec2 uv) const {
    // Only r is tested, so the four grids must be filled together or all left empty.
    if (r.v.empty()) return fallback;
    return {r.bilinear(uv.x, uv.y), g.bilinear(uv.x, uv.y), b.bilinear(uv.x, uv.y), a.bilinear(uv.x, uv.y)};
}

vec4 Color_Grid::texel(int x, int y) const {
    if (r.v.empty()) return fallback;
    return {r.at(x, y), g.at(x, y), b.at(x, y), a.at(x, y)};
}

vec4 get_gradient_at(float x, const Gradient_Row& row) {
    float channel[4];
    for (int c = 0; c < 4; ++c) {
        float samples[256];
        // get_curve_at reads one flat row of 256 values, so each channel is copied out of the
        // interleaved colours first.
        for (int i = 0; i < 256; ++i) samples[i] = row[(size_t)i][(size_t)c];
        channel[c] = get_curve_at(x, samples);
    }
    return {channel[0], channel[1], channel[2], channel[3]};
}

// ---- Colorize ----

vec4 colorize(int x, int y, vec4 base, float mask, float gradient_mask, const Colorize_Uniforms& u, Curve_Rows curves,
              const Gradient_Row& gradient) {
    const float N = (float)u.side;
    const vec2 uv{((float)x + 0.5f) / N, ((float)y + 0.5f) / N};
    // A colorize_mode other than 0, 1 or 2 keeps this zero colour, which is still mixed over the
    // base at the end.
    vec4 T{};
    if (u.colorize_mode == 0) {
        T = {u.ground_color_max.x, u.ground_color_max.y, u.ground_color_max.z, u.roughness_max};
    } else if (u.colorize_mode == 1) {
        const float w = get_curve_at(gradient_mask, curves[u.curve_ID_0]);
        T = oklab_mix({u.ground_color_min.x, u.ground_color_min.y, u.ground_color_min.z, u.roughness_min},
                      {u.ground_color_max.x, u.ground_color_max.y, u.ground_color_max.z, u.roughness_max}, w, u.ramps);
    } else if (u.colorize_mode == 2) {
        const float w = get_curve_at(gradient_mask, curves[u.curve_ID_0]);
        T = get_gradient_at(w, gradient);
        // Only the three colour channels are raised to 2.2; the fourth channel of the gradient
        // goes into the mix as it is.
        T.x = std::pow(T.x, 2.2f), T.y = std::pow(T.y, 2.2f), T.z = std::pow(T.z, 2.2f);
        const float S = u.chaos_scale, sigma = 65536.0f * u.chaos_seed;
        float rx, ry, rz;
        if (u.chaos_mode == 0) {
            // The noise follows the gradient position, so texels with equal w get the same shift.
            // The fixed offsets 777 and 894 give hue, saturation and value separate noise.
            const float p = 256.0f * S * w;
            rx = PerlinNoise2D_bis({p, sigma});
            ry = PerlinNoise2D_bis({p, 777.0f + sigma});
            rz = PerlinNoise2D_bis({p, 894.0f + sigma});
        } else {
            // Here the noise follows the place in the texture. It is scaled by uv and not by
            // texel, so the pattern keeps its size relative to the texture when side changes.
            const vec2 p = scale(uv, 1024.0f * S);
            rx = PerlinNoise2D_bis(add(p, {sigma, sigma}));
            ry = PerlinNoise2D_bis(add(p, {456.0f + sigma, 456.0f + sigma}));
            rz = PerlinNoise2D_bis(add(p, {896.0f + sigma, 896.0f + sigma}));
        }
        vec3 hsv = rgb_to_hsv({T.x, T.y, T.z});
        // A noise value of 0.5 changes nothing. The hue stops at 0 and 1 here, whereas
        // color_adjust and shift_color wrap it around.
        hsv.x = clamp(hsv.x + (rx - 0.5f) * u.chaos_hue, 0.0f, 1.0f);
        hsv.y = clamp(hsv.y + (ry - 0.5f) * u.chaos_saturation, 0.0f, 1.0f);
        hsv.z = clamp(hsv.z + (rz - 0.5f) * u.chaos_value, 0.0f, 1.0f);
        const vec3 c = hsv_to_rgb(hsv);
        T = {c.x, c.y, c.z, T.w};
    }
    const float k = get_curve_at(mask, curves[u.curve_ID_1]);
    return oklab_mix(base, T, k);
}

// ---- Color Adjust ----

namespace {

// Black has no direction to normalize and would divide by zero. Equal channels stand in for it,
// and color_adjust turns them into no tint at all.
vec3 tint_direction(vec3 c) { return dot(c, c) > 0.0f ? normalize(c) : vec3{1, 1, 1}; }
float average(vec3 v) { return (v.x + v.y + v.z) / 3.0f; }

}  // namespace

vec4 color_adjust(vec4 base, float mask, const Color_Adjust_Uniforms& u, Curve_Rows curves) {
    vec3 L = tint_direction(u.shadows_color), G = tint_direction(u.midtones_color), K = tint_direction(u.highlights_color);
    const float la = average(L), ga = average(G), ka = average(K);
    // Subtracting the average leaves only the tint, so a grey of whatever brightness has no effect
    // and the three shadow offsets sum to about zero.
    L = {(L.x - la) * 0.1f, (L.y - la) * 0.1f, (L.z - la) * 0.1f};
    // The clamp lets only channels above the average act, with factors from 1 to 2. For pure red
    // midtones the red factor is exp2(0.333) = 1.26 and the other two stay 1.
    const float g[3] = {std::exp2(clamp((G.x - ga) * 0.5f, 0.0f, 1.0f)), std::exp2(clamp((G.y - ga) * 0.5f, 0.0f, 1.0f)),
                        std::exp2(clamp((G.z - ga) * 0.5f, 0.0f, 1.0f))};
    const float k[3] = {std::exp2(clamp((K.x - ka) * 0.5f, 0.0f, 1.0f)), std::exp2(clamp((K.y - ka) * 0.5f, 0.0f, 1.0f)),
                        std::exp2(clamp((K.z - ka) * 0.5f, 0.0f, 1.0f))};
    const float l[3] = {L.x, L.y, L.z};
    float c[3] = {base.x, base.y, base.z};
    for (int i = 0; i < 3; ++i) {
        // The shadow offset is full at 0 and fades out as the channel nears 1. The inner maximum
        // matters because pow of a negative base with a fractional exponent is NaN; the next line
        // removes negatives that the offset itself brings in.
        c[i] = k[i] * (l[i] * (1.0f - c[i]) + std::pow(std::fmax(c[i], 0.0f), 1.0f / std::fmax(g[i], 0.01f)));
        c[i] = std::fmax(c[i], 0.0f);
    }
    vec3 hsv = rgb_to_hsv({c[0], c[1], c[2]});
    hsv.z = get_curve_at(hsv.z, curves[u.curve_ID_0]);
    hsv.y = get_curve_at(hsv.y, curves[u.curve_ID_1]);
    hsv.x = fract(hsv.x + u.hue_adjust);
    hsv.y = clamp(hsv.y * (1.0f + u.saturation_adjust), 0.0f, 1.0f);
    hsv.z = clamp(hsv.z * (1.0f + u.value_adjust), 0.0f, 1.0f);
    vec3 C = hsv_to_rgb(hsv);
    const float v = u.vibrance_adjust;
    const float sat = std::fmax(C.x, std::fmax(C.y, C.z)) - std::fmin(C.x, std::fmin(C.y, C.z));
    const float lum = 0.2126f * C.x + 0.7152f * C.y + 0.0722f * C.z;
    const float sv = v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f;
    // Positive vibrance acts most on pale colours: v = 0.5 gives weight 1.4 at sat 0.2 but 1.1 at
    // sat 0.8. With negative v the sign flips, so strong colours lose most: v = -0.5 at sat 0.8
    // leaves 0.1.
    C = mix3({lum, lum, lum}, C, 1.0f + v * (1.0f - sv * sat));
    const vec3 out = mix3({base.x, base.y, base.z}, C, mask);
    return {out.x, out.y, out.z, base.w};
}

// ---- Color Mix ----

vec4 color_mix(vec4 background, vec4 foreground, float weight, const Color_Mix_Uniforms& u, Curve_Rows curves) {
    // The same weight drives the fourth channel, which is mixed linearly whatever the blend mode.
    // It is not clamped, so an intensity above 1 can push that channel past the foreground's
    // value.
    const float a = get_curve_at(weight, curves[u.curve_ID_0]) * u.intensity;
    const vec3 rgb = blend_color({background.x, background.y, background.z}, {foreground.x, foreground.y, foreground.z},
                                 a, u.blend_mode);
    return {rgb.x, rgb.y, rgb.z, mix(background.w, foreground.w, a)};
}

// ---- Tile Color ----

namespace {
float edge_closeness(float x, float D) { return 1.0f - clamp((1.0f - 2.0f * std::fabs(x - 0.5f)) / D, 0.0f, 1.0f); }
}  // namespace

vec4 color_tileable(int x, int y, const Color_Grid& input, const Color_Tileable_Uniforms& u) {
    const float N = (float)u.side;
    const vec2 uv{((float)x + 0.5f) * (1.0f / N), ((float)y + 0.5f) * (1.0f / N)};
    const float D = u.blend_distance;
    vec4 C = input.at_uv(uv);
    // The mirrored texel gets weight 0.5 at the very edge, so both opposite edges become the same
    // average and meet without a seam. The reads go to the input, never to the blended C.
    if (u.horizontal) C = mix4(C, input.at_uv({1.0f - uv.x, uv.y}), smooth(smooth(edge_closeness(uv.x, D))) * 0.5f);
    if (u.vertical) C = mix4(C, input.at_uv({uv.x, 1.0f - uv.y}), smooth(smooth(edge_closeness(uv.y, D))) * 0.5f);
    if (u.horizontal && u.vertical) {
        // The product is above zero only where both edge bands overlap, so the diagonally opposite
        // texel is mixed in at the corners alone.
        const float w = smooth(edge_closeness(uv.y, D) * edge_closeness(uv.x, D));
        C = mix4(C, input.at_uv({1.0f - uv.x, 1.0f - uv.y}), smooth(w) * 0.5f);
    }
    return C;
}

// ---- Color Splatter ----

namespace {

vec4 element_shape(const Color_Splatter_Uniforms& u, const Color_Splat_Inputs& in, vec2 luv, float rnd, float a,
                   Curve_Rows curves) {
    vec4 X;
    if (u.shape_type == 0) {
        const int n = u.atlas_size + 1;
        // Chaos 0 picks the tile by the atlas mask a, and chaos 1 by the random draw. The upper
        // clamp keeps the index below n * n: with n = 2, a value of 0.6 gives tile 2, which is
        // column 0 of row 1.
        const int i = (int)std::floor((float)(n * n) * clamp(a + (rnd - a) * u.atlas_addressing_chaos, 0.0f, 0.99999f));
        const vec2 tile_uv{fract(luv.x / (float)n) + (float)(i % n) / (float)n, fract(luv.y / (float)n) + (float)(i / n) / (float)n};
        const vec4 c = in.brush_color.at_uv(tile_uv);
        X = {c.x, c.y, c.z, read_mask(in.brush_mask, tile_uv)};
    } else {
        X = {1, 1, 1, getShape(luv, u.shape_type - 1, u.inner_width)};
    }
    X.w = get_curve_at(X.w, curves[u.curve_ID_0]);
    return X;
}

vec3 shift_color(const Color_Splatter_Uniforms& u, vec3 c, float hue_draw, float saturation_draw, float luminance_draw,
                 float mc) {
    vec3 hsv = rgb_to_hsv(c);
    hsv.x = fract(hsv.x + splat_lerp(u.hue_range, hue_draw) + mc * u.hue_from_mask);
    // The shifted value is clamped before the mask scales it. A mask of 1 leaves it alone, and a
    // mask of 0 with saturation_from_mask 1 removes it entirely.
    hsv.y = clamp(hsv.y + splat_lerp(u.saturation_range, saturation_draw), 0.0f, 1.0f) * mix(1.0f, mc, u.saturation_from_mask);
    hsv.z = clamp(hsv.z + splat_lerp(u.luminance_range, luminance_draw), 0.0f, 1.0f) * mix(1.0f, mc, u.luminance_from_mask);
    return hsv_to_rgb(hsv);
}

vec4 terrain_element(const Color_Splatter_Uniforms& u, const Color_Splat_Inputs& in, int cx, int cy, vec2 p0, float G,
                     Curve_Rows curves) {
    uint32_t state = splat_cell_state(u.progression * 97843.0f, u.seed, cx, cy);
    float r[12];
    // All twelve draws are made up front in a fixed order, so each property is tied to its index.
    // planet_elements assigns the indices differently, and an extra draw before these would change
    // every element.
    for (float& d : r) d = Hash_Float01(state);
    const vec2 o{(r[2] - 0.5f) * 2.0f * u.position_randomization, (r[3] - 0.5f) * 2.0f * u.position_randomization};
    float sigma = splat_lerp(u.scale_range, r[1]);
    float I = splat_lerp(u.opacity_range, r[6]);
    const float w = splat_lerp(u.horizontal_scale_range, r[7]);
    const float theta = splat_lerp(u.rotation_range, r[0]);
    // This is the element's centre, where luv is (0.5, 0.5). Reading the masks here gives one
    // value for the whole element instead of one per texel.
    const vec2 cuv{((float)cx - o.x + 0.5f) / G, ((float)cy - o.y + 0.5f) / G};
    const float mc = read_mask(in.mask, cuv);
    const float ac = read_mask(in.atlas_mask, cuv);
    sigma *= 1.0f - (1.0f - mc) * u.scale_from_mask;
    I = clamp(I * (1.0f - (1.0f - mc) * u.opacity_from_mask), 0.0f, 1.0f);
    // Guards the divisions by sigma * w below, and the negated test also catches NaN. The zero
    // alpha returned leaves the colour underneath untouched.
    if (!(sigma * w > 0.0f)) return {};
    const vec2 q = rotate(add(sub(p0, {0.5f, 0.5f}), o), theta);
    vec2 luv{q.x / (sigma * w) + 0.5f, q.y / sigma + 0.5f};
    if (u.flip_randomization) {
        if (r[0] + r[2] > 1.0f) luv.x = 1.0f - luv.x;
        if (r[1] + r[3] > 1.0f) luv.y = 1.0f - luv.y;
    }
    float W = splat_inside(luv) ? 1.0f : 0.0f;
    vec4 X = element_shape(u, in, luv, r[8], ac, curves);
    if (!(r[4] <= u.visibility_randomization)) W = 0.0f;
    // The threshold starts at 1 - visibility_mask and rises by a random share of the smoothness.
    // With 0.75 and 0.5 it lies between 0.25 and 0.75, so the element's mask must reach a value in
    // that range.
    if (!(mc >= (1.0f - u.visibility_mask) + r[9] * u.visibility_mask_smoothness)) W = 0.0f;
    X.w = X.w * W * I;
    const vec3 c = shift_color(u, {X.x, X.y, X.z}, r[8], r[9], r[10], mc);
    return {c.x, c.y, c.z, X.w};
}

vec4 planet_elements(const Color_Splatter_Uniforms& u, const Color_Splat_Inputs& in, vec3 P, int n, Curve_Rows curves) {
    const Splat_Lattice lattice = splat_lattice(P, n);
    vec4 E{};
    // Ties element size to the point count: four times as many points make each element half as
    // wide, so coverage stays similar.
    const float scale_n = 0.5f * std::sqrt((float)n);
    for (int i = -2; i <= 3; ++i)
        for (int j = -2; j <= 3; ++j) {
            const int id = splat_lattice_id(lattice, i, j);
            const vec3 q = splat_lattice_point(id, n);
            const vec2 cuv = world_to_octahedral(q);
            const float mc = read_mask(in.mask, cuv);
            const float ac = read_mask(in.atlas_mask, cuv);
            uint32_t state = splat_point_state(u.progression * 81254.0f, u.seed * 256.0f, id);
            float r[12];
            for (float& d : r) d = Hash_Float01(state);
            const vec2 o{(r[8] - 0.5f) * 2.0f * u.position_randomization, (r[9] - 0.5f) * 2.0f * u.position_randomization};
            const vec3 Pt = splat_tangent(q, P, id);
            const float sigma = splat_lerp(u.scale_range, r[3]) * (1.0f - (1.0f - mc) * u.scale_from_mask);
            const float w = splat_lerp(u.horizontal_scale_range, r[7]);
            if (!(sigma > 0.0f && w > 0.0f)) continue;
            vec2 xy = scale({Pt.x, Pt.y}, scale_n / sigma);
            xy = rotate(xy, splat_lerp(u.rotation_range, r[4]));
            xy.x = xy.x / w;
            // The offset is added after scaling and rotation, so it counts in half-sizes of the
            // element. In terrain_element it is added before them and counts in cells.
            xy = add(xy, o);
            float W = r[5] < u.visibility_randomization ? 1.0f : 0.0f;
            if (!(mc >= (1.0f - u.visibility_mask) + r[0] * u.visibility_mask_smoothness)) W = 0.0f;
            const vec2 luv{clamp((xy.x + 1.0f) / 2.0f, 0.0f, 1.0f), clamp((xy.y + 1.0f) / 2.0f, 0.0f, 1.0f)};
            vec4 X = element_shape(u, in, luv, r[2], ac, curves);
            const float I = clamp(splat_lerp(u.opacity_range, r[6]) * (1.0f - (1.0f - mc) * u.opacity_from_mask), 0.0f, 1.0f);
            X.w = X.w * W * I;
            const vec3 c = shift_color(u, {X.x, X.y, X.z}, r[1], r[10], r[11], mc);
            X = {c.x, c.y, c.z, X.w};
            E = mix4(E, X, X.w);
        }
    return E;
}

}  // namespace

vec4 color_splatter(int x, int y, vec4 stored, const Color_Splatter_Uniforms& u, const Color_Splat_Inputs& in,
                    Curve_Rows curves) {
    const float N = (float)u.side;
    const vec2 uv0{((float)x + 0.5f) / N, ((float)y + 0.5f) / N};
    const vec3 warp = in.warp.empty() ? vec3{} : in.warp[(size_t)y * (size_t)u.side + (size_t)x];
    vec4 C = stored;
    if (u.planet) {
        // The warp moves the point off the unit sphere, and normalizing brings it back before the
        // lattice lookup.
        const vec3 P = normalize(octahedral_to_world(uv0, 1.0f) + warp * (u.warp_amplitude * 15.0f));
        const vec4 E = planet_elements(u, in, P, (int)splat_lerp(u.grid_size_planet, u.progression), curves);
        return mix4(C, E, E.w);
    }
    const vec2 uv{uv0.x + warp.x * u.warp_amplitude * 15.0f, uv0.y + warp.y * u.warp_amplitude * 15.0f};
    // Truncated to a whole number of cells across the texture.
    const float G = (float)(int)splat_lerp(u.grid_size, u.progression);
    const vec2 p{uv.x * G, uv.y * G};
    const vec2 cell{std::floor(p.x), std::floor(p.y)};
    const vec2 f = sub(p, cell);
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            // Subtracting dx from the cell while adding it to f keeps the same point, now measured
            // from that neighbour's corner. Only two cells each way are visited, so an element
            // does not show farther from its own cell than that.
            const vec4 X = terrain_element(u, in, (int)cell.x - dx, (int)cell.y - dy, {f.x + (float)dx, f.y + (float)dy}, G,
                                           curves);
            // Elements go straight over the stored colour, and those in cells with lower indices
            // come later and cover the others; reversing a loop would change every overlap.
            C = mix4(C, X, X.w);
        }
    return C;
}

}  // namespace shader_reference::color

/*
 * Computes on the CPU how masks are adjusted, placed, tiled, blended, filtered, denoised,
 * edge-detected and splattered, mostly one texel per call. An empty mask grid counts as 1
 * everywhere, and an empty warp as zero. mask_adjust_range has to run before mask_adjust and
 * mask_transform, which take its result as their range. mask_filter works on a whole image, each
 * pass reading the 16-bit result of the one before. mask_splatter takes the stored texel and
 * returns it or a higher element, so repeated runs build up by feeding each result into the next.
 */
#include "shader_reference_mask_modifiers.h"

#include <algorithm>
#include <cmath>

#include "shader_reference_relief.h"
#include "shader_reference_smoothing.h"

namespace shader_reference {

namespace {

vec2 add(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
vec2 sub(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
vec2 scale(vec2 a, float s) { return {a.x * s, a.y * s}; }

// An unconnected mask reads white everywhere.
float read_mask(const Grid& g, vec2 uv) { return g.v.empty() ? 1.0f : g.bilinear(uv.x, uv.y); }

}  // namespace

// ---- Mask Adjust ----

Min_Max_Avg mask_adjust_range(const Grid& mask, int R) {
    // The first level already halves the resolution R. R should be a power of two: an odd side
    // above 1 would lose its last row and column at the next halving.
    int side = std::max(R / 2, 1);
    std::vector<Min_Max_Avg> level((size_t)side * (size_t)side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            float m[4];
            for (int k = 0; k < 4; ++k) {
                // The two bits of k pick the texel in the 2 x 2 block: k = 2 is the lower bit 0
                // and upper bit 1, so x + 0, y + 1.
                const vec2 uv{((float)(2 * x + (k & 1)) + 0.5f) / (float)R, ((float)(2 * y + (k >> 1)) + 0.5f) / (float)R};
                m[k] = read_mask(mask, uv);
            }
            level[(size_t)y * (size_t)side + (size_t)x] = {unorm16((m[0] + m[1] + m[2] + m[3]) * 0.25f),
                                                           unorm16(std::min(std::min(m[0], m[1]), std::min(m[2], m[3]))),
                                                           unorm16(std::max(std::max(m[0], m[1]), std::max(m[2], m[3])))};
        }
    for (; side > 1; side /= 2) {
        const int next = side / 2;
        std::vector<Min_Max_Avg> out((size_t)next * (size_t)next);
        for (int y = 0; y < next; ++y)
            for (int x = 0; x < next; ++x) {
                auto at = [&](int i, int j) { return level[(size_t)(2 * y + j) * (size_t)side + (size_t)(2 * x + i)]; };
                const Min_Max_Avg a = at(0, 0), b = at(1, 0), c = at(0, 1), d = at(1, 1);
                // The average is rounded again at every level, so its rounding builds up as it
                // does in stored textures. The extremes are picked from values already rounded and
                // need no second rounding.
                out[(size_t)y * (size_t)next + (size_t)x] = {unorm16((a.avg + b.avg + c.avg + d.avg) * 0.25f),
                                                             std::min(std::min(a.lo, b.lo), std::min(c.lo, d.lo)),
                                                             std::max(std::max(a.hi, b.hi), std::max(c.hi, d.hi))};
            }
        level = std::move(out);
    }
    return level[0];
}

float mask_adjust(float m0, float m, float M, const Min_Max_Avg& range, const Mask_Adjust_Uniforms& u,
                  Curve_Rows curves) {
    // A flat mask has hi equal to lo; the floor avoids dividing by zero, and its texels then read
    // the curve at 0.
    const float r = std::max(0.0001f, range.hi - range.lo);
    // The curve works on the mask's own range and the result is mapped back: in the range
    // 0.2..0.6, m = 0.3 reads the curve at 0.25, and a curve value of 0.5 gives 0.4. There is no
    // fallback for a missing table or a negative row, unlike remap in the mask sources.
    const float shaped = get_curve_at((m - range.lo) / r, curves[u.curve_ID_0]) * r + range.lo;
    float weight = 0;
    return self_blend(u.blending_mode, m0, shaped, u.blending * M, u.soft_radius, weight);
}

// ---- Mask transform and Tile Mask ----

float mask_transform(int x, int y, const Grid& input, vec2 warp, const Min_Max_Avg& range,
                     const Heightmap_Transform_Uniforms& u, Curve_Rows curves) {
    const float inv = u.terrain_inv_size;
    const vec2 uv{((float)x + 0.5f) * inv, ((float)y + 0.5f) * inv};
    const float r = std::max(0.0001f, range.hi - range.lo);
    const vec2 D{warp.x * u.warp_amplitude * 15.0f, warp.y * u.warp_amplitude * 15.0f};
    // The element coordinate starts from the texel's corner, while the border weight below also
    // gets the texel's centre, uv.
    const vec2 f{(float)x * inv, (float)y * inv};
    const vec2 e = placement_element_coordinate(f, D, u.mirror_h, u.mirror_v, u.rotation, u.rotation_pivot, u.position,
                                                u.scale, u.flip_h, u.flip_v);
    const float w = placement_border_weight(e, uv, u.in_width, u.out_width);
    const float m = get_curve_at((read_mask(input, e) - range.lo) / r, curves[u.curve_ID_0]);
    // The offset is added after the border weight, so it also applies where w is 0 and the element
    // does not reach.
    return (m * r + range.lo) * w + u.offset;
}

float mask_tileable(int x, int y, const Grid& input, const Heightmap_Tileable_Uniforms& u, Curve_Rows curves) {
    const vec2 uv{((float)x + 0.5f) * u.terrain_inv_size, ((float)y + 0.5f) * u.terrain_inv_size};
    const float d = u.blend_distance;
    float h = read_mask(input, uv);
    // bx is 1 at the left and right edges and falls to 0 once a texel is d / 2 inside: with d =
    // 0.2, uv.x = 0.95 gives 1 - 0.1 / 0.2 = 0.5.
    const float bx = 1.0f - clamp((1.0f - 2.0f * std::fabs(uv.x - 0.5f)) / d, 0.0f, 1.0f);
    const float by = 1.0f - clamp((1.0f - 2.0f * std::fabs(uv.y - 0.5f)) / d, 0.0f, 1.0f);
    if (u.horizontal)
        h = placement_tile_combine(u.blend_mode, h, read_mask(input, {1.0f - uv.x, uv.y}), smoothstep_any(0, 1, bx));
    if (u.vertical)
        h = placement_tile_combine(u.blend_mode, h, read_mask(input, {uv.x, 1.0f - uv.y}), smoothstep_any(0, 1, by));
    // The point mirrored on both axes is merged last, over the result of the two steps above. Its
    // weight is the product of both borders, so it acts only in the corners where they overlap.
    if (u.horizontal && u.vertical)
        h = placement_tile_combine(u.blend_mode, h, read_mask(input, {1.0f - uv.x, 1.0f - uv.y}),
                                   smoothstep_any(0, 1, by * bx));
    return get_curve_at(h, curves[u.curve_ID_0]);
}

// ---- Blend Mask ----

float mask_input_levels(float v, vec2 range) {
    if (range.y == range.x) return v >= range.x ? 1.0f : 0.0f;
    // Clamped, unlike range_fraction in the mask sources, since the value goes straight into a
    // curve.
    return clamp((v - range.x) / (range.y - range.x), 0.0f, 1.0f);
}

float mask_blend(float foreground, float background, float weight, const Mask_Blend_Uniforms& u, Curve_Rows curves) {
    float A = foreground, B = background;
    if (u.adjust_A) A = get_curve_at(mask_input_levels(A, u.inputA_range), curves[u.curve_ID_0]);
    if (u.adjust_B) B = get_curve_at(mask_input_levels(B, u.inputB_range), curves[u.curve_ID_1]);
    const float w = get_curve_at(weight, curves[u.curve_ID_2]);
    const float intensity = clamp(u.blend_intensity * w, 0.0f, 1.0f);
    // The background is the first operand, so a zero intensity returns B, and the subtracting
    // operator takes A away from B.
    return combine_masks(u.blend_mode, u.soft_radius, intensity, B, A);
}

// ---- Mask Filter ----

vec3 texture_blur_1d(const Grid& g, vec2 uv, vec2 step_uv, int n) {
    // The taps run from -h to h - 1, one more on the negative side: n = 8 reads -4..3. For n below
    // 2, h is 0 and the loop reads the centre alone.
    const int h = std::max(n / 2, 0);
    // This is a Gaussian with a standard deviation of n / 4 taps, so the weight at the far end, i
    // = n / 2, is exp(-2), about 0.14.
    const float k = h > 0 ? 8.0f / (float)(n * n) : 0.0f;
    const float centre = read_mask(g, uv);
    float sum = 0, total = 0, shrink = 1, expand = 0;
    for (int i = -h; i < std::max(h, 1); ++i) {
        const float v = read_mask(g, add(uv, scale(step_uv, (float)i)));
        const float w = std::exp(-(float)(i * i) * k);
        sum += w * v;
        total += w;
        const float t = h > 0 ? std::fabs((float)i) / (float)h : 0.0f;
        // Taps fade towards the centre value with distance, which gives the minimum and maximum a
        // soft reach instead of a hard window. With h = 4, a black tap at i = 2 beside a white
        // centre counts as 0.25, and one at i = -4 has no effect.
        const float m = mix(v, centre, t * t);
        shrink = std::min(shrink, m);
        expand = std::max(expand, m);
    }
    return {sum / total, shrink, expand};
}

float texture_blur(const Grid& g, vec2 uv, vec2 step, int n) {
    const int h = std::max(n / 2, 0);
    const float k = h > 0 ? 8.0f / (float)(n * n) : 0.0f;
    float sum = 0, total = 0;
    for (int y = -h; y < std::max(h, 1); ++y)
        for (int x = -h; x < std::max(h, 1); ++x) {
            const float w = std::exp(-(float)(x * x + y * y) * k);
            sum += w * read_mask(g, {uv.x + step.x * (float)x, uv.y + step.y * (float)y});
            total += w;
        }
    return sum / total;
}

int mask_filter_taps(float radius, int T, float k) {
    // The radius is a fraction of the terrain, doubled because the taps cover both sides. For T =
    // 256, radius 0.05 and k = 1.001 this is 25.6, cut to 25. The minimum of 2 keeps h at 1 or
    // more in texture_blur_1d.
    return std::max(2, (int)(std::min(radius, 1.0f) * (float)T * k * 2.0f));
}

Grid mask_filter(const Grid& mask, const Grid& radius_mask, const Grid& intensity_mask, const Mask_Filter_Uniforms& u) {
    const int T = u.terrain_size;
    const float inv = 1.0f / (float)T;
    auto uv_of = [&](int x, int y) { return vec2{((float)x + 0.5f) * inv, ((float)y + 0.5f) * inv}; };
    // Type 1 takes the expanded value, type 2 the shrunk one, and the rest the blur, which type 3
    // later turns into sharpening.
    auto pick = [&](vec3 f) { return u.filter_type == 1 ? f.z : u.filter_type == 2 ? f.y : f.x; };
    auto pass = [&](const Grid& source, vec2 step) {
        Grid out{T, T, std::vector<float>((size_t)T * (size_t)T)};
        for (int y = 0; y < T; ++y)
            for (int x = 0; x < T; ++x) {
                const vec2 uv = uv_of(x, y);
                // The tap count is looked up at each texel, so the Radius mask varies the filter
                // width across the image; both passes use the same count at a given texel.
                const int n = mask_filter_taps(u.radius, T, read_mask(radius_mask, uv) + 0.001f);
                out.v[(size_t)y * (size_t)T + (size_t)x] = unorm16(pick(texture_blur_1d(source, uv, step, n)));
            }
        return out;
    };
    const Grid horizontal = pass(mask, {inv, 0});
    // The vertical pass must read the horizontal result: the two one-dimensional passes together
    // make the two-dimensional filter.
    const Grid vertical = pass(horizontal, {0, inv});
    Grid out{T, T, std::vector<float>((size_t)T * (size_t)T)};
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            const vec2 uv = uv_of(x, y);
            const float o = read_mask(mask, uv);
            float f = vertical.at(x, y);
            if (u.post_blur_radius > 1) f = texture_blur(vertical, uv, {inv, inv}, u.post_blur_radius);
            float t = u.intensity * (read_mask(intensity_mask, uv) + 0.001f);
            // A negative weight moves the result away from the blur, which sharpens: o = 0.6, f =
            // 0.5 and t = -1 give 0.7. The clamp below catches the overshoot.
            if (u.filter_type == 3) t = -t;
            out.v[(size_t)y * (size_t)T + (size_t)x] = clamp(mix(o, f, t), 0.0f, 1.0f);
        }
    return out;
}

// ---- Denoise ----

float mask_denoise(int x, int y, const Grid& input, int T, float sigma, float threshold) {
    // The denoiser takes a grid rather than going through read_mask, so an empty input is replaced
    // by a single white texel.
    const Grid white{1, 1, {1.0f}};
    const vec2 uv{((float)x + 0.5f) / (float)T, ((float)y + 0.5f) / (float)T};
    // sigma is a fraction of the terrain side; in texels it is held to 0.5..30, which bounds the
    // filter's width at large T.
    const float s = std::max(0.5f, std::min(sigma * (float)T, 30.0f));
    const float theta = std::max(threshold, 0.01f) * (1.0f / (float)T);
    return image_denoise_monochrome(input.v.empty() ? white : input, uv, s, 2.0f, theta);
}

// ---- Mask Edge Detect ----

float mask_edge_detect(int x, int y, const Grid& input, const Mask_Edge_Uniforms& u) {
    const float inv = 1.0f / (float)u.side;
    const vec2 uv{((float)x + 0.5f) * inv, ((float)y + 0.5f) * inv};
    // Sharpness 1 leaves a half-width of 0.001, so the two smoothstep edges stay apart; sharpness
    // 0 gives 0.501.
    const float delta = 0.001f + 0.5f * (1.0f - u.sharpness);
    float I[3][3];
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            const vec2 p{uv.x + (float)dx * inv, uv.y + (float)dy * inv};
            const float v = input.v.empty() ? 1.0f : u.planet ? sample_octahedral_bicubic(input, p) : input.bilinear(p.x, p.y);
            // The contrast step comes before the gradient, so edges are found where the mask
            // crosses center, and slopes far from that level vanish.
            I[dx + 1][dy + 1] = smoothstep_any(u.center - delta, u.center + delta, v);
        }
    const float gx = (I[0][2] + 2.0f * I[0][1] + I[0][0]) - (I[2][2] + 2.0f * I[2][1] + I[2][0]);
    const float gy = (I[0][0] + 2.0f * I[1][0] + I[2][0]) - (I[0][2] + 2.0f * I[1][2] + I[2][2]);
    return clamp(std::sqrt(gx * gx + gy * gy), 0.0f, 255.0f);
}

// ---- Mask Splatter ----

float Mask_Splat_Inputs::base_at(vec2 uv) const { return read_mask(base, uv); }
float Mask_Splat_Inputs::mask_at(vec2 uv) const { return read_mask(mask, uv); }
float Mask_Splat_Inputs::atlas_mask_at(vec2 uv) const { return read_mask(atlas_mask, uv); }
// The warp is indexed by texel, not sampled, so a connected one needs side * side entries.
vec3 Mask_Splat_Inputs::warp_at(int x, int y, int side) const {
    return warp.empty() ? vec3{} : warp[(size_t)y * (size_t)side + (size_t)x];
}

namespace {

float mask_splatter_profile(const Mask_Splatter_Uniforms& u, const Mask_Splat_Inputs& in, vec2 luv, float rnd, float ac,
                            Curve_Rows curves) {
    const Grid white{1, 1, {1.0f}};
    const float p = splat_shape(in.atlas.v.empty() ? white : in.atlas, luv, rnd, ac, u.shape_type, u.atlas_size,
                                u.atlas_addressing_chaos, u.inner_width);
    return get_curve_at(p, curves[u.curve_ID_0]);
}

// (value or -1000, draw) of the element of cell (cx, cy) seen from in-cell position p0.
vec2 mask_splatter_terrain_element(const Mask_Splatter_Uniforms& u, const Mask_Splat_Inputs& in, int cx, int cy,
                                   vec2 p0, float G, Curve_Rows curves) {
    // The state depends on the cell and not on the texel, so all texels that look at a cell see
    // the same element.
    uint32_t state = splat_cell_state(u.progression * 97843.0f, u.seed, cx, cy);
    float r[10];
    // The ten draws are taken in a fixed order before any early return. Inserting or reordering
    // one would change the elements, as each index has its own use.
    for (float& d : r) d = Hash_Float01(state);
    const vec2 o{(r[2] - 0.5f) * 2.0f * u.position_randomization, (r[3] - 0.5f) * 2.0f * u.position_randomization};
    float sigma = splat_lerp(u.scale_range, r[1]);
    const float v = splat_lerp(u.vertical_scale_range, r[6]);
    const float w = splat_lerp(u.horizontal_scale_range, r[7]);
    // The element's centre is at 0.5 - o within the cell, matching the + o applied to p0 below.
    // The masks are read there, so size and visibility are the same over the whole element.
    const vec2 cuv{((float)cx - o.x + 0.5f) / G, ((float)cy - o.y + 0.5f) / G};
    const float mc = in.mask_at(cuv);
    const float ac = in.atlas_mask_at(cuv);
    sigma *= 1.0f - (1.0f - mc) * u.scale_from_mask;
    // A black mask with full scale_from_mask shrinks the element to nothing, and this return
    // avoids dividing by that size. The negated test also rejects NaN.
    if (!(sigma * w > 0.0f)) return {-1000.0f, r[5]};
    const vec2 q = rotate(add(sub(p0, {0.5f, 0.5f}), o), splat_lerp(u.rotation_range, r[0]));
    vec2 luv{q.x / (sigma * w) + 0.5f, q.y / sigma + 0.5f};
    if (u.flip_randomization) {
        if (r[0] + r[2] > 1.0f) luv.x = 1.0f - luv.x;
        if (r[1] + r[3] > 1.0f) luv.y = 1.0f - luv.y;
    }
    float W = splat_inside(luv) ? 1.0f : 0.0f;
    const float P = mask_splatter_profile(u, in, luv, r[8], ac, curves);
    if (!(r[4] <= u.visibility_randomization)) W = 0.0f;
    // The mask must reach a threshold with some random spread: visibility_mask = 0.8, smoothness
    // 0.5 and a draw of 0.4 require 0.2 + 0.2 = 0.4.
    if (!(mc >= (1.0f - u.visibility_mask) + r[9] * u.visibility_mask_smoothness)) W = 0.0f;
    // -1000 marks no element, a value meant to lose against any stored height. The height is
    // scaled by sigma, so smaller elements are also lower.
    return {P * W > 0.0f ? P * W * sigma * v : -1000.0f, r[5]};
}

// (best value, draw) of the planet elements around sphere point P; -0.1 where none stands.
vec2 mask_splatter_planet_elements(const Mask_Splatter_Uniforms& u, const Mask_Splat_Inputs& in, vec3 P, int n,
                                   Curve_Rows curves) {
    const Splat_Lattice lattice = splat_lattice(P, n);
    float best = -0.1f, value = 0.0f;
    // Points on the sphere lie closer together as 1 / sqrt(n), so this factor makes sigma relative
    // to their spacing, whatever their number.
    const float scale_n = 0.5f * std::sqrt((float)n);
    for (int i = -2; i <= 3; ++i)
        for (int j = -2; j <= 3; ++j) {
            const int id = splat_lattice_id(lattice, i, j);
            const vec3 q = splat_lattice_point(id, n);
            const vec2 cuv = world_to_octahedral(q);
            const float mc = in.mask_at(cuv);
            const float ac = in.atlas_mask_at(cuv);
            uint32_t state = splat_point_state(u.progression * 81254.0f, u.seed * 256.0f, id);
            float r[10];
            for (float& d : r) d = Hash_Float01(state);
            const vec2 o{(r[8] - 0.5f) * 2.0f * u.position_randomization, (r[9] - 0.5f) * 2.0f * u.position_randomization};
            const vec3 Pt = splat_tangent(q, P, id);
            const float sigma = splat_lerp(u.scale_range, r[3]) * (1.0f - (1.0f - mc) * u.scale_from_mask);
            const float v = splat_lerp(u.vertical_scale_range, r[6]);
            const float w = splat_lerp(u.horizontal_scale_range, r[7]);
            if (!(sigma > 0.0f && w > 0.0f)) continue;
            vec2 xy = scale({Pt.x, Pt.y}, scale_n / sigma);
            xy = rotate(xy, splat_lerp(u.rotation_range, r[4]));
            xy.x = xy.x / w;
            // The offset is added after scaling and rotating, so it is measured in the element's
            // own size; the terrain version adds it before both, in cells.
            xy = add(xy, o);
            float W = r[5] < u.visibility_randomization ? 1.0f : 0.0f;
            if (!(mc >= (1.0f - u.visibility_mask) + r[0] * u.visibility_mask_smoothness)) W = 0.0f;
            const vec2 luv{clamp((xy.x + 1.0f) / 2.0f, 0.0f, 1.0f), clamp((xy.y + 1.0f) / 2.0f, 0.0f, 1.0f)};
            const float Pr = mask_splatter_profile(u, in, luv, r[2], ac, curves);
            const float edge = smoothstep_any(0.0f, 0.03f, Pr);
            float H = Pr * W * v * sigma;
            const float H0 = H;
            // The edge factor fades in the base height with the profile over 0..0.03, so an
            // element standing on a raised base does not begin with a step.
            H = (H + in.base_at(cuv)) * edge + u.height_offset;
            // H also holds the base and the offset, so H0 is what tells whether the element itself
            // is present here; hidden ones have H0 = 0.
            if (H > best && H0 > 0.00001f) best = H, value = r[1];
        }
    return {best, value};
}

}  // namespace

Splat_Texel mask_splatter(int x, int y, Splat_Texel stored, const Mask_Splatter_Uniforms& u, const Mask_Splat_Inputs& in,
                          Curve_Rows curves) {
    const float N = (float)u.side;
    const vec2 uv0{((float)x + 0.5f) / N, ((float)y + 0.5f) / N};
    float h = stored.height, val = stored.value;
    const vec3 warp = in.warp_at(x, y, u.side);
    if (u.planet) {
        // The warp shifts the point in space, and normalizing brings it back onto the unit sphere.
        const vec3 P = normalize(octahedral_to_world(uv0, 1.0f) + warp * (u.warp_amplitude * 15.0f));
        const vec2 e = mask_splatter_planet_elements(u, in, P, (int)splat_lerp(u.grid_size_planet, u.progression), curves);
        if (e.x > h) h = e.x, val = e.y;
    } else {
        const vec2 uv{uv0.x + warp.x * u.warp_amplitude * 15.0f, uv0.y + warp.y * u.warp_amplitude * 15.0f};
        // The count is cut to a whole number of cells per side.
        const float G = (float)(int)splat_lerp(u.grid_size, u.progression);
        const vec2 p{uv.x * G, uv.y * G};
        const vec2 cell{std::floor(p.x), std::floor(p.y)};
        const vec2 f = sub(p, cell);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                // The cell moves back by dx while the position moves forward by it: with f.x = 0.3
                // and dx = 1, the texel lies at 1.3 in the cell to the left. This lets elements
                // reach beyond their own cell.
                const vec2 e = mask_splatter_terrain_element(u, in, (int)cell.x - dx, (int)cell.y - dy,
                                                             {f.x + (float)dx, f.y + (float)dy}, G, curves);
                // The strict comparison keeps the stored texel on a tie. The draw is mapped to
                // 0.05..1, so a covered texel does not get 0; the planet branch stores its draw
                // unchanged.
                if (e.x > h) h = e.x, val = 0.05f + 0.95f * e.y;
            }
    }
    return {h, val};
}

}  // namespace shader_reference

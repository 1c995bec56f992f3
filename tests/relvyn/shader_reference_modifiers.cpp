/*
 * Computes heightmap modifiers one texel at a time on the CPU, with no state kept between calls.
 * min_max_avg_top comes first: it reduces an input to one average, minimum and maximum, and the
 * adjust, transform and tile functions use that range to bring heights to about 0..1 for a curve
 * and back again. heightmap_blend uses the range only to rebase the foreground. Transform gets its
 * read position and edge fade from the placement helpers, and tiling combines mirrored reads
 * through placement_tile_combine.
 */
#include "shader_reference_modifiers.h"

#include <algorithm>
#include <cmath>

#include "shader_reference_relief.h"

namespace shader_reference {

float smoothstep_any(float e0, float e1, float x) {
    // Returning here avoids a division by zero. Reversed edges need no special case, since both
    // differences change sign: edges 1 and 0 with x = 0.25 give 0.75 before smoothing.
    if (e0 == e1) return x < e0 ? 0.0f : 1.0f;
    return smooth(clamp((x - e0) / (e1 - e0), 0.0f, 1.0f));
}

float to_half(float v) { return (float)(_Float16)v; }

std::vector<Min_Max_Avg> min_max_avg_init(const std::vector<float>& input, int input_side, int side) {
    std::vector<Min_Max_Avg> out((size_t)side * (size_t)side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int x0 = x * input_side / side, y0 = y * input_side / side;
            // The max keeps a block from being empty when the input is smaller than the level.
            // With 2 input texels and side 4, x = 0 would span 0..0 and becomes 0..1. With 5
            // texels and side 2 the blocks are 0..2 and 2..5, so the mean divides by each block's
            // own count.
            const int x1 = std::max(x0 + 1, (x + 1) * input_side / side);
            const int y1 = std::max(y0 + 1, (y + 1) * input_side / side);
            float sum = 0, lo = 3.0e38f, hi = -3.0e38f;
            for (int j = y0; j < y1; ++j)
                for (int i = x0; i < x1; ++i) {
                    const float v = input[(size_t)j * (size_t)input_side + (size_t)i];
                    sum += v, lo = std::min(lo, v), hi = std::max(hi, v);
                }
            out[(size_t)y * (size_t)side + (size_t)x] = {to_half(sum / (float)((x1 - x0) * (y1 - y0))), to_half(lo), to_half(hi)};
        }
    return out;
}

std::vector<Min_Max_Avg> min_max_avg_loop(const std::vector<Min_Max_Avg>& below, int below_side) {
    const int side = std::max(below_side / 2, 1);
    std::vector<Min_Max_Avg> out((size_t)side * (size_t)side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Reads two texels each way, so below_side must be at least 2. An odd side loses its
            // last row and column; a power of two at level 0 lets the top cover the whole input.
            auto at = [&](int i, int j) { return below[(size_t)(2 * y + j) * (size_t)below_side + (size_t)(2 * x + i)]; };
            const Min_Max_Avg a = at(0, 0), b = at(1, 0), c = at(0, 1), d = at(1, 1);
            out[(size_t)y * (size_t)side + (size_t)x] = {to_half((a.avg + b.avg + c.avg + d.avg) * 0.25f),
                                                         std::min(std::min(a.lo, b.lo), std::min(c.lo, d.lo)),
                                                         std::max(std::max(a.hi, b.hi), std::max(c.hi, d.hi))};
        }
    return out;
}

Min_Max_Avg min_max_avg_top(const std::vector<float>& input, int input_side, int side) {
    std::vector<Min_Max_Avg> level = min_max_avg_init(input, input_side, side);
    for (int s = side; s > 1; s /= 2) level = min_max_avg_loop(level, s);
    return level[0];
}

Blend_Result heightmap_blend(float foreground, float background, float weight, const Min_Max_Avg& range,
                             const Heightmap_Blend_Uniforms& u, Curve_Rows curves) {
    const float a = foreground + u.foreground_offset;
    const float b = background + u.background_offset;
    const float alpha = get_curve_at(weight, curves[u.curve_ID_0]);
    const float I = clamp(u.blend_intensity * alpha, 0.0f, 1.0f);
    float r = b, k = 0;
    // The range moves with the foreground, so with rebasing on, foreground_offset cancels out of
    // modes 0 to 2: a - lo is the raw foreground minus its raw minimum.
    const float lo = range.lo + u.foreground_offset, hi = range.hi + u.foreground_offset;
    const float base = u.rebase_foreground ? lo : 0.0f;
    const float middle = u.rebase_foreground ? (lo + hi) * 0.5f : 0.5f;
    const float rho = u.soft_radius;
    auto lerp = [](float x, float y, float t) { return x + (y - x) * t; };
    switch (u.blend_mode) {
        case 0: r = b + (a - base) * I; break;
        case 1: r = b - (a - base) * I; break;
        case 2: r = b + (a - middle) * I; break;
        case 3: r = b * lerp(1.0f, a, I); break;
        case 4: r = lerp(b, std::min(b, a), I); break;
        case 5: r = lerp(b, std::max(b, a), I); break;
        case 6: r = lerp(b, a, I); break;
        case 7:
        case 8: {
            // Mode 7 favours the lower surface and mode 8 the higher. soft_type 0 starts the
            // transition where the heights meet, 1 ends it there, and other values centre it. In
            // mode 7 with soft_type 2, rho 0.2, b 0.5 and a 0.4, d = 0.1 lies 0.75 of the way
            // along the ramp.
            const float d = b - a;
            float s = 0;
            if (u.blend_mode == 7) {
                s = u.soft_type == 0 ? smoothstep_any(0, rho, d) : u.soft_type == 1 ? smoothstep_any(-rho, 0, d) : smoothstep_any(-rho, rho, d);
            } else {
                s = 1.0f - (u.soft_type == 0 ? smoothstep_any(-rho, 0, d)
                            : u.soft_type == 1 ? smoothstep_any(0, rho, d)
                                               : smoothstep_any(-rho, rho, d));
            }
            r = lerp(b, lerp(b, a, s), I);
            k = s * I;
            break;
        }
        default: break;
    }
    // Any height change also marks the mask: at alpha 1 a change of 0.2 already gives 1, and
    // larger ones exceed 1 before the curve. output_offset is added later, so it leaves the mask
    // alone.
    k = std::max(k, clamp(std::fabs(r - b), 0.0f, 1.0f) * alpha * 5.0f);
    k = get_curve_at(k, curves[u.curve_ID_1]);
    return {r + u.output_offset, k};
}

float height_frequencies_filtering(const Grid_Pyramid& levels, const float weights[16], vec2 uv, int L) {
    const int n = std::min(L, std::min((int)levels.size(), 16));
    float result = 0, previous = 0;
    for (int i = 0; i < n; ++i) {
        // Runs from the highest level index down to 0, so weights[0] scales the first read whole
        // and later weights scale differences. With all weights 1 the sum telescopes to the level
        // 0 read.
        const float v = sample_bicubic_clamp(levels[(size_t)(n - 1 - i)], uv);
        result += (v - previous) * weights[i];
        previous = v;
    }
    return result;
}

float heightmap_adjust(float h0, float h, float offset, float mask, const Min_Max_Avg& range,
                       const Min_Max_Avg& offset_range, const Heightmap_Adjust_Uniforms& u, Curve_Rows curves) {
    const float r = std::max(0.0001f, (range.hi - range.lo) + (offset_range.hi - offset_range.lo));
    // The offset only shifts where the curve is read, and is taken out again afterwards. For
    // ranges 0.2..0.6 and 0..0.4, r = 0.8; h = 0.4 with offset 0.2 reads the curve at 0.5, and an
    // identity curve returns 0.4.
    const float o = offset - offset_range.lo;
    h = get_curve_at(u.offset + ((h - range.lo) + o) / r, curves[u.curve_ID_0]);
    h = h * r + range.lo - o;
    h *= u.amplify;
    float weight = 0;
    return self_blend(u.blending_mode, h0, h, u.blending * mask, u.soft_radius, weight);
}

vec2 placement_element_coordinate(vec2 f, vec2 D, bool mirror_h, bool mirror_v, float rotation, vec2 pivot,
                                  vec2 position, float s, bool flip_h, bool flip_v) {
    // Mirroring folds the tile before rotation, so 0.75 reads as 0.25, while flips act on the
    // finished coordinate. s must not be zero; s = 2 maps f.x = 1 to 0.75, reading half the
    // input's width and so enlarging it.
    if (mirror_h && f.x > 0.5f) f.x = 1.0f - f.x;
    if (mirror_v && f.y > 0.5f) f.y = 1.0f - f.y;
    const vec2 q = rotate({f.x - 0.5f + D.x - pivot.x, f.y - 0.5f + D.y - pivot.y}, rotation);
    vec2 e{position.x / s + (q.x + pivot.x) / s + 0.5f, position.y / s + (q.y + pivot.y) / s + 0.5f};
    if (flip_h) e.x = 1.0f - e.x;
    if (flip_v) e.y = 1.0f - e.y;
    return e;
}

float placement_border_weight(vec2 e, vec2 uv, float in_width, float out_width) {
    // The floors stop two negative distances, outside on both axes, from multiplying into a
    // positive weight. The product peaks at 0.25 in the centre, so widths above 0.5 never reach
    // full weight.
    const float wi = smoothstep_any(-0.0001f, 0.5f * in_width,
                                    std::max(0.0001f, 0.5f - std::fabs(e.x - 0.5f)) * std::max(0.0001f, 0.5f - std::fabs(e.y - 0.5f)));
    const float wo = smoothstep_any(-0.0001f, 0.5f * out_width, (0.5f - std::fabs(uv.x - 0.5f)) * (0.5f - std::fabs(uv.y - 0.5f)));
    return wi * wo;
}

float heightmap_transform(int x, int y, const Grid& input, vec2 warp, const Min_Max_Avg& range,
                          const Heightmap_Transform_Uniforms& u, Curve_Rows curves) {
    const float inv = u.terrain_inv_size;
    const vec2 uv{((float)x + 0.5f) * inv, ((float)y + 0.5f) * inv};
    const float r = std::max(0.0001f, range.hi - range.lo);
    const vec2 D{warp.x * u.warp_amplitude * 15.0f, warp.y * u.warp_amplitude * 15.0f};
    const vec2 f{(float)x * inv, (float)y * inv};
    const vec2 e = placement_element_coordinate(f, D, u.mirror_h, u.mirror_v, u.rotation, u.rotation_pivot, u.position,
                                                u.scale, u.flip_h, u.flip_v);
    const float w = placement_border_weight(e, uv, u.in_width, u.out_width);
    float h = get_curve_at((input.bilinear(e.x, e.y) - range.lo) / r, curves[u.curve_ID_0]);
    // The fade applies after the minimum is restored, so borders sink to zero height, then
    // u.offset, rather than to range.lo.
    h = (h * r + range.lo) * w;
    return h * u.scale + u.offset;
}

float placement_tile_combine(int mode, float h, float m, float w) {
    const float S = smoothstep_any(0.0f, 1.0f, w);
    // Halving makes full weight an even mix, so opposite edges agree: 0.2 and 0.6 both become 0.4.
    if (mode == 0) return mix(h, m, S * 0.5f);
    if (mode == 1) return std::max(h, m * S);
    return smax(h, m * S, 0.1f);
}

float heightmap_tileable(int x, int y, const Grid& input, const Min_Max_Avg& range, const Heightmap_Tileable_Uniforms& u,
                         Curve_Rows curves) {
    const vec2 uv{((float)x + 0.5f) * u.terrain_inv_size, ((float)y + 0.5f) * u.terrain_inv_size};
    const float d = u.blend_distance;
    float h = input.bilinear(uv.x, uv.y);
    // Weight is 1 at the edge and 0 from d / 2 inwards; with d = 0.5, uv.x = 0.125 gives 0.5.
    const float bx = 1.0f - clamp((1.0f - 2.0f * std::fabs(uv.x - 0.5f)) / d, 0.0f, 1.0f);
    const float by = 1.0f - clamp((1.0f - 2.0f * std::fabs(uv.y - 0.5f)) / d, 0.0f, 1.0f);
    if (u.horizontal) h = placement_tile_combine(u.blend_mode, h, input.bilinear(1.0f - uv.x, uv.y), smoothstep_any(0, 1, bx));
    // Blends onto the horizontal result, so the order matters, though the mirrored reads come from
    // the untouched input.
    if (u.vertical) h = placement_tile_combine(u.blend_mode, h, input.bilinear(uv.x, 1.0f - uv.y), smoothstep_any(0, 1, by));
    if (u.horizontal && u.vertical)
        h = placement_tile_combine(u.blend_mode, h, input.bilinear(1.0f - uv.x, 1.0f - uv.y), smoothstep_any(0, 1, by * bx));
    const float r = std::max(0.0001f, range.hi - range.lo);
    return get_curve_at((h - range.lo) / r, curves[u.curve_ID_0]) * r + range.lo;
}

}  // namespace shader_reference

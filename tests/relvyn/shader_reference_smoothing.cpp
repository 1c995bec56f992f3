/*
 * Recomputes six height filters on the CPU from grids that hold the input heights. Blur, denoise,
 * terrace and crystallizer share a path: turn the texel into a centre coordinate, read the
 * original height, build a filtered one, then hand both to self_blend with the node's blending
 * settings. The pyramid is built once by mipgen_pyramid and read back per texel by
 * height_mip_post. escarpment_row works on a whole row, because its state carries over from one
 * texel to the next.
 */
#include "shader_reference_smoothing.h"

#include <algorithm>
#include <cmath>

#include "shader_reference_relief.h"

namespace shader_reference {

namespace {

constexpr float PI_F = 3.1415926535897932384626433832795f;

vec2 texel_uv(int x, int y, float T) { return {((float)x + 0.5f) / T, ((float)y + 0.5f) / T}; }

const Grid& level_of(const Grid_Pyramid& p, int level) {
    return p[(size_t)std::clamp(level, 0, (int)p.size() - 1)];
}

float linclamp_any(float e0, float e1, float x) {
    if (e0 == e1) return x < e0 ? 0.0f : 1.0f;
    return clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
}

}  // namespace

// Values of k in between fade the effect: with m = 0.2, k = 0.5 gives 0.6 and k = -0.5 gives 0.9.
float mask_modulation(float k, float m) { return mix(1.0f, k >= 0 ? m : 1.0f - m, std::fabs(k)); }

// ---- Blur ----

Height_And_Mask heightmap_blur(int x, int y, const Grid_Pyramid& input, float m, const Blur_Uniforms& u, Curve_Rows curves) {
    const float T = u.terrain_size;
    const vec2 uv = texel_uv(x, y, T);
    const float h0 = input[0].bilinear(uv.x, uv.y);

    const float rho = std::max(1.0f, u.radius * T * mask_modulation(u.radius_modulation, m));
    const float n = std::min(std::max(8.0f, rho), 64.0f);
    const float epsilon = (rho / T) / n;
    const float sigma = 0.25f * rho / T;

    const float lambda = std::log2(rho);
    const float whole = std::floor(lambda);
    const float f = lambda - whole;
    const int last = (int)input.size() - 1;
    // With rho = 12 the logarithm is 3.585, so levels 1 and 2 are mixed with f = 0.585. Level 0 is
    // used just when the input has no other.
    const int a = std::min(std::max(1, (int)whole - 2), last);
    const int b = std::min(std::max(1, (int)whole - 1), last);

    const float cut = std::max(u.delta_range.x + 0.01f, u.delta_range.y);
    const float gauss = 1.0f / (2.0f * 6.28f * sigma * sigma);
    float sum = 0, total = 0;
    for (int c = 0; (float)c < n; ++c) {
        const float delta = (float)c * epsilon;
        const float theta = (float)(c + 1) * PI_F / 2.3f;
        const vec2 p{uv.x + std::cos(theta) * delta, uv.y + std::sin(theta) * delta};
        const float s = mix(sample_bicubic_clamp(level_of(input, a), p), sample_bicubic_clamp(level_of(input, b), p), f);
        // The edges run from high to low, so taps whose height is far from h0 drop out and steep
        // steps survive the blur. The factor gauss is the same for each tap and cancels in sum /
        // total.
        const float w = std::exp(-delta * delta / (2.0f * sigma * sigma)) * gauss *
                        smoothstep_any(cut, u.delta_range.x, std::fabs(h0 - s));
        sum += s * w;
        total += w;
    }
    // Even the centre tap comes from a coarser level and can miss the range, so total may be zero;
    // the filtered height then falls back to h0.
    float h = total > 0 ? sum / total : h0;

    h = mix(h0, h, u.intensity * mask_modulation(u.intensity_modulation, m));
    h += u.offset * mask_modulation(u.offset_modulation, m);
    float weight = 1.0f;
    h = self_blend(u.blending_mode, h0, h, u.blending, u.soft_radius, weight);
    return {h, get_curve_at(weight, curves[u.curve_ID_0])};
}

// ---- Denoise ----

float image_denoise_monochrome(const Grid& tex, vec2 uv, float sigma, float kSigma, float threshold) {
    const float radius = std::floor(kSigma * sigma + 0.5f);
    const vec2 inv_size{1.0f / (float)tex.w, 1.0f / (float)tex.h};
    const float centre = tex.bilinear(uv.x, uv.y);
    const float inv_sigma = 0.5f / (sigma * sigma);
    const float inv_threshold = 0.5f / (threshold * threshold);
    float sum = 0, total = 0;
    for (float x = -radius; x <= radius; x += 1.0f) {
        // Half the chord of the disc at this x. With radius 2 and x = 1 the taps sit at y = -1.73,
        // -0.73, 0.27 and 1.27, between texel centres.
        const float q = std::sqrt(radius * radius - x * x);
        for (float y = -q; y <= q; y += 1.0f) {
            const float w = std::exp(-(x * x + y * y) * inv_sigma) * 0.318309886183790671f * inv_sigma;
            const float s = tex.bilinear(uv.x + x * inv_size.x, uv.y + y * inv_size.y);
            const float r = std::exp(-(s - centre) * (s - centre) * inv_threshold) * 0.39894228040143267793994605993439f / threshold;
            sum += w * r * s;
            total += w * r;
        }
    }
    // The tap at x = 0, y = 0 has both exponentials at 1, so total is above zero for a positive
    // sigma and threshold.
    return sum / total;
}

float heightmap_denoise(int x, int y, const Grid& input, float m, const Denoise_Uniforms& u) {
    const float T = u.terrain_size;
    const vec2 uv = texel_uv(x, y, T);
    const float h0 = input.bilinear(uv.x, uv.y);
    const float sigma = u.sigma * mask_modulation(u.sigma_modulation, m);
    const float tau = u.threshold * mask_modulation(u.threshold_modulation, m);
    const float spatial = std::max(0.5f, std::min(sigma * T, 30.0f));
    const float range = std::max(tau, 0.01f) / T;
    const float d = image_denoise_monochrome(input, uv, spatial, 2.0f, range);
    float weight = 1.0f;
    return self_blend(u.blending_mode, h0, d, u.blending, u.soft_radius, weight);
}

// ---- Terrace ----

float terrace_threshold(int k, float b, float randomization) {
    uint32_t state = 54321u + (uint32_t)k;
    // The jitter stays within half a step, so neighbouring thresholds can meet but not swap order.
    return clamp(randomization * (Hash_Float01(state) - 0.5f), -0.5f, 0.5f) + b;
}

// Finds the two jittered thresholds around the tilted height, reshapes the position between them
// into a cliff and a ledge, and maps the result back to a height.
Height_And_Mask heightmap_terrace(int x, int y, const Grid& input, const Grid* mask, vec2 warp, const Terrace_Uniforms& u,
                                  Curve_Rows curves) {
    const float T = u.terrain_size;
    const vec2 uv0 = texel_uv(x, y, T);
    const vec2 uv{uv0.x + warp.x * u.warp_intensity, uv0.y + warp.y * u.warp_intensity};
    const float m = mask ? mask->bilinear(uv.x, uv.y) : 1.0f;
    const vec2 q = rotate({uv.x - 0.5f, uv.y - 0.5f}, u.slope_orientation);
    const float o = u.bias + q.x * u.slope;

    const float h0 = input.bilinear(uv.x, uv.y);
    const float S = std::max(u.spacing, 0.00001f);
    const float xs = (h0 + o) / S;
    const float F = std::floor(xs);
    const int j = (int)(F + (u.seed + 1.0f) * 65536.0f);
    float lower = terrace_threshold(j - 1, F - 1.0f, u.randomization);
    float upper = terrace_threshold(j, F, u.randomization);
    int k = j + 1;
    float b = F + 1.0f;
    // For xs = 3.7 with a threshold of 3.3 at F = 3, the pair moves up one: lower is 3.3, and an
    // upper of 4.1 gives p = 0.5. Equal thresholds are stepped over because they leave no width to
    // divide by.
    for (int i = 0; i < 16 && (xs > upper || lower == upper); ++i) {
        lower = upper;
        upper = terrace_threshold(k, b, u.randomization);
        ++k;
        b += 1.0f;
    }
    const float p = upper != lower ? (xs - lower) / (upper - lower) : 0.0f;

    const float C = u.cliff_width;
    const float G = u.gradient * (1.0f - C);
    // With C = 0.5 and gradient 0.4, G is 0.2: the cliff climbs to 0.8 by p = 0.5 and the ledge
    // adds the last 0.2.
    float a = smoothstep_any(0.0f, C, p) * (1.0f - G) + linclamp_any(C, 1.0f, p) * G;
    a = (lower + a * (upper - lower) - 0.25f) * S - o;

    const float span = u.range.y - u.range.x;
    const float t = span != 0 ? (h0 - u.range.x) / span : (h0 < u.range.x ? 0.0f : 1.0f);
    const float w = get_curve_at(t, curves[u.curve_ID_0]);
    a = mix(h0, a, w);

    float weight = 1.0f;
    a = self_blend(u.blending_mode, h0, a, u.blending * m, u.soft_radius, weight);
    // The change found at the warped point is added to the height at the unwarped one, so the warp
    // bends the terraces and leaves the ground detail in place.
    return {input.bilinear(uv0.x, uv0.y) + (a - h0), weight * w};
}

// ---- Crystallizer ----

vec2 FullSmoothVoronoiTexture2D(vec2 uv, vec2 position, float scale, vec2 domain_offset, const Grid& height,
                                const Grid* mask, float w, float seed, float& mask_out, const Cell_Hash& hash) {
    const vec2 x{position.x + (uv.x - 0.5f) * scale + domain_offset.x, position.y + (uv.y - 0.5f) * scale + domain_offset.y};
    const vec2 n{std::floor(x.x), std::floor(x.y)};
    const vec2 f{x.x - n.x, x.y - n.y};
    float md = 8.0f, mh = 0.0f;
    mask_out = 0.0f;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            const vec2 g{(float)i, (float)j};
            const vec2 cell{n.x + g.x, n.y + g.y};
            const vec2 hh = hash(cell);
            const vec2 o{0.5f * std::sin(seed + 6.2831f * hh.x), 0.5f * std::sin(seed + 6.2831f * hh.y)};
            const float dx = g.x - f.x + o.x, dy = g.y - f.y + o.y;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Inverts the mapping of x above, so the textures are read at the cell's corner,
            // without the jitter o.
            const vec2 coord{(cell.x - position.x - domain_offset.x) / scale + 0.5f,
                             (cell.y - position.y - domain_offset.y) / scale + 0.5f};
            const float h_cell = height.bilinear(coord.x, coord.y);
            const float m_cell = mask ? mask->bilinear(coord.x, coord.y) : 1.0f;
            // A smooth minimum: equal distances give h = 0.5, and a site nearer by w or more
            // replaces the blend. The result depends on the order of the cells.
            const float h = smoothstep(-1.0f, 1.0f, (md - d) / w);
            md = mix(md, d, h);
            mh = mix(mh, h_cell, h);
            mask_out = mix(mask_out, m_cell, h);
        }
    }
    return {md, mh};
}

float heightmap_crystallizer(int x, int y, const Grid& input, const Grid* mask, vec2 warp, const Crystallizer_Uniforms& u,
                             const Cell_Hash& hash) {
    const vec2 uv0 = texel_uv(x, y, u.terrain_size);
    const float s = u.scale;
    const vec2 D{warp.x * u.warp_intensity / s, warp.y * u.warp_intensity / s};
    const float h0 = input.at(x, y);
    float mv = 0.0f;
    const vec2 v = FullSmoothVoronoiTexture2D(uv0, {u.position.x + D.x, u.position.y + D.y}, 1.0f / s, D, input, mask,
                                              u.smoothness, u.seed, mv, hash);
    float weight = 1.0f;
    return self_blend(u.blending_mode, h0, v.y, u.blending * mv, u.soft_radius, weight);
}

// ---- Mipgen ----

Grid_Pyramid mipgen_pyramid(const Grid& input, int channel) {
    const int side = std::max(input.w / 2, 1);
    std::vector<Min_Max_Avg> level = min_max_avg_init(input.v, input.w, side);
    Grid_Pyramid out;
    for (int s = side;; s /= 2) {
        Grid g{s, s, std::vector<float>(level.size())};
        for (size_t i = 0; i < level.size(); ++i) g.v[i] = channel == 1 ? level[i].lo : channel == 2 ? level[i].hi : level[i].avg;
        out.push_back(std::move(g));
        // Tested after the push, so the 1 x 1 level is kept: an input 256 wide gives 8 levels, 128
        // down to 1.
        if (s <= 1) break;
        level = min_max_avg_loop(level, s);
    }
    return out;
}

float height_mip_post(int x, int y, const Grid& input, const Grid_Pyramid& channel, int mip_level) {
    if (mip_level == 0) return input.at(x, y);
    const vec2 uv = texel_uv(x, y, (float)input.w);
    return sample_bicubic_clamp(level_of(channel, mip_level - 1), uv);
}

// ---- Escarpment ----

std::vector<float> escarpment_row(const float* input_row, int width, float raise_slope, float fall_slope,
                                  const float curve[256]) {
    std::vector<float> out((size_t)width);
    float cur = 0;
    bool rising = true;
    for (int x = 0; x < width; ++x) {
        const float l = input_row[x];
        if (rising) {
            cur += raise_slope * 0.01f;
            if (cur >= 1.0f) rising = false;
        } else {
            // Falls faster over high ground: with fall_slope 1, an input of 0.7 takes off 0.005
            // per texel, while one below 0.2 makes cur grow.
            cur -= (l - 0.2f) * 0.01f * fall_slope;
            if (cur <= 0.0f) {
                cur = 0.0f;
                rising = true;
            }
        }
        out[(size_t)x] = get_curve_at(cur, curve);
    }
    return out;
}

}  // namespace shader_reference

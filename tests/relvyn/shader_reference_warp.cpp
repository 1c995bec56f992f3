// Single-precision versions of the warp techniques, for the GL tests to compare against.
#include "shader_reference_warp.h"

#include <algorithm>
#include <cmath>

namespace shader_reference {

namespace {

vec2 add(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
vec2 sub(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
vec2 scale(vec2 a, float s) { return {a.x * s, a.y * s}; }
vec2 mix2(vec2 a, vec2 b, float t) { return {mix(a.x, b.x, t), mix(a.y, b.y, t)}; }

// A signed modulation strength k scales by the mask (k > 0) or its complement (k < 0), |k| of the way.
float modulation(float k, float m) { return mix(1.0f, k > 0 ? m : 1.0f - m, std::fabs(k)); }

// The fade of octave o by the fractional first and last octaves.
float octave_fade(float o, const NoiseData& d) {
    // With first_octave 1.25 and last_octave 2.5, octaves 0, 1 and 2 get 0, 0.75 and 0.5. Callers
    // stop at ceil(last_octave), which keeps the first factor positive.
    return std::fmin(1.0f, d.last_octave - o) * (1.0f - clamp(d.first_octave - o, 0.0f, 1.0f));
}

// The octave rotation: counter-clockwise by 1.13 radians.
vec2 turn(vec2 p) {
    const float c = std::cos(1.13f), s = std::sin(1.13f);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}

// The rotated, scaled pattern position of a texel's lower corner, warped, before any stretch and
// offset of one half.
vec2 placed(int x, int y, vec2 inv_size, vec2 w, vec2 position, float rotation, vec2 pivot, float s, vec2 stretch) {
    // The pivot is measured from the terrain's centre, because one half is taken off before it is
    // subtracted. Position is divided by the scale but neither rotated nor stretched.
    const vec2 t{(float)x * inv_size.x, (float)y * inv_size.y};
    const vec2 r = add(rotate(sub(add(add(t, vec2{-0.5f, -0.5f}), w), pivot), rotation), pivot);
    return {position.x / s + r.x / s * stretch.x, position.y / s + r.y / s * stretch.y};
}

}  // namespace

vec2 warp_noise(int x, int y, const Warp_Noise_Uniforms& u, vec2 warp, float m) {
    const vec2 w = scale(scale(warp, u.warp_amplitude), 15.0f);
    // The cube keeps the sign, so at most one axis is squeezed: anisotropy 0.5 gives a = 0.125 and
    // a stretch of (0.242, 1), while -0.5 gives (1, 0.242).
    const float a = u.anisotropy * u.anisotropy * u.anisotropy;
    const vec2 stretch{1.0f / (1.0f + 25.0f * std::fmax(a, 0.0f)), 1.0f / (1.0f - 25.0f * std::fmin(a, 0.0f))};
    const vec2 pos = add(placed(x, y, u.terrain_inv_size, w, u.position, u.rotation, u.rotation_pivot, u.scale, stretch),
                         vec2{0.5f, 0.5f});

    NoiseData d = u.data;
    d.blending_ramp = 0;
    d.noise_type_2 = -1;
    d.curve_ID_0 = d.curve_ID_1 = -1;
    // Without the floor, a roughness modulated to 0 would zero every octave's weight and leave
    // only the starting values of the sums, whose ratio is 1.
    const float r = std::fmax(0.05f, u.data.roughness * modulation(u.roughness_modulation, m));
    vec2 p = pos, s{0.001f, 0.001f};
    // The sums and the total start from the same small value, so the division below is defined
    // even when no octave contributes.
    float weight = r, total = 0.001f;
    const int octaves = (int)std::ceil(d.last_octave);
    for (int o = 0; o < octaves; ++o) {
        const float ow = octave_fade((float)o, d);
        const float k = weight * ow;
        // Both components come from one noise, the second read at a shifted place so that they
        // differ.
        s = add(s, vec2{k * getBaseNoise(p, d), k * getBaseNoise(add(p, vec2{123.0f, -45.0f}), d)});
        total += k;
        p = scale(turn(p), 2.02f);
        // The weight decays for faded octaves too, so raising first_octave does not hand later
        // octaves a larger weight.
        weight *= r;
    }
    const vec2 b{clamp(s.x / total, 0.0f, 1.0f), clamp(s.y / total, 0.0f, 1.0f)};

    const float length = b.y * u.amplitude_meters * modulation(u.amplitude_modulation, m) * 2.5f;
    // b.x = 0.5 adds no turn, and a folding of 1 spreads the draw over half a turn either way.
    // With sine in x, angle 0 points along +y; the bias below uses the same convention.
    const float angle = (b.x - 0.5f) * 6.2831853f * u.rotation_folding + u.warp_rotation + u.warp_rotation_modulation * m;
    const vec2 dir = scale(vec2{std::sin(angle), std::cos(angle)}, length);
    const vec2 bias = scale(vec2{std::sin(u.bias_orientation), std::cos(u.bias_orientation)},
                            u.bias_amplitude * mix(1.0f, m, u.bias_amplitude_modulation));
    return mix2(dir, bias, u.bias_intensity);
}

vec3 planet_warp_noise(int x, int y, const Planet_Warp_Noise_Uniforms& u, vec3 warp, float m) {
    const vec2 uv{((float)x + 0.5f) * u.planet_inv_size.x, ((float)y + 0.5f) * u.planet_inv_size.y};
    const vec3 w = warp * u.warp_amplitude * 15.0f;
    // Position and warp are added after the rotation, so they act along unrotated axes.
    const vec3 p = rotate_xyz(octahedral_to_world(uv, 1.0f), u.rotation) + u.position + w;

    NoiseData d = u.data;
    d.blending_ramp = 0;
    d.noise_type_2 = -1;
    d.curve_ID_0 = d.curve_ID_1 = -1;
    // Unlike modulation(), this leaves the roughness unchanged where the mask is 0; a strength of
    // -0.5 halves it where the mask is 1.
    const float r = u.data.roughness * (1.0f + u.roughness_modulation * m);
    vec3 q{p.x / u.scale, p.y / u.scale, p.z / u.scale};
    vec3 s{0.001f, 0.001f, 0.001f};
    float weight = r, total = 0.001f;
    const int octaves = (int)std::ceil(d.last_octave);
    for (int o = 0; o < octaves; ++o) {
        const float k = weight * octave_fade((float)o, d);
        s = s + vec3{k * getBaseNoise3D(q + vec3{210.0f, -85.0f, -88.0f}, d),
                     k * getBaseNoise3D(q + vec3{123.0f, -45.0f, 97.0f}, d),
                     k * getBaseNoise3D(q + vec3{-33.0f, 57.0f, -27.0f}, d)};
        total += k;
        const vec2 xy = turn(vec2{q.x, q.y});
        // The second turn takes the y already turned by the first, so the order of the two
        // matters.
        const vec2 yz = turn(vec2{xy.y, q.z});
        q = vec3{xy.x, yz.x, yz.y} * 2.02f;
        weight *= r;
    }
    const vec3 b{clamp(s.x / total, 0.0f, 1.0f), clamp(s.y / total, 0.0f, 1.0f), clamp(s.z / total, 0.0f, 1.0f)};

    const float turn_by = u.warp_rotation + u.warp_rotation_modulation * m;
    const float a1 = b.x * 12.566371f + turn_by;
    const float a2 = b.y * 12.566371f + turn_by;
    const float A = b.z * u.amplitude * modulation(u.amplitude_modulation, m) * 0.25f;
    // The bracketed vector has unit length for any pair of angles, so A alone sets the size of the
    // displacement.
    return vec3{std::cos(a1) * std::cos(a2), std::sin(a1), std::cos(a1) * std::sin(a2)} * A;
}

vec2 warp_shape(int x, int y, const Warp_Shape_Uniforms& u, vec2 warp, float m, Curve_Rows curves) {
    const vec2 w = scale(scale(warp, u.warp_amplitude), 15.0f);
    const vec2 c = placed(x, y, u.terrain_inv_size, w, u.position, u.rotation, u.rotation_pivot, u.scale, {1, 1});
    const float d = std::sqrt(c.x * c.x + c.y * c.y);
    // Close to the centre the offset is kept as it is, which avoids dividing by zero.
    const vec2 n = d > 0.01f ? scale(c, 1.0f / d) : c;

    vec2 o = scale(n, u.attract * clamp(100.0f * d, 0.0f, 1.0f));
    // (n.y, -n.x) is the direction a quarter turn from n. With spiral_rotation 0 the swirl grows
    // with the distance d; with 1 it does not depend on d.
    o = add(o, scale(vec2{n.y, -n.x}, u.rotate * mix(d, 1.0f, u.spiral_rotation)));
    // A profile of period 0 adds nothing.
    auto profile = [&](float at, float frequency, float phase, bool tiling, float amplitude, int row) {
        // This return also keeps the default row of -1 from being used as an index.
        if (frequency == 0.0f) return 0.0f;
        // The frequency divides, so it acts as a period: at = 0.25 with frequency 0.5 and phase 0
        // gives t = 1, which tiling wraps to 0 and clamping leaves at 1.
        float t = at / frequency + 0.5f + phase;
        t = tiling ? fract(t) : clamp(t, 0.0f, 1.0f);
        return (get_curve_at(t, curves[row]) - 0.5f) * amplitude;
    };
    o.x += profile(c.y, u.horizontal_modulation_frequency, u.horizontal_modulation_phase, u.horizontal_tiling,
                   u.horizontal_modulation_amplitude, u.curve_ID_0);
    o.y += profile(c.x, u.vertical_modulation_frequency, u.vertical_modulation_phase, u.vertical_tiling,
                   u.vertical_modulation_amplitude, u.curve_ID_1);
    o = add(o, scale(vec2{std::sin(u.bias_rotation), std::cos(u.bias_rotation)}, u.bias_amplitude));
    // The mask scales the whole sum, bias included, whereas warp_noise applies it to the bias only
    // through bias_amplitude_modulation.
    return scale(o, u.amplitude_meters * 0.1f * m);
}

vec2 combine_warps(int op, vec2 w1, vec2 w2) {
    switch (op) {
    case 1: return add(w1, w2);
    case 2: return sub(w1, w2);
    case 3: return scale(add(w1, w2), 0.5f);
    default: return w2;
    }
}

vec2 warp_blend(int mode, float intensity, vec2 foreground, vec2 background, float weight, const float curve[256]) {
    const float t = clamp(intensity * get_curve_at(weight, curve), 0.0f, 1.0f);
    // The background goes in as w1, so Sub gives background minus foreground. The clamp on t keeps
    // an intensity above 1 from overshooting the combination.
    return mix2(background, combine_warps(mode, background, foreground), t);
}

float Height_Level::at(int x, int y) const {
    // Rows are stored one after another, and size must be at least 1 for the clamp range to be
    // valid.
    return v[(size_t)(std::clamp(y, 0, size - 1) * size + std::clamp(x, 0, size - 1))];
}

float Height_Level::bilinear(vec2 uv) const {
    const float px = uv.x * (float)size - 0.5f, py = uv.y * (float)size - 0.5f;
    // Floor rather than truncation matters left of the first texel centre: uv.x = 0 gives px =
    // -0.5, hence x = -1 and ax = 0.5, and at() clamps the read to the edge.
    const float fx = std::floor(px), fy = std::floor(py);
    const int x = (int)fx, y = (int)fy;
    const float ax = px - fx, ay = py - fy;
    return mix(mix(at(x, y), at(x + 1, y), ax), mix(at(x, y + 1), at(x + 1, y + 1), ax), ay);
}

vec3 normal_uv(const Height_Level& level, vec2 uv) {
    const float s = (float)level.size, t = 1.0f / s;
    float h[3][3];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) h[a][b] = level.bilinear(add(uv, vec2{(float)(a - 1) * t, (float)(b - 1) * t}));
    // The first index of h steps along x, the second along y. Each side's weights sum to 1 and the
    // sides lie two texels apart, so dX is twice the slope per unit of uv, matched by the 2 in z.
    const float dX = ((0.5f * h[2][1] + 0.25f * h[2][0] + 0.25f * h[2][2]) - (0.5f * h[0][1] + 0.25f * h[0][0] + 0.25f * h[0][2])) * s;
    const float dY = ((0.5f * h[1][2] + 0.25f * h[0][2] + 0.25f * h[2][2]) - (0.5f * h[1][0] + 0.25f * h[0][0] + 0.25f * h[2][0])) * s;
    return normalize(vec3{-dX, -dY, 2.0f});
}

vec2 warp_from_heightmap(int x, int y, const Warp_From_Heightmap_Uniforms& u, const std::vector<Height_Level>& levels,
                         float m) {
    const vec2 uv{((float)x + 0.5f) * u.terrain_inv_size.x, ((float)y + 0.5f) * u.terrain_inv_size.y};
    const float centre = std::fmax(0.0f, (float)u.reference_coarse_size - u.reference_fine_adjust);
    vec3 sum;
    float total = 0;
    for (int l = u.max_mip_level - 1; l >= 0; --l) {
        // With centre 2 and reference_width 2, level 2 has weight 1, levels 1 and 3 have 0.5
        // before smoothing, and levels 0 and 4 are skipped.
        const float weight = smooth(clamp(1.0f - std::fabs(centre - (float)l) / u.reference_width, 0.0f, 1.0f));
        if (weight <= 0) continue;
        sum = sum + normal_uv(levels[(size_t)l], uv) * weight;
        total += weight;
    }
    // Returning here avoids normalizing a zero vector. The total serves only this test, since
    // normalizing the sum makes a division by it needless.
    if (total <= 0) return {0, 0};
    const vec3 n = normalize(sum);
    // The normal's x and y point downhill, so a positive amplitude displaces that way before the
    // rotation. Here amplitude_modulation is a plain factor, not a strength passed to
    // modulation().
    return rotate(scale(vec2{n.x, n.y}, u.amplitude_meters * u.amplitude_modulation * m), u.rotation);
}

}  // namespace shader_reference

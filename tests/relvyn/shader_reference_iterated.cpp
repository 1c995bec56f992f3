// Single-precision C++ versions of the iterated relief modifiers' techniques.
#include "shader_reference_iterated.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "shader_reference_modifiers.h"

namespace shader_reference {

namespace {

constexpr float PI_F = 3.1415926535897932384626433832795f;
constexpr float HPI_F = 1.5707963267948966192313216916398f;
constexpr float PI2_F = 6.283185307179586476925286766559f;

vec2 add(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
vec2 sub(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
vec2 scale(vec2 a, float s) { return {a.x * s, a.y * s}; }
float length2(vec2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
// Works as a falling ramp when e0 > e1: (0.25, 0, x) gives 1 at x = 0 and 0 from x = 0.25 on. The
// two edges must differ, or this divides by zero.
float mathLinearClamp(float e0, float e1, float x) { return clamp((x - e0) / (e1 - e0), 0.0f, 1.0f); }

Grid blank(int side) {
    Grid g;
    g.w = g.h = side;
    g.v.assign((size_t)side * (size_t)side, 0.0f);
    return g;
}

float& texel(Grid& g, int x, int y) { return g.v[(size_t)y * (size_t)g.w + (size_t)x]; }

// Texel centre of (x, y) on a T x T terrain.
vec2 centre_uv(int x, int y, int T) {
    const float inv = 1.0f / (float)T;
    return {((float)x + 0.5f) * inv, ((float)y + 0.5f) * inv};
}

// The weight comes back through the reference. The crater and fault passes multiply their final
// mask by it, so that the mask fades together with the blended height.
float blend_inner(const Self_Blend_Uniforms& b, float old_value, float new_value, float& weight) {
    return self_blend_inner(b.blending_mode, old_value, new_value, b.blending, b.soft_radius, weight);
}

}  // namespace

Grid constant_grid(int side, float v) {
    Grid g = blank(side);
    std::fill(g.v.begin(), g.v.end(), v);
    return g;
}

Grid2 constant_grid2(int side, vec2 v) { return {constant_grid(side, v.x), constant_grid(side, v.y)}; }

// ---- Dent ----

Grid heightmap_dent(const Grid& height, const Grid2& warp, const Grid& mask, const Dent_Uniforms& u, int T) {
    Grid out = blank(T);
    const float Tf = (float)T;
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            const vec2 uv = centre_uv(x, y, T);
            const float m = mask.bilinear(uv.x, uv.y);
            const float k = mix(1.0f, m, u.distance_modulate);
            const float h0 = height.bilinear(uv.x, uv.y);
            const float stretch = u.distance * k * Tf;
            // One step of t per texel of stretch, at most T steps. With T = 512, distance 0.1 and
            // k = 1, stretch is 51.2 and the loop takes 52 samples. A stretch of 1 or less gives e
            // = 1, which leaves the single sample at t = 0.
            const float e = stretch > 1.0f ? std::max(1.0f / Tf, 1.0f / stretch) : 1.0f;
            vec2 p = uv;
            float sum = 0, weights = 0;
            for (int i = 0; i < T; ++i) {
                const float t = (float)i * e;
                if (t >= 1.0f) break;
                // The direction is read again at every new p, so the path bends with the warp
                // field. Only its direction counts, as the vector is normalised to a one-texel
                // step; a zero vector leaves p in place instead of dividing by zero.
                const vec2 v = warp.bilinear(p.x, p.y);
                const vec2 d = (v.x != 0.0f || v.y != 0.0f) ? scale(v, 1.0f / length2(v)) : vec2{};
                p = {p.x + d.x / Tf, p.y + d.y / Tf};
                // The weight falls from 1 at t = 0 towards 0 at t = 1, so near samples dominate.
                // The first sample has full weight, which keeps the later division by weights away
                // from zero.
                const float w = smoothstep_any(1.0f, 0.0f, t);
                sum += w * height.bilinear(p.x, p.y);
                weights += w;
            }
            float weight = 1.0f;
            texel(out, x, y) = blend_inner(u.blend, h0, sum / weights, weight);
        }
    return out;
}

// ---- Ridge & Bulge ----

vec3 compute_soft_normal(const Grid& g, int x, int y, int radius, float s) {
    // Adds up 3 x 3 neighbourhoods of growing reach and takes a Sobel-like slope from the sums. In
    // the names h00 to h22 the first digit is the x side and the second the y side. Radius 12
    // gives step 4 and reads at distances 1, 5 and 9.
    radius = std::max(radius, 1);
    const int step = std::max(1, radius / 3);
    float h00 = 0, h01 = 0, h02 = 0, h10 = 0, h12 = 0, h20 = 0, h21 = 0, h22 = 0;
    for (int i = 1; i <= radius; i += step) {
        h00 += g.at(x - i, y - i);
        h01 += g.at(x - i, y);
        h02 += g.at(x - i, y + i);
        h10 += g.at(x, y - i);
        h12 += g.at(x, y + i);
        h20 += g.at(x + i, y - i);
        h21 += g.at(x + i, y);
        h22 += g.at(x + i, y + i);
    }
    // Divides by the radius, not by the number of distances read: for radius 12, three samples are
    // scaled by 1/12. The strength of the normal depends on this, so a change of the step changes
    // the relief too.
    const float k = 1.0f / (float)radius;
    h00 *= k, h01 *= k, h02 *= k, h10 *= k, h12 *= k, h20 *= k, h21 *= k, h22 *= k;
    const float dX = ((0.5f * h21 + 0.25f * h20 + 0.25f * h22) - (0.5f * h01 + 0.25f * h00 + 0.25f * h02)) * s;
    const float dY = ((0.5f * h12 + 0.25f * h02 + 0.25f * h22) - (0.5f * h10 + 0.25f * h00 + 0.25f * h20)) * s;
    return normalize(vec3{-dX, -dY, 2.0f});
}

Grid ridge_bulge_run(const Grid& prev, const Grid2& warp, const Grid& mask, const Ridge_Bulge_Uniforms& u) {
    const int T = prev.w;
    const float Tf = (float)T;
    Grid out = blank(T);
    const vec2 b{std::sin(u.bias_azimuth), std::cos(u.bias_azimuth)};
    // The radius grows with the resolution so that it covers about the same part of the terrain:
    // 12 texels at 512, 24 at 1024, and never less than 2.
    const int radius = std::max(2, (int)(12.0f * Tf / 512.0f));
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            const vec2 uv = centre_uv(x, y, T);
            const vec2 D = scale(warp.bilinear(uv.x, uv.y), u.warp_amplitude);
            const float k = mix(u.mask_range.x, u.mask_range.y, mask.bilinear(uv.x, uv.y));
            vec3 n = compute_soft_normal(prev, x, y, radius, Tf);
            n = n * u.ridge_intensity;
            const vec2 push = add(scale(b, u.bias_intensity * 12.0f / 512.0f), D);
            n.x = n.x + push.x, n.y = n.y + push.y;
            // The normal leans downhill, so with a positive k and ridge_intensity each texel takes
            // its height from lower ground and the ridges get thinner; with a negative product
            // high ground spreads. Only x and y of the normal are used, as an offset in terrain
            // units.
            texel(out, x, y) = prev.bilinear(uv.x + n.x * k, uv.y + n.y * k);
        }
    return out;
}

Grid heightmap_ridge_bulge(const Grid& height, const Grid2& warp, const Grid& mask, const Ridge_Bulge_Uniforms& u,
                           int iterations, int T) {
    Grid current = blank(T);
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            const vec2 uv = centre_uv(x, y, T);
            texel(current, x, y) = height.bilinear(uv.x, uv.y);
        }
    const Grid input = current;
    // Each run reads a complete previous grid and writes a new one, so the order of the texels has
    // no effect. The resampled input is kept apart because the blend needs it after the last run.
    for (int i = 0; i < iterations; ++i) current = ridge_bulge_run(current, warp, mask, u);
    Grid out = blank(T);
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            float weight = 1.0f;
            texel(out, x, y) = blend_inner(u.blend, input.at(x, y), current.at(x, y), weight);
        }
    return out;
}

// ---- Craters ----

namespace {

float craters_noise(vec2 p, float seed) {
    NoiseData d;
    d.roughness = 0.75f;
    d.first_octave = 0.0f;
    d.last_octave = 9.0f;
    d.noise_type_1 = 0;
    d.noise_type_2 = 0;
    d.curve_ID_0 = d.curve_ID_1 = -1;
    d.seed = seed;
    return getAdvancedNoise(p, d);
}

}  // namespace

Crater crater_of_run(int k, const Craters_Uniforms& u) {
    const int i = k + 2;
    const float seed_sum = 256.0f + u.seed * 9277.0f;
    // The conversion needs a seed_sum that is not negative; the integer product may wrap. The
    // final | 1 keeps the state from being 0. Seed 0.5 and k = 0 give 4894 * 53398 = 261329812,
    // hence state 261329813.
    uint32_t state = ((uint32_t)seed_sum * (uint32_t)(i * 26699)) | 1u;
    Crater c;
    c.centre.x = Hash_Float01(state);
    c.centre.y = Hash_Float01(state);
    // A single crater is placed by hand, but its two position draws are still made. With the two
    // unused draws below, rho is the fifth draw in either case, so the size does not depend on how
    // the centre was chosen.
    if (u.craters_count == 1) c.centre = add(u.crater_position, {0.5f, 0.5f});
    Hash_Float01(state);
    Hash_Float01(state);
    // A larger distribution favours small craters: a draw of 0.5 with distribution 0.2 is raised
    // to the power 4 and gives rho 0.0625. The 0.01 added to the radius below keeps the divisions
    // by R finite.
    c.rho = std::pow(Hash_Float01(state), 1.0f + u.craters_radius_distribution * 15.0f);
    c.radius = 0.01f + std::max(mix(u.craters_radius_range.x, u.craters_radius_range.y, c.rho), 0.0f);
    return c;
}

Craters_Field craters_field(const Grid2& warp, const Craters_Uniforms& u, int T) {
    // Holds what does not depend on the run: the warped coordinate and two noise values per texel.
    // It is computed once and shared by all runs, so nothing that varies with the crater index may
    // go in here.
    Craters_Field f;
    f.side = T;
    const size_t n = (size_t)T * (size_t)T;
    f.uv.resize(n), f.hn.resize(n), f.sn.resize(n);
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            const size_t i = (size_t)y * (size_t)T + (size_t)x;
            const vec2 uv0 = centre_uv(x, y, T);
            const vec2 uv = add(uv0, scale(warp.bilinear(uv0.x, uv0.y), u.warp_amplitude));
            f.uv[i] = uv;
            f.hn[i] = smoothstep(0.33f, 0.67f, craters_noise(scale(uv, u.craters_height_chaos_scale * 0.1f), u.seed * 100.0f));
            f.sn[i] = craters_noise(scale(uv, 2.0f), u.seed * 100.0f + 56783.0f);
        }
    return f;
}

Height_And_Mask craters_run(int k, const Height_And_Mask& previous, const Craters_Field& field, const Grid& mask,
                            const Craters_Uniforms& u) {
    const int T = field.side;
    Height_And_Mask out{blank(T), blank(T)};
    const int i = k + 2;
    const float C = (float)u.craters_count;
    const Crater crater = crater_of_run(k, u);
    const vec2 cp = crater.centre;
    const float R = crater.radius, rho = crater.rho;
    const Grid& prev = previous.height;
    // Mean ground height around the crater from 8 x 8 samples, at offsets from -1 to 0.75 radii on
    // each axis. It is the level towards which the crater flattens the old ground.
    float c0 = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            c0 += prev.bilinear(cp.x + ((float)x * 0.25f - 1.0f) * R, cp.y + ((float)y * 0.25f - 1.0f) * R);
    c0 /= 64.0f;
    const float A = std::exp(-0.005f - R * 10.0f * u.craters_height_attenuation);
    const float cube = u.craters_inner_shape * u.craters_inner_shape * u.craters_inner_shape * 50.0f;
    // i starts at 2, so with 10 craters rc runs from 0.2 to 1.1. For an age range of 0 to 1 and a
    // full mask, the first crater gets age 0.2 and the ninth age 1: later craters are more
    // pronounced.
    const float rc = (float)i / C;
    const float rho20 = std::pow(rho, 20.0f);

    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            const size_t n = (size_t)y * (size_t)T + (size_t)x;
            const vec2 uv0 = centre_uv(x, y, T);
            const float m = mask.bilinear(uv0.x, uv0.y);
            float a = prev.at(x, y);
            const vec2 uv = field.uv[n];
            const float hv = 1.0f - u.craters_height_chaos * (field.hn[n] * 1.8f - 1.0f);
            const float sn = field.sn[n];
            float M = previous.mask.at(x, y);

            const float dist = length2(sub(uv, cp));
            // nd is 0 at the centre and 1 at the radius; ind is its complement and turns negative
            // outside the crater. The distance uses the warped coordinate, which makes the outline
            // irregular.
            const float nd = dist / R;
            const float ind = 1.0f - nd;
            const vec2 dp = sub(uv, cp);
            const float angle = (dp.x != 0.0f || dp.y != 0.0f) ? std::atan2(dp.x, dp.y) : 0.0f;
            float turn = (angle + 1000.0f + u.crater_rotation) / PI2_F;
            // Moves the turn by whole float steps, up or down. Near 159, where the added 1000 puts
            // it, one step is 1/65536 of a turn, enough to push a texel on a sector border into
            // the next sector.
            for (int k = 0; k < std::abs(u.turn_steps); ++k) turn = std::nextafter(turn, u.turn_steps > 0 ? 1e30f : -1e30f);
            const float alpha = fract(turn);
            const float age = (1.0f - mix(u.craters_age_range.x, u.craters_age_range.y, 1.0f - rc)) * m;
            const float mid = 0.5f + mix(0.0f, (sn - 0.5f) / (1.0f + rho), clamp(u.craters_shape_noise, 0.0f, 1.0f));

            float B = 5.0f + std::floor(150.0f * (1.0f - u.craters_trails_thickness));
            float s = 1.0f, L = 0.0f;
            // Four layers of radial streaks, keeping the strongest. B stays a whole number, so the
            // sectors close up after a full turn. Roughness adds sectors and weakens each further
            // layer; at roughness 1 only the first one counts.
            for (int o = 0; o < 4; ++o) {
                const float b = alpha * B;
                const float sector_sum = 12345.0f + b + (float)o * 5432.0f + (float)i * 424.0f;
                // Truncation gives one integer per sector, and | 1 lets two neighbours share a
                // draw: for i = 2 and o = 0, b from 1 up to 3 gives 13195. The draw q decides
                // whether the streak exists, and fract(q * 65) sets its strength.
                uint32_t sector = (uint32_t)sector_sum | 1u;
                const float q = Hash_Float01(sector);
                const float w = 2.0f * (0.5f - std::fabs(fract(b) - 0.5f));
                L = std::max(L, s * w * (q <= u.craters_trails_density ? 1.0f : 0.0f) * fract(q * 65.0f));
                B = std::ceil(B * (1.0f + u.craters_trails_roughness));
                s = s * (1.0f - u.craters_trails_roughness);
            }
            const float span = u.craters_trails_len * 25.0f * R;
            // Here L changes from strength to reach: the streak fades to 0 where the scaled
            // distance equals L. With mid 0.5, span 0.5 and L 0.8 that is at nd = 0.9. The test
            // avoids a zero span and two equal edges.
            if (L > 0.0f && span > 0.0f) L = smoothstep_any(L, 0.0f, (nd - 1.0f + mid) / span);
            else L = 0.0f;
            // Suppresses the streaks deep inside the bowl, from ind = mid + 0.2 inwards, and lets
            // them through fully from mid - 0.05 outwards.
            L = L * smoothstep_any(mid + 0.2f, mid - 0.05f, ind);

            float rw = 0, fw = 0;
            if (dist < R) {
                const float fd = u.craters_height * A - u.craters_depth * R;
                const float rh = u.craters_height * A * hv;
                float W = smoothstep_any(0.0f, mid * 1.5f, ind);
                W = mathLinearClamp(0.0f, 0.8f, W);
                W = std::pow(W, 1.0f + u.craters_outer_shape * 3.0f);
                // lp is 0 at the centre and 1 at the rim line, where ind equals mid. The lower
                // bound keeps the division finite as mid approaches 1.
                const float lp = nd / std::max(1.0f - mid, 1e-4f);
                rw = W * smoothstep(0.8f, 1.0f, lp);
                // The exponent shapes the bowl: 2 gives a parabola, and inner shape 1 gives 52, a
                // flat floor with a steep wall.
                float e = std::pow(std::fabs(lp), 2.0f + cube);
                // Cuts the wall into six terraces with smoothed risers. For e = 0.3, 6e is 1.8,
                // which becomes 1 + 0.648, so the terraced value is about 0.275.
                e = mix(e, (std::floor(6.0f * e) + smoothstep(0.5f, 1.0f, fract(6.0f * e))) / 6.0f,
                        u.craters_inner_shape_terrace);
                const float ih = mix(fd, rh, e);
                fw = smoothstep(mid + 0.01f, mid + 0.1f, ind);
                const float ch = mix(rh, ih, fw) +
                                 u.craters_central_peak_height *
                                     std::pow(mathLinearClamp(0.25f, 0.0f, nd) * (1.5f - sn), 12.0f - u.craters_central_peak_shape * 10.0f);
                // Wipes the marks of older craters under this one. This must come before the max
                // with the new mask values below, or old rims would show through the new floor.
                M = M * (1.0f - W);
                // The base is the old ground pulled towards the mean height by age; the profile is
                // added on top. At age 0, as where the mask is 0, both terms vanish and the height
                // stays as it was.
                const float c = mix(a, c0, age);
                a = mix(a, c + ch * age, std::max(W, fw));
            }
            // The twentieth power of rho reserves raised streaks for the largest craters: rho 0.9
            // keeps about 12 percent, rho 0.5 about a millionth. The mask value below does not
            // have this factor.
            const float th = L * L * L * (0.25f + 0.75f * age) * (0.1f + 0.5f * mathLinearClamp(0.3f, 0.85f, sn)) * rho20;
            const float v = L * u.craters_mask_ejecta + fw * u.craters_mask_floor + rw * u.craters_mask_rim;
            M = std::max(M, v * m);
            a = a + th * u.craters_trails * m;
            texel(out.height, x, y) = a;
            texel(out.mask, x, y) = unorm16(clamp(M, 0.0f, 1.0f));
        }
    return out;
}

Height_And_Mask heightmap_craters(const Grid& height, const Grid2& warp, const Grid& mask, const Craters_Uniforms& u,
                                  int iterations, int T) {
    Height_And_Mask state{blank(T), blank(T)};
    Grid input = blank(T);
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            const vec2 uv = centre_uv(x, y, T);
            texel(input, x, y) = height.bilinear(uv.x, uv.y);
            // The offset goes only into the working height. The final blend compares against the
            // input without it, so the offset counts as part of the effect.
            texel(state.height, x, y) = texel(input, x, y) + u.offset;
        }
    const Craters_Field field = craters_field(warp, u, T);
    for (int k = 0; k < iterations; ++k) state = craters_run(k, state, field, mask, u);
    Height_And_Mask out{blank(T), blank(T)};
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            float weight = 1.0f;
            texel(out.height, x, y) = blend_inner(u.blend, input.at(x, y), state.height.at(x, y), weight);
            texel(out.mask, x, y) = unorm16(state.mask.at(x, y) * weight);
        }
    return out;
}

// ---- Faulting ----

Fault fault_of_run(int k, const Faulting_Uniforms& u) {
    const float state_sum = std::trunc((float)k * 97843.0f) + u.seed * 256.0f;
    // The sum must lie between 0 and 2^32 for the conversion to be defined. For k = 2 and seed 0.5
    // it is 195814, and | 1 makes the state 195815.
    uint32_t state = (uint32_t)state_sum | 1u;
    const float r1 = Hash_Float01(state);
    const float r2 = Hash_Float01(state);
    const float r3 = Hash_Float01(state);
    const float r4 = Hash_Float01(state);
    const float r5 = Hash_Float01(state);
    vec2 o{(r3 - 0.5f) * 2.0f, (r4 - 0.5f) * 2.0f};
    const bool has_offset = o.x != 0.0f || o.y != 0.0f;
    if (has_offset) {
        const vec2 unit = scale(o, 1.0f / length2(o));
        // Pulls the offset towards the unit circle. With x = 0.25 and y = 0.5, t is about 0.5, so
        // the centres move halfway out to a ring of radius 0.5; t near 1 puts them on the ring.
        const float t = u.position_randomization.x / (u.position_randomization.y + 0.001f);
        o = {mix(o.x, unit.x, t), mix(o.y, unit.y, t)};
    }
    Fault f;
    f.theta = u.rotation + (r1 - 0.5f) * 4.0f * PI_F * u.rotation_randomization;
    // Turns the fault by its own bearing from the middle plus a quarter turn. A zero offset has no
    // bearing and keeps the plain rotation.
    if (u.rotation_from_position && has_offset) f.theta += std::atan2(o.x, o.y) + HPI_F;
    f.width = u.width * (1.0f - r2 * u.width_randomization);
    f.centre = add(add({0.5f, 0.5f}, u.position), scale(o, u.position_randomization.y));
    f.amplitude = 1.0f + (r5 - 0.5f) * 2.0f * u.intensity_randomization;
    return f;
}

Height_And_Mask faulting_run(int k, const Height_And_Mask& previous, const Grid2& warp, const Grid& mask,
                             const Faulting_Uniforms& u, Curve_Rows curves) {
    const int T = previous.height.w;
    Height_And_Mask out{blank(T), blank(T)};
    const Fault f = fault_of_run(k, u);
    auto curve = [&](int id, float x) { return get_curve_at(x, curves[id]); };
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            float h = previous.height.at(x, y);
            float mk = previous.mask.at(x, y);
            const vec2 uv0 = centre_uv(x, y, T);
            const float im = mask.bilinear(uv0.x, uv0.y);
            const vec2 uv = add(uv0, scale(warp.bilinear(uv0.x, uv0.y), u.warp_amplitude));
            const vec2 l = rotate(sub(uv, f.centre), f.theta);
            // Position along the fault, with a hard step at the centre line when path_scale is 0
            // or less. It drives both the sideways bend, which is nil where the curve gives 0.5,
            // and the strength s.
            const float a = u.path_scale > 0.0f ? l.y / u.path_scale + f.centre.y : (l.y < 0.0f ? 0.0f : 1.0f);
            const float bend = (curve(u.curve_ID_1, a) - 0.5f) * u.shape_scale;
            const float s = curve(u.curve_ID_2, a);
            // Position across the fault, clamped to the curve's ends. With width 0.2, centre 0.5
            // and no bend, l.x from -0.1 to 0.1 covers 0 to 1. Zero width becomes a sharp step
            // instead of a division by zero.
            const float xs = f.width > 0.0f ? clamp(l.x / f.width + f.centre.x + bend, 0.0f, 1.0f) : (l.x < 0.0f ? 0.0f : 1.0f);
            const float fm = curve(u.curve_ID_3, xs) * s;
            // base_value is the curve level that leaves the height alone: with base 0.5, a curve
            // value of 0.75, intensity 0.1 and the other factors 1, the texel rises by 0.025.
            const float hv = (curve(u.curve_ID_0, xs) - u.base_value) * u.intensity * s * f.amplitude;
            h = h + hv * im;
            // Heights add up over the runs, whereas the mask keeps the largest value, so crossing
            // faults do not sum in it.
            mk = std::max(mk, fm * im);
            texel(out.height, x, y) = h;
            texel(out.mask, x, y) = unorm16(mk);
        }
    return out;
}

Height_And_Mask heightmap_faulting(const Grid& height, const Grid2& warp, const Grid& mask, const Faulting_Uniforms& u,
                                   Curve_Rows curves, int iterations, int T) {
    Height_And_Mask state{blank(T), blank(T)};
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            const vec2 uv = centre_uv(x, y, T);
            texel(state.height, x, y) = height.bilinear(uv.x, uv.y);
        }
    for (int k = 0; k < iterations; ++k) state = faulting_run(k, state, warp, mask, u, curves);
    Height_And_Mask out{blank(T), blank(T)};
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            const vec2 uv = centre_uv(x, y, T);
            float weight = 1.0f;
            // Samples the source again at the same texel centres that filled the starting state,
            // so with zero iterations both blend inputs are equal.
            texel(out.height, x, y) = blend_inner(u.blend, height.bilinear(uv.x, uv.y), state.height.at(x, y), weight);
            texel(out.mask, x, y) = unorm16(weight * state.mask.at(x, y));
        }
    return out;
}

}  // namespace shader_reference

/*
 * Computes output texels for nodes that scatter stamps, rocks, erosion strokes or craters over a
 * height. Terrain code mostly walks the grid cells around the texel, and planet code walks nearby
 * points of a spherical Fibonacci lattice. An element's random draws depend on its index and the
 * seed, not on the texel, so neighbouring texels agree about it without sharing data; the order of
 * the draws is therefore part of the result. Splatter and Rock take the texel stored so far and
 * return it with one more layer, so layers must run in sequence. Fast Erosion handles one octave
 * per call, and Micro Craters loops over its layers inside one call.
 */
#include "shader_reference_splatting.h"

#include <algorithm>
#include <cmath>

#include "shader_reference_modifiers.h"
#include "shader_reference_relief.h"

namespace shader_reference {

namespace {

constexpr float PI_F = 3.14159265358979323846f;
constexpr float PI2_F = 6.28318530717958647692f;
constexpr float PHI_F = 1.618033988749895f;

vec2 add(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
vec2 sub(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
vec2 scale(vec2 a, float s) { return {a.x * s, a.y * s}; }

}  // namespace

// ---- The placement module ----

uint32_t splat_cell_state(float layer, float seed, int cx, int cy) {
    const float a = std::trunc(layer) + seed * 256.0f;
    // The 256 keeps cells just outside the terrain positive, so cx = -3 becomes 253. Cell (0, 0)
    // with layer and seed 0 sums to 2880000, and the last step makes it 2880001, so the state is
    // odd and never 0.
    const float b = a + (float)((uint32_t)cx + 256u) * 1973.0f;
    const float sum = b + (float)((uint32_t)cy + 256u) * 9277.0f;
    return (uint32_t)sum | 1u;
}

uint32_t splat_point_state(float layer, float seed_term, int id) {
    const float a = std::trunc(layer) + seed_term;
    const float sum = a + (float)id * 1973.0f;
    return (uint32_t)sum;
}

float splat_lerp(vec2 range, float r) { return range.x + (range.y - range.x) * r; }

// Each component adds two height differences taken s apart, so it is twice the slope times s: a
// rise of 0.1 per unit along x with s = 0.25 gives 0.05.
vec2 splat_slope(const Grid& ground, vec2 c, float s) {
    const float h = 0.5f * s;
    const float A = ground.bilinear(c.x + h, c.y + h), B = ground.bilinear(c.x - h, c.y + h);
    const float C = ground.bilinear(c.x + h, c.y - h), D = ground.bilinear(c.x - h, c.y - h);
    return {(A + C) - (B + D), (A + B) - (C + D)};
}

float splat_slope_angle(vec2 d) { return d.y != 0.0f ? std::atan2(d.x, d.y) : 0.0f; }

bool splat_inside(vec2 luv) { return std::fabs(luv.x - 0.5f) <= 0.5f && std::fabs(luv.y - 0.5f) <= 0.5f; }

float splat_shape(const Grid& atlas, vec2 luv, float rnd, float a, int shape, int atlas_size, float chaos,
                  float inner_width) {
    if (shape == 0) {
        if (atlas.v.empty()) return 0.0f;
        const int n = atlas_size + 1;
        // chaos slides the choice from the address a to the random rnd. With atlas_size 3 there
        // are 16 tiles, and 0.5 picks tile 8: column 0, row 2. The 0.99999 keeps the index below n
        // * n.
        const int i = (int)std::floor((float)(n * n) * clamp(a + (rnd - a) * chaos, 0.0f, 0.99999f));
        const float fn = (float)n;
        const float u = fract(luv.x / fn) + (float)(i % n) / fn, v = fract(luv.y / fn) + (float)(i / n) / fn;
        return atlas.bilinear(u, v);
    }
    return getShape(luv, shape - 1, inner_width);
}

static float f28(uint32_t x) { return (float)(x & 0x0FFFFFFFu) / 268435456.0f; }

// Inverse spherical Fibonacci mapping: picks the two id steps that lead to near neighbours at P's
// height, then solves for the cell of that skewed grid which holds P.
Splat_Lattice splat_lattice(vec3 P, int n) {
    Splat_Lattice l;
    const float fn = (float)n;
    // At a pole the logarithm goes to minus infinity, and the fmax brings k back to 2.
    const float k = std::fmax(2.0f, std::floor(std::log2(fn * PI_F * std::sqrt(5.0f) * (1.0f - P.z * P.z)) /
                                               std::log2(PHI_F + 1.0f)));
    const float Fk = std::pow(PHI_F, k) / std::sqrt(5.0f);
    // For k = 5, Fk is 4.96, which gives the Fibonacci numbers 5 and 8.
    l.F0 = (int)std::round(Fk);
    l.F1 = (int)std::round(Fk * PHI_F);
    // ka holds the drop in z and kb the signed turn in radians when the id grows by F0 or F1.
    const vec2 ka{2.0f * (float)l.F0 / fn, 2.0f * (float)l.F1 / fn};
    const vec2 kb{PI2_F * (f28((uint32_t)(l.F0 + 1) * 434337692u) - (PHI_F - 1.0f)),
                  PI2_F * (f28((uint32_t)(l.F1 + 1) * 434337692u) - (PHI_F - 1.0f))};
    const float A = std::atan2(P.y, P.x);
    const float Z = P.z - 1.0f + 1.0f / fn;
    const float det = ka.y * kb.x - ka.x * kb.y;
    l.cx = (int)std::floor((ka.y * A + kb.y * Z) / det);
    l.cy = (int)std::floor((-ka.x * A - kb.x * Z) / det);
    l.n = n;
    return l;
}

int splat_lattice_id(const Splat_Lattice& l, int i, int j) {
    // Near the poles several (i, j) can clamp to the same id, so a caller may visit one element
    // more than once.
    return std::clamp(l.F0 * (i + l.cx) + l.F1 * (j + l.cy), 0, l.n - 1);
}

// Ids run from the pole z = 1 downwards by 2 / n each: with n = 4, id 1 lies at z = 0.5.
vec3 splat_lattice_point(int id, int n) {
    const float cos_theta = 1.0f - 2.0f * (float)id / (float)n;
    const float sin_theta = std::sqrt(1.0f - cos_theta * cos_theta);
    const float lambda = PI2_F * f28(434337692u * (uint32_t)id);
    return {std::cos(lambda) * sin_theta, std::sin(lambda) * sin_theta, cos_theta};
}

// Turns the sphere so that q lands on +z; the x and y of the turned P are then its offsets from
// the element in the tangent plane.
vec3 splat_tangent(vec3 q, vec3 P, int id) {
    // Point 0 is the pole itself: no turn is needed, and the cross product would be zero and have
    // no direction.
    if (id == 0) return P;
    const vec3 a = normalize(cross(q, vec3{0, 0, 1}));
    // The sine is negative and the matrix is applied transposed below; the two reversals cancel,
    // so changing one alone would turn P the wrong way.
    const float c = q.z, s = -std::sqrt(std::fmax(0.0f, 1.0f - q.z * q.z)), oc = 1.0f - c;
    const float m[9] = {oc * a.x * a.x + c,       oc * a.x * a.y - a.z * s, oc * a.z * a.x + a.y * s,
                        oc * a.x * a.y + a.z * s, oc * a.y * a.y + c,       oc * a.y * a.z - a.x * s,
                        oc * a.z * a.x - a.y * s, oc * a.y * a.z + a.x * s, oc * a.z * a.z + c};
    return {m[0] * P.x + m[3] * P.y + m[6] * P.z, m[1] * P.x + m[4] * P.y + m[7] * P.z,
            m[2] * P.x + m[5] * P.y + m[8] * P.z};
}

// Unconnected inputs read as neutral values: ground and atlas 0, both masks 1.
float Splat_Inputs::ground_at(vec2 uv) const { return ground.v.empty() ? 0.0f : ground.bilinear(uv.x, uv.y); }
float Splat_Inputs::mask_at(vec2 uv) const { return mask.v.empty() ? 1.0f : mask.bilinear(uv.x, uv.y); }
float Splat_Inputs::atlas_mask_at(vec2 uv) const { return atlas_mask.v.empty() ? 1.0f : atlas_mask.bilinear(uv.x, uv.y); }
float Splat_Inputs::atlas_at(vec2 uv) const { return atlas.v.empty() ? 0.0f : atlas.bilinear(uv.x, uv.y); }
vec3 Splat_Inputs::warp_at(int x, int y, int side) const {
    return warp.empty() ? vec3{} : warp[(size_t)y * (size_t)side + (size_t)x];
}

// ---- Splatter ----

namespace {

// The curve runs even where the shape is 0, so a curve that starts above 0 lifts the whole stamp
// square; callers cut it off outside with W.
float splatter_profile(const Splatter_Uniforms& u, const Splat_Inputs& in, vec2 luv, float rnd, float ac, Curve_Rows curves) {
    const Grid empty{1, 1, {0.0f}};
    const float p = splat_shape(in.atlas.v.empty() ? empty : in.atlas, luv, rnd, ac, u.shape_type, u.atlas_size,
                                u.atlas_addressing_chaos, u.inner_width);
    return get_curve_at(p, curves[u.curve_ID_0]);
}

// (height or -1000, draw) of the element of cell (cx, cy) seen from in-cell position p0.
vec2 splatter_terrain_element(const Splatter_Uniforms& u, const Splat_Inputs& in, int cx, int cy, vec2 p0, vec2 uv0,
                              float G, float s, Curve_Rows curves) {
    uint32_t state = splat_cell_state(u.progression * 97843.0f, u.seed, cx, cy);
    float r[10];
    // The ten draws are made before the early return, and each index has fixed uses below, so
    // inserting a draw would shift the ones after it.
    for (float& d : r) d = Hash_Float01(state);
    const vec2 o{(r[2] - 0.5f) * 2.0f * u.position_randomization, (r[3] - 0.5f) * 2.0f * u.position_randomization};
    float sigma = splat_lerp(u.scale_range, r[1]);
    const float v = splat_lerp(u.vertical_scale_range, r[6]);
    const float w = splat_lerp(u.horizontal_scale_range, r[7]);
    // The centre moves by -o while o is added to p0 further down, so both describe the same shift.
    const vec2 cuv{((float)cx - o.x + 0.5f) / G, ((float)cy - o.y + 0.5f) / G};
    const float mc = in.mask_at(cuv);
    const float ac = in.atlas_mask_at(cuv);
    sigma *= 1.0f - (1.0f - mc) * u.scale_from_mask;
    // Written with ! so that NaN is refused too, and placed before the divisions by sigma * w. The
    // -1000 means no element and loses against ordinary heights.
    if (!(sigma * w > 0.0f)) return {-1000.0f, r[5]};
    float theta = 0.0f;
    if (u.orientation_from_slope) theta = in.ground.v.empty() ? 0.0f : splat_slope_angle(splat_slope(in.ground, cuv, s));
    theta += splat_lerp(u.rotation_range, r[0]);
    const vec2 q = rotate(add(sub(p0, {0.5f, 0.5f}), o), theta);
    vec2 luv{q.x / (sigma * w) + 0.5f, q.y / sigma + 0.5f};
    if (u.flip_randomization) {
        if (r[0] + r[2] > 1.0f) luv.x = 1.0f - luv.x;
        if (r[1] + r[3] > 1.0f) luv.y = 1.0f - luv.y;
    }
    float W = splat_inside(luv) ? 1.0f : 0.0f;
    const float P = splatter_profile(u, in, luv, r[8], ac, curves);
    if (!(r[4] <= u.visibility_randomization)) W = 0.0f;
    // With visibility_mask 0.3 and smoothness 0.2, a draw of 0.5 asks for a mask of at least 0.8.
    // The draw gives each element its own limit, so the border of the masked area breaks up.
    if (!(mc >= (1.0f - u.visibility_mask) + r[9] * u.visibility_mask_smoothness)) W = 0.0f;
    // Rules 0 and 2 seat the whole element on the ground under its centre; the others let it
    // follow the ground at the texel.
    const float b = (u.rule == 0 || u.rule == 2) ? in.ground_at(cuv) : in.ground_at(uv0);
    float H = P * W * sigma * v * s;
    if (u.rule == 2) {
        const float N = (float)u.side;
        // Tilts the seat with the ground: differences read 15 texels either side give the slope,
        // the clamp limits the lean, and the shift is zero at the element's centre.
        const float e = 15.0f / N;
        vec2 T{0.03f * (in.ground_at({cuv.x + e, cuv.y}) - in.ground_at({cuv.x - e, cuv.y})),
               0.03f * (in.ground_at({cuv.x, cuv.y + e}) - in.ground_at({cuv.x, cuv.y - e}))};
        T.x = clamp(T.x, -2.0f / N, 2.0f / N);
        T.y = clamp(T.y, -2.0f / N, 2.0f / N);
        const vec2 delta{(uv0.x - cuv.x) * N / 48.0f, (uv0.y - cuv.y) * N / 48.0f};
        H += 50.0f * (delta.x * T.x + delta.y * T.y);
    }
    // If P * W were not tested, an invisible element would still offer b as a candidate and could
    // raise the texel.
    return {P * W > 0.0f ? b + H + u.height_offset : -1000.0f, r[5]};
}

// (best height, draw, found) of the planet elements around sphere point P.
vec3 splatter_planet_elements(const Splatter_Uniforms& u, const Splat_Inputs& in, vec3 P, float g, int n, Curve_Rows curves) {
    const Splat_Lattice lattice = splat_lattice(P, n);
    float best = -0.1f, value = 0.0f, found = 0.0f;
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
            // Added after the division by sigma, so the jitter grows with the element; rock_planet
            // divides o by sigma and keeps it tied to the point spacing.
            xy = add(xy, o);
            float W = r[5] < u.visibility_randomization ? 1.0f : 0.0f;
            if (!(mc >= (1.0f - u.visibility_mask) + r[0] * u.visibility_mask_smoothness)) W = 0.0f;
            const vec2 luv{(xy.x + 1.0f) / 2.0f, (xy.y + 1.0f) / 2.0f};
            if (!splat_inside(luv)) W = 0.0f;
            const float Pr = splatter_profile(u, in, luv, r[2], ac, curves);
            const float edge = smoothstep_any(0.0f, 0.03f, Pr);
            float H = Pr * W * v * sigma;
            const float H0 = H;
            const float b = u.rule == 0 ? in.ground_at(cuv) : g;
            H = b + H * edge + u.height_offset;
            // H0 is the height before the ground is added, so b alone cannot win where the stamp
            // is empty. The strict > keeps the first of equal elements.
            if (H > best && H0 > 0.00001f) best = H, value = r[1], found = 1.0f;
        }
    return {best, value, found};
}

}  // namespace

// stored holds the earlier layers, and a new element replaces it just where it is higher. With
// draws from 0 to 1 the winner's value lies between 0.05 and 1, which keeps it apart from a stored
// 0.
Splat_Texel heightmap_splatter(int x, int y, Splat_Texel stored, const Splatter_Uniforms& u, const Splat_Inputs& in,
                               Curve_Rows curves) {
    const float N = (float)u.side;
    const vec2 uv0{((float)x + 0.5f) / N, ((float)y + 0.5f) / N};
    float h = stored.height, val = stored.value;
    const float g = in.ground_at(uv0);
    const vec3 warp = in.warp_at(x, y, u.side);
    if (u.planet) {
        const vec3 d = warp * u.warp_amplitude * 15.0f;
        const vec3 P = normalize(octahedral_to_world(uv0, 1.0f) + d);
        const int n = (int)splat_lerp(u.grid_size_planet, u.progression);
        const vec3 e = splatter_planet_elements(u, in, P, g, n, curves);
        if (e.z > 0.0f && e.x > h) h = e.x, val = 0.05f + 0.95f * e.y;
    } else {
        const vec2 uv{uv0.x + warp.x * u.warp_amplitude * 15.0f, uv0.y + warp.y * u.warp_amplitude * 15.0f};
        const float G = (float)(int)splat_lerp(u.grid_size, u.progression);
        const vec2 p{uv.x * G, uv.y * G};
        const vec2 cell{std::floor(p.x), std::floor(p.y)};
        const vec2 f = sub(p, cell);
        const float s = 1.0f / G;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                // The same point seen from a neighbour: with f.x = 0.3 and dx = 1, the cell to the
                // left sees it at 1.3. uv0 goes along unwarped for reading the ground.
                const vec2 e = splatter_terrain_element(u, in, (int)cell.x - dx, (int)cell.y - dy,
                                                        {f.x + (float)dx, f.y + (float)dy}, uv0, G, s, curves);
                if (e.x > h) h = e.x, val = 0.05f + 0.95f * e.y;
            }
    }
    // Done once after the layers, since a factor applied per layer would compound. Rule 3 mirrors
    // the relief downwards: ground 0.5 and height 0.6 become 0.4 at k = 1.
    if (u.last_layer) {
        const float m = in.mask_at(uv0);
        const float k = 1.0f + (m - 1.0f) * u.intensity_mask;
        h = u.rule == 3 ? g - (h - g) * k : g + (h - g) * k;
    }
    return {h, val};
}

// ---- Rock ----

namespace {

float rock_cut(vec2 x, float angle, float f) {
    const vec2 y = rotate({x.x - 0.5f, x.y - 0.5f}, angle * PI2_F);
    return clamp((y.x * 1.2f + 0.5f) * f, 0.0f, 1.0f);
}

// Half a sphere: 1 in the middle, 0.866 at distance 0.25, and 0 from 0.5 outwards.
float rock_dome(vec2 x) {
    const float m = std::fmin(1.0f, 2.0f * std::sqrt((x.x - 0.5f) * (x.x - 0.5f) + (x.y - 0.5f) * (x.y - 0.5f)));
    return std::sqrt(std::fmax(0.0f, 1.0f - m * m));
}

// Level `level` of a chain, the last one past its end.
const Grid& level_of(const Grid_Pyramid& levels, int level) {
    return levels[(size_t)std::clamp(level, 0, (int)levels.size() - 1)];
}

}  // namespace

// Gives the profile and one draw that serves as the rock's value. Works on a copy of the state, so
// the caller's generator does not move on. Each style has its own order of draws, and adding one
// changes the rest of the shape.
vec2 getRockHeight(vec2 x, uint32_t state, vec2 variation, int style) {
    uint32_t s = state;
    if (style == 0) {
        const float unique = Hash_Float01(s);
        const float va = variation.x + (variation.y - variation.x) * Hash_Float01(s);
        float profile = 1.0f;
        for (int i = 0; i < 12; ++i) {
            // Separate declarators fix the order of the four draws; as arguments of one call their
            // order would be unspecified.
            const float a1 = Hash_Float01(s), a2 = Hash_Float01(s), a3 = Hash_Float01(s), a4 = Hash_Float01(s);
            const vec2 r = rotate({x.x - 0.5f, x.y - 0.5f}, ((float)i / 12.0f + a3 * 0.15f) * PI2_F);
            const float yx = r.x * 1.2f + 0.5f;
            const float face = std::pow(clamp(yx, 0.0f, 1.0f), 0.5f + a4) * (1.0f + 5.0f * a1) - 0.25f * a2;
            // Soft minimum of twelve faces set 30 degrees apart, each turned by up to 54 degrees
            // more, with va * va as the softness.
            profile = smin(face, profile, va * va);
        }
        return {profile, unique};
    }
    if (style == 1) {
        const float unique = Hash_Float01(s);
        const float a6 = Hash_Float01(s), a7 = Hash_Float01(s);
        const float va = variation.x + (variation.y - variation.x) * a6;
        // The state left after three draws picks the noise kind by its low bit and is also a
        // divisor below, so 0 is replaced by 1.
        const uint32_t seed_state = s == 0u ? 1u : s;
        NoiseData data;
        data.voronoi_result = (seed_state & 1u) == 1u ? 3 : 0;
        data.roughness = 0.5f;
        data.first_octave = 1.0f;
        data.last_octave = 2.5f;
        data.noise_type_1 = 1;
        data.noise_type_2 = 0;
        data.seed = 1.0f / (float)seed_state;
        const float k = 0.4f + (1.0f - 0.4f) * va;
        const float V1 = getAdvancedNoise({x.x * k + 512.0f * a6, x.y * k + 512.0f * a7}, data);
        const float V2 = getAdvancedNoise({x.x * k * 2.15f + (-234.0f + 512.0f * a6), x.y * k * 2.15f + (-632.0f + 512.0f * a7)}, data);
        return {1.2f * rock_dome(x) - std::fmax(0.0f, (0.5f - V1) * 4.0f) - std::fmax(0.0f, (0.5f - V2) * 2.0f), unique};
    }
    if (style == 2) {
        const float unique = Hash_Float01(s);
        const float va = variation.x + (variation.y - variation.x) * Hash_Float01(s);
        float profile = 1.0f, d = 0;
        // The comma finishes the draw for d before the next one is made, so each such cut uses two
        // draws in a known order.
        d = Hash_Float01(s), profile = std::fmin(profile, rock_cut(x, 0.025f + 0.13f * d, (0.5f + Hash_Float01(s)) * 1.25f));
        d = Hash_Float01(s), profile = std::fmin(profile, rock_cut(x, -0.025f - 0.13f * d, (0.5f + Hash_Float01(s)) * 1.25f));
        d = Hash_Float01(s), profile = std::fmin(profile, rock_cut(x, 0.45f - 0.13f * d, (0.5f + Hash_Float01(s)) * 1.25f));
        d = Hash_Float01(s), profile = std::fmin(profile, rock_cut(x, -0.45f + 0.13f * d, (0.5f + Hash_Float01(s)) * 1.25f));
        profile = std::fmin(profile, rock_cut(x, 0.5f, (0.5f + Hash_Float01(s)) * (0.75f + (0.0251f - 0.75f) * va)));
        d = Hash_Float01(s), profile = std::fmin(profile, rock_cut(x, -0.20f - 0.1f * d, (0.5f + Hash_Float01(s)) * 2.0f));
        d = Hash_Float01(s), profile = std::fmin(profile, rock_cut(x, 0.20f + 0.1f * d, 0.5f + 2.0f * Hash_Float01(s)));
        return {profile, unique};
    }
    if (style == 3) {
        const float unique = Hash_Float01(s);
        return {rock_dome(x), unique};
    }
    return {0.0f, 0.0f};
}

namespace {

vec2 rock_terrain(const Rock_Uniforms& u, const Splat_Inputs& in, int cx, int cy, vec2 p0, vec2 uv0, vec2 d, float G,
                  float s, Curve_Rows curves) {
    uint32_t state = splat_cell_state(u.progression * 97843.0f, u.seed, cx, cy);
    float r[8];
    for (float& v : r) v = Hash_Float01(state);
    const vec2 o{(r[2] - 0.5f) * 2.0f * u.position_randomization, (r[3] - 0.5f) * 2.0f * u.position_randomization};
    float sigma = splat_lerp(u.scale_range, r[1]);
    const float v = splat_lerp(u.vertical_scale_range, r[6]);
    const float w = splat_lerp(u.horizontal_scale_range, r[7]);
    const vec2 cuv{((float)cx - o.x + 0.5f) / G, ((float)cy - o.y + 0.5f) / G};
    const float mc = in.mask_at(cuv);
    // Cells live in warped space, so the warp is taken off again to find the ground under the
    // rock's centre.
    const vec2 gc = sub(cuv, d);
    const Grid& seat = level_of(in.ground_levels, u.underlying_ground_level);
    float theta = 0.0f;
    if (u.orientation_from_slope) theta = splat_slope_angle(splat_slope(seat, gc, s));
    theta += splat_lerp(u.rotation_range, r[0]);
    sigma *= 1.0f - (1.0f - mc) * u.scale_from_mask;
    // max_height is tested too because the height is divided by it before the curve.
    if (!(sigma * w > 0.0f && u.max_height > 0.0f)) return {-1000.0f, 0.0f};
    const vec2 q = rotate(add(sub(p0, {0.5f, 0.5f}), o), theta);
    const vec2 luv{(q.x / sigma) * (1.0f / w) + 0.5f, q.y / sigma + 0.5f};
    // luv without the rotation: rule 2 uses it to interpolate between corners that lie along the
    // axes.
    const vec2 lu0{((p0.x - 0.5f + o.x) / sigma) * (1.0f / w) + 0.5f, (p0.y - 0.5f + o.y) / sigma + 0.5f};
    float W = splat_inside(luv) ? 1.0f : 0.0f;
    // state goes on from the eight draws above, so the shape depends on how many were taken.
    const vec2 rock = getRockHeight(luv, state, u.variation, u.rock_style);
    if (!(r[4] < u.visibility_randomization)) W = 0.0f;
    if (!(mc >= (1.0f - u.visibility_mask) + r[5] * u.visibility_mask_smoothness)) W = 0.0f;
    auto seat_at = [&](vec2 p) { return sample_bicubic_clamp(seat, p); };
    float b;
    if (u.rule == 1) {
        b = seat_at(uv0);
    } else if (u.rule == 2) {
        const float b0 = seat_at(gc);
        const float e = sigma * s * 0.65f;
        const float NE = seat_at({gc.x + e, gc.y + e}), NW = seat_at({gc.x - e, gc.y + e});
        const float SE = seat_at({gc.x + e, gc.y - e}), SW = seat_at({gc.x - e, gc.y - e});
        // In a hollow the corners stand above the centre: with a mean of 0.5 and a centre of 0.4
        // the seat sinks by 0.1 and meets the ground in the middle. On a bump the drop is 0.
        const float drop = std::fmax(0.0f, (NE + NW + SE + SW) * 0.25f - b0);
        const float south = SW + (SE - SW) * lu0.x, north = NW + (NE - NW) * lu0.x;
        b = south + (north - south) * lu0.y - drop;
    } else {
        b = seat_at(gc);
    }
    float H = rock.x * W * sigma * v * s;
    H = get_curve_at(H / u.max_height, curves[u.curve_ID_0]) * u.max_height;
    return {rock.x * W > 0.0f ? b + H + u.height_offset : -1000.0f, rock.y};
}

vec3 rock_planet(const Rock_Uniforms& u, const Splat_Inputs& in, vec3 P, float g, int n, Curve_Rows curves) {
    const Splat_Lattice lattice = splat_lattice(P, n);
    float best = -0.1f, value = 0.0f, found = 0.0f;
    const float scale_n = 0.5f * std::sqrt((float)n);
    const float cap = u.max_height * 10.0f;
    for (int i = -2; i <= 3; ++i)
        for (int j = -2; j <= 3; ++j) {
            const int id = splat_lattice_id(lattice, i, j);
            const vec3 q = splat_lattice_point(id, n);
            const vec2 cuv = world_to_octahedral(q);
            const float mc = in.mask_at(cuv);
            uint32_t state = splat_point_state(u.progression * 81254.0f, u.seed * 256.0f, id);
            float dr[8];
            for (float& v : dr) v = Hash_Float01(state);
            // The names do not follow the draw order: r9 is the sixth draw and r8 the seventh.
            const float r3 = dr[0], r4 = dr[1], r5 = dr[2], r6 = dr[3], r7 = dr[4], r9 = dr[5], r8 = dr[6], r10 = dr[7];
            const vec2 o{(r9 - 0.5f) * 2.0f * u.position_randomization, (r10 - 0.5f) * 2.0f * u.position_randomization};
            const float sigma = splat_lerp(u.scale_range, r4) * (1.0f - (1.0f - mc) * u.scale_from_mask);
            const float v = splat_lerp(u.vertical_scale_range, r7);
            const float w = splat_lerp(u.horizontal_scale_range, r8);
            if (!(sigma > 0.0f && w > 0.0f && cap > 0.0f)) continue;
            const vec3 Pt = splat_tangent(q, P, id);
            vec2 xy = scale({Pt.x, Pt.y}, scale_n / sigma);
            xy = rotate(xy, splat_lerp(u.rotation_range, r5));
            xy.x = xy.x / w;
            xy = add(xy, {o.x / sigma, o.y / sigma});
            float W = r6 <= u.visibility_randomization ? 1.0f : 0.0f;
            if (!(mc >= (1.0f - u.visibility_mask) + r3 * u.visibility_mask_smoothness)) W = 0.0f;
            const vec2 luv{(xy.x + 1.0f) / 2.0f, (xy.y + 1.0f) / 2.0f};
            if (!splat_inside(luv)) W = 0.0f;
            const vec2 rock = getRockHeight(luv, state, u.variation, u.rock_style);
            const float Pr = get_curve_at(rock.x / cap, curves[u.curve_ID_0]) * cap;
            const float edge = smoothstep_any(0.0f, 0.03f, Pr);
            float H = Pr * W * v * sigma;
            const float H0 = H;
            const float b = u.rule == 0 ? in.ground_at(cuv) : g;
            H = b + H * edge;
            if (H > best && H0 > 0.00001f) best = H, value = rock.y, found = 1.0f;
        }
    return {best, value, found};
}

}  // namespace

Splat_Texel heightmap_rock(int x, int y, Splat_Texel stored, const Rock_Uniforms& u, const Splat_Inputs& in,
                           Curve_Rows curves) {
    const float N = (float)u.side;
    const vec2 uv0{((float)x + 0.5f) / N, ((float)y + 0.5f) / N};
    float h = stored.height, val = stored.value;
    const float g = in.ground_at(uv0);
    const vec3 warp = in.warp_at(x, y, u.side);
    // The fourth power keeps early layers coarse: halfway, t4 is 0.0625, so a range of 10 to 170
    // gives a grid of 20.
    const float t = u.progression, t4 = t * t * t * t;
    if (u.planet) {
        const vec3 P = normalize(octahedral_to_world(uv0, 1.0f) + warp * u.warp_amplitude);
        const int n = (int)splat_lerp(u.grid_size_planet, t4);
        const vec3 e = rock_planet(u, in, P, g, n, curves);
        if (e.z > 0.0f && e.x + u.height_offset_percent > h) h = e.x + u.height_offset_percent, val = 0.05f + 0.95f * e.y;
    } else {
        const vec2 d{warp.x * u.warp_amplitude, warp.y * u.warp_amplitude};
        const vec2 uv = add(uv0, d);
        const float G = (float)(int)splat_lerp(u.grid_size, t4);
        const vec2 p{uv.x * G, uv.y * G};
        const vec2 cell{std::floor(p.x), std::floor(p.y)};
        const vec2 f = sub(p, cell);
        const float s = 1.0f / G;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const vec2 e = rock_terrain(u, in, (int)cell.x - dx, (int)cell.y - dy, {f.x + (float)dx, f.y + (float)dy},
                                            uv0, d, G, s, curves);
                if (e.x > h) h = e.x, val = 0.05f + 0.95f * e.y;
            }
        // A stored height, or a rock with a negative offset, can lie below the surface, so the
        // ground is the lower limit on terrain.
        h = std::fmax(h, g);
    }
    return {h, val};
}

// ---- Fast Erosion ----

namespace {

float octave_power(float x, int k) {
    float p = 1.0f;
    for (int i = 0; i < k; ++i) p *= x;
    return p;
}

float linear_clamp(float e0, float e1, float x) { return clamp((x - e0) / (e1 - e0), 0.0f, 1.0f); }

// Gives h0 plus the stroke's strength, as a rise; heightmap_fast_erosion turns the highest one
// into a cut.
float stroke(const Fast_Erosion_Uniforms& u, const Grid& temp, int cx, int cy, vec2 p0, float h0, float G, float s,
             float gi, float gv) {
    uint32_t state = splat_cell_state((float)u.octave * 97843.0f, u.seed, cx, cy);
    float r[8];
    for (float& v : r) v = Hash_Float01(state);
    const vec2 o{(r[2] - 0.5f) * 2.0f, (r[3] - 0.5f) * 2.0f};
    const float sigma = u.scale * (1.0f - r[1] * u.scale_randomization);
    const float v = gi * (1.0f - r[6] * u.intensity_randomization);
    const float w = u.width_scale * (1.0f - r[7] * u.width_scale_randomization);
    if (!(sigma * w > 0.0f)) return -1000.0f;
    const vec2 cuv{((float)cx - o.x + 0.5f) / G, ((float)cy - o.y + 0.5f) / G};
    const vec2 d = splat_slope(temp, cuv, s);
    const float g = std::sqrt(d.x * d.x + d.y * d.y);
    const float theta = splat_slope_angle(d) + PI2_F * (r[0] - 0.5f) * u.rotation_randomization;
    const vec2 q = rotate(add(sub(p0, {0.5f, 0.5f}), o), theta);
    const vec2 luv{(q.x / sigma) * (1.0f / w) + 0.5f, q.y / sigma + 0.5f};
    float W = splat_inside(luv) ? 1.0f : 0.0f;
    const float wp = linear_clamp(0.0f, 0.5f, luv.x) * linear_clamp(1.0f, 0.5f, luv.x);
    const float lp = linear_clamp(0.0f, 0.25f, luv.y) * linear_clamp(1.0f, 0.75f, luv.y);
    const float a = 1.0f - std::pow(wp, u.carving_shape);
    // Falls from 1 on the centre line (a = 0) through 0.625 at a = 0.5 to 0 at the sides. A
    // length_shaping of 1 makes the stroke start from nothing and strengthen along y.
    const float P = (1.0f - a * a * (2.0f - a)) * lp * (1.0f + (smoothstep_any(0.0f, 1.0f, luv.y) - 1.0f) * u.length_shaping);
    // With stroke_density * gv = 0.4, draws above 0.6 give full strokes and those between 0.5 and
    // 0.6 fade in.
    W *= smoothstep_any(-0.1f, 0.0f, r[4] - (1.0f - u.stroke_density * gv));
    // A stroke centred on level ground vanishes, because g = 0 makes this factor 0.
    W *= 1.0f - std::exp(-g * u.initial_intensity / s);
    return P * W > 0.0f ? h0 + P * W * sigma * v * s : -1000.0f;
}

}  // namespace

float fast_erosion_grid(const Fast_Erosion_Uniforms& u) {
    // An initial size of 0.25 halved per octave gives 16 cells at octave 2. The cap is 2 to the
    // power 24, up to which a float holds every whole number.
    return (float)(int)clamp(1.0f / (u.initial_size * octave_power(u.size_scale_per_iteration, u.octave)), 1.0f, 16777216.0f);
}

float heightmap_fast_erosion(int x, int y, const Grid& temp, const Fast_Erosion_Uniforms& u, vec2 warp, float mask) {
    const float G = fast_erosion_grid(u);
    const float gi = 0.15f * octave_power(u.intensity_scale_per_iteration, u.octave);
    const float gv = octave_power(u.stroke_density_scale_per_iteration, u.octave);
    const float N = (float)u.side;
    const vec2 uv0{((float)x + 0.5f) / N, ((float)y + 0.5f) / N};
    const vec2 uv{uv0.x + warp.x * u.warp_amplitude, uv0.y + warp.y * u.warp_amplitude};
    const float h0 = temp.bilinear(uv0.x, uv0.y);
    const vec2 p{uv.x * G, uv.y * G};
    const vec2 cell{std::floor(p.x), std::floor(p.y)};
    const vec2 f = sub(p, cell);
    // Shrinks more slowly than the cell: G = 1024 gives 1/512, so fine octaves measure slope and
    // height over more than one cell.
    const float s = std::pow(1.0f / G, 0.9f);
    float h = h0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
            h = std::fmax(h, stroke(u, temp, (int)cell.x - dx, (int)cell.y - dy, {f.x + (float)dx, f.y + (float)dy}, h0, G, s,
                                    gi, gv));
    const float ki = 1.0f + (mask - 1.0f) * u.intensity_mask;
    // Mirrors the rise into a cut: h0 = 0.5 and h = 0.52 with ki = 0.5 give 0.49. Where no stroke
    // reached, h equals h0 and the texel is unchanged.
    return h0 - (h - h0) * ki;
}

// ---- Micro Craters ----

namespace {

// The seed is fixed at 0, so the node's seed moves the craters but not the noise that makes their
// outlines irregular.
NoiseData irregularity_noise() {
    NoiseData d;
    d.roughness = 0.75f;
    d.first_octave = 0.0f;
    d.last_octave = 9.0f;
    d.noise_type_1 = 0;
    d.noise_type_2 = 0;
    d.seed = 0.0f;
    return d;
}

// rp grows from 0 at the outer edge to 1 in the middle. The bowl starts 0.05 inside th, where the
// rim has already reached its full height.
float crater_inner(const Micro_Craters_Uniforms& u, float rp, float th, float age, float depth) {
    return std::pow(linear_clamp(th + 0.05f, 1.0f, rp), 0.4f) * depth *
           smoothstep_any(th + 0.05f, th + 0.05f + 0.5f * clamp(u.inner_smoothness + age, 0.0f, 1.0f), rp);
}

float sample_or(const Grid& g, vec2 uv, float fallback) { return g.v.empty() ? fallback : g.bilinear(uv.x, uv.y); }

vec2 planet_layer(const Micro_Craters_Uniforms& u, const Grid& height, const Grid& mask, vec3 P, int i, int n, float a,
                  float rn) {
    const Splat_Lattice lattice = splat_lattice(P, n);
    float layer_h = -0.1f, layer_w = 0.0f;
    const float spacing = 0.5f * std::sqrt((float)n);
    for (int ci = -2; ci <= 3; ++ci)
        for (int cj = -2; cj <= 3; ++cj) {
            const int id = splat_lattice_id(lattice, ci, cj);
            const vec3 q = splat_lattice_point(id, n);
            const vec2 cuv = world_to_octahedral(q);
            const float mc = sample_or(mask, cuv, 1.0f);
            uint32_t state = splat_point_state((float)i * 81254.0f, u.seed * 98526.0f, id);
            float r[11];
            for (float& v : r) v = Hash_Float01(state);
            const vec2 o2{(r[8] - 0.5f) * 0.1f, (r[9] - 0.5f) * 0.1f};
            const vec3 Pt = splat_tangent(q, P, id);
            // Each layer covers its own eighth of age_range: layer 2 with a draw of 0.5 reads it
            // at 0.3125.
            const float age = (1.0f - splat_lerp(u.age_range, (float)i / 8.0f + r[0] / 8.0f)) * (1.0f + (mc - 1.0f) * u.mask_age);
            // An exponent above 1 favours the first end of the range: radius_distribution 0.05
            // turns a draw of 0.5 into 0.25.
            const float rho = std::pow(std::fabs(r[3]), 1.0f + u.radius_distribution * 20.0f);
            const float sigma = splat_lerp(u.range, rho) * (1.0f - (1.0f - mc) * u.scale_from_mask);
            if (!(sigma > 0.0f)) continue;
            // A multiplier on the offsets, so a larger value makes a smaller crater.
            const float radius = spacing / sigma * (1.0f + (rn - 0.5f) * 2.0f * u.irregularity);
            if (!(radius > 0.0f)) continue;
            const vec2 xy{(Pt.x + o2.x) * radius * 1.5f, (Pt.y + o2.y) * radius * 1.5f};
            float W = r[5] < u.visibility_randomization ? 1.0f : 0.0f;
            if (!(mc >= (1.0f - u.visibility_mask) + r[10] * u.visibility_mask_smoothness)) W = 0.0f;
            const vec2 luv{(xy.x + 1.0f) / 2.0f, (xy.y + 1.0f) / 2.0f};
            const float dc = std::fmin(1.0f, 2.0f * std::sqrt((luv.x - 0.5f) * (luv.x - 0.5f) + (luv.y - 0.5f) * (luv.y - 0.5f)));
            float gb = sample_or(height, cuv, 0.0f);
            if (dc < 1.0f) {
                const float rp = 1.0f - dc;
                const float th = splat_lerp(u.border_range, r[2]);
                const float ob = smoothstep_any(0.0f, th, rp);
                const float outer = ob * u.height * 10.0f;
                const float inner = crater_inner(u, rp, th, age, u.depth * 10.0f);
                const float lw = outer * W * age;
                gb = a + (gb - a) * outer;
                const float candidate = gb + (outer - inner) * W * sigma * age;
                // A later crater overwrites layer_h instead of competing by height, so the loop
                // order decides overlaps. layer_w can grow far beyond 1; the caller tests its sign
                // and clamps the mask at the end.
                if (lw > 0.0f) layer_w = std::fmax(layer_w, lw) * 10.0f, layer_h = candidate;
            }
        }
    return {layer_h, layer_w};
}

}  // namespace

Splat_Texel heightmap_micro_craters(int x, int y, const Grid& height, const Grid& mask, const Micro_Craters_Uniforms& u) {
    const float N = (float)u.side;
    const vec2 uv{((float)x + 0.5f) / N, ((float)y + 0.5f) / N};
    const float o = sample_or(height, uv, 0.0f);
    const float m = sample_or(mask, uv, 1.0f);
    float cw = 0.0f, h = o;
    if (u.planet) {
        const vec3 P = octahedral_to_world(uv, 1.0f);
        const float rn = getAdvancedNoise3D(P * 55.0f, irregularity_noise());
        float a = o;
        for (int i = 0; i < 8; ++i) {
            const int n = (int)splat_lerp(u.grid_size_planet, (float)i / 8.0f);
            // Each layer gets the height a left by the one before, so later craters cut into
            // earlier ones.
            const vec2 layer = planet_layer(u, height, mask, P, i, n, a, rn);
            if (layer.y > 0.0f) a = layer.x, cw = std::fmax(cw, layer.y);
        }
        h = a;
    } else {
        const float rn = getAdvancedNoise({uv.x * 55.0f, uv.y * 55.0f}, irregularity_noise());
        float lim = 0.0f;
        const float hd = 0.25f * u.max_height_drop;
        for (int i = 0; i < 14; ++i) {
            const float dn = splat_lerp(u.grid_size, (float)i / 14.0f);
            const vec4 site = inversePF(uv, dn);
            const float dist = site.x, id = site.y;
            const vec2 suv{site.z, site.w};
            const float hc = sample_or(height, suv, 0.0f);
            const float mc = sample_or(mask, suv, 1.0f);
            const float q1 = fract(std::sin(id + 420.0f * u.seed) * 5800.53123f);
            const float q2 = fract(std::sin(id + 150.0f * u.seed) * 9800.51323f);
            const float q3 = fract(std::sin(id - 150.0f * u.seed) * 3900.63123f);
            const float q4 = fract(std::sin(id - 420.0f * u.seed) * 1875.23523f);
            const float q5 = fract(std::sin(id - 300.0f * u.seed) * 4657.2151f);
            float age = u.age_range.y + ((float)i / 10.0f + 0.1f * q4) * (u.age_range.x - u.age_range.y);
            // The terms that feed lim and cw carry the factor 1 - age, so an age of 1 removes the
            // crater. Adding 1 and then capping does that for sites the mask rejects.
            if (!(mc >= (1.0f - u.visibility_mask) + q5 * u.visibility_mask_smoothness)) age += 1.0f;
            age = std::fmin(1.0f, age);
            float pr = smoothstep_any(0.0f, -0.1f, q1 - u.visibility_randomization);
            // Fades the crater out where the ground at its site differs from the texel's by more
            // than 0.3 * hd, so it does not spill over a cliff. The 0.0001 keeps the edges apart
            // at hd = 0.
            pr *= smoothstep_any(hd + 0.0001f, 0.3f * hd, std::fabs(hc - o));
            pr *= 1.0f + (mc - 1.0f) * u.mask_age;
            const float rho = std::pow(std::fabs(q2), 1.0f + u.radius_distribution * 20.0f);
            const float radius = splat_lerp(u.range, rho) + (rn - 0.5f) * 2.0f * u.irregularity;
            if (!(radius > 0.0f)) continue;
            const float rp = (1.0f - clamp(dist / radius, 0.0f, 1.0f)) * pr * (1.0f - (1.0f - m) * u.scale_from_mask);
            const float th = splat_lerp(u.border_range, q3);
            const float ob = smoothstep_any(0.0f, th, rp);
            const float outer = ob * u.height;
            const float inner = crater_inner(u, rp, th, age, u.depth);
            const float profile = (outer - inner) * rho;
            // lim is an offset from o: it is first pulled towards the site's height to level the
            // ground, then the rim and bowl are added on top.
            lim = lim + (hc - o - lim) * (u.ground_flat * ob * (1.0f - age) * rho);
            lim = lim + profile * (ob * (1.0f - age));
            cw = std::fmax(cw, ob * (1.0f - age) * pr * rho);
        }
        h = o + lim;
    }
    float weight = 1.0f;
    h = self_blend_inner(u.blending_mode, o, h, u.blending, u.soft_radius, weight);
    cw *= weight;
    return {h, clamp(cw, 0.0f, 1.0f)};
}

}  // namespace shader_reference

// Single-precision versions of the shader library's functions, for the GL tests to compare against.
#include "shader_reference.h"

#include <algorithm>

namespace shader_reference {

namespace {

// These helpers copy GLSL's component-wise arithmetic. Callers subtract a scalar by adding its
// negative, as in op + (-0.5f).
vec2 operator+(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
vec2 operator-(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
vec2 operator*(vec2 a, float s) { return {a.x * s, a.y * s}; }
vec2 operator+(vec2 a, float s) { return {a.x + s, a.y + s}; }
vec3 operator+(vec3 a, float s) { return {a.x + s, a.y + s, a.z + s}; }
float dot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }
float dot(vec4 a, vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
vec2 floor2(vec2 a) { return {std::floor(a.x), std::floor(a.y)}; }
vec3 floor3(vec3 a) { return {std::floor(a.x), std::floor(a.y), std::floor(a.z)}; }
float inversesqrt(float x) { return 1.0f / std::sqrt(x); }
float length(vec2 a) { return std::sqrt(dot(a, a)); }
// The input must not be the zero vector: its inverse length is infinite, and 0 times infinity
// gives NaN.
vec2 normalize(vec2 a) { return a * inversesqrt(dot(a, a)); }
float comp(const vec4& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w; }
vec4 map4(vec4 v, float (*f)(float)) { return {f(v.x), f(v.y), f(v.z), f(v.w)}; }
vec4 sub4(vec4 v, float s) { return {v.x - s, v.y - s, v.z - s, v.w - s}; }
vec4 scale4(vec4 v, float s) { return {v.x * s, v.y * s, v.z * s, v.w * s}; }
vec4 mul4(vec4 a, vec4 b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
vec4 add4(vec4 a, vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
vec4 div4(vec4 a, vec4 b) { return {a.x / b.x, a.y / b.y, a.z / b.z, a.w / b.w}; }
// Corner order is x = (0,0), y = (1,0), z = (0,1), w = (1,1), the same order in which the corner
// hashes are returned. With bx = 0.25 and by = 0.5 the weights are 0.375, 0.125, 0.375 and 0.125,
// which sum to 1.
float bilinear(vec4 c, float bx, float by) {
    return dot(c, vec4{(1 - bx) * (1 - by), bx * (1 - by), (1 - bx) * by, bx * by});
}

// Entry k of both tables belongs to hash channel k, whose divisor is L[k] + z * Z[k]. At z = 2
// channel 0 divides by about 732.2995, so a change of z or channel changes the hash without
// recomputing the corner products.
const float L[4] = {635.298681f, 682.357502f, 668.926525f, 588.255119f};
const float Z[4] = {48.500388f, 65.294118f, 63.934599f, 63.279683f};

// A seed of 0.5 leaves the base unchanged, while seed 0 turns {50, 161} into {25, 80}. The floor
// keeps the offsets whole, so seeds that lie very close together can give the same offsets.
vec2 seeded(vec2 base, float seed) {
    return {std::floor(base.x * (0.5f + seed)), std::floor(base.y * (0.5f + seed))};
}
// Floored modulo, so negative lattice coordinates wrap upwards: reduce(-1, 69) is -1 + 69 = 68.
// Multiplying by the reciprocal is part of the result, since a true division can round differently
// near multiples of the domain.
float reduce(float g, float domain) { return g - std::floor(g * (1.0f / domain)) * domain; }

// Reduces g in place and fills g1 with the wrapped next lattice point, then returns the four xy
// corner products. Callers take z from g and g1 afterwards, so they must call this before
// hash_layer.
vec4 corners69(vec3& g, vec3& g1, vec2 off) {
    g = {reduce(g.x, 69.0f), reduce(g.y, 69.0f), reduce(g.z, 69.0f)};
    // The threshold lies between whole numbers, so 67 steps to 68 and 68 wraps to 0 regardless of
    // small rounding errors.
    auto up = [](float v) { return v <= 67.5f ? v + 1.0f : 0.0f; };
    g1 = {up(g.x), up(g.y), up(g.z)};
    float x0 = g.x + off.x, x1 = g1.x + off.x, y0 = g.y + off.y, y1 = g1.y + off.y;
    // The offset coordinates are squared before they are multiplied together. For lattice point
    // (0,0) and offset {50, 161}, the first product is 2500 * 25921 = 64802500.
    x0 *= x0, x1 *= x1, y0 *= y0, y1 *= y1;
    return {x0 * y0, x1 * y0, x0 * y1, x1 * y1};
}
// Turns the corner products into four values of one channel, one value per xy corner, at the
// reduced height zl.
vec4 hash_layer(vec4 c, float zl, int k) { return map4(scale4(c, 1.0f / (L[k] + zl * Z[k])), fract); }

// Unlike corners69, this wraps g + 1 separately and leaves z alone, so callers fold z into the
// divisor themselves. For g.x = -1 the two columns are 70 and 0.
vec4 corners71(vec3 g, vec2 off) {
    float px = reduce(g.x, 71.0f) + off.x, py = reduce(g.y, 71.0f) + off.y;
    float qx = reduce(g.x + 1.0f, 71.0f) + off.x, qy = reduce(g.y + 1.0f, 71.0f) + off.y;
    px *= px, py *= py, qx *= qx, qy *= qy;
    return {px * py, qx * py, px * qy, qx * qy};
}

// Hashes one lattice point into four channels, whereas hash_layer hashes four points into one
// channel. Component k equals the x component that hash_layer gives for the same point, offset and
// channel.
vec4 cell69(vec3 g, vec2 off) {
    g = {reduce(g.x, 69.0f), reduce(g.y, 69.0f), reduce(g.z, 69.0f)};
    float px = g.x + off.x, py = g.y + off.y;
    px *= px, py *= py;
    float c = px * py;
    vec4 r;
    r.x = fract(c * (1.0f / (L[0] + g.z * Z[0])));
    r.y = fract(c * (1.0f / (L[1] + g.z * Z[1])));
    r.z = fract(c * (1.0f / (L[2] + g.z * Z[2])));
    r.w = fract(c * (1.0f / (L[3] + g.z * Z[3])));
    return r;
}

// Quintic weights for the end value (h1), the start slope (h2) and the end slope (h3). h2 is
// stored without its linear term, so users must add x to it. At x = 0.5, h1 is 0.5, h2 + x is
// 0.15625 and h3 is -0.15625.
struct Hermite_Basis {
    float h1, h2, h3;
};
Hermite_Basis basis(float x) {
    float x3 = x * x * x;
    return {x3 * (x * (6.0f * x - 15.0f) + 10.0f), x3 * (x * (-3.0f * x + 8.0f) - 6.0f),
            x3 * (x * (-3.0f * x + 7.0f) - 4.0f)};
}

// Produces a unit gradient for each of the four cell corners. The seed takes the place of z in the
// hash: the layer at the seed gives gx and the next wrapped layer gives gy.
void corner_gradients(vec2 Pi, float seed, vec4& gx, vec4& gy) {
    FAST32_hash_3D(vec3{Pi.x, Pi.y, seed}, gx, gy);
    // Subtracting 0.49999 rather than 0.5 means that a hash of exactly 0.5 leaves a tiny component
    // instead of zero, which matters because the length is inverted below.
    gx = sub4(gx, 0.49999f);
    gy = sub4(gy, 0.49999f);
    vec4 n = map4(add4(mul4(gx, gx), mul4(gy, gy)), inversesqrt);
    gx = mul4(gx, n);
    gy = mul4(gy, n);
}

// For r = (3, -4), type 0 gives the squared length 25, type 1 the length 5, type 2 the sum 7, and
// other types the largest component 4.
float voronoi_distance(vec2 r, int t) {
    if (t == 0) return dot(r, r);
    if (t == 1) return length(r);
    if (t == 2) return std::fabs(r.x) + std::fabs(r.y);
    return std::max(std::fabs(r.x), std::fabs(r.y));
}
float voronoi_distance(vec3 r, int t) {
    if (t == 0) return dot(r, r);
    if (t == 1) return length(r);
    if (t == 2) return std::fabs(r.x) + std::fabs(r.y) + std::fabs(r.z);
    return std::max(std::max(std::fabs(r.x), std::fabs(r.y)), std::fabs(r.z));
}
// Expects the layout built by FullVoronoi2D and FullVoronoi3D: nearest distance, second distance,
// then the hash values of those two cells.
float voronoi_select(vec4 v, int result) {
    switch (result) {
    case 0: return v.x;
    case 1: return v.y;
    case 2: return v.y - v.x;
    case 3: return (v.x + v.y) * 0.5f;
    case 4: return v.z;
    // Blends the two cell values near a border so that they meet at their average. With values 0.8
    // and 0.4 and a distance gap of 0.05, the result is halfway from 0.6 to 0.8, which is 0.7.
    // From a gap of 0.1 on, the nearest cell's value is used alone.
    case 5: return mix((v.z + v.w) * 0.5f, v.z, clamp(std::fabs(v.y - v.x) * 10.0f, 0.0f, 1.0f));
    default: return 0.0f;
    }
}

// The edges may be given in descending order, which makes the ramp fall as x grows:
// linear_step(0.001, -0.001, 0) is 0.5. They must not be equal, because their difference is the
// divisor.
float linear_step(float e0, float e1, float x) { return clamp((x - e0) / (e1 - e0), 0.0f, 1.0f); }

// l0, l1 and l2 weigh a, b and c. Nothing is clamped, so a point outside the triangle gets the
// linear extension of its plane, and callers have to mask the result. The corners must not lie on
// one line, or den is zero.
float barycentric_value(vec2 p, vec2 a, vec2 b, vec2 c, vec3 values) {
    vec2 v0 = b - a, v1 = c - a, v2 = p - a;
    float den = v0.x * v1.y - v1.x * v0.y;
    float l1 = (v2.x * v1.y - v1.x * v2.y) / den;
    float l2 = (v0.x * v2.y - v2.x * v0.y) / den;
    float l0 = 1.0f - l1 - l2;
    return l0 * values.x + l1 * values.y + (1.0f - l0 - l1) * values.z;
}

float sign(float x) { return x > 0 ? 1.0f : x < 0 ? -1.0f : 0.0f; }

// Signed distance, negative inside. For the triangle (0,0), (1,0), (0,1) and the point (0.25,
// 0.25), the nearest edge is 0.25 away, so the result is -0.25.
float sdTriangle(vec2 p, vec2 p0, vec2 p1, vec2 p2) {
    vec2 e0 = p1 - p0, e1 = p2 - p1, e2 = p0 - p2;
    vec2 v0 = p - p0, v1 = p - p1, v2 = p - p2;
    // Clamping the projection to 0..1 keeps the closest point on the edge segment rather than on
    // its infinite line, so distances beyond a corner are measured to that corner.
    vec2 pq0 = v0 - e0 * clamp(dot(v0, e0) / dot(e0, e0), 0.0f, 1.0f);
    vec2 pq1 = v1 - e1 * clamp(dot(v1, e1) / dot(e1, e1), 0.0f, 1.0f);
    vec2 pq2 = v2 - e2 * clamp(dot(v2, e2) / dot(e2, e2), 0.0f, 1.0f);
    // The winding sign is multiplied into the side tests below, so clockwise and counter-clockwise
    // triangles give the same result.
    float s = sign(e0.x * e2.y - e0.y * e2.x);
    vec2 a{dot(pq0, pq0), s * (v0.x * e0.y - v0.y * e0.x)};
    vec2 b{dot(pq1, pq1), s * (v1.x * e1.y - v1.y * e1.x)};
    vec2 c{dot(pq2, pq2), s * (v2.x * e2.y - v2.y * e2.x)};
    // The minima are taken separately: x becomes the smallest squared edge distance, and y is
    // positive only when the point is on the inner side of all three edges.
    vec2 d{std::min(std::min(a.x, b.x), c.x), std::min(std::min(a.y, b.y), c.y)};
    return -std::sqrt(d.x) * sign(d.y);
}

}  // namespace

// ---- math, curve, processing ----

float smin(float a, float b, float k) {
    // Where the inputs differ by k or more, h saturates and the result is the plain minimum. Equal
    // inputs dip furthest: a = b = 1 with k = 0.2 gives 1 - 0.2 * 0.25 = 0.95. k must not be zero,
    // since it is a divisor.
    float h = clamp(0.5f + 0.5f * (b - a) / k, 0.0f, 1.0f);
    return mix(b, a, h) - k * h * (1.0f - h);
}
// Negating inputs and output mirrors the dip into a bulge, so a = b = 1 with k = 0.2 gives 1.05.
float smax(float a, float b, float k) { return -smin(-a, -b, k); }
vec2 rotate(vec2 v, float a) {
    float s = std::sin(a), c = std::cos(a);
    return {c * v.x - s * v.y, s * v.x + c * v.y};
}

// Maps x = 0..1 onto samples 0..255 and interpolates with a Catmull-Rom cubic. Inputs outside the
// range settle on the end samples: at x = 1 the index is 255 and the fraction is 0.
float get_curve_at(float x, const float c[256]) {
    float s = clamp(x * 255.0f, 0.0f, 255.0f);
    int i = (int)clamp(std::floor(x * 255.0f), 0.0f, 255.0f);
    float f = fract(s);
    // The cubic needs one sample before and two after the current one, so indices past either end
    // repeat the end sample.
    auto at = [&](int k) { return c[std::clamp(k, 0, 255)]; };
    float cm1 = at(i - 1), c0 = at(i), cp1 = at(i + 1), cp2 = at(i + 2);
    // These coefficients make the cubic equal c0 at f = 0 and cp1 at f = 1, so neighbouring
    // segments join at the samples.
    float c1 = c0, c2 = -0.5f * cm1 + 0.5f * cp1, c3 = cm1 - 2.5f * c0 + 2.0f * cp1 - 0.5f * cp2;
    float c4 = -0.5f * cm1 + 1.5f * c0 - 1.5f * cp1 + 0.5f * cp2;
    // The cubic can overshoot between samples, so the result is limited to 0..1. Stored values
    // outside that range are cut off as well.
    return clamp(((c4 * f + c3) * f + c2) * f + c1, 0.0f, 1.0f);
}

namespace {
float any_smoothstep(float e0, float e1, float x) { return smooth(clamp((x - e0) / (e1 - e0), 0.0f, 1.0f)); }
}  // namespace

// Blends the new height n over the old height o with strength b, using sr as softness, and reports
// the applied weight through w. An unlisted mode returns n and leaves w as the caller set it.
float self_blend(int mode, float o, float n, float b, float sr, float& w) {
    switch (mode) {
    case 0: w = b; return mix(o, n, b);
    case 1: w = n < o ? b : 0.0f; return mix(o, std::min(n, o), b);
    case 2: w = n > o ? b : 0.0f; return mix(o, std::max(n, o), b);
    case 3: {
        // The exponential is huge where the heights almost agree, which drives r to 0, and the
        // 0.001 avoids a division by zero there. With b = 1, sr = 0.1 and a difference of 0.999, r
        // is about 2 - 1.105 = 0.895.
        float r = clamp(b + 1.0f - std::exp(sr / (std::fabs(o - n) + 0.001f)), 0.0f, 1.0f);
        w = r;
        return mix(o, n, r);
    }
    case 4: {
        // The ramp lies above the old surface: it is complete where n is at or below o and gone
        // once n exceeds o by sr.
        float r = any_smoothstep(-sr, 0.0f, o - n);
        w = r * b;
        return mix(o, mix(o, n, r), b);
    }
    case 5: {
        // This mirrors mode 4: the ramp is complete where n is at or above o and gone once n is sr
        // below it.
        float r = 1.0f - any_smoothstep(0.0f, sr, o - n);
        w = r * b;
        return mix(o, mix(o, n, r), b);
    }
    default: return n;
    }
}

// Differs from self_blend only in modes 4 and 5, where the soft band moves to the other side of
// the old surface. In mode 4 blending starts as n drops below o and is complete at o - sr, so n =
// o has a ramp input of 0 here but 1 in self_blend.
float self_blend_inner(int mode, float o, float n, float b, float sr, float& w) {
    if (mode == 4) {
        float r = any_smoothstep(0.0f, sr, o - n);
        w = r * b;
        return mix(o, mix(o, n, r), b);
    }
    if (mode == 5) {
        float r = 1.0f - any_smoothstep(-sr, 0.0f, o - n);
        w = r * b;
        return mix(o, mix(o, n, r), b);
    }
    return self_blend(mode, o, n, b, sr, w);
}

// ---- advanced_math, planet ----

namespace {
const float PHI_F = 1.618033988749895f, PHI_FRAC = 0.618033988749895f, PI_F = 3.1415926535897932f;
// For whole k, multiplying by PHI_FRAC instead of PHI_F leaves the fractional part unchanged,
// because the two products differ by k. The smaller product loses less float precision.
float fracmodphi(float k) { return k * PHI_FRAC - std::floor(k * PHI_FRAC); }
// Point j of a golden-angle spiral. The radius grows with the square root of the index, which
// keeps the density of points even. j must be at least -0.5.
vec2 spiral_point(float j) {
    float t = 2.0f * PI_F * fracmodphi(j);
    return vec2{std::cos(t), std::sin(t)} * std::sqrt(j + 0.5f);
}
// Zero counts as positive, which the octahedral folds rely on at the axes.
float sign_not_zero(float k) { return k >= 0.0f ? 1.0f : -1.0f; }
}  // namespace

vec4 inversePF(vec2 op, float density) {
    // Centres the input on 0.5, scales it by density and turns it by a density-dependent angle.
    // The search runs in this space, and the returned uv undoes the steps in reverse.
    vec2 p = rotate((op + (-0.5f)) * density, density * 0.524763f);
    float theta = std::min(std::atan2(p.y, p.x), PI_F);
    float r2 = dot(p, p);
    float i = std::max(0.0f, r2 - 0.5f);
    // Picks the Fibonacci step sizes that suit this radius, with 2 as the lowest order. Rounding
    // the power below yields neighbouring Fibonacci numbers: k = 2 gives F0 = 1 and F1 = 2, k = 5
    // gives 5 and 8.
    float k = std::max(2.0f, 1.0f + std::floor(std::log(std::sqrt(5.0f) * PI_F * (i + 0.5f)) / 2.0f / std::log(PHI_F)));
    float Fk = std::pow(PHI_F, k) / std::sqrt(5.0f);
    float F0 = std::floor(Fk + 0.5f), F1 = std::floor(Fk * PHI_F + 0.5f);
    float B0 = fracmodphi(F0), B1 = fracmodphi(F1);
    // Large fractions become small negative turns, so index 3 with 0.854 becomes -0.146. The limit
    // lies just above 0.618, so the fraction of index 1 stays as it is.
    if (B0 > 0.62f) B0 -= 1.0f;
    if (B1 > 0.62f) B1 -= 1.0f;
    // B has the columns (2 pi B0, F0) and (2 pi B1, F1).
    float a = 2.0f * PI_F * B0, b = 2.0f * PI_F * B1, c = F0, d = F1;
    float det = a * d - b * c;
    float y0 = theta, y1 = i + 0.5f;
    // Solves the 2x2 system for the lattice coordinates of the angle and radius, then floors them
    // to the lower corner of the enclosing lattice cell.
    vec2 cell{std::floor((d * y0 - b * y1) / det), std::floor((-c * y0 + a * y1) / det)};
    float best = 4.0f;
    vec2 nearest{0, 0};
    for (int s = 0; s < 4; s++) {
        // s runs through the four corners of the lattice cell. The absolute value keeps the index
        // non-negative, since spiral_point would otherwise take the root of a negative number.
        float j = std::fabs(F0 * (cell.x + (float)(s % 2)) + F1 * (cell.y + (float)(s / 2)));
        vec2 q = spiral_point(j);
        float e = dot(q - p, q - p);
        if (e < best) best = e, nearest = q;
    }
    // Close to the centre the four lattice candidates may not include point 0, so it is tested
    // explicitly.
    if (r2 < 3.0f) {
        vec2 q = spiral_point(0.0f);
        if (dot(q - p, q - p) < best) nearest = q;
    }
    vec2 uv = rotate(nearest, -density * 0.524763f) * (1.0f / density) + 0.5f;
    // The distance is measured in the density-scaled space, while z and w hold the nearest point's
    // position in the input's own uv space. y is a per-point pseudo-random value.
    return {length(nearest - p), fract(density * 37.3221f + nearest.x * 62.235f + nearest.y * 14.984f), uv.x, uv.y};
}

vec3 octahedral_to_world(vec2 uv, float radius) {
    vec2 p = uv * 2.0f + (-1.0f);
    // Points beyond the diamond |x| + |y| = 1 get a negative z and are folded into the lower half
    // below. uv (0.5, 0.5) maps to the +z pole, and uv (1, 1) folds to (0, 0, -1).
    vec3 pos{p.x, p.y, 1.0f - std::fabs(p.x) - std::fabs(p.y)};
    float t = clamp(-pos.z, 0.0f, 1.0f);
    pos.x -= t * sign_not_zero(pos.x);
    pos.y -= t * sign_not_zero(pos.y);
    return pos * (radius / length(pos));
}

vec2 world_to_octahedral(vec3 pos) {
    // Projects onto the octahedron by dividing by the sum of the absolute components, so pos must
    // not be the zero vector.
    pos = pos * (1.0f / (std::fabs(pos.x) + std::fabs(pos.y) + std::fabs(pos.z)));
    if (pos.z <= 0.0f) {
        // Both new coordinates depend on the old pair, hence the temporary. For (0, 0, -1) the
        // fold gives (1, 1) and so uv (1, 1). With a sign of 0 it would land on (0.5, 0.5), the
        // opposite pole.
        vec2 f{(1.0f - std::fabs(pos.y)) * sign_not_zero(pos.x), (1.0f - std::fabs(pos.x)) * sign_not_zero(pos.y)};
        pos.x = f.x, pos.y = f.y;
    }
    return {pos.x * 0.5f + 0.5f, pos.y * 0.5f + 0.5f};
}

// The second coordinate is linear in latitude: z = -1 gives 0, z = 0 gives 0.5 and z = 1 gives 1.
// The direction (1, 0, 0) lands in the middle of the map.
vec2 world_to_mercator(vec3 pos) {
    pos = pos * (1.0f / length(pos));
    return {0.5f + std::atan2(pos.y, pos.x) / (2.0f * 3.1415926f), 0.5f - std::asin(pos.z) / (-3.1415926f)};
}

// ---- noise_hash ----

uint32_t wang_hash(uint32_t& s) {
    // The state is replaced by its own hash, so repeated calls walk a sequence. The steps depend
    // on unsigned 32-bit wraparound.
    s = (s ^ 61u) ^ (s >> 16);
    s *= 9u;
    s ^= s >> 4;
    s *= 0x27d4eb2du;
    s ^= s >> 15;
    return s;
}

uint32_t xxhash32(uint32_t& s) {
    uint32_t h = s + 374761393u;
    // The shift pair is a left rotation by 17 bits. As in wang_hash, the result also becomes the
    // next state.
    h = 668265263u * ((h << 17) | (h >> 15));
    h = 2246822519u * (h ^ (h >> 15));
    h = 3266489917u * (h ^ (h >> 13));
    s = h ^ (h >> 16);
    return s;
}

// The conversion to float rounds, so states from 4294967168 upwards give exactly 1.0, and callers
// must accept an inclusive upper end.
float Hash_Float01(uint32_t& s) { return (float)xxhash32(s) / 4294967296.0f; }
float Hash_Float01_v2(uint32_t& s) { return (float)wang_hash(s) / 4294967296.0f; }
vec3 Hash_UnitVector(uint32_t& s) {
    // Draws height and then angle, advancing the state twice. A uniform height spreads directions
    // evenly over the sphere, and swapping the draws would change the vector for a given state.
    float z = 2.0f * Hash_Float01(s) - 1.0f;
    float a = 6.283185307179586f * Hash_Float01(s);
    float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return {r * std::cos(a), r * std::sin(a), z};
}
vec2 hash_s_in2f_out2f_1(vec2 p) {
    // Both sine multipliers in this pair of functions round to the same float, so this result is
    // the one of hash_in2f_out2f_1 stretched from 0..1 to -1..1.
    vec2 q{dot(p, {127.1f, 311.7f}), dot(p, {269.5f, 183.3f})};
    return {-1.0f + 2.0f * fract(std::sin(q.x) * 43758.5453123f), -1.0f + 2.0f * fract(std::sin(q.y) * 43758.5453123f)};
}
vec2 hash_in2f_out2f_1(vec2 p) {
    vec2 q{dot(p, {127.1f, 311.7f}), dot(p, {269.5f, 183.3f})};
    return {fract(std::sin(q.x) * 43758.5453f), fract(std::sin(q.y) * 43758.5453f)};
}

// low holds the four corners at z and high those at the next wrapped z, both from channel 0.
void FAST32_hash_3D(vec3 g, vec4& low, vec4& high) {
    vec3 g1;
    vec4 c = corners69(g, g1, {50.0f, 161.0f});
    low = hash_layer(c, g.z, 0);
    high = hash_layer(c, g1.z, 0);
}
vec4 FAST32_hash_3D(vec3 g) {
    // Yields one value per xy corner. z is not wrapped and only shifts the divisor.
    return map4(scale4(corners71(g, {26.0f, 161.0f}), 1.0f / (951.135664f + g.z)), fract);
}
// With seed 0.5 this equals the unseeded overload, because seeded then returns the base offsets.
vec4 FAST32_hash_3D(vec3 g, float seed) {
    return map4(scale4(corners71(g, seeded({26.0f, 161.0f}, seed)), 1.0f / (951.135664f + g.z)), fract);
}
void FAST32_hash_3D(vec3 g, vec4& h0, vec4& h1, vec4& h2) {
    vec3 g1;
    vec4 c = corners69(g, g1, {50.0f, 161.0f});
    // Three independent values per corner in the same z layer, one from each of the first three
    // channels.
    h0 = hash_layer(c, g.z, 0);
    h1 = hash_layer(c, g.z, 1);
    h2 = hash_layer(c, g.z, 2);
}
void FAST32_hash_3D_six(vec3 g, float seed, vec4 out[6]) {
    vec3 g1;
    vec4 c = corners69(g, g1, seeded({50.0f, 161.0f}, seed));
    // Entries 0 to 2 belong to the lower z layer and 3 to 5 to the upper one, so channel k of a
    // corner is found at k and 3 + k.
    for (int k = 0; k < 3; k++) out[k] = hash_layer(c, g.z, k), out[3 + k] = hash_layer(c, g1.z, k);
}
void FAST32_hash_3D_eight(vec3 g, float seed, vec4 out[8]) {
    vec3 g1;
    vec4 c = corners69(g, g1, seeded({50.0f, 161.0f}, seed));
    // The layers are four entries apart here. Cubist3DSeed reads the first three of each group as
    // a gradient and the fourth as a value.
    for (int k = 0; k < 4; k++) out[k] = hash_layer(c, g.z, k), out[4 + k] = hash_layer(c, g1.z, k);
}
vec4 FAST32_hash_3D_Cell(vec3 g) { return cell69(g, {50.0f, 161.0f}); }
vec4 FAST32_hash_3D_Cell(vec3 g, float seed) { return cell69(g, seeded({50.0f, 161.0f}, seed)); }

// ---- noise_helper ----

float Interpolation_C2(float x) { return x * x * x * (x * (x * 6.0f - 15.0f) + 10.0f); }
// Passes through y0 and y1 with slopes d0 and d1. The curvature is zero at both ends, so adjoining
// cells join without a visible crease.
float QuinticHermite(float x, float y0, float y1, float d0, float d1) {
    Hermite_Basis h = basis(x);
    return y0 + (y1 - y0) * h.h1 + d0 * (h.h2 + x) + d1 * h.h3;
}

// ---- noise_function ----

float Hermite2DSeed(vec2 P, float seed) {
    // The noise has no corner heights, just corner gradients, so it is 0 at lattice points. Values
    // and x slopes are first interpolated along y on the left (x, z) and right (y, w) edges, then
    // combined along x.
    vec2 Pi = floor2(P), Pf = P - Pi;
    vec4 gx, gy;
    corner_gradients(Pi, seed, gx, gy);
    Hermite_Basis h = basis(Pf.y);
    float v0 = gy.x * (h.h2 + Pf.y) + gy.z * h.h3;
    float v1 = gy.y * (h.h2 + Pf.y) + gy.w * h.h3;
    float s0 = gx.x + (gx.z - gx.x) * h.h1;
    float s1 = gx.y + (gx.w - gx.y) * h.h1;
    return QuinticHermite(Pf.x, v0, v1, s0, s1) * 2.2627416997969520780827019587355f;
}

vec4 FullVoronoi2D(vec2 pos, float seed, int t) {
    // Searches the 3x3 cells around pos, each holding one point at a hashed offset, and keeps the
    // two nearest together with their cells.
    vec2 iPos = floor2(pos), fPos{fract(pos.x), fract(pos.y)};
    float F1 = 8.0f, F2 = 8.0f;
    vec2 c1, c2;
    for (int j = -1; j <= 1; j++) {
        for (int i = -1; i <= 1; i++) {
            vec2 g{(float)i, (float)j};
            vec2 cell = iPos + g;
            // Only the x component belongs to the cell's own corner, so the y offset comes from a
            // second lookup 100 cells away.
            vec2 off{FAST32_hash_3D(vec3{cell.x, cell.y, seed}).x,
                     FAST32_hash_3D(vec3{cell.x + 100.0f, cell.y + 100.0f, seed}).x};
            float d = voronoi_distance(g - fPos + off, t);
            if (d < F1) {
                // The old nearest has to move to second place before it is overwritten. Distances
                // 0.9, 0.4 and 0.6 leave F1 = 0.4 and F2 = 0.6.
                F2 = F1, F1 = d, c2 = c1, c1 = cell;
            } else if (d < F2) {
                F2 = d, c2 = cell;
            }
        }
    }
    // Cell values use a lookup shifted by 50 so that they do not repeat the hashes that placed the
    // points.
    return {F1, F2, FAST32_hash_3D(vec3{c1.x + 50.0f, c1.y + 50.0f, seed}).x,
            FAST32_hash_3D(vec3{c2.x + 50.0f, c2.y + 50.0f, seed}).x};
}
float Voronoi2D(vec2 pos, float seed, int t, int result) { return voronoi_select(FullVoronoi2D(pos, seed, t), result); }

float SuperPolkaDot2DSeed(vec2 P, float seed, float rl, float rh) {
    float sum = 0;
    for (int x = -1; x <= 1; x++) {
        for (int y = -1; y <= 1; y++) {
            // Dots with a radius above half a cell reach into neighbouring cells, so the
            // surrounding cells are summed too.
            vec2 Pi = floor2(P) + vec2{(float)x, (float)y};
            vec2 Pf = P - Pi;
            vec4 h = FAST32_hash_3D_Cell(vec3{Pi.x, Pi.y, seed});
            float R = std::max(0.0f, rl + h.z * (rh - rl));
            // An empty dot is skipped before R is used as a divisor.
            if (R <= 0.0f) continue;
            float value = 0.75f * R / std::max(rh, rl);
            float k = 2.0f / R;
            // Moves the dot to the origin with radius 1. For R = 0.5, k is 4, so the radius is
            // 0.25 and the centre lies between 0.25 and 0.75, keeping the dot inside its cell. For
            // R = 2 the centre is the hash itself and the radius is 1.
            Pf = Pf * k + (-(k - 1.0f)) + vec2{h.x, h.y} * (k - 2.0f);
            float f = 1.0f - std::min(dot(Pf, Pf), 1.0f);
            sum += f * f * f * value;
        }
    }
    return sum;
}

float Spiked2DSeed(vec2 p, float seed, float period) {
    float d1 = 0, d2 = 0;
    for (int x = -1; x <= 1; x++) {
        for (int y = -1; y <= 1; y++) {
            vec2 index = floor2(p) + vec2{(float)x, (float)y};
            vec4 h4 = FAST32_hash_3D(vec3{index.x, index.y, seed});
            float k = 12.6f * (0.5f + period);
            // Each point swings up to half a cell around its cell centre. Changing period alters
            // the phase and so moves the points continuously.
            vec2 g{index.x + 0.5f + 0.5f * std::sin(h4.x * k), index.y + 0.5f + 0.5f * std::sin(h4.y * k)};
            vec2 r = p - g;
            float d = h4.x * smooth(1.0f - std::sqrt(clamp(dot(r, r), 0.0f, 1.0f)));
            if (d1 < d) d2 = d1, d1 = d;
            else if (d2 < d) d2 = d;
        }
    }
    // Subtracting the second strongest spike brings the result down to 0 where two spikes are
    // equal, which draws the borders between them.
    return clamp(d1 - d2, 0.0f, 1.0f);
}

float Cubist2DSeed(vec2 P, float seed, vec2 range) {
    vec2 Pi = floor2(P), Pf = P - Pi;
    vec4 hx, hy, hv;
    FAST32_hash_3D(vec3{Pi.x, Pi.y, seed}, hx, hy, hv);
    vec4 gx = sub4(hx, 0.49999f), gy = sub4(hy, 0.49999f);
    vec4 n = map4(add4(mul4(gx, gx), mul4(gy, gy)), inversesqrt);
    gx = mul4(gx, n), gy = mul4(gy, n);
    vec4 dx{Pf.x, Pf.x - 1, Pf.x, Pf.x - 1}, dy{Pf.y, Pf.y, Pf.y - 1, Pf.y - 1};
    // Dividing by the gradient ramp instead of multiplying makes values shoot up where the ramp
    // nears zero. The clamp at the end flattens these into facets.
    vec4 corner = div4(sub4(hv, 0.5f), add4(mul4(gx, dx), mul4(gy, dy)));
    float blend = bilinear(corner, Interpolation_C2(Pf.x), Interpolation_C2(Pf.y));
    // range holds an offset and a scale: with {-2, 1}, blends from -2 to -1 fill the whole 0..1
    // output.
    return smooth(clamp((blend - range.x) * range.y, 0.0f, 1.0f));
}

float GridTriangulated2DSeed(vec2 p, float seed) {
    vec2 ip = floor2(p), lp = p - ip;
    vec4 vv = FAST32_hash_3D(vec3{ip.x, ip.y, seed});
    float c = (vv.x + vv.y + vv.z + vv.w) * 0.25f;
    vec2 p1{0, 0}, p2{1, 0}, p3{0, 1}, p4{1, 1}, ce{0.5f, 0.5f};
    // The cell is split into four triangles that meet at its centre, whose value c is the average
    // of the corners. All four are evaluated, and the direction weights below choose among them.
    float qt = barycentric_value(lp, p3, p4, ce, {vv.z, vv.w, c});
    float qb = barycentric_value(lp, p1, p2, ce, {vv.x, vv.y, c});
    float qr = barycentric_value(lp, p2, p4, ce, {vv.y, vv.w, c});
    float ql = barycentric_value(lp, p1, p3, ce, {vv.x, vv.z, c});
    vec2 r = normalize(p - (ip + 0.5f));
    const float k = 0.70710678f, w = 0.01f;
    // A unit direction crosses 0.7071 at the cell diagonals, so each weight switches there over a
    // narrow band. On a diagonal two weights are 0.5 each, and the division by their sum
    // normalises the rest.
    float top = linear_step(k - w, k + w, r.y), bottom = linear_step(-k + w, -k - w, r.y);
    float right = linear_step(k - w, k + w, r.x), left = linear_step(-k + w, -k - w, r.x);
    return (top * qt + bottom * qb + right * qr + left * ql) / (top + bottom + right + left);
}

float JitteredTriangulated2DSeed(vec2 p, float seed) {
    vec2 lp = p - floor2(p);
    float sum = 0, weight = 0;
    auto tri = [&](vec2 a, vec2 b, vec2 c, vec3 v) {
        // Turns the signed distance into a soft mask 0.002 wide, so two triangles sharing an edge
        // each contribute about half on it.
        float w = linear_step(0.001f, -0.001f, sdTriangle(lp, a, b, c));
        sum += barycentric_value(lp, a, b, c, v) * w;
        weight += w;
    };
    for (int yo = -1; yo <= 1; yo++) {
        for (int xo = -1; xo <= 1; xo++) {
            vec2 o{(float)xo, (float)yo};
            vec2 ip = floor2(p) + o;
            vec4 vv = FAST32_hash_3D(vec3{ip.x, ip.y, seed});
            // Seeds 30 and 60 higher supply the x and y jitter, at most 0.4 cells either way.
            // Neighbouring cells hash their common corner to the same offset, so the triangles
            // meet without gaps.
            vec4 o1 = scale4(sub4(FAST32_hash_3D(vec3{ip.x, ip.y, seed + 30.0f}), 0.5f), 0.8f);
            vec4 o2 = scale4(sub4(FAST32_hash_3D(vec3{ip.x, ip.y, seed + 60.0f}), 0.5f), 0.8f);
            float c = (vv.x + vv.y + vv.z + vv.w) * 0.25f;
            vec2 p1 = o + vec2{o1.x, o2.x}, p2 = o + vec2{1 + o1.y, o2.y};
            vec2 p3 = o + vec2{o1.z, 1 + o2.z}, p4 = o + vec2{1 + o1.w, 1 + o2.w};
            vec2 ce = (p1 + p2 + p3 + p4) * 0.25f;
            tri(p3, p4, ce, {vv.z, vv.w, c});
            tri(p1, p2, ce, {vv.x, vv.y, c});
            tri(p2, p4, ce, {vv.y, vv.w, c});
            tri(p1, p3, ce, {vv.x, vv.z, c});
        }
    }
    // Dividing by the collected coverage corrects for overlaps and thin seams between the masks.
    return sum / weight;
}

float SmoothVoronoi2D(vec2 x, float ramp) {
    vec2 n = floor2(x), f = x - n;
    float m = 8.0f;
    for (int j = -2; j <= 2; j++) {
        for (int i = -2; i <= 2; i++) {
            vec2 g{(float)i, (float)j};
            vec2 hh = hash_in2f_out2f_1(n + g);
            vec2 o{0.5f + 0.5f * std::sin(6.2831f * hh.x), 0.5f + 0.5f * std::sin(6.2831f * hh.y)};
            float d = length(g - f + o);
            // A running smooth minimum over 5x5 cells: h says how far the new distance replaces m.
            // Each step depends on the previous m, so the loop order affects the result, and ramp
            // must not be zero.
            float h = smooth(clamp(0.5f + 0.5f * (m - d) / ramp, 0.0f, 1.0f));
            m = mix(m, d, h) - h * (1.0f - h) * ramp / (1.0f + 3.0f * ramp);
        }
    }
    return m;
}

namespace {
vec2 noiseVector2(vec2 c) {
    // Going through a signed 64-bit integer makes negative sums wrap modulo 2^32; converting a
    // negative float straight to unsigned is undefined.
    uint32_t state = (uint32_t)(int64_t)(c.x * 87643.0f + c.y * 543.0f + 11345.0f);
    float r = Hash_Float01(state);
    if (r < 0.25f) return {1, 0};
    if (r < 0.5f) return {-1, 0};
    if (r < 0.75f) return {0, 1};
    return {0, -1};
}
}  // namespace

float PerlinNoise2D_bis(vec2 p) {
    vec2 ip = floor2(p), lp = p - ip;
    float qx = Interpolation_C2(lp.x), qy = Interpolation_C2(lp.y);
    float e00 = dot(noiseVector2(ip), lp);
    float e10 = dot(noiseVector2(ip + vec2{1, 0}), lp - vec2{1, 0});
    float e01 = dot(noiseVector2(ip + vec2{0, 1}), lp - vec2{0, 1});
    float e11 = dot(noiseVector2(ip + vec2{1, 1}), lp - vec2{1, 1});
    // The gradient noise is shifted from around 0 to around 0.5, and lattice points give exactly
    // 0.5.
    return (1.0f + mix(mix(e00, e10, qx), mix(e01, e11, qx), qy)) * 0.5f;
}

float Perlin2DSeed(vec2 P, float seed) {
    vec2 Pi = floor2(P), Pf = P - Pi;
    vec4 gx, gy;
    corner_gradients(Pi, seed, gx, gy);
    vec4 dx{Pf.x, Pf.x - 1, Pf.x, Pf.x - 1}, dy{Pf.y, Pf.y, Pf.y - 1, Pf.y - 1};
    // With unit gradients the peak is at the cell centre, where four aligned gradients give
    // 0.7071; the factor root 2 stretches that to 1.
    vec4 c = scale4(add4(mul4(gx, dx), mul4(gy, dy)), 1.4142135623730950488f);
    return bilinear(c, Interpolation_C2(Pf.x), Interpolation_C2(Pf.y));
}

float SimplexPerlin2DSeed(vec2 P, float seed) {
    const float SKEW = 0.36602540378443864676f, UNSKEW = 0.21132486540518711775f, H = 0.70710678118654752440f;
    const vec3 PT{1.0f - UNSKEW, -UNSKEW, 1.0f - 2.0f * UNSKEW};
    P = P * H;
    vec2 Pi = floor2(P + (P.x + P.y) * SKEW);
    vec4 hx, hy;
    FAST32_hash_3D(vec3{Pi.x, Pi.y, seed}, hx, hy);
    // Holds the first triangle corner minus P, so the offsets are negated compared with the usual
    // P minus corner.
    vec2 u0 = Pi + (-(Pi.x + Pi.y) * UNSKEW) - P;
    vec2 mid;
    float mhx, mhy;
    // Decides which half of the skewed cell contains P. A smaller u0.x means P lies further along
    // x, so the middle corner is (1, 0), whose hash is the y component; otherwise it is (0, 1)
    // with the z component.
    if (u0.x < u0.y) mid = {PT.x, PT.y}, mhx = hx.y, mhy = hy.y;
    else mid = {PT.y, PT.x}, mhx = hx.z, mhy = hy.z;
    vec2 u[3] = {u0, mid + u0, vec2{PT.z, PT.z} + u0};
    float gxs[3] = {hx.x - 0.49999f, mhx - 0.49999f, hx.w - 0.49999f};
    float gys[3] = {hy.x - 0.49999f, mhy - 0.49999f, hy.w - 0.49999f};
    float sum = 0;
    for (int k = 0; k < 3; k++) {
        float g = inversesqrt(gxs[k] * gxs[k] + gys[k] * gys[k]) * (gxs[k] * u[k].x + gys[k] * u[k].y);
        // A corner's influence falls as the fourth power of 0.5 minus the squared distance and
        // ends at zero, so corners fade out without a jump.
        float m = std::max(0.5f - dot(u[k], u[k]), 0.0f);
        m = m * m;
        sum += m * m * g;
    }
    return sum * 99.204334582718712976990005025589f;
}

// ---- noise_function_3D ----

float Hermite3DSeed(vec3 P, float seed) {
    vec3 Pi = floor3(P), Pf = P - Pi;
    vec4 h[6];
    FAST32_hash_3D_six(Pi, seed, h);
    for (vec4& v : h) v = sub4(v, 0.49999f);
    // n0 normalises the gradients of the lower z layer and n1 those of the upper. The six hashes
    // must be centred before this point.
    vec4 n0 = map4(add4(add4(mul4(h[0], h[0]), mul4(h[1], h[1])), mul4(h[2], h[2])), inversesqrt);
    vec4 n1 = map4(add4(add4(mul4(h[3], h[3]), mul4(h[4], h[4])), mul4(h[5], h[5])), inversesqrt);
    for (int k = 0; k < 3; k++) h[k] = mul4(h[k], n0), h[3 + k] = mul4(h[3 + k], n1);
    Hermite_Basis bz = basis(Pf.z);
    float ival[4], igx[4], igy[4];
    for (int c = 0; c < 4; c++) {
        // Collapses z first: for each xy corner this yields a value from the z slopes, plus
        // interpolated x and y slopes. The y pass then leaves two columns for the final pass along
        // x.
        ival[c] = comp(h[2], c) * (bz.h2 + Pf.z) + comp(h[5], c) * bz.h3;
        igx[c] = comp(h[0], c) + (comp(h[3], c) - comp(h[0], c)) * bz.h1;
        igy[c] = comp(h[1], c) + (comp(h[4], c) - comp(h[1], c)) * bz.h1;
    }
    Hermite_Basis by = basis(Pf.y);
    auto qh = [&](float a0, float a1, float e0, float e1) { return a0 + (a1 - a0) * by.h1 + e0 * (by.h2 + Pf.y) + e1 * by.h3; };
    float col0 = qh(ival[0], ival[2], igy[0], igy[2]);
    float col1 = qh(ival[1], ival[3], igy[1], igy[3]);
    float gx0 = qh(igx[0], igx[2], 0, 0);
    float gx1 = qh(igx[1], igx[3], 0, 0);
    return QuinticHermite(Pf.x, col0, col1, gx0, gx1) * 1.8475208614068024464f;
}

vec4 FullVoronoi3D(vec3 pos, float seed, int t) {
    vec3 iPos = floor3(pos), fPos = pos - iPos;
    float F1 = 8.0f, F2 = 8.0f;
    vec3 c1, c2;
    for (int k = -1; k <= 1; k++)
        for (int j = -1; j <= 1; j++)
            for (int i = -1; i <= 1; i++) {
                vec3 g{(float)i, (float)j, (float)k};
                vec3 cell = iPos + g;
                vec4 h = FAST32_hash_3D(cell, seed);
                // One seeded lookup supplies the whole offset here, from three of its four values,
                // unlike the two lookups of the 2D search.
                float d = voronoi_distance(g - fPos + vec3{h.x, h.y, h.z}, t);
                if (d < F1) F2 = F1, F1 = d, c2 = c1, c1 = cell;
                else if (d < F2) F2 = d, c2 = cell;
            }
    return {F1, F2, FAST32_hash_3D(c1 + 50.0f, seed).x, FAST32_hash_3D(c2 + 50.0f, seed).x};
}
float Voronoi3D(vec3 pos, float seed, int t, int result) { return voronoi_select(FullVoronoi3D(pos, seed, t), result); }

float SuperPolkaDot3DSeed(vec3 P, float seed, float rl, float rh) {
    float sum = 0;
    for (int x = -1; x <= 1; x++)
        for (int y = -1; y <= 1; y++)
            for (int z = -1; z <= 1; z++) {
                vec3 Pi = floor3(P) + vec3{(float)x, (float)y, (float)z};
                vec3 Pf = P - Pi;
                vec4 h = FAST32_hash_3D_Cell(Pi, seed);
                // The first three channels place the dot, so the fourth sets its radius; the 2D
                // version uses the third.
                float R = std::max(0.0f, rl + h.w * (rh - rl));
                if (R <= 0.0f) continue;
                float value = 0.75f * R / std::max(rh, rl);
                float k = 2.0f / R;
                Pf = Pf * k + (-(k - 1.0f)) + vec3{h.x, h.y, h.z} * (k - 2.0f);
                float f = 1.0f - std::min(dot(Pf, Pf), 1.0f);
                sum += f * f * f * value;
            }
    return sum;
}

float Spiked3DSeed(vec3 p, float seed, float period) {
    float d1 = 0, d2 = 0;
    for (int x = -1; x <= 1; x++)
        for (int y = -1; y <= 1; y++)
            for (int z = -1; z <= 1; z++) {
                vec3 index = floor3(p) + vec3{(float)x, (float)y, (float)z};
                vec4 h = FAST32_hash_3D(index, seed);
                float k = 12.6f * (0.5f + period);
                vec3 g{index.x + 0.5f + 0.5f * std::sin(h.x * k), index.y + 0.5f + 0.5f * std::sin(h.y * k),
                       index.z + 0.5f + 0.5f * std::sin(h.z * k)};
                vec3 r = p - g;
                float d = h.x * smooth(1.0f - std::sqrt(clamp(dot(r, r), 0.0f, 1.0f)));
                if (d1 < d) d2 = d1, d1 = d;
                else if (d2 < d) d2 = d;
            }
    return clamp(d1 - d2, 0.0f, 1.0f);
}

float Cubist3DSeed(vec3 P, float seed, vec2 range) {
    vec3 Pi = floor3(P), Pf = P - Pi;
    vec4 h[8];
    FAST32_hash_3D_eight(Pi, seed, h);
    // Entries 3 and 7 are skipped because they are corner values, not gradient components; layer
    // centres them itself.
    for (int k : {0, 1, 2, 4, 5, 6}) h[k] = sub4(h[k], 0.49999f);
    vec4 dx{Pf.x, Pf.x - 1, Pf.x, Pf.x - 1}, dy{Pf.y, Pf.y, Pf.y - 1, Pf.y - 1};
    // b is the first entry of a z layer, 0 or 4, and dz the distance to that layer.
    auto layer = [&](int b, float dz) {
        vec4 n = map4(add4(add4(mul4(h[b], h[b]), mul4(h[b + 1], h[b + 1])), mul4(h[b + 2], h[b + 2])), inversesqrt);
        vec4 r = mul4(n, add4(add4(mul4(h[b], dx), mul4(h[b + 1], dy)), scale4(h[b + 2], dz)));
        return div4(sub4(h[b + 3], 0.5f), r);
    };
    vec4 r0 = layer(0, Pf.z), r1 = layer(4, Pf.z - 1.0f);
    float bz = Interpolation_C2(Pf.z);
    vec4 r{mix(r0.x, r1.x, bz), mix(r0.y, r1.y, bz), mix(r0.z, r1.z, bz), mix(r0.w, r1.w, bz)};
    float blend = bilinear(r, Interpolation_C2(Pf.x), Interpolation_C2(Pf.y));
    return smooth(clamp((blend - range.x) * range.y, 0.0f, 1.0f));
}

// ---- noise_combined ----

namespace {

// Without curve rows the value passes through unchanged. The id is not checked here, so callers
// test for a negative one.
float curve_of(Curve_Rows rows, int id, float x) { return rows ? get_curve_at(x, rows[id]) : x; }

float octave_weight(float i, const NoiseData& d, Curve_Rows rows) {
    float range = 1.0f / std::max(0.0001f, d.last_octave - d.first_octave);
    float c = d.curve_ID_0 >= 0 && rows ? curve_of(rows, d.curve_ID_0, (i + 0.5f - d.first_octave) * range) : 1.0f;
    // Fades the range ends: with last_octave 2.5, octave 2 counts half, and with first_octave 1,
    // octave 0 has weight 0. This lets a fractional octave setting change the noise smoothly.
    return c * std::min(1.0f, d.last_octave - i) * (1.0f - clamp(d.first_octave - i, 0.0f, 1.0f));
}

float down(float x) { return smooth(1.0f - clamp(x, 0.0f, 1.0f)); }

vec2 turn(vec2 p) {
    float s = std::sin(1.13f), c = std::cos(1.13f);
    return {p.x * c - p.y * s, p.x * s + p.y * c};
}
// Rotates in the xy plane and then feeds the new y into a rotation in the yz plane, so all three
// axes are mixed.
vec3 turn(vec3 p) {
    vec2 xy = turn(vec2{p.x, p.y});
    vec2 yz = turn(vec2{xy.y, p.z});
    return {xy.x, yz.x, yz.y};
}

// Sums octaves of base for 2D or 3D positions. Modes 1 and 3 build ridges and return an
// unnormalised sum; the remaining modes from 0 to 7 return a weighted average.
template <class V, class Base>
float advanced(V x, const NoiseData& d, Curve_Rows rows, Base base) {
    const int mode = d.noise_type_2;
    const float rough = d.roughness, br = d.blending_ramp;
    const int octaves = (int)std::ceil(d.last_octave);
    V p = x;
    if (mode == 1 || mode == 3) {
        float sum = 0.001f, freq = 1.0f, level = 0.5f, prev = 1.0f;
        const float o = 1.5f * (br - 0.5f) + 0.5f;
        for (int i = 0; i < octaves; i++) {
            p = turn(p);
            float w = octave_weight((float)i, d, rows);
            float b = base(p * (1.0f / freq));
            if (mode == 1) {
                float n = (o - std::fabs(b)) * (o - std::fabs(b));
                // Multiplying by the previous octave's strength confines fine detail to places
                // where the coarser octave was strong.
                sum += n * level * prev * w;
                prev = n;
            } else {
                float wn = mix(0.5f, b, w);
                float n = down((wn - br) * 1.2f + 0.5f);
                sum += n * level * prev * smoothstep(0.75f, 1.25f, 1.0f + n - prev);
                prev *= mix(1.0f, down((wn - br - 0.2f) * 1.2f + 0.5f), clamp(2.0f * level, 0.0f, 1.0f));
            }
            // freq divides the position, so shrinking it raises the frequency: roughness 0.5
            // samples at scales 1, 2 and 4.
            freq *= 1.0f - rough;
            level *= 0.5f;
        }
        return mode == 1 ? sum : 0.75f * sum;
    }
    if (mode < 0 || mode > 7) return 0.5f;
    // Equal small starting values keep the final quotient defined; with no octaves it is 1.
    float nz = 0.001f, weight = rough, total = 0.001f;
    const float e = std::pow(br, 3.333f) * 10.0f;
    for (int i = 0; i < octaves; i++) {
        float w = octave_weight((float)i, d, rows);
        float b = base(p);
        float wn;
        switch (mode) {
        // A faded octave moves towards the neutral 0.5 while its weight still enters the total, so
        // fading does not shift the average.
        case 0: wn = 0.5f + (b - 0.5f) * w; nz += weight * wn; total += weight; break;
        case 2: wn = 0.5f + (2.0f * std::fabs(b - 0.5f) - 0.5f) * w; nz += weight * wn; total += weight; break;
        // Negative noise is raised to 0 first, since a negative base with a fractional exponent
        // gives NaN. The exponent is about 1 at ramp 0.5 and 10 at ramp 1.
        case 4: wn = 0.5f + (std::pow(std::max(b, 0.0f), e) - 0.5f) * w; nz += weight * wn; total += weight; break;
        case 5: wn = 0.5f + (b - 0.5f) * w; nz += std::fabs(wn - br) * weight; total += weight; break;
        case 6:
            wn = 0.5f + (b - 0.5f) * w;
            wn = 0.5f - 3.0f * std::fabs(wn - br) * weight;
            wn *= wn;
            nz += weight * wn;
            total += weight;
            break;
        // Reached by mode 7 alone, as modes 1 and 3 and those out of range have already returned.
        // Multiplying weight by the current value lets low areas stay smooth in later octaves.
        default: {
            wn = 0.5f + (b - 0.5f) * w;
            float a = std::pow(0.05f + br, -0.3f * (float)i);
            nz += weight * wn * a;
            total += weight * a;
            weight *= wn;
        }
        }
        p = turn(p) * 2.02f;
        weight *= rough;
    }
    return nz / total;
}

}  // namespace

float getBaseNoise(vec2 x, const NoiseData& d, Curve_Rows rows) {
    float v;
    switch (d.noise_type_1) {
    case 0: v = 0.5f + 0.5f * Hermite2DSeed(x, d.seed); break;
    case 1: v = Voronoi2D(x, d.seed, d.voronoi_distance_type, d.voronoi_result); break;
    case 2: v = SuperPolkaDot2DSeed(x, d.seed, std::max(0.0f, 1.5f * d.voronoi_ramp), 2.0f); break;
    case 3: v = Spiked2DSeed(x, d.seed, d.voronoi_ramp); break;
    case 4: v = 0.15f * Cubist2DSeed(x, d.seed, {-2.0f, 1.0f}); break;
    case 5: v = GridTriangulated2DSeed(x, d.seed); break;
    case 6: v = JitteredTriangulated2DSeed(x, d.seed); break;
    case 10: v = SmoothVoronoi2D(x, d.voronoi_ramp); break;
    default: v = 0.5f;
    }
    // The curve acts on every base sample, and so on each octave separately before advanced
    // combines them.
    if (d.curve_ID_1 >= 0) v = curve_of(rows, d.curve_ID_1, v);
    return v;
}

float getBaseNoise3D(vec3 x, const NoiseData& d, Curve_Rows rows) {
    float v;
    switch (d.noise_type_1) {
    case 0: v = 0.5f + 0.5f * Hermite3DSeed(x, d.seed); break;
    case 1: v = Voronoi3D(x, d.seed, d.voronoi_distance_type, d.voronoi_result); break;
    case 2: v = SuperPolkaDot3DSeed(x, d.seed, std::max(0.0f, 1.5f * d.voronoi_ramp), 2.0f); break;
    case 3: v = Spiked3DSeed(x, d.seed, d.voronoi_ramp); break;
    case 4: v = 0.15f * Cubist3DSeed(x, d.seed, {-2.0f, 1.0f}); break;
    // Types with no 3D counterpart, such as the triangulated ones, fall back to a flat 0.5.
    default: v = 0.5f;
    }
    if (d.curve_ID_1 >= 0) v = curve_of(rows, d.curve_ID_1, v);
    return v;
}

float getAdvancedNoise(vec2 x, const NoiseData& d, Curve_Rows rows) {
    return advanced(x, d, rows, [&](vec2 p) { return getBaseNoise(p, d, rows); });
}
float getAdvancedNoise3D(vec3 x, const NoiseData& d, Curve_Rows rows) {
    return advanced(x, d, rows, [&](vec3 p) { return getBaseNoise3D(p, d, rows); });
}

// ---- node techniques ----

namespace {
// The sign of k picks m or its inverse and the size sets the strength. k = 0 gives 1, k = 0.5 with
// m = 0.2 gives 0.6, and k = -1 with m = 0.2 gives 0.8.
float modulation_factor(float k, float m) { return mix(1.0f, k > 0 ? m : 1.0f - m, std::fabs(k)); }
// Without a curve the value is still clamped, so heights are in 0..1 after this step either way.
float remap(float x, int row, Curve_Rows curves) { return curves && row >= 0 ? get_curve_at(x, curves[row]) : clamp(x, 0, 1); }

// The rotated, scaled noise position of a texel's lower corner, warped.
vec2 place(int x, int y, vec2 inv_size, vec2 w, vec2 position, float rotation, vec2 pivot, float scale, vec2 stretch) {
    vec2 t{(float)x * inv_size.x, (float)y * inv_size.y};
    // The warp is added before the rotation, so it turns along with the terrain. The pivot is
    // measured from the terrain centre.
    vec2 r = rotate(t + (-0.5f) + w - pivot, rotation) + pivot;
    return vec2{position.x / scale + r.x / scale * stretch.x + 0.5f, position.y / scale + r.y / scale * stretch.y + 0.5f};
}
}  // namespace

float heightmap_noise(int x, int y, const Heightmap_Noise_Uniforms& u, vec2 warp, float m, Curve_Rows curves) {
    vec2 w = warp * u.warp_amplitude;
    float a = u.anisotropy * u.anisotropy * u.anisotropy;
    // Cubing keeps the sign, so positive anisotropy stretches the pattern along x and negative
    // along y, leaving the other factor at 1. An anisotropy of 1 gives an x factor of 1/26.
    vec2 stretch{1.0f / (1.0f + 25.0f * std::fmax(a, 0.0f)), 1.0f / (1.0f - 25.0f * std::fmin(a, 0.0f))};
    vec2 pos = place(x, y, u.terrain_inv_size, w, u.position, u.rotation, u.rotation_pivot, u.scale, stretch);
    // Works on a copy, since ramp and roughness are modulated per texel while the uniforms are
    // shared.
    NoiseData d = u.data;
    d.blending_ramp = u.data.blending_ramp * modulation_factor(u.blending_ramp_modulation, m);
    d.roughness = std::fmax(0.05f, u.data.roughness * modulation_factor(u.roughness_modulation, m));
    float h = getAdvancedNoise(pos, d, curves);
    // A modulation value of 1 leaves the height alone and 0 lowers it by the full amount. This
    // happens before the remap, so the curve or clamp still limits the outcome.
    h += u.offset_modulation * (m - 1.0f);
    h = remap(h, u.curve_ID_2, curves);
    h += u.offset;
    // Multiplying by scale keeps slopes the same when the pattern is enlarged. The planet version
    // leaves this factor out.
    return h * u.scale * u.amplitude * modulation_factor(u.amplitude_modulation, m);
}

// Applies the turn about z first, then y, then x.
vec3 rotate_xyz(vec3 p, vec3 a) {
    const float cx = std::cos(a.x), sx = std::sin(a.x), cy = std::cos(a.y), sy = std::sin(a.y);
    const float cz = std::cos(a.z), sz = std::sin(a.z);
    return {cy * cz * p.x - cy * sz * p.y + sy * p.z,
            (cx * sz + sx * sy * cz) * p.x + (cx * cz - sx * sy * sz) * p.y - sx * cy * p.z,
            (sx * sz - cx * sy * cz) * p.x + (sx * cz + cx * sy * sz) * p.y + cx * cy * p.z};
}

float planet_heightmap_noise(int x, int y, const Planet_Heightmap_Noise_Uniforms& u, vec3 warp, float m,
                             Curve_Rows curves) {
    const vec2 uv{((float)x + 0.5f) * u.planet_inv_size.x, ((float)y + 0.5f) * u.planet_inv_size.y};
    // Noise is sampled on the unit sphere, so there are no seams from the 2D map. Position and
    // warp are added after the rotation and are not turned by it.
    const vec3 p = rotate_xyz(octahedral_to_world(uv, 1.0f), u.rotation) + u.position + warp * u.warp_amplitude;
    NoiseData d = u.data;
    d.blending_ramp = u.data.blending_ramp * modulation_factor(u.blending_ramp_modulation, m);
    d.roughness = std::fmax(0.05f, u.data.roughness * modulation_factor(u.roughness_modulation, m));
    float h = getAdvancedNoise3D(vec3{p.x / u.scale, p.y / u.scale, p.z / u.scale}, d, curves);
    h += u.offset_modulation * (m - 1.0f);
    h = remap(h, u.curve_ID_2, curves);
    h += u.offset;
    return h * u.amplitude * modulation_factor(u.amplitude_modulation, m);
}

namespace {
NoiseData base_noise_data(const Heightmap_Base_Uniforms& u, float roughness, float last_octave) {
    NoiseData d;
    d.voronoi_ramp = u.smoothness;
    d.voronoi_distance_type = 1;
    d.roughness = roughness;
    // Starting at octave 1 gives octave 0 the weight 0, so it adds just the neutral value.
    d.first_octave = 1.0f;
    d.last_octave = last_octave;
    d.seed = u.seed;
    return d;
}
float chaos_offset(vec2 pos, const Heightmap_Base_Uniforms& u) {
    // Two centred noise layers, the second 2.5 times finer and scaled by details. chaos_seed works
    // by shifting the sampled area.
    return (PerlinNoise2D_bis(pos * u.chaos_scale + vec2{100.0f, -50.0f} * u.chaos_seed) - 0.5f) * u.chaos +
           (PerlinNoise2D_bis(pos * u.chaos_scale * 2.5f + vec2{10.0f, 25.0f} * u.chaos_seed) - 0.5f) * u.chaos *
               u.details * 0.5f;
}
}  // namespace

float heightmap_base_shape(vec2 pos, const Heightmap_Base_Uniforms& u) {
    switch (u.preset) {
    case 0: {
        NoiseData d = base_noise_data(u, 0.5f, 2.5f + 2.0f * u.details);
        d.voronoi_distance_type = 0;
        d.voronoi_ramp = 0;
        return (getAdvancedNoise(pos, d) - 0.5f) * 3.0f + 0.5f;
    }
    // A slope falling along x: without chaos and with width 0.5, it is 1 at x = 0.25, 0.5 at the
    // middle and 0 at 0.75.
    case 1: return clamp(((1.0f - pos.x) + chaos_offset(pos, u) - 0.5f) / u.width + 0.5f, 0, 1);
    // A valley along x = 0.5 that reaches full height half a width to either side.
    case 2: return clamp(std::fabs((pos.x - 0.5f + chaos_offset(pos, u)) / u.width) * 2.0f, 0, 1);
    case 3: return clamp((0.5f - length(pos - vec2{0.5f, 0.5f})) * 2.0f, 0, 1);
    case 4: {
        // The smooth Voronoi noise of type 10 takes no seed, so the seed shifts the position
        // instead.
        pos = pos + vec2{100.0f, -50.0f} * u.seed;
        NoiseData d = base_noise_data(u, 0.5f, 2.0f + 2.0f * u.details);
        d.noise_type_1 = 10;
        return 3.0f * getAdvancedNoise(pos, d) - 1.0f;
    }
    case 5: {
        vec2 q = pos * (10.0f / u.width);
        vec2 iq = floor2(q);
        float fqx = q.x - iq.x;
        float k = 1.0f / (1.0f + u.chaos_scale);
        float slope = u.steepness * 0.05f * u.width;
        float h = 0;
        for (int d = -10; d <= 10; d++) {
            // Ridges are numbered by absolute index, so a ridge keeps its noise when the position
            // moves into the next cell.
            float a = iq.x + (float)d;
            float o = (Hermite2DSeed({q.y * u.width * k, a * u.tangent_chaos_scale * 10.0f * u.width * k}, u.seed) - 0.5f) *
                      0.5f * u.chaos / u.width;
            float ho = Hermite2DSeed({q.y * u.width * k, 100.0f + a * 2.5f * u.width * k}, u.seed);
            float r = (fqx - (float)d - 0.5f + o) / 5.0f;
            // One flank rises gently and the other falls six times as steeply, giving a lopsided
            // ridge; smin rounds the crest. Smoothness and width must be non-zero because their
            // product is the divisor there.
            float ridge = smin(0.25f + r * 0.25f * slope, 0.25f - r * 1.5f * slope, u.smoothness * u.width) + 0.05f * ho;
            h = smax(h, ridge, 0.25f * u.smoothness * u.width);
        }
        return h;
    }
    default: return 0;
    }
}

float heightmap_base(int x, int y, const Heightmap_Base_Uniforms& u, vec2 warp, Curve_Rows curves) {
    vec2 w = warp * u.warp_amplitude;
    vec2 uv{((float)x + 0.5f) * u.terrain_inv_size.x, ((float)y + 0.5f) * u.terrain_inv_size.y};
    vec2 pos = place(x, y, u.terrain_inv_size, w, u.position, u.rotation, u.rotation_pivot, u.scale, {1, 1});
    float h = remap(heightmap_base_shape(pos, u), u.curve_ID_0, curves) * u.amplitude * u.scale;
    if (u.ground_relief_amplitude > 0) {
        NoiseData d = base_noise_data(u, u.ground_relief_roughness, 1.0f + u.ground_relief_details);
        // The relief is sampled at the warped terrain uv rather than pos, so position, rotation
        // and scale do not affect it.
        h += u.ground_relief_amplitude * (getAdvancedNoise((uv + w) * (1.0f / u.ground_relief_scale), d) - 0.5f);
    }
    // The lower edge sits slightly below 0 so that a fade distance of 0 still has two distinct
    // edges and leaves the interior unfaded.
    auto e = [&](float v) { return smoothstep(-0.0001f, 0.5f * u.fade_to_edge_distance, v); };
    h *= e(uv.x) * e(1.0f - uv.x) * e(uv.y) * e(1.0f - uv.y);
    // The offset is added after the fade, so the borders sink towards the offset rather than
    // towards 0.
    return h + u.offset;
}

}  // namespace shader_reference

// Element placement of the spawning techniques (splatters, rocks, small craters, erosion strokes): the
// hash state of a terrain grid cell or of a point of the spherical set and its draws, the slope
// direction under an element, the visibility test by mask, the shape lookup with the heightmap atlas,
// and on planets the spherical Fibonacci lattice (base cell, the 6 x 6 candidate points around a sphere
// point, the tangent plane of a point).
#pragma QVX name splatting
#pragma QVX import math
#pragma QVX import noise_hash
#pragma QVX import shapes

#define SPLAT_DRAWS 11

// The hash state of terrain cell `cell`: the integer part of the layer term, the seed times 256 and the
// cell's coordinates (offset by 256) with fixed multipliers, summed in single precision, made odd.
uint splat_cell_state(float layer, float seed, ivec2 cell) {
    precise float sum = trunc(layer) + seed * 256.0 + float(uint(cell.x) + 256u) * 1973.0 +
                        float(uint(cell.y) + 256u) * 9277.0;
    return uint(sum) | 1u;
}

// The hash state of point `id` of a spherical set: the integer part of the layer term, a seed term and
// the point's index times 1973, summed in single precision.
uint splat_point_state(float layer, float seed_term, int id) {
    precise float sum = trunc(layer) + seed_term + float(id) * 1973.0;
    return uint(sum);
}

// A value of a Min_Max_Float range (low, high) at fraction r.
float splat_lerp(vec2 range, float r) { return range.x + (range.y - range.x) * r; }

// `count` successive draws of the state, r[0] first.
void splat_draws(inout uint state, int count, out float r[SPLAT_DRAWS]) {
    for (int i = 0; i < SPLAT_DRAWS; i++) r[i] = i < count ? Hash_Float01(state) : 0.0;
}

// The bilinear read of level `level` at uv, clamped to the edge (the engine's samplers read level 0
// only, whatever the level asked).
float splat_bilinear(sampler2D s, vec2 uv, int level) {
    ivec2 size = textureSize(s, level);
    vec2 p = uv * vec2(size) - 0.5;
    vec2 start = floor(p);
    vec2 f = p - start;
    ivec2 a = clamp(ivec2(start), ivec2(0), size - 1), b = clamp(ivec2(start) + 1, ivec2(0), size - 1);
    float bottom = mix(texelFetch(s, a, level).r, texelFetch(s, ivec2(b.x, a.y), level).r, f.x);
    float top = mix(texelFetch(s, ivec2(a.x, b.y), level).r, texelFetch(s, b, level).r, f.x);
    return mix(bottom, top, f.y);
}

// ((A + C) - (B + D), (A + B) - (C + D)) of the four reads of `ground` at level `level` half a side s
// around c: A (+, +), B (-, +), C (+, -), D (-, -).
vec2 splat_slope(sampler2D ground, vec2 c, float s, int level) {
    float h = 0.5 * s;
    float A = splat_bilinear(ground, c + vec2(h, h), level);
    float B = splat_bilinear(ground, c + vec2(-h, h), level);
    float C = splat_bilinear(ground, c + vec2(h, -h), level);
    float D = splat_bilinear(ground, c + vec2(-h, -h), level);
    return vec2((A + C) - (B + D), (A + B) - (C + D));
}

// The angle that turns an element down the slope d (0 where d.y is 0).
float splat_slope_angle(vec2 d) { return d.y != 0.0 ? atan(d.x, d.y) : 0.0; }

// Whether the Mask value mc at an element keeps it: the threshold 1 - visibility_mask, spread by a draw.
bool splat_mask_visible(float mc, float visibility_mask, float r, float smoothness) {
    return mc >= (1.0 - visibility_mask) + r * smoothness;
}

// Whether a local coordinate lies in the element's unit square.
bool splat_inside(vec2 luv) { return abs(luv.x - 0.5) <= 0.5 && abs(luv.y - 0.5) <= 0.5; }

// The element's profile at local coordinate luv: shape 0 reads a tile of the atlas (atlas_size + 1 tiles
// a side, chosen by the Atlas Mask value a or the draw rnd as `chaos` mixes them), the others are the
// shapes module's (shape - 1) with the inner width.
float splat_shape(sampler2D atlas, vec2 luv, float rnd, float a, int shape, int atlas_size, float chaos,
                  float inner_width) {
    if (shape == 0) {
        int n = atlas_size + 1;
        int i = int(floor(float(n * n) * clamp(a + (rnd - a) * chaos, 0.0, 0.99999)));
        vec2 tile = vec2(float(i % n), float(i / n));
        return textureLod(atlas, fract(luv / float(n)) + tile / float(n), 0.0).r;
    }
    return getShape(luv, shape - 1, inner_width);
}

// ---- The spherical Fibonacci lattice ----------------------------------------------------------------

// The low 28 bits of an unsigned product as a fraction.
float splat_f28(uint x) { return float(x & 0x0FFFFFFFu) / 268435456.0; }

struct Splat_Lattice {
    ivec2 F;  // two consecutive Fibonacci numbers
    ivec2 c;  // the base cell
    int n;    // points of the set
};

// The lattice cell of the set of n points around the unit vector P.
Splat_Lattice splat_lattice(vec3 P, int n) {
    Splat_Lattice l;
    float fn = float(n);
    float k = max(2.0, floor(log2(fn * PI * sqrt(5.0) * (1.0 - P.z * P.z)) / log2(PHI + 1.0)));
    float Fk = pow(PHI, k) / sqrt(5.0);
    l.F = ivec2(int(round(Fk)), int(round(Fk * PHI)));
    vec2 ka = 2.0 * vec2(l.F) / fn;
    vec2 kb = PI2 * (vec2(splat_f28(uint(l.F.x + 1) * 434337692u), splat_f28(uint(l.F.y + 1) * 434337692u)) - (PHI - 1.0));
    float A = atan(P.y, P.x);
    float Z = P.z - 1.0 + 1.0 / fn;
    float det = ka.y * kb.x - ka.x * kb.y;
    l.c = ivec2(floor(vec2((ka.y * A + kb.y * Z) / det, (-ka.x * A - kb.x * Z) / det)));
    l.n = n;
    return l;
}

// The index of candidate (i, j) of the lattice cell (i, j from -2 to 3).
int splat_lattice_id(Splat_Lattice l, int i, int j) {
    return clamp(l.F.x * (i + l.c.x) + l.F.y * (j + l.c.y), 0, l.n - 1);
}

// Point `id` of the set of n points on the unit sphere.
vec3 splat_lattice_point(int id, int n) {
    float cos_theta = 1.0 - 2.0 * float(id) / float(n);
    float sin_theta = sqrt(1.0 - cos_theta * cos_theta);
    float lambda = PI2 * splat_f28(434337692u * uint(id));
    return vec3(cos(lambda) * sin_theta, sin(lambda) * sin_theta, cos_theta);
}

// P in the tangent frame of lattice point q: the rotation about q x (0, 0, 1) by -acos(q.z) (the math
// module's rotationMatrix), which carries q to the pole, built from cos = q.z and sin = -sqrt(1 - q.z^2)
// directly rather than through the driver's acos, sin and cos. Point 0 is the pole itself, whose
// rotation axis does not exist: P is taken as it is there.
vec3 splat_tangent(vec3 q, vec3 P, int id) {
    if (id == 0) return P;
    vec3 axis = normalize(cross(q, vec3(0.0, 0.0, 1.0)));
    float c = q.z, s = -sqrt(max(0.0, 1.0 - q.z * q.z)), oc = 1.0 - c;
    float x = axis.x, y = axis.y, z = axis.z;
    mat3 m = mat3(oc * x * x + c, oc * x * y - z * s, oc * z * x + y * s,
                  oc * x * y + z * s, oc * y * y + c, oc * y * z - x * s,
                  oc * z * x - y * s, oc * y * z + x * s, oc * z * z + c);
    return m * P;
}

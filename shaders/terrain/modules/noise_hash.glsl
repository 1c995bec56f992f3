// Hashes of the noise library: integer hashes on unsigned 32-bit states, float hashes in [0, 1], the
// FAST32 lattice hashes (products of squares over a 69- or 71-cell period) and sine hashes.
#pragma QVX name noise_hash

uint wang_hash(inout uint state) {
    state = (state ^ 61u) ^ (state >> 16);
    state *= 9u;
    state ^= state >> 4;
    state *= 0x27d4eb2du;
    state ^= state >> 15;
    return state;
}

uint xxhash32(inout uint state) {
    uint h = state + 374761393u;
    h = 668265263u * ((h << 17) | (h >> 15));
    h = 2246822519u * (h ^ (h >> 15));
    h = 3266489917u * (h ^ (h >> 13));
    state = h ^ (h >> 16);
    return state;
}

float Hash_Float01(inout uint state) { return float(xxhash32(state)) / 4294967296.0; }
float Hash_Float01_v2(inout uint state) { return float(wang_hash(state)) / 4294967296.0; }

vec3 Hash_UnitVector(inout uint state) {
    float z = 2.0 * Hash_Float01(state) - 1.0;
    float a = 6.283185307179586 * Hash_Float01(state);
    float r = sqrt(max(0.0, 1.0 - z * z));
    return vec3(r * cos(a), r * sin(a), z);
}

vec2 hash_s_in2f_out2f_1(vec2 p) {
    vec2 q = vec2(dot(p, vec2(127.1, 311.7)), dot(p, vec2(269.5, 183.3)));
    return -1.0 + 2.0 * fract(sin(q) * 43758.5453123);
}

vec2 hash_in2f_out2f_1(vec2 p) {
    vec2 q = vec2(dot(p, vec2(127.1, 311.7)), dot(p, vec2(269.5, 183.3)));
    return fract(sin(q) * 43758.5453);
}

// ---- FAST32 lattice hashes --------------------------------------------------------------------------
//
// The lattice hashes keep only the fraction of products near 1e6, so every rounding step shows in the
// result: each is computed exactly as written (products of squares, times the reciprocal of the layer's
// divisor). Their results are `precise` so that the compiler neither turns the multiplication by the
// reciprocal into a division (which it does when the divisor is a constant, for instance a literal seed)
// nor fuses or reorders the steps; otherwise the same cell hashes differently with a constant seed and
// with a uniform one.

#define FAST32_OFFSET vec2(50.0, 161.0)
#define FAST32_OFFSET_71 vec2(26.0, 161.0)
#define FAST32_DOMAIN 69.0
#define FAST32_DOMAIN_71 71.0
#define FAST32_LARGEF vec4(635.298681, 682.357502, 668.926525, 588.255119)
#define FAST32_ZINC vec4(48.500388, 65.294118, 63.934599, 63.279683)

vec2 fast32_seeded_offset(vec2 base, float seed) { return floor(base * (0.5 + seed)); }

// Corner products of the 69-cell period for the grid point (reduced in place) and its +1 neighbour.
vec4 fast32_corners_69(inout vec3 g, out vec3 g1, vec2 offset) {
    g = g - floor(g * (1.0 / FAST32_DOMAIN)) * FAST32_DOMAIN;
    g1 = mix(vec3(0.0), g + 1.0, vec3(lessThanEqual(g, vec3(FAST32_DOMAIN - 1.5))));
    vec2 x = vec2(g.x, g1.x) + offset.x;
    vec2 y = vec2(g.y, g1.y) + offset.y;
    x *= x;
    y *= y;
    precise vec4 c = vec4(x.x * y.x, x.y * y.x, x.x * y.y, x.y * y.y);
    return c;
}

vec4 fast32_corners_71(vec3 g, vec2 offset) {
    vec4 p = vec4(g.xy, g.xy + 1.0);
    p = p - floor(p * (1.0 / FAST32_DOMAIN_71)) * FAST32_DOMAIN_71;
    p += offset.xyxy;
    p *= p;
    precise vec4 c = p.xzxz * p.yyww;
    return c;
}

// Two-layer hash: the low-layer and high-layer four-corner hashes of output 0.
void FAST32_hash_3D(vec3 gridcell, out vec4 lowz_hash, out vec4 highz_hash) {
    vec3 g1;
    vec4 c = fast32_corners_69(gridcell, g1, FAST32_OFFSET);
    precise vec4 lo = c * (1.0 / (FAST32_LARGEF.x + gridcell.z * FAST32_ZINC.x));
    precise vec4 hi = c * (1.0 / (FAST32_LARGEF.x + g1.z * FAST32_ZINC.x));
    lowz_hash = fract(lo);
    highz_hash = fract(hi);
}

// 71-domain four-corner hash; the z coordinate is not reduced.
vec4 FAST32_hash_3D(vec3 gridcell) {
    vec4 c = fast32_corners_71(gridcell, FAST32_OFFSET_71);
    precise vec4 h = c * (1.0 / (951.135664 + gridcell.z));
    return fract(h);
}

vec4 FAST32_hash_3D(vec3 gridcell, float seed) {
    vec4 c = fast32_corners_71(gridcell, fast32_seeded_offset(FAST32_OFFSET_71, seed));
    precise vec4 h = c * (1.0 / (951.135664 + gridcell.z));
    return fract(h);
}

// Three outputs (k = 0, 1, 2) on the low layer.
void FAST32_hash_3D(vec3 gridcell, out vec4 hash_0, out vec4 hash_1, out vec4 hash_2) {
    vec3 g1;
    vec4 c = fast32_corners_69(gridcell, g1, FAST32_OFFSET);
    precise vec3 m = 1.0 / (FAST32_LARGEF.xyz + gridcell.zzz * FAST32_ZINC.xyz);
    precise vec4 h0 = c * m.x, h1 = c * m.y, h2 = c * m.z;
    hash_0 = fract(h0);
    hash_1 = fract(h1);
    hash_2 = fract(h2);
}

// Seeded six outputs: k = 0, 1, 2 on the low layer, then on the high layer.
void FAST32_hash_3D(vec3 gridcell, float seed, out vec4 lowz_hash_0, out vec4 lowz_hash_1, out vec4 lowz_hash_2,
                    out vec4 highz_hash_0, out vec4 highz_hash_1, out vec4 highz_hash_2) {
    vec3 g1;
    vec4 c = fast32_corners_69(gridcell, g1, fast32_seeded_offset(FAST32_OFFSET, seed));
    precise vec3 lo = 1.0 / (FAST32_LARGEF.xyz + gridcell.zzz * FAST32_ZINC.xyz);
    precise vec3 hi = 1.0 / (FAST32_LARGEF.xyz + g1.zzz * FAST32_ZINC.xyz);
    precise vec4 l0 = c * lo.x, l1 = c * lo.y, l2 = c * lo.z, h0 = c * hi.x, h1 = c * hi.y, h2 = c * hi.z;
    lowz_hash_0 = fract(l0);
    lowz_hash_1 = fract(l1);
    lowz_hash_2 = fract(l2);
    highz_hash_0 = fract(h0);
    highz_hash_1 = fract(h1);
    highz_hash_2 = fract(h2);
}

// Seeded eight outputs: k = 0..3 on the low layer, then on the high layer.
void FAST32_hash_3D(vec3 gridcell, float seed, out vec4 lowz_hash_0, out vec4 lowz_hash_1, out vec4 lowz_hash_2,
                    out vec4 lowz_hash_3, out vec4 highz_hash_0, out vec4 highz_hash_1, out vec4 highz_hash_2,
                    out vec4 highz_hash_3) {
    vec3 g1;
    vec4 c = fast32_corners_69(gridcell, g1, fast32_seeded_offset(FAST32_OFFSET, seed));
    precise vec4 lo = 1.0 / (FAST32_LARGEF + gridcell.zzzz * FAST32_ZINC);
    precise vec4 hi = 1.0 / (FAST32_LARGEF + g1.zzzz * FAST32_ZINC);
    precise vec4 l0 = c * lo.x, l1 = c * lo.y, l2 = c * lo.z, l3 = c * lo.w;
    precise vec4 h0 = c * hi.x, h1 = c * hi.y, h2 = c * hi.z, h3 = c * hi.w;
    lowz_hash_0 = fract(l0);
    lowz_hash_1 = fract(l1);
    lowz_hash_2 = fract(l2);
    lowz_hash_3 = fract(l3);
    highz_hash_0 = fract(h0);
    highz_hash_1 = fract(h1);
    highz_hash_2 = fract(h2);
    highz_hash_3 = fract(h3);
}

// Four values of one cell.
vec4 fast32_cell(vec3 g, vec2 offset) {
    g = g - floor(g * (1.0 / FAST32_DOMAIN)) * FAST32_DOMAIN;
    vec2 p = g.xy + offset;
    p *= p;
    precise vec4 h = (p.x * p.y) * (1.0 / (FAST32_LARGEF + g.zzzz * FAST32_ZINC));
    return fract(h);
}

vec4 FAST32_hash_3D_Cell(vec3 gridcell) { return fast32_cell(gridcell, FAST32_OFFSET); }
vec4 FAST32_hash_3D_Cell(vec3 gridcell, float seed) {
    return fast32_cell(gridcell, fast32_seeded_offset(FAST32_OFFSET, seed));
}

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
    return vec4(x.x * y.x, x.y * y.x, x.x * y.y, x.y * y.y);
}

vec4 fast32_corners_71(vec3 g, vec2 offset) {
    vec4 p = vec4(g.xy, g.xy + 1.0);
    p = p - floor(p * (1.0 / FAST32_DOMAIN_71)) * FAST32_DOMAIN_71;
    p += offset.xyxy;
    p *= p;
    return p.xzxz * p.yyww;
}

// Two-layer hash: the low-layer and high-layer four-corner hashes of output 0.
void FAST32_hash_3D(vec3 gridcell, out vec4 lowz_hash, out vec4 highz_hash) {
    vec3 g1;
    vec4 c = fast32_corners_69(gridcell, g1, FAST32_OFFSET);
    lowz_hash = fract(c * (1.0 / (FAST32_LARGEF.x + gridcell.z * FAST32_ZINC.x)));
    highz_hash = fract(c * (1.0 / (FAST32_LARGEF.x + g1.z * FAST32_ZINC.x)));
}

// 71-domain four-corner hash; the z coordinate is not reduced.
vec4 FAST32_hash_3D(vec3 gridcell) {
    vec4 c = fast32_corners_71(gridcell, FAST32_OFFSET_71);
    return fract(c * (1.0 / (951.135664 + gridcell.z)));
}

vec4 FAST32_hash_3D(vec3 gridcell, float seed) {
    vec4 c = fast32_corners_71(gridcell, fast32_seeded_offset(FAST32_OFFSET_71, seed));
    return fract(c * (1.0 / (951.135664 + gridcell.z)));
}

// Three outputs (k = 0, 1, 2) on the low layer.
void FAST32_hash_3D(vec3 gridcell, out vec4 hash_0, out vec4 hash_1, out vec4 hash_2) {
    vec3 g1;
    vec4 c = fast32_corners_69(gridcell, g1, FAST32_OFFSET);
    vec3 m = 1.0 / (FAST32_LARGEF.xyz + gridcell.zzz * FAST32_ZINC.xyz);
    hash_0 = fract(c * m.x);
    hash_1 = fract(c * m.y);
    hash_2 = fract(c * m.z);
}

// Seeded six outputs: k = 0, 1, 2 on the low layer, then on the high layer.
void FAST32_hash_3D(vec3 gridcell, float seed, out vec4 lowz_hash_0, out vec4 lowz_hash_1, out vec4 lowz_hash_2,
                    out vec4 highz_hash_0, out vec4 highz_hash_1, out vec4 highz_hash_2) {
    vec3 g1;
    vec4 c = fast32_corners_69(gridcell, g1, fast32_seeded_offset(FAST32_OFFSET, seed));
    vec3 lo = 1.0 / (FAST32_LARGEF.xyz + gridcell.zzz * FAST32_ZINC.xyz);
    vec3 hi = 1.0 / (FAST32_LARGEF.xyz + g1.zzz * FAST32_ZINC.xyz);
    lowz_hash_0 = fract(c * lo.x);
    lowz_hash_1 = fract(c * lo.y);
    lowz_hash_2 = fract(c * lo.z);
    highz_hash_0 = fract(c * hi.x);
    highz_hash_1 = fract(c * hi.y);
    highz_hash_2 = fract(c * hi.z);
}

// Seeded eight outputs: k = 0..3 on the low layer, then on the high layer.
void FAST32_hash_3D(vec3 gridcell, float seed, out vec4 lowz_hash_0, out vec4 lowz_hash_1, out vec4 lowz_hash_2,
                    out vec4 lowz_hash_3, out vec4 highz_hash_0, out vec4 highz_hash_1, out vec4 highz_hash_2,
                    out vec4 highz_hash_3) {
    vec3 g1;
    vec4 c = fast32_corners_69(gridcell, g1, fast32_seeded_offset(FAST32_OFFSET, seed));
    vec4 lo = 1.0 / (FAST32_LARGEF + gridcell.zzzz * FAST32_ZINC);
    vec4 hi = 1.0 / (FAST32_LARGEF + g1.zzzz * FAST32_ZINC);
    lowz_hash_0 = fract(c * lo.x);
    lowz_hash_1 = fract(c * lo.y);
    lowz_hash_2 = fract(c * lo.z);
    lowz_hash_3 = fract(c * lo.w);
    highz_hash_0 = fract(c * hi.x);
    highz_hash_1 = fract(c * hi.y);
    highz_hash_2 = fract(c * hi.z);
    highz_hash_3 = fract(c * hi.w);
}

// Four values of one cell.
vec4 fast32_cell(vec3 g, vec2 offset) {
    g = g - floor(g * (1.0 / FAST32_DOMAIN)) * FAST32_DOMAIN;
    vec2 p = g.xy + offset;
    p *= p;
    return fract((p.x * p.y) * (1.0 / (FAST32_LARGEF + g.zzzz * FAST32_ZINC)));
}

vec4 FAST32_hash_3D_Cell(vec3 gridcell) { return fast32_cell(gridcell, FAST32_OFFSET); }
vec4 FAST32_hash_3D_Cell(vec3 gridcell, float seed) {
    return fast32_cell(gridcell, fast32_seeded_offset(FAST32_OFFSET, seed));
}

// What the Filter Crumbling steps share: the particle store (two texels per particle, W x H / 2
// particles at most), the fixed point of `tracking` (heights -4 .. 4 biased by 4, 2^29 per unit,
// held as a biased 32-bit unsigned integer), the collision grid (min(512, W) cells a side, each holding the
// occupying particle's index + 1, 0 when empty) and the rock footprint of a particle.
#pragma QVX name crumbling
#pragma QVX import math
#pragma QVX import noise_hash
#pragma QVX import rocks

#define CRUMBLING_FIXED_SCALE 536870912.0

// 2^29 h as a signed integer (clamped to heights -4 .. 4) plus 2^31: the unsigned order is the order
// of the heights, and a height read back is the one stored (no float sum with the bias rounds it).
uint crumbling_to_fixed(float h) {
    int v = int(clamp(h * CRUMBLING_FIXED_SCALE, -2147483648.0, 2147483520.0));
    return uint(v) + 2147483648u;
}
float crumbling_from_fixed(uint v) { return float(int(v - 2147483648u)) / CRUMBLING_FIXED_SCALE; }

bool crumbling_inside(ivec2 t, ivec2 size) { return all(greaterThanEqual(t, ivec2(0))) && all(lessThan(t, size)); }

// Texel A of particle i on a W-wide terrain; texel B is the one to its right.
ivec2 crumbling_slot_texel(uint i, int width) {
    uint half_width = uint(max(width / 2, 1));
    return ivec2(int(2u * (i % half_width)), int(i / half_width));
}

// Whether invocation index i holds a particle: below `amount` and below the store's W x H / 2.
bool crumbling_acts(uint i, float amount, ivec2 size) {
    return float(i) < amount && i < uint(size.x / 2) * uint(size.y);
}

// The particle's hash state (the progression term is 0: every run starts alike).
uint crumbling_state(uint i, float seed) { return (i * 1973u + uint(seed * 8000.0)) | 1u; }

// Cells of the collision grid a side: 512, or the terrain's width when narrower, so every cell lies
// inside the texture.
int crumbling_grid(ivec2 size) { return min(512, size.x); }

// smoothstep(lo, hi, x), a step at lo when the ends are equal.
float crumbling_smoothstep(float lo, float hi, float x) {
    if (hi <= lo) return x >= lo ? 1.0 : 0.0;
    return smoothstep(lo, hi, x);
}

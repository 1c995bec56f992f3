// What the coarse-to-fine simulation filters share: reads of their inputs that stay inside the bound
// texture, the carry of a coarser level's result into the next finer one, the share-out of a texel's
// outflows and the gathering of its neighbours' inflows, the injection schedule of layers, the layer
// settling of the post stages, the mask remap, and the fixed point of the particle accumulators.
//
// Levels: level 0 is the full resolution; the coarsest level a run visits (Max) is one above the
// 1 x 1 level, which every mip chain holds but no step of a run writes.
#pragma QVX name simulation
#pragma QVX import heightmap
#pragma QVX import texture
#pragma QVX import processing
#pragma QVX import curve
#pragma QVX import math

// The fixed point of the accumulators: 2^29 per height unit, 32-bit unsigned, wrapping at 2^32.
#define SIMULATION_FIXED_SCALE 536870912.0
#define SIMULATION_FIXED_INV_SCALE (1.0 / 536870912.0)
#define SIMULATION_DIAGONAL 1.414

uint simulation_to_fixed(float v) { return uint(v * SIMULATION_FIXED_SCALE); }
float simulation_from_fixed(uint v) { return float(v) * SIMULATION_FIXED_INV_SCALE; }

// The coarsest level of a run: the texture side's log2 minus one.
int simulation_max_level(int max_mip_level) { return max(max_mip_level - 1, 0); }

// An input read at an exact texel of `level` (a level `size` texels wide): the coordinates clamped to
// the level. An input may be a one-level default texture or an output kept without a mip chain: a level
// past its chain reads the last level it has at the texel's centre (filtered), and a smaller texture is
// clamped to its own size.
vec4 simulation_input_fetch(sampler2D s, ivec2 texel, int level, ivec2 size) {
    texel = clamp(texel, ivec2(0), size - 1);
    int levels = textureQueryLevels(s);
    if (level >= levels) return textureLod(s, (vec2(texel) + 0.5) / vec2(size), float(levels - 1));
    return texelFetch(s, clamp(texel, ivec2(0), textureSize(s, level) - 1), level);
}

// A texture of the node's own chain read at an exact texel of `level`, the coordinates clamped.
vec4 simulation_fetch_clamped(sampler2D s, ivec2 texel, int level, ivec2 size) {
    return texelFetch(s, clamp(texel, ivec2(0), size - 1), level);
}

// The result of the next coarser level at uv, carried into `level` (bicubic, clamped). The first level
// of a run that starts at Max reads zeros: the level above it is never written.
vec4 simulation_carry(sampler2D s, vec2 uv, int level, int max_mip_level) {
    if (level >= simulation_max_level(max_mip_level)) return vec4(0.0);
    return sample_bicubic_clamp(s, uv, level + 1);
}

// Outflows (top, left, right, bottom and, for eight ways, the corners) shared out so that together they
// move at most the largest of them and never more than `amount`.
vec4 simulation_share(vec4 outflow, float amount) {
    float cap = min(max(max(outflow.x, outflow.y), max(outflow.z, outflow.w)), max(0.0, amount));
    float total = SUM_COMP(outflow);
    return outflow * max(total > 0.0 ? cap / total : 0.0, 0.0);
}
void simulation_share8(inout vec4 outflow, inout vec4 corner, float amount) {
    float largest = max(max(max(outflow.x, outflow.y), max(outflow.z, outflow.w)),
                        max(max(corner.x, corner.y), max(corner.z, corner.w)));
    float cap = min(largest, max(0.0, amount));
    float total = SUM_COMP(outflow) + SUM_COMP(corner);
    float k = max(total > 0.0 ? cap / total : 0.0, 0.0);
    outflow *= k;
    corner *= k;
}

// A neighbour's outflow texel; nothing flows in from outside the level.
vec4 simulation_neighbour_flow(sampler2D flow, ivec2 texel, int level, ivec2 size) {
    if (any(lessThan(texel, ivec2(0))) || any(greaterThanEqual(texel, size))) return vec4(0.0);
    return texelFetch(flow, texel, level);
}

// The inflows of the texel from its four neighbours (top, left, right, bottom): each neighbour's outflow
// towards it.
vec4 simulation_inflow(sampler2D flow, ivec2 p, int level, ivec2 size) {
    return vec4(simulation_neighbour_flow(flow, p + ivec2(0, 1), level, size).BOTTOM_DIR,
                simulation_neighbour_flow(flow, p + ivec2(-1, 0), level, size).RIGHT_DIR,
                simulation_neighbour_flow(flow, p + ivec2(1, 0), level, size).LEFT_DIR,
                simulation_neighbour_flow(flow, p + ivec2(0, -1), level, size).TOP_DIR);
}

// The inflows from the diagonal neighbours (top-left, top-right, bottom-left, bottom-right).
vec4 simulation_inflow_corner(sampler2D corner, ivec2 p, int level, ivec2 size) {
    return vec4(simulation_neighbour_flow(corner, p + ivec2(-1, 1), level, size).BOTTOM_RIGHT_DIR,
                simulation_neighbour_flow(corner, p + ivec2(1, 1), level, size).BOTTOM_LEFT_DIR,
                simulation_neighbour_flow(corner, p + ivec2(-1, -1), level, size).TOP_RIGHT_DIR,
                simulation_neighbour_flow(corner, p + ivec2(1, -1), level, size).TOP_LEFT_DIR);
}

// The share of the injected amount that enters at this step: everything spread evenly over the part of
// the run that `emission_time` names, nothing after it.
float simulation_emission(float emission_time, float iteration_progression, float iteration_percentage,
                          float mip_progression, float mip_percentage) {
    float g = iteration_progression * mip_percentage + mip_progression;
    if (!(g <= emission_time)) return 0.0;
    return iteration_percentage * mip_percentage / clamp(emission_time, mip_percentage * iteration_percentage, 1.0);
}

// The flow of a layer along d (|d.x| + |d.y| at most 1) scaled by `amount`: outflows towards top, left,
// right and bottom, each limited to `limit` and then quartered.
vec4 simulation_layer_outflow(vec2 d, float amount, float limit) {
    vec4 o = vec4(max(d.y, 0.0), max(-d.x, 0.0), max(d.x, 0.0), max(-d.y, 0.0)) * amount;
    return min(o, vec4(limit)) * 0.25;
}

// d scaled so that |d.x| + |d.y| is at most 1.
vec2 simulation_direction(vec2 d) {
    float l = abs(d.x) + abs(d.y);
    return l > 0.0 ? d * (min(1.0, l) / l) : d;
}

// Two draws of the per-texel jitter of an iteration, each in [0, 1).
vec2 simulation_jitter(int iteration, ivec2 p) {
    uint state = (uint(256 + iteration * 9277) + uint(p.x * 26699) + uint(p.y * 2399)) | 1u;
    float a = Hash_Float01(state);
    float b = Hash_Float01(state);
    return vec2(a, b);
}

// The normal of the heights plus a layer at an exact texel of `level`, both read clamped (the heights
// through simulation_input_fetch); the Sobel slopes of heightmap_normal_of in level texels.
vec3 simulation_normal_with_layer(sampler2D height, sampler2D layer, ivec2 p, int level, ivec2 size) {
#define SIM_H(X, Y) (simulation_input_fetch(height, p + ivec2(X - 1, Y - 1), level, size).r + \
                     simulation_fetch_clamped(layer, p + ivec2(X - 1, Y - 1), level, size).r)
    return heightmap_normal_of(SIM_H(0, 0), SIM_H(0, 1), SIM_H(0, 2), SIM_H(1, 0), SIM_H(1, 2), SIM_H(2, 0),
                               SIM_H(2, 1), SIM_H(2, 2), float(size.x));
#undef SIM_H
}

// A layer s at p levelled towards the layer-weighted mean surface of the 11 x 11 texels around it
// (level 0, reads clamped): the settled thickness.
float simulation_settle(sampler2D height, sampler2D layer, ivec2 p, ivec2 size, float h, float s) {
    float total = 0.0, surface = 0.0;
    for (int y = -5; y <= 5; y++) {
        for (int x = -5; x <= 5; x++) {
            ivec2 q = p + ivec2(x, y);
            float sq = simulation_fetch_clamped(layer, q, 0, size).r;
            float w = processing_smoothstep(0.0, 1.0, (6.0 - sqrt(float(x * x + y * y))) / 6.0) * sq;
            total += w;
            surface += (simulation_input_fetch(height, q, 0, size).r + sq) * w;
        }
    }
    float avg = total > 0.0 ? surface / total - h : 0.0;
    return mix(s, avg, clamp(s * 1000.0, 0.0, 1.0));
}

// An amount remapped by a mask curve: 0 at 0, 1 at `full`; with `full` 0, any amount above 0 is full.
float simulation_mask_curve(float amount, float full, int curve_ID, sampler2D curves) {
    float x = full > 0.0 ? mathLinear(0.0, full, amount) : (amount > 0.0 ? 1.0 : 0.0);
    return get_curve_at(x, curve_ID, curves);
}

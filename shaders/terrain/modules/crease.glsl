// What the Filter Crease steps share: the groove depth carried from the next coarser level, the reads
// of a level that see zero outside it, and the particle slots' texels.
#pragma QVX name crease
#pragma QVX import simulation
#pragma QVX import noise_function

// The depth the coarser levels dug, at uv (bilinear at level + 1); the coarsest level of a run reads
// zero, the level above it never being written.
float crease_coarser_depth(sampler2D temp_height, vec2 uv, int level, int max_mip_level) {
    if (level >= simulation_max_level(max_mip_level)) return 0.0;
    return textureLod(temp_height, uv, float(level + 1)).r;
}

// A texel of `level` (`size` texels), zero outside it.
vec4 crease_fetch_or_zero(sampler2D s, ivec2 t, int level, ivec2 size) {
    if (any(lessThan(t, ivec2(0))) || any(greaterThanEqual(t, size))) return vec4(0.0);
    return texelFetch(s, t, level);
}

// A vector's direction, or zero for the zero vector.
vec3 crease_normalize(vec3 v) {
    float l = length(v);
    return l > 0.0 ? v / l : vec3(0.0);
}

// Texel A of particle slot `i` at a level `width` texels wide; texel B is the one to its right.
ivec2 crease_slot_texel(uint i, int width) {
    uint half_width = uint(max(width / 2, 1));
    return ivec2(int(2u * (i % half_width)), int(i / half_width));
}

// clamp((v - lo) / (hi - lo), 0, 1), a step at lo when the ends are equal.
float crease_linear_clamp(float lo, float hi, float v) {
    if (hi <= lo) return v >= lo ? 1.0 : 0.0;
    return mathLinearClamp(lo, hi, v);
}

// What the multi-scale mask sources share: the level of the input heightmap that a level of the
// measure reads, and the band mix of the Main stage, which blends the measure's levels with weights
// that peak at a central level and fall to zero over a band of `width` levels.
#pragma QVX name mask_band
#pragma QVX import texture

// The level of `tex` that level `level` of the measure reads: the same level, or the input's last one
// when its chain is shorter. `level` must be the same for every invocation (a uniform).
int mask_band_input_level(sampler2D tex, int level) { return min(level, textureQueryLevels(tex) - 1); }

// The texel of level `level` of `tex` under uv: the texel of the same index when the sizes agree.
ivec2 mask_band_input_texel(sampler2D tex, int level, vec2 uv) {
    ivec2 size = textureSize(tex, level);
    return clamp(ivec2(floor(uv * vec2(size))), ivec2(0), size - 1);
}

// How the mix treats a level's value before weighting it.
#define MASK_BAND_IDENTITY 0  // x
#define MASK_BAND_CENTRED 1   // x - 0.5
#define MASK_BAND_ROOT 2      // max(0, x)^0.33

float mask_band_g(int g, float x) {
    if (g == MASK_BAND_CENTRED) return x - 0.5;
    if (g == MASK_BAND_ROOT) return pow(max(0.0, x), 0.33);
    return x;
}

// 1 at the centre, 0 from `width` levels away on: smoothstep(width, 0, d) written out, since GLSL leaves
// smoothstep undefined for decreasing edges.
float mask_band_weight(float centre, float width, int level) {
    float t = clamp(abs(centre - float(level)) / width, 0.0, 1.0);
    return 1.0 - t * t * (3.0 - 2.0 * t);
}

float mask_band_sample(sampler2D levels, vec2 uv, int level, bool octahedral) {
    return octahedral ? sample_octahedral_bicubic(levels, uv, level).r : sample_bicubic_clamp(levels, uv, level).r;
}

// The weighted mean of g over levels 0 .. level_count - 1 of `levels` at uv, coarsest first, centred on
// max(0, coarse - fine). A band that gives every level weight 0 takes the level nearest its centre
// alone (the mean would divide by zero).
float mask_band_mix(sampler2D levels, vec2 uv, int level_count, float coarse, float fine, float width, int g,
                    bool octahedral) {
    float centre = max(0.0, coarse - fine);
    float total = 0.0, acc = 0.0;
    for (int i = 0; i < level_count; i++) {
        int m = level_count - 1 - i;
        float w = mask_band_weight(centre, width, m);
        if (w <= 0.0) continue;
        total += w;
        acc += w * mask_band_g(g, mask_band_sample(levels, uv, m, octahedral));
    }
    if (total > 0.0) return acc / total;
    int nearest = clamp(int(floor(centre + 0.5)), 0, max(level_count - 1, 0));
    return mask_band_g(g, mask_band_sample(levels, uv, nearest, octahedral));
}

// The two-seed jump-flooding distance field: every texel keeps, in (x, y), the nearest seed of the
// first kind and, in (z, w), the nearest of the second kind found so far, each as the seed texel's
// centre in fractions of the terrain; a pair with a zero coordinate is no seed (a texel centre never
// is 0). A missing seed reads as infinitely far.
#pragma QVX name jump_flooding

#define JF_FAR 999999.0

// The seed pass's value of a texel at uv: its own centre as a seed of the first kind, or of the second.
vec4 jf_seed(vec2 uv, bool first_kind) { return first_kind ? vec4(uv, 0.0, 0.0) : vec4(0.0, 0.0, uv); }

bool jf_has_seed(vec2 seed) { return seed.x != 0.0 && seed.y != 0.0; }

// Distance from uv to a seed, infinitely far (JF_FAR) when there is none.
float jf_distance(vec2 seed, vec2 uv) { return jf_has_seed(seed) ? distance(seed, uv) : JF_FAR; }

// Pass `iteration` of `count` (step width 2^(count - 1 - iteration) texels) at texel p of a
// `size`-texel level 0: the nearest of each kind among the nine texels one step apart (dy outer, dx
// inner, the first met keeping a tie); texels outside read as no seed.
vec4 jf_pass(sampler2D seeds, ivec2 p, ivec2 size, int iteration, int count) {
    int step = 1 << max(count - 1 - iteration, 0);
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    float best_a = JF_FAR, best_b = JF_FAR;
    vec2 seed_a = vec2(0.0), seed_b = vec2(0.0);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            ivec2 c = p + ivec2(dx, dy) * step;
            if (any(lessThan(c, ivec2(0))) || any(greaterThanEqual(c, size))) continue;
            vec4 L = texelFetch(seeds, c, 0);
            if (jf_has_seed(L.xy)) {
                float d = distance(L.xy, uv);
                if (d < best_a) best_a = d, seed_a = L.xy;
            }
            if (jf_has_seed(L.zw)) {
                float d = distance(L.zw, uv);
                if (d < best_b) best_b = d, seed_b = L.zw;
            }
        }
    }
    return vec4(seed_a, seed_b);
}

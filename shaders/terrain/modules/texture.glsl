// Texture sampling shared by the node techniques: filtered reads, blurs and sharpening, bicubic reads
// of a given level (clamped, unclamped, or wrapped across the folds of an octahedral map), the
// frequency equalizer over a mip chain, and tile breaking.
#pragma QVX name texture
#pragma QVX import curve
#pragma QVX import noise_hash

vec4 textureBilinear(sampler2D s, vec2 uv) { return textureLod(s, uv, 0.0); }

// Cubic B-spline weights of f for the texels at -1, 0, +1 and +2.
vec4 texture_bspline_weights(float f) {
    vec4 n = vec4(1.0, 2.0, 3.0, 4.0) - f;
    vec4 c = n * n * n;
    float w0 = c.x;
    float w1 = c.y - 4.0 * c.x;
    float w2 = c.z - 4.0 * c.y + 6.0 * c.x;
    float w3 = 6.0 - w0 - w1 - w2;
    return vec4(w0, w1, w2, w3) * (1.0 / 6.0);
}

// Cubic B-spline filtering from four bilinear reads.
vec4 textureBicubicFiltering(sampler2D s, vec2 uv) {
    vec2 size = vec2(textureSize(s, 0));
    vec2 p = uv * size - 0.5;
    vec2 f = fract(p);
    p -= f;
    vec4 wx = texture_bspline_weights(f.x);
    vec4 wy = texture_bspline_weights(f.y);
    vec2 g0 = vec2(wx.x + wx.y, wy.x + wy.y);
    vec2 g1 = vec2(wx.z + wx.w, wy.z + wy.w);
    vec2 lo = (p - 0.5 + vec2(wx.y, wy.y) / g0) / size;
    vec2 hi = (p + 1.5 + vec2(wx.w, wy.w) / g1) / size;
    vec2 k = g0 / (g0 + g1);
    vec4 bottom = mix(textureLod(s, vec2(hi.x, lo.y), 0.0), textureLod(s, lo, 0.0), k.x);
    vec4 top = mix(textureLod(s, hi, 0.0), textureLod(s, vec2(lo.x, hi.y), 0.0), k.x);
    return mix(top, bottom, k.y);
}

vec4 textureSharpen(sampler2D s, vec2 uv) {
    vec2 t = 1.0 / vec2(textureSize(s, 0));
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 1; y++)
        for (int x = -1; x <= 1; x++)
            if (x != 0 || y != 0) sum += textureLod(s, uv + vec2(x, y) * t, 0.0);
    return (16.0 * textureLod(s, uv, 0.0) - sum) * 0.125;
}

// Gaussian blur (sigma n/4) over an n x n window (one sample shorter on the positive side), `scale`
// apart in uv. The weights are normalised by their sum, so the Gaussian's constant factor is left out.
// A window narrower than two samples (n < 2) holds the centre alone, which keeps the sum of the
// weights above zero.
vec4 textureBlur(sampler2D s, vec2 uv, vec2 scale, int n) {
    int h = max(n / 2, 0);
    float k = h > 0 ? 8.0 / float(n * n) : 0.0;  // 1 / (2 sigma^2)
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int y = -h; y < max(h, 1); y++) {
        for (int x = -h; x < max(h, 1); x++) {
            float w = exp(-float(x * x + y * y) * k);
            sum += w * textureLod(s, uv + scale * vec2(x, y), 0.0);
            total += w;
        }
    }
    return sum / total;
}

vec4 textureSharpenHQ(sampler2D s, vec2 uv, float k) {
    vec4 b = textureBicubicFiltering(s, uv);
    vec4 blur = textureBlur(s, uv, 1.0 / vec2(textureSize(s, 0)), 5);
    return b + k * (b - blur);
}

// One-dimensional blur of the red channel along `step_uv` (one step per sample), as textureBlur, with
// the shrink and expand levels: each sample pulled towards the centre by the square of its distance
// over the half window, the minimum from 1 down and the maximum from 0 up. n < 2 reads the centre alone.
vec3 texture_blur_1d(sampler2D s, vec2 uv, vec2 step_uv, int n) {
    int h = max(n / 2, 0);
    float k = h > 0 ? 8.0 / float(n * n) : 0.0;  // 1 / (2 sigma^2)
    float centre = textureLod(s, uv, 0.0).r;
    float sum = 0.0, total = 0.0, shrink = 1.0, expand = 0.0;
    for (int i = -h; i < max(h, 1); i++) {
        float v = textureLod(s, uv + step_uv * float(i), 0.0).r;
        float w = exp(-float(i * i) * k);
        sum += w * v;
        total += w;
        float t = h > 0 ? abs(float(i)) / float(h) : 0.0;
        float m = mix(v, centre, t * t);
        shrink = min(shrink, m);
        expand = max(expand, m);
    }
    return vec3(sum / total, shrink, expand);
}

vec3 textureBlurH(sampler2D s, vec2 uv, float scale, int n) { return texture_blur_1d(s, uv, vec2(scale, 0.0), n); }
vec3 textureBlurV(sampler2D s, vec2 uv, float scale, int n) { return texture_blur_1d(s, uv, vec2(0.0, scale), n); }

// Catmull-Rom weights for the texels start - 1, start, start + 1, start + 2.
vec4 texture_catmull_rom_weights(float t) {
    float t2 = t * t, t3 = t2 * t;
    return vec4(-0.5 * t + t2 - 0.5 * t3, 1.0 - 2.5 * t2 + 1.5 * t3, 0.5 * t + 2.0 * t2 - 1.5 * t3, -0.5 * t2 + 0.5 * t3);
}

vec4 texture_bicubic(sampler2D s, vec2 uv, int level, bool clamped) {
    ivec2 size = textureSize(s, level);
    vec2 p = uv * vec2(size) - 0.5;
    vec2 start = floor(p);
    vec2 t = p - start;
    vec4 wx = texture_catmull_rom_weights(t.x);
    vec4 wy = texture_catmull_rom_weights(t.y);
    ivec2 base = ivec2(start) - 1;
    vec4 result = vec4(0.0);
    for (int j = 0; j < 4; j++) {
        vec4 row = vec4(0.0);
        for (int i = 0; i < 4; i++) {
            ivec2 c = base + ivec2(i, j);
            // Unclamped reads outside the texture read its edge: texelFetch there is undefined.
            c = clamp(c, ivec2(0), size - 1);
            row += wx[i] * texelFetch(s, c, level);
        }
        result += wy[j] * row;
    }
    return result;
}

vec4 sample_bicubic_clamp(sampler2D s, vec2 uv, int level) { return texture_bicubic(s, uv, level, true); }
vec4 sample_bicubic_noclamp(sampler2D s, vec2 uv, int level) { return texture_bicubic(s, uv, level, false); }
vec4 sample_bicubic(sampler2D s, vec2 uv, bool clamped, int level) { return texture_bicubic(s, uv, level, clamped); }

// The names the 3D render techniques use: one texel of a level (reads outside the texture read its
// edge, clamped or not, as in texture_bicubic) and Catmull-Rom filtering from 16 such fetches.
vec4 texel_fetch(sampler2D s, ivec2 pos, bool clamped, int lod) {
    return texelFetch(s, clamp(pos, ivec2(0), textureSize(s, lod) - 1), lod);
}
vec4 sample_cubic(sampler2D s, vec2 uv, bool clamped, int lod) { return texture_bicubic(s, uv, lod, clamped); }

float usample_cubic_r(usampler2D s, vec2 uv, bool clamped, int level) {
    ivec2 size = textureSize(s, level);
    vec2 p = uv * vec2(size) - 0.5;
    vec2 start = floor(p);
    vec2 t = p - start;
    vec4 wx = texture_catmull_rom_weights(t.x);
    vec4 wy = texture_catmull_rom_weights(t.y);
    ivec2 base = ivec2(start) - 1;
    float result = 0.0;
    for (int j = 0; j < 4; j++) {
        float row = 0.0;
        for (int i = 0; i < 4; i++) row += wx[i] * float(texelFetch(s, clamp(base + ivec2(i, j), ivec2(0), size - 1), level).r);
        result += wy[j] * row;
    }
    return result;
}

// a mod n with a result in 0..n-1 for every a: GLSL leaves % undefined for negative operands.
int texture_floor_mod(int a, int n) {
    int r = a - n * (a / n);
    return r < 0 ? r + n : r;
}

// Folds a texel coordinate that left an octahedral map back onto it (the mirrored neighbouring fold).
ivec2 wrap_octahedral(ivec2 c, ivec2 size) {
    ivec2 g = (c + size) / size;
    if (c.x < -size.x) g.x = 0;  // integer division truncates towards zero; floor is wanted
    if (c.y < -size.y) g.y = 0;
    if (g.x != 1) {
        c.y = size.y - 1 - c.y;
        c.x = size.x - 1 - texture_floor_mod(c.x + size.x, size.x);
    }
    if (g.y != 1) {
        c.x = size.x - 1 - c.x;
        c.y = size.y - 1 - texture_floor_mod(c.y + size.y, size.y);
    }
    return c;
}

vec4 texel_octahedral_fetch(sampler2D s, ivec2 c, int level) {
    ivec2 size = textureSize(s, level);
    return texelFetch(s, clamp(wrap_octahedral(c, size), ivec2(0), size - 1), level);
}

vec4 sample_octahedral_bicubic(sampler2D s, vec2 uv, int level) {
    vec2 p = uv * vec2(textureSize(s, level)) - 0.5;
    vec2 start = floor(p);
    vec2 t = p - start;
    vec4 wx = texture_catmull_rom_weights(t.x);
    vec4 wy = texture_catmull_rom_weights(t.y);
    ivec2 base = ivec2(start) - 1;
    vec4 result = vec4(0.0);
    for (int j = 0; j < 4; j++) {
        vec4 row = vec4(0.0);
        for (int i = 0; i < 4; i++) row += wx[i] * texel_octahedral_fetch(s, base + ivec2(i, j), level);
        result += wy[j] * row;
    }
    return result;
}

vec4 octahedral_filtering(sampler2D s, vec2 uv, int level) {
    vec2 p = uv * vec2(textureSize(s, level)) - 0.5;
    vec2 start = floor(p);
    vec2 f = p - start;
    ivec2 c = ivec2(start);
    vec4 a = texel_octahedral_fetch(s, c, level), b = texel_octahedral_fetch(s, c + ivec2(1, 0), level);
    vec4 d = texel_octahedral_fetch(s, c + ivec2(0, 1), level), e = texel_octahedral_fetch(s, c + ivec2(1, 1), level);
    return mix(mix(a, b, f.x), mix(d, e, f.x), f.y);
}

// Cubic Hermite through A, B, C, D at f.
vec4 texture_cubic_hermite(vec4 A, vec4 B, vec4 C, vec4 D, float f) {
    vec4 a = -A / 2.0 + 3.0 * B / 2.0 - 3.0 * C / 2.0 + D / 2.0;
    vec4 b = A - 5.0 * B / 2.0 + 2.0 * C - D / 2.0;
    vec4 c = -A / 2.0 + C / 2.0;
    return ((a * f + b) * f + c) * f + B;
}

// Bicubic Hermite read of `level`: with p = uv * size + 0.5, B is texel floor(p) - 1, the texel whose
// centre lies at or before uv on each axis, so that a read at a texel centre gives that texel (taking
// B = floor(p) would shift the whole read by one texel).
vec4 BicubicHermiteTextureSample(sampler2D s, vec2 uv, bool clamped, int level) {
    ivec2 size = textureSize(s, level);
    vec2 p = uv * vec2(size) + 0.5;
    vec2 f = fract(p);
    ivec2 b = ivec2(floor(p)) - 1;
    vec4 rows[4];
    for (int j = 0; j < 4; j++) {
        vec4 t[4];
        for (int i = 0; i < 4; i++) {
            ivec2 c = b + ivec2(i - 1, j - 1);
            t[i] = texelFetch(s, clamp(c, ivec2(0), size - 1), level);
        }
        rows[j] = texture_cubic_hermite(t[0], t[1], t[2], t[3], f.x);
    }
    return texture_cubic_hermite(rows[0], rows[1], rows[2], rows[3], f.y);
}

// The frequency equalizer: the detail each level adds over the next coarser one, weighted by W
// ([column][row], level n - 1 - i at index i). n is bounded by the texture's levels and the 16 weights,
// so that no level past the chain is read and no weight past the matrix.
int texture_equalizer_levels(sampler2D s, int n) { return min(n, min(textureQueryLevels(s), 16)); }

float get_height_frequencies_filtering_mat(sampler2D s, mat4 W, vec2 uv, int n) {
    n = texture_equalizer_levels(s, n);
    float result = 0.0, previous = 0.0;
    for (int i = 0; i < n; i++) {
        float v = sample_bicubic_clamp(s, uv, n - 1 - i).r;
        result += (v - previous) * W[i % 4][i / 4];
        previous = v;
    }
    return result;
}

float get_octahedral_height_frequencies_filtering_mat(sampler2D s, mat4 W, vec2 uv, int n) {
    n = texture_equalizer_levels(s, n);
    float result = 0.0, previous = 0.0;
    for (int i = 0; i < n; i++) {
        float v = sample_octahedral_bicubic(s, uv, n - 1 - i).r;
        result += (v - previous) * W[i % 4][i / 4];
        previous = v;
    }
    return result;
}

vec4 texture_no_tile_hash(vec2 k) {
    return fract(sin(vec4(1.0 + dot(k, vec2(37.0, 17.0)), 2.0 + dot(k, vec2(11.0, 47.0)), 3.0 + dot(k, vec2(41.0, 29.0)),
                          4.0 + dot(k, vec2(23.0, 31.0)))) * 103.0);
}

// Breaks visible tiling: each corner of uv's cell reads the texture mirrored and shifted at random.
vec4 textureNoTile(sampler2D s, vec2 uv) {
    vec2 i = floor(uv);
    vec2 f = fract(uv);
    vec4 r[4];
    for (int k = 0; k < 4; k++) {
        vec4 h = texture_no_tile_hash(i + vec2(k & 1, k >> 1));
        r[k] = textureLod(s, uv * sign(h.zw - 0.5) + h.xy, 0.0);
    }
    vec2 b = smoothstep(0.25, 0.75, f);
    return mix(mix(r[0], r[1], b.x), mix(r[2], r[3], b.x), b.y);
}

vec3 textureNoTileNormal(sampler2D s, vec2 uv) {
    vec2 i = floor(uv);
    vec2 f = fract(uv);
    vec3 r[4];
    for (int k = 0; k < 4; k++) {
        vec4 h = texture_no_tile_hash(i + vec2(k & 1, k >> 1));
        vec2 flip = sign(h.zw - 0.5);
        vec3 n = textureLod(s, uv * flip + h.xy, 0.0).xyz * 2.0 - 1.0;
        n.xy *= flip;
        r[k] = n;
    }
    vec2 b = smoothstep(0.25, 0.75, f);
    return mix(mix(r[0], r[1], b.x), mix(r[2], r[3], b.x), b.y);
}

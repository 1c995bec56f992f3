// The end of every 3D viewport frame: the HDR render plus the bloom pyramid's glow, exposed, mapped by
// one of ten tone curves, with the gizmo overlay laid over it and the display curve 1/2.2 applied,
// written to the 8-bit viewport image.
#pragma QVX name render_preview_tonemapping
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform vec2 u_viewport_size
#pragma QVX uniform vec2 u_inv_viewport_size
#pragma QVX uniform vec2 u_input_size
#pragma QVX uniform vec2 u_input_inv_size
#pragma QVX uniform float u_exposure
#pragma QVX uniform int u_tonemapping_mode
#pragma QVX uniform float u_bloom_radius
#pragma QVX uniform float u_bloom_intensity
#pragma QVX uniform sampler2D(rgba_f32) u_input
#pragma QVX uniform sampler2D(rgba_f16) u_input_manip
#pragma QVX uniform sampler2D(rgba_f32) u_bloom
#pragma QVX uniform image2D(rgba_unorm8:w) u_output
// The texel rows written, [u_first_row, u_end_row); the others keep what they hold.
#pragma QVX uniform int u_first_row
#pragma QVX uniform int u_end_row
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

vec4 bloom_fetch(ivec2 p, int level, ivec2 size) { return texelFetch(u_bloom, clamp(p, ivec2(0), size - 1), level); }

// Catmull-Rom bicubic sample of one bloom level; the 4 x 4 footprint reads the edge texel beyond the edge.
vec4 bloom_bicubic(vec2 uv, int level) {
    ivec2 size = textureSize(u_bloom, level);
    vec2 p = uv * vec2(size) - 0.5;
    vec2 s = floor(p);
    vec2 t = p - s;
    vec2 t2 = t * t;
    vec2 t3 = t2 * t;
    vec2 w0 = -0.5 * t + t2 - 0.5 * t3;
    vec2 w1 = 1.0 - 2.5 * t2 + 1.5 * t3;
    vec2 w2 = 0.5 * t + 2.0 * t2 - 1.5 * t3;
    vec2 w3 = -0.5 * t2 + 0.5 * t3;
    float wx[4] = float[4](w0.x, w1.x, w2.x, w3.x);
    float wy[4] = float[4](w0.y, w1.y, w2.y, w3.y);
    ivec2 base = ivec2(s);
    vec4 result = vec4(0.0);
    for (int j = 0; j < 4; ++j) {
        vec4 row = vec4(0.0);
        for (int i = 0; i < 4; ++i) row += wx[i] * bloom_fetch(base + ivec2(i - 1, j - 1), level, size);
        result += wy[j] * row;
    }
    return result;
}

vec3 aces_fitted(vec3 x) {
    // Rows of the input and output matrices; each output component is a row's dot product.
    vec3 v = vec3(dot(vec3(0.59719, 0.35458, 0.04823), x), dot(vec3(0.07600, 0.90834, 0.01566), x),
                  dot(vec3(0.02840, 0.13383, 0.83777), x));
    v = (v * (v + 0.0245786) - 0.000090537) / (v * (0.983729 * v + 0.4329510) + 0.238081);
    return vec3(dot(vec3(1.60475, -0.53108, -0.07367), v), dot(vec3(-0.10208, 1.10813, -0.00605), v),
                dot(vec3(-0.00327, -0.07276, 1.07602), v));
}

vec4 tone_curve(vec4 c, int mode) {
    if (mode == 0) {
        vec3 x = c.rgb * 0.1;
        return clamp(vec4(x, c.a), 0.0, 1.0);
    }
    if (mode == 1) {
        vec4 x = max(vec4(c.rgb * 0.1, c.a), vec4(0.001));
        vec4 f = x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14);
        return clamp(f, vec4(0.0), vec4(c.a));
    }
    if (mode == 2) {
        vec3 x = max(c.rgb * 0.4, vec3(0.001));
        const float A = 0.15, B = 0.50, C = 0.10, D = 0.20, E = 0.02, F = 0.30;
        return vec4((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F) - E / F, c.a);
    }
    if (mode == 3) {
        vec3 x = max(c.rgb * 0.2, vec3(0.001));
        return vec4(x / max(1.0 + x, vec3(0.01)), c.a);
    }
    if (mode == 4) {
        vec3 x = max(c.rgb * 0.2, vec3(0.001));
        return vec4(x * (1.0 + x / 16.0) / max(1.0 + x, vec3(0.01)), c.a);
    }
    if (mode == 5) {
        vec3 x = c.rgb * 0.2;
        float l = dot(x, vec3(0.299, 0.587, 0.114));
        vec3 u = x / (1.0 + x);
        return vec4(mix(x / (1.0 + l), u, u), c.a);
    }
    if (mode == 6) {
        vec4 v = vec4(2.5 * c.rgb * 0.03, 1.0);
        vec4 a = 1.425 * v + 0.05;
        vec4 q = (v * a + 0.004) / (v * (a + 0.55) + 0.0491) - 0.0821;
        return vec4(q.rgb / q.w, c.a);
    }
    if (mode == 7) {
        const float P = 1.0, a = 1.0, m = 0.4, l = 0.24, cc = 1.33, b = 0.0;
        float l0 = (P - m) * l / a;
        float S0 = m + l0;
        float S1 = m + a * l0;
        float C2 = a * P / (P - S1);
        float CP = -C2 / P;
        vec3 x = max(c.rgb * 0.2, vec3(0.0));
        vec3 w0 = 1.0 - smoothstep(0.0, m, x);
        vec3 w2 = step(m + l0, x);
        vec3 w1 = 1.0 - w0 - w2;
        vec3 T = m * pow(x / m, vec3(cc)) + b;
        vec3 S = P - (P - S1) * exp(CP * (x - S0));
        vec3 L = m + a * (x - m);
        return vec4(T * w0 + L * w1 + S * w2, c.a);
    }
    if (mode == 8) {
        const float a = 1.6, d = 0.977, hdr_max = 8.0, mid_in = 0.18, mid_out = 0.267;
        float b = (-pow(mid_in, a) + pow(hdr_max, a) * mid_out) / ((pow(hdr_max, a * d) - pow(mid_in, a * d)) * mid_out);
        float cc = (pow(hdr_max, a * d) * pow(mid_in, a) - pow(hdr_max, a) * pow(mid_in, a * d) * mid_out) /
                   ((pow(hdr_max, a * d) - pow(mid_in, a * d)) * mid_out);
        vec3 x = max(c.rgb * 0.1, vec3(0.0));
        return vec4(pow(x, vec3(a)) / (pow(x, vec3(a * d)) * b + cc), c.a);
    }
    if (mode == 9) return vec4(aces_fitted(c.rgb * 0.2), c.a);
    return c;
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy) + ivec2(0, u_first_row);
    if (p.y >= u_end_row || any(greaterThanEqual(p, imageSize(u_output)))) return;
    vec4 c = texelFetch(u_input, p, 0);

    // Levels the bloom texture does not have (small viewports) add nothing. Without a glow to add (no
    // Renderer, or a bloom intensity of 0) no level is read: the 16 fetches per level and pixel would be
    // thrown away. The loop has no constant bound and reads no array by its index, so that it stays a
    // loop that ends at once: unrolled into branches, a driver that runs both sides of every branch
    // (llvmpipe) would make all the fetches anyway.
    int levels = u_bloom_intensity > 0.0 ? min(textureQueryLevels(u_bloom), 6) : 0;
    vec4 glow = vec4(0.0);
    for (int k = 0; k < levels; ++k) {
        // The level's weight (0.1, 0.2, 0.3, 0.5, 0.7, 1.0) and the start of its radius ramp, 1 - k / 2.
        float weight = k == 0 ? 0.1 : k == 1 ? 0.2 : k == 2 ? 0.3 : k == 3 ? 0.5 : k == 4 ? 0.7 : 1.0;
        float start = 1.0 - 0.5 * float(k);
        vec2 uv = (vec2(p) / float(1 << (k + 1))) / vec2(textureSize(u_bloom, k));
        float radius = clamp(start + (1.0 - start) * u_bloom_radius, 0.0, 1.0);
        glow += bloom_bicubic(uv, k) * weight * radius;
    }
    if (u_bloom_intensity > 0.0) c += glow * 0.2 * u_bloom_intensity;
    c.rgb *= u_exposure * 2.0;

    vec4 t = tone_curve(c, u_tonemapping_mode);
    // The overlay can be smaller than the picture for a frame while the view is resized (a fetch outside
    // a texture is undefined): nothing is laid over there.
    vec4 g = all(lessThan(p, textureSize(u_input_manip, 0))) ? texelFetch(u_input_manip, p, 0) : vec4(0.0);
    vec3 o = t.rgb * (1.0 - g.a) + g.rgb;
    // The 8-bit store clamps to [0, 1]; negative values go to 0 before the power instead of to NaN.
    o = pow(max(o, vec3(0.0)), vec3(1.0 / 2.2));
    imageStore(u_output, p, vec4(o, 1.0));
}

// The Terrace node: the heights, read at the warped position and measured against an inclined
// reference plane, are cut into steps between jittered thresholds (one hash draw per step index);
// within a step the cliff takes the first `cliff_width` of it and the tread rises by `gradient` over
// the rest, and every terrace sits a quarter of the spacing lower. The "Height range weight" curve
// over `range` and the before/after blending under the Mask weigh the change, which is added to the
// unwarped input; the mask output is the weight applied.
#pragma QVX name heightmap_terrace
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform vec2 u_range
#pragma QVX uniform float u_slope
#pragma QVX uniform float u_slope_orientation
#pragma QVX uniform float u_warp_intensity
#pragma QVX uniform float u_spacing
#pragma QVX uniform float u_randomization
#pragma QVX uniform float u_seed
#pragma QVX uniform float u_bias
#pragma QVX uniform float u_cliff_width
#pragma QVX uniform float u_gradient
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius
#pragma QVX uniform int u_curve_ID_0
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import noise_hash
#pragma QVX import processing

// The search for the step around a height ends after this many thresholds: in exact arithmetic it
// needs at most four, and where the float heights no longer tell neighbouring steps apart it would
// never end.
const int TERRACE_MAX_THRESHOLDS = 16;

// The jittered threshold of step index k above base b.
float terrace_threshold(int k, float b) {
    uint state = 54321u + uint(k);
    return clamp(u_randomization * (Hash_Float01(state) - 0.5), -0.5, 0.5) + b;
}

// clamp((x - e0) / (e1 - e0), 0, 1); equal edges give a hard step at e0 (1 from e0 on).
float terrace_linclamp(float e0, float e1, float x) {
    if (e0 == e1) return x < e0 ? 0.0 : 1.0;
    return clamp((x - e0) / (e1 - e0), 0.0, 1.0);
}

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv0 = (vec2(index) + 0.5) * u_multi_inv_size.xy;

    vec2 D = textureLod(u_input_warp, uv0, 0.0).rg * u_warp_intensity;
    vec2 uv = uv0 + D;
    float m = textureLod(u_input_mask, uv, 0.0).r;
    vec2 q = rotate(uv - vec2(0.5), u_slope_orientation);
    float o = u_bias + q.x * u_slope;

    float h0 = textureLod(u_input_heightmap, uv, 0.0).r;
    float S = max(u_spacing, 0.00001);
    float x = (h0 + o) / S;
    float F = floor(x);
    int j = int(F + (u_seed + 1.0) * 65536.0);
    float lower = terrace_threshold(j - 1, F - 1.0);
    float upper = terrace_threshold(j, F);
    int k = j + 1;
    float b = F + 1.0;
    for (int i = 0; i < TERRACE_MAX_THRESHOLDS && (x > upper || lower == upper); i++) {
        lower = upper;
        upper = terrace_threshold(k, b);
        k++;
        b += 1.0;
    }
    // Thresholds that stayed equal (a bounded search at heights past float precision): the step's start.
    float p = upper != lower ? (x - lower) / (upper - lower) : 0.0;

    float C = u_cliff_width;
    float G = u_gradient * (1.0 - C);
    float a = smoothstep_any(0.0, C, p) * (1.0 - G) + terrace_linclamp(C, 1.0, p) * G;
    a = (lower + a * (upper - lower) - 0.25) * S - o;

    // Equal range ends: a hard step at that height.
    float span = u_range.y - u_range.x;
    float t = span != 0.0 ? (h0 - u_range.x) / span : (h0 < u_range.x ? 0.0 : 1.0);
    float w = get_curve_at(t, u_curve_ID_0, u_curves);
    a = mix(h0, a, w);

    float weight = 1.0;
    a = self_blend(u_blending_mode, h0, a, u_blending * m, u_soft_radius, weight);
    float result = textureLod(u_input_heightmap, uv0, 0.0).r + (a - h0);
    imageStore(u_output_main, index, vec4(result, 0.0, 0.0, 1.0));
    imageStore(u_output_mask, index, vec4(weight * w, 0.0, 0.0, 1.0));
}

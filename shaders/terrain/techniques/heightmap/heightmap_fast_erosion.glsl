// The Fast Erosion node, one octave per run: brush strokes placed one per grid cell (each octave on a
// finer grid), turned to run down the slope at their centre, raised where the ground is steep and the
// stroke is present, combined by maximum and mirrored below the working heightmap so that they carve it,
// scaled by the Mask's intensity factor.
#pragma QVX name heightmap_fast_erosion
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_temp_height_1
#pragma QVX uniform image2D(r_f32:w) u_temp_height_2
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_iteration_current
#pragma QVX uniform float u_seed
#pragma QVX uniform float u_initial_size
#pragma QVX uniform float u_size_scale_per_iteration
#pragma QVX uniform float u_initial_intensity
#pragma QVX uniform float u_intensity_randomization
#pragma QVX uniform float u_intensity_scale_per_iteration
#pragma QVX uniform float u_stroke_density
#pragma QVX uniform float u_stroke_density_scale_per_iteration
#pragma QVX uniform float u_intensity_mask
#pragma QVX uniform float u_carving_shape
#pragma QVX uniform float u_length_shaping
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform float u_rotation_randomization
#pragma QVX uniform float u_scale
#pragma QVX uniform float u_scale_randomization
#pragma QVX uniform float u_width_scale
#pragma QVX uniform float u_width_scale_randomization
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import processing
#pragma QVX import heightmap
#pragma QVX import curve
#pragma QVX import noise_hash
#pragma QVX import splatting

// x to the power of the octave index, as a product (x^0 = 1 also for x = 0).
float octave_power(float x, int k) {
    float p = 1.0;
    for (int i = 0; i < k; i++) p *= x;
    return p;
}

// The stroke of cell c seen from in-cell position p0 (octave k, strength gi, density factor gv): the
// working height at the texel raised by the stroke, or -1000 where it does not reach.
float stroke(ivec2 c, vec2 p0, float h0, int k, float G, float s, float gi, float gv) {
    uint state = splat_cell_state(float(k) * 97843.0, u_seed, c);
    float r[SPLAT_DRAWS];
    splat_draws(state, 8, r);
    vec2 o = (vec2(r[2], r[3]) - 0.5) * 2.0;
    float sigma = u_scale * (1.0 - r[1] * u_scale_randomization);
    float v = gi * (1.0 - r[6] * u_intensity_randomization);
    float w = u_width_scale * (1.0 - r[7] * u_width_scale_randomization);
    // A stroke of no size is not placed.
    if (!(sigma * w > 0.0)) return -1000.0;
    vec2 cuv = (vec2(c) - o + 0.5) / G;

    vec2 d = splat_slope(u_temp_height_1, cuv, s, 0);
    float g = length(d);
    float theta = splat_slope_angle(d) + PI2 * (r[0] - 0.5) * u_rotation_randomization;
    vec2 luv = (rotate(p0 - 0.5 + o, theta) / sigma) * vec2(1.0 / w, 1.0) + 0.5;
    float W = splat_inside(luv) ? 1.0 : 0.0;

    float wp = mathLinearClamp(0.0, 0.5, luv.x) * mathLinearClamp(1.0, 0.5, luv.x);
    float lp = mathLinearClamp(0.0, 0.25, luv.y) * mathLinearClamp(1.0, 0.75, luv.y);
    float P = (1.0 - almostUnitIdentity(1.0 - pow(wp, u_carving_shape))) * lp *
              (1.0 + (smoothstep_any(0.0, 1.0, luv.y) - 1.0) * u_length_shaping);
    W *= smoothstep_any(-0.1, 0.0, r[4] - (1.0 - u_stroke_density * gv));
    W *= 1.0 - exp(-g * u_initial_intensity / s);
    return P * W > 0.0 ? h0 + P * W * sigma * v * s : -1000.0;
}

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_temp_height_2)))) return;
    int k = u_iteration_current;
    // The octave's cells a side, kept in 1 .. 2^24 (an initial size of 0 would give 1/0).
    float G = float(int(clamp(1.0 / (u_initial_size * octave_power(u_size_scale_per_iteration, k)), 1.0, 16777216.0)));
    float gi = 0.15 * octave_power(u_intensity_scale_per_iteration, k);
    float gv = octave_power(u_stroke_density_scale_per_iteration, k);

    vec2 uv0 = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    vec2 uv = uv0 + textureLod(u_input_warp, uv0, 0.0).rg * u_warp_amplitude;
    float h0 = textureLod(u_temp_height_1, uv0, 0.0).r;
    vec2 p = uv * G;
    vec2 cell = floor(p);
    vec2 f = p - cell;
    float s = pow(1.0 / G, 0.9);

    float h = h0;
    for (int dy = -3; dy <= 3; dy++)
        for (int dx = -3; dx <= 3; dx++)
            h = max(h, stroke(ivec2(cell) - ivec2(dx, dy), f + vec2(dx, dy), h0, k, G, s, gi, gv));

    float m = textureLod(u_input_mask, uv0, 0.0).r;
    float ki = 1.0 + (m - 1.0) * u_intensity_mask;
    h = h0 - (h - h0) * ki;
    imageStore(u_temp_height_2, index, vec4(h, 0.0, 0.0, 1.0));
}

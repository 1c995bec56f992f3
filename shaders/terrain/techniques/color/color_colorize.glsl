// The Colorize node: a target colour per texel (one flat colour; two colours mixed in Oklab by the
// remapped Gradient Mask with a distribution exponent per Oklab axis; or the colour gradient at the
// remapped Gradient Mask, varied in hue, saturation and value by noise that follows either the gradient
// position or the terrain position), laid over the Base Color in Oklab by the remapped weight Mask. The
// fourth channel is the roughness, mixed linearly with the same weights.
#pragma QVX name color_colorize
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f16) u_input_base_color
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask_ramp
#pragma QVX uniform image2D(rgba_f16:w) u_output_main
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform sampler2D(rgba_f32) u_gradients
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform int u_gradient_ID_0
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform int u_colorize_mode
#pragma QVX uniform vec3 u_ground_color_max
#pragma QVX uniform float u_roughness_max
#pragma QVX uniform vec3 u_ground_color_min
#pragma QVX uniform float u_roughness_min
#pragma QVX uniform float u_ramp_L
#pragma QVX uniform float u_ramp_a
#pragma QVX uniform float u_ramp_b
#pragma QVX uniform int u_chaos_mode
#pragma QVX uniform float u_chaos_hue
#pragma QVX uniform float u_chaos_saturation
#pragma QVX uniform float u_chaos_value
#pragma QVX uniform float u_chaos_seed
#pragma QVX uniform float u_chaos_scale
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import gradient
#pragma QVX import color
#pragma QVX import noise_hash
#pragma QVX import noise_helper
#pragma QVX import noise_function

// The gradient's colour at w (made linear) varied by the three chaos noises.
vec4 gradient_target(float w, vec2 uv) {
    vec4 T = get_gradient_at(w, u_gradient_ID_0);
    T.rgb = pow(T.rgb, vec3(2.2));
    float S = u_chaos_scale, sigma = 65536.0 * u_chaos_seed;
    float rx, ry, rz;
    if (u_chaos_mode == 0) {
        // Palette lock: the variation depends on the gradient position only.
        float x = 256.0 * S * w;
        rx = PerlinNoise2D_bis(vec2(x, sigma));
        ry = PerlinNoise2D_bis(vec2(x, 777.0 + sigma));
        rz = PerlinNoise2D_bis(vec2(x, 894.0 + sigma));
    } else {
        // Terrain lock: the variation follows the position on the terrain.
        vec2 p = 1024.0 * S * uv;
        rx = PerlinNoise2D_bis(p + vec2(sigma));
        ry = PerlinNoise2D_bis(p + vec2(456.0 + sigma));
        rz = PerlinNoise2D_bis(p + vec2(896.0 + sigma));
    }
    vec3 hsv = rgb_to_hsv(T.rgb);
    hsv.x = clamp(hsv.x + (rx - 0.5) * u_chaos_hue, 0.0, 1.0);
    hsv.y = clamp(hsv.y + (ry - 0.5) * u_chaos_saturation, 0.0, 1.0);
    hsv.z = clamp(hsv.z + (rz - 0.5) * u_chaos_value, 0.0, 1.0);
    T.rgb = hsv_to_rgb(hsv);
    return T;
}

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    float m = textureLod(u_input_mask, uv, 0.0).r;
    float g = textureLod(u_input_mask_ramp, uv, 0.0).r;
    vec4 base = textureLod(u_input_base_color, uv, 0.0);

    vec4 T = vec4(0.0);
    if (u_colorize_mode == 0) {
        T = vec4(u_ground_color_max, u_roughness_max);
    } else if (u_colorize_mode == 1) {
        float w = get_curve_at(g, u_curve_ID_0, u_curves);
        T = oklab_mix(vec4(u_ground_color_min, u_roughness_min), vec4(u_ground_color_max, u_roughness_max), w,
                      vec3(u_ramp_L, u_ramp_a, u_ramp_b));
    } else if (u_colorize_mode == 2) {
        T = gradient_target(get_curve_at(g, u_curve_ID_0, u_curves), uv);
    }
    float k = get_curve_at(m, u_curve_ID_1, u_curves);
    imageStore(u_output_main, index, oklab_mix(base, T, k));
}

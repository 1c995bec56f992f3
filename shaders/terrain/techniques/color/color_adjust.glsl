// The Color Adjust node: lift, gamma and gain tints of shadows, midtones and highlights, the value and
// saturation remap curves, hue, saturation and value offsets and a vibrance control, laid over the Base
// Color by the Mask. The fourth channel (roughness) passes unchanged.
#pragma QVX name color_adjust
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f16) u_input_base_color
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform image2D(rgba_f16:w) u_output_main
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform float u_hue_adjust
#pragma QVX uniform float u_saturation_adjust
#pragma QVX uniform float u_value_adjust
#pragma QVX uniform float u_vibrance_adjust
#pragma QVX uniform vec3 u_shadows_color
#pragma QVX uniform vec3 u_midtones_color
#pragma QVX uniform vec3 u_highlights_color
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import curve
#pragma QVX import color

// The direction of a tint. Black has none and tints nothing: it acts as white, whose channels all equal
// their mean.
vec3 tint_direction(vec3 c) { return dot(c, c) > 0.0 ? normalize(c) : vec3(1.0); }

float average(vec3 v) { return (v.x + v.y + v.z) / 3.0; }

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    vec4 C = textureLod(u_input_base_color, uv, 0.0);
    vec4 O = C;
    float m = textureLod(u_input_mask, uv, 0.0).r;

    vec3 L = tint_direction(u_shadows_color);
    vec3 G = tint_direction(u_midtones_color);
    vec3 K = tint_direction(u_highlights_color);
    L = (L - average(L)) * 0.1;
    G = exp2(clamp((G - average(G)) * 0.5, 0.0, 1.0));
    K = exp2(clamp((K - average(K)) * 0.5, 0.0, 1.0));
    // A channel below 0 (out of gamut) has no power; it ends at 0 below as every negative result does.
    C.rgb = K * (L * (1.0 - C.rgb) + pow(max(C.rgb, vec3(0.0)), 1.0 / max(G, vec3(0.01))));
    C.rgb = max(C.rgb, vec3(0.0));

    vec3 hsv = rgb_to_hsv(C.rgb);
    hsv.z = get_curve_at(hsv.z, u_curve_ID_0, u_curves);
    hsv.y = get_curve_at(hsv.y, u_curve_ID_1, u_curves);
    hsv.x = fract(hsv.x + u_hue_adjust);
    hsv.y = clamp(hsv.y * (1.0 + u_saturation_adjust), 0.0, 1.0);
    hsv.z = clamp(hsv.z * (1.0 + u_value_adjust), 0.0, 1.0);
    C.rgb = hsv_to_rgb(hsv);

    float v = u_vibrance_adjust;
    float sat = max(C.r, max(C.g, C.b)) - min(C.r, min(C.g, C.b));
    float lum = luminance(C.rgb);
    C.rgb = mix(vec3(lum), C.rgb, 1.0 + v * (1.0 - sign(v) * sat));

    imageStore(u_output_main, index, vec4(mix(O.rgb, C.rgb, m), O.a));
}

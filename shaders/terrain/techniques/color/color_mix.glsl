// The Color Mix node: the Foreground blended over the Background by one of the nineteen blend modes,
// weighted by the remapped Weight mask times the intensity; colours clamped to [0, 1], the roughness
// mixed with the same weight and not clamped.
#pragma QVX name color_mix
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f16) u_input_background
#pragma QVX uniform sampler2D(rgba_f16) u_input_foreground
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform image2D(rgba_f16:w) u_output_main
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform int u_blend_mode
#pragma QVX uniform float u_intensity
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import curve
#pragma QVX import color

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    vec4 B = textureLod(u_input_background, uv, 0.0);
    vec4 F = textureLod(u_input_foreground, uv, 0.0);
    float w = get_curve_at(textureLod(u_input_mask, uv, 0.0).r, u_curve_ID_0, u_curves);
    float a = w * u_intensity;
    imageStore(u_output_main, index, vec4(blend_color(B.rgb, F.rgb, a, u_blend_mode), mix(B.a, F.a, a)));
}

// The Blend Mask node: the foreground and the background, each optionally taken through input levels
// (its range mapped onto 0..1) and a remap curve, combined by one of the eight mask operators with the
// background as the first operand, moved from the background towards the result by the intensity
// times the remapped Weight.
#pragma QVX name mask_blend
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_unorm16) u_input_foreground
#pragma QVX uniform sampler2D(r_unorm16) u_input_background
#pragma QVX uniform sampler2D(r_unorm16) u_input_weight
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform int u_curve_ID_2
#pragma QVX uniform int u_blend_mode
#pragma QVX uniform float u_soft_radius
#pragma QVX uniform float u_blend_intensity
#pragma QVX uniform bool u_adjust_A
#pragma QVX uniform vec2 u_inputA_range
#pragma QVX uniform bool u_adjust_B
#pragma QVX uniform vec2 u_inputB_range
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import mask

// Input levels: where v lies in the range, 0 at its low end and 1 at its high end, clamped; a range whose
// ends are equal is a step (0 below it, 1 from it on).
float input_levels(float v, vec2 range) {
    if (range.y == range.x) return v >= range.x ? 1.0 : 0.0;
    return clamp((v - range.x) / (range.y - range.x), 0.0, 1.0);
}

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;

    float A = textureLod(u_input_foreground, uv, 0.0).r;
    if (u_adjust_A) A = get_curve_at(input_levels(A, u_inputA_range), u_curve_ID_0, u_curves);
    float B = textureLod(u_input_background, uv, 0.0).r;
    if (u_adjust_B) B = get_curve_at(input_levels(B, u_inputB_range), u_curve_ID_1, u_curves);
    float w = get_curve_at(textureLod(u_input_weight, uv, 0.0).r, u_curve_ID_2, u_curves);
    float intensity = clamp(u_blend_intensity * w, 0.0, 1.0);

    float result = combine_masks(u_blend_mode, u_soft_radius, intensity, B, A);
    imageStore(u_output_mask, index, vec4(result, 0.0, 0.0, 1.0));
}

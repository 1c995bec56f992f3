// The Mask Delta node: the absolute difference of two heightmaps placed in a range, remapped by curve 0
// and merged with the Background Mask.
#pragma QVX name mask_delta
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_first
#pragma QVX uniform sampler2D(r_f32) u_input_second
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform vec2 u_in_range
#pragma QVX uniform int u_input_mask_operation
#pragma QVX uniform float u_input_mask_smoothness
#pragma QVX uniform float u_input_mask_intensity
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import curve
#pragma QVX import mask

// As in Mask Height: a range whose ends are equal is a step instead of a division by zero.
float range_fraction(float h, vec2 range) {
    if (range.y == range.x) return h >= range.x ? 1.0 : 0.0;
    return (h - range.x) / (range.y - range.x);
}

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;

    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    float a = textureLod(u_input_first, uv, 0.0).r;
    float b = textureLod(u_input_second, uv, 0.0).r;
    float v = get_curve_at(range_fraction(abs(a - b), u_in_range), u_curve_ID_0, u_curves);

    float background = textureLod(u_input_mask, uv, 0.0).r;
    v = combine_masks(u_input_mask_operation, u_input_mask_smoothness, u_input_mask_intensity, background, v);
    imageStore(u_output_mask, index, vec4(v, 0.0, 0.0, 1.0));
}

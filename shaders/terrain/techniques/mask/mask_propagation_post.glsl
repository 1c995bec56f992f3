// Mask Propagation, after the growth steps: the last step's mask remapped by curve 0 ("Output mask
// remap") and merged with the Background Mask into level 0 of the output.
#pragma QVX name mask_propagation_post
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_unorm16) u_temp_mask_1
#pragma QVX uniform sampler2D(r_unorm16) u_background_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_input_mask_operation
#pragma QVX uniform float u_input_mask_smoothness
#pragma QVX uniform float u_input_mask_intensity
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import curve
#pragma QVX import mask

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    float v = get_curve_at(textureLod(u_temp_mask_1, uv, 0.0).r, u_curve_ID_0, u_curves);
    float background = textureLod(u_background_mask, uv, 0.0).r;
    v = combine_masks(u_input_mask_operation, u_input_mask_smoothness, u_input_mask_intensity, background, v);
    imageStore(u_output_mask, index, vec4(v, 0.0, 0.0, 1.0));
}

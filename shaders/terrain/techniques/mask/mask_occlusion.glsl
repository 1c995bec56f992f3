// The Main stage of Mask Occlusion: the band mix of the levels the Pre stage measured (bicubic
// reads clamped at the edges on a terrain, octahedral bicubic reads on a planet), the node's contrast,
// curve 0 ("Remap") and the background combining, into level 0 of the output.
#pragma QVX name mask_occlusion
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_HEIGHTMAP
#pragma QVX specialize FOR_MAIN USE_PLANET
#pragma QVX uniform sampler2D(r_unorm16) u_band_levels
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform int u_max_mip_level
#pragma QVX uniform int u_reference_coarse_size
#pragma QVX uniform float u_reference_fine_adjust
#pragma QVX uniform float u_reference_width
#pragma QVX uniform float u_contrast
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_input_mask_operation
#pragma QVX uniform float u_input_mask_smoothness
#pragma QVX uniform float u_input_mask_intensity
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import curve
#pragma QVX import mask
#pragma QVX import mask_band

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
#ifdef USE_PLANET
    const bool octahedral = true;
#else
    const bool octahedral = false;
#endif
    float v = mask_band_mix(u_band_levels, uv, u_max_mip_level, float(u_reference_coarse_size), u_reference_fine_adjust,
                            u_reference_width, MASK_BAND_ROOT, octahedral);
#ifdef USE_PLANET
    v = (v - 0.95) * u_contrast + 0.95;
#else
    v = (v - 0.25) * 2.0 * u_contrast + 0.25;
#endif
    v = get_curve_at(v, u_curve_ID_0, u_curves);
    float background = textureLod(u_input_mask, uv, 0.0).r;
    v = combine_masks(u_input_mask_operation, u_input_mask_smoothness, u_input_mask_intensity, background, v);
    imageStore(u_output_mask, index, vec4(v, 0.0, 0.0, 1.0));
}

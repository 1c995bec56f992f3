// The Mask Shadow node: 1 where a texel of the heightmap lies in the shadow of a virtual directional
// light, 0 where it is lit, the penumbra between (the march of the heightmap module over the chosen mip
// level); remapped by curve 0 and merged with the Background Mask.
#pragma QVX name mask_shadow
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform float u_azimuth
#pragma QVX uniform float u_elevation
#pragma QVX uniform float u_penumbra
#pragma QVX uniform int u_mipmap_level
#pragma QVX uniform int u_input_mask_operation
#pragma QVX uniform float u_input_mask_smoothness
#pragma QVX uniform float u_input_mask_intensity
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import curve
#pragma QVX import heightmap
#pragma QVX import mask

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;

    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    // Heights are read at the chosen level with an explicit level of detail (a level past the input's
    // chain reads its last level) and scaled into texels of level 0 by the terrain's resolution.
    float lit = compute_shadow_uv_mip(u_input_height, uv, u_azimuth, u_elevation, u_penumbra, u_terrain_inv_size.xy,
                                      u_terrain_size.z, u_mipmap_level);
    float v = get_curve_at(1.0 - lit, u_curve_ID_0, u_curves);

    float background = textureLod(u_input_mask, uv, 0.0).r;
    v = combine_masks(u_input_mask_operation, u_input_mask_smoothness, u_input_mask_intensity, background, v);
    imageStore(u_output_mask, index, vec4(v, 0.0, 0.0, 1.0));
}

// The Pre stage of Mask Cavity: the raw measure at one level of the band levels, from the same level of the
// input heightmap (its last level, read at the texel's uv, past its chain): the product of the changes of
// the normal across the texel in x and in y (0.25 where flat or evenly sloped). Variant 0 measures a
// terrain, variant 1 an octahedral planet map on the sphere. The level comes as a uniform, one dispatch per
// level; the 16-bit store clamps the value to [0, 1].
#pragma QVX name mask_mipgen_cavity
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_HEIGHTMAP
#pragma QVX specialize FOR_MAIN USE_PLANET
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform image2D(r_unorm16:w) u_band_levels_LCUR
#pragma QVX uniform vec3 u_multi_mip_inv_size
#pragma QVX uniform ivec2 u_multi_mip_isize
#pragma QVX uniform int u_current_mip
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import heightmap
#pragma QVX import planet
#pragma QVX import mask_band

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, u_multi_mip_isize))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_mip_inv_size.xy;
    int level = mask_band_input_level(u_input_height, u_current_mip);
#ifdef USE_PLANET
    float raw = compute_cavity_uv_octahedral_mip(u_input_height, uv, 0.25, level);
#else
    ivec2 texel = mask_band_input_texel(u_input_height, level, uv);
    float raw = compute_cavity_mip(u_input_height, texel, level);
#endif
    imageStore(u_band_levels_LCUR, index, vec4(raw, 0.0, 0.0, 1.0));
}

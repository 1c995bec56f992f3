// Slice Extract, seed pass: each texel a seed outside the slice (mask below the selection) or inside.
#pragma QVX name heightmap_slice_extract_create_mask_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform image2D(rgba_f32:w) u_landmass_mask_2
#pragma QVX uniform float u_slice_selection
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import jump_flooding
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    float v = simulation_input_fetch(u_input_mask, p, 0, size).r;
    imageStore(u_landmass_mask_2, p, jf_seed((vec2(p) + 0.5) / vec2(size), v < u_slice_selection));
}

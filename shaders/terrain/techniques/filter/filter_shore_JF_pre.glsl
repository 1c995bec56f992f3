// Shore, one jump-flooding pass over the water and land seeds.
#pragma QVX name filter_shore_JF_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f32) u_landmass_mask_1
#pragma QVX uniform image2D(rgba_f32:w) u_landmass_mask_2
#pragma QVX uniform int u_iteration_current
#pragma QVX uniform int u_max_iteration
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import jump_flooding

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    imageStore(u_landmass_mask_2, p, jf_pass(u_landmass_mask_1, p, u_terrain_mip_isize, u_iteration_current, u_max_iteration));
}

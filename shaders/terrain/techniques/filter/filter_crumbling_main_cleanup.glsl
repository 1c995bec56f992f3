// Filter Crumbling, after each physics step: the grid just read emptied; the swap that follows makes the
// cells written this step the next step's reading.
#pragma QVX name filter_crumbling_main_cleanup
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform image2D(r_u32:w) u_occupancy_1
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    imageStore(u_occupancy_1, p, uvec4(0u));
}

// Filter Crumbling, first step of every run: the input terrain's normal, an empty particle store, the
// input height in `tracking` and both collision grids empty.
#pragma QVX name filter_crumbling_pre_init_textures
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform image2D(rgba_f32:w) u_normal
#pragma QVX uniform image2D(rgba_f32:w) u_particles_data
#pragma QVX uniform image2D(r_u32:w) u_tracking
#pragma QVX uniform image2D(r_u32:w) u_occupancy_1
#pragma QVX uniform image2D(r_u32:w) u_occupancy_2
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import crumbling
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    imageStore(u_normal, p, vec4(compute_normal_mip(u_input_height, p, 0), 0.0));
    imageStore(u_particles_data, p, vec4(0.0));
    imageStore(u_tracking, p, uvec4(crumbling_to_fixed(simulation_input_fetch(u_input_height, p, 0, size).r)));
    imageStore(u_occupancy_1, p, uvec4(0u));
    imageStore(u_occupancy_2, p, uvec4(0u));
}

// Fluvial Erosion, before the run, at the step's level: nothing removed, added or tracked, no
// sediment outflow, the simulated and the kept heights equal to the input; at level 0 also every
// particle emptied with a life below zero, so that all of them spawn at the first iteration.
#pragma QVX name filter_fluvial_erosion_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_main
#pragma QVX uniform image2D(r_u32:w) u_removed_sediment_LCUR
#pragma QVX uniform image2D(r_u32:w) u_added_sediment_LCUR
#pragma QVX uniform image2D(r_u32:w) u_tracking_LCUR
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_sediment_LCUR
#pragma QVX uniform image2D(r_f32:w) u_output_main_LCUR
#pragma QVX uniform image2D(r_f32:w) u_temp_height_LCUR
#pragma QVX uniform image2D(rgba_f32:w) u_particles_data
#pragma QVX uniform int u_current_mip
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    // The particle store is full size; it is emptied at level 0, whose dispatch covers it.
    if (u_current_mip == 0 && all(lessThan(p, imageSize(u_particles_data))))
        imageStore(u_particles_data, p, (p.x & 1) == 1 ? vec4(0.0, 0.0, 0.0, -1.0) : vec4(0.0));
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    imageStore(u_removed_sediment_LCUR, p, uvec4(0u));
    imageStore(u_added_sediment_LCUR, p, uvec4(0u));
    imageStore(u_tracking_LCUR, p, uvec4(0u));
    imageStore(u_out_flow_sediment_LCUR, p, vec4(0.0));
    float h = simulation_input_fetch(u_input_main, p, u_current_mip, u_terrain_mip_isize).r;
    imageStore(u_output_main_LCUR, p, vec4(h, 0.0, 0.0, 1.0));
    imageStore(u_temp_height_LCUR, p, vec4(h, 0.0, 0.0, 1.0));
}

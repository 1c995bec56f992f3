// Filter Crease, before the run (each level): every particle slot dead, no dig requests, no groove
// and a flat normal at the level.
#pragma QVX name filter_crease_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform image2D(rgba_f32:w) u_particles_data
#pragma QVX uniform image2D(r_u32:w) u_tracking_LCUR
#pragma QVX uniform image2D(r_f32:w) u_temp_height_LCUR
#pragma QVX uniform image2D(rgba_f32:w) u_normal_LCUR
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    imageStore(u_particles_data, p, vec4(0.0, 0.0, 0.0, -1.0));
    imageStore(u_tracking_LCUR, p, uvec4(0u));
    imageStore(u_temp_height_LCUR, p, vec4(0.0));
    imageStore(u_normal_LCUR, p, vec4(0.0, 0.0, 1.0, 0.0));
}

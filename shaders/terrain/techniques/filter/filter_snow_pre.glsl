// Filter Snow, before the run: no snow and no outflow at the step's level.
#pragma QVX name filter_snow_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_snow_LCUR
#pragma QVX uniform image2D(r_f32:w) u_snow_1_LCUR
#pragma QVX uniform image2D(r_f32:w) u_snow_2_LCUR
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    imageStore(u_out_flow_snow_LCUR, p, vec4(0.0));
    imageStore(u_snow_1_LCUR, p, vec4(0.0));
    imageStore(u_snow_2_LCUR, p, vec4(0.0));
}

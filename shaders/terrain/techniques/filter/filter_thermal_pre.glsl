// Thermal Erosion, before the run: no loose sediment, no carving and no outflow at the step's level.
#pragma QVX name filter_thermal_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_sediment_LCUR
#pragma QVX uniform image2D(rg_f32:w) u_sediment_1_LCUR
#pragma QVX uniform image2D(rg_f32:w) u_sediment_2_LCUR
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    imageStore(u_out_flow_sediment_LCUR, p, vec4(0.0));
    imageStore(u_sediment_1_LCUR, p, vec4(0.0));
    imageStore(u_sediment_2_LCUR, p, vec4(0.0));
}

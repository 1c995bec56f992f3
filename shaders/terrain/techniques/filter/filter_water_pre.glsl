// Filter Water, before the run: no water, no outflow (the diagonal ones too in the eight-way form) and
// no warp at the step's level, and the input heights in the output until the run writes its result (a
// new output texture holds nothing the viewport could show: the view of the node shows its input while
// the water flows).
#pragma QVX name filter_water_pre
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_FOUR_WAYS
#pragma QVX specialize FOR_MAIN USE_HEIGHT_WAYS
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_water_LCUR
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_water_corner_LCUR when USE_HEIGHT_WAYS
#pragma QVX uniform image2D(r_f32:w) u_water_1_LCUR
#pragma QVX uniform image2D(r_f32:w) u_water_2_LCUR
#pragma QVX uniform image2D(rg_f32:w) u_output_warp_LCUR
#pragma QVX uniform image2D(r_f32:w) u_output_main_LCUR
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform int u_current_mip
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    float h = simulation_input_fetch(u_input_height, p, u_current_mip, u_terrain_mip_isize).r;
    imageStore(u_output_main_LCUR, p, vec4(h, 0.0, 0.0, 1.0));
    imageStore(u_out_flow_water_LCUR, p, vec4(0.0));
#ifdef USE_HEIGHT_WAYS
    imageStore(u_out_flow_water_corner_LCUR, p, vec4(0.0));
#endif
    imageStore(u_water_1_LCUR, p, vec4(0.0));
    imageStore(u_water_2_LCUR, p, vec4(0.0));
    imageStore(u_output_warp_LCUR, p, vec4(0.0));
}

// Filter Snow, before the run: no snow and no outflow at the step's level, and the input heights in
// the output until the run writes its result (a new output texture holds nothing the viewport could
// show: the view of the node shows its input while the snow settles).
#pragma QVX name filter_snow_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_snow_LCUR
#pragma QVX uniform image2D(r_f32:w) u_snow_1_LCUR
#pragma QVX uniform image2D(r_f32:w) u_snow_2_LCUR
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
    imageStore(u_out_flow_snow_LCUR, p, vec4(0.0));
    imageStore(u_snow_1_LCUR, p, vec4(0.0));
    imageStore(u_snow_2_LCUR, p, vec4(0.0));
}

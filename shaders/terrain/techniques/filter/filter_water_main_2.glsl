// Filter Water, third step of an iteration: the water moves by the outflows (nothing flows in from
// outside the level), weighed by the level's weight.
#pragma QVX name filter_water_main_2
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_FOUR_WAYS
#pragma QVX specialize FOR_MAIN USE_HEIGHT_WAYS
#pragma QVX uniform sampler2D(r_f32) u_water_1
#pragma QVX uniform sampler2D(rgba_f32) u_out_flow_water
#pragma QVX uniform sampler2D(rgba_f32) u_out_flow_water_corner when USE_HEIGHT_WAYS
#pragma QVX uniform image2D(r_f32:w) u_water_2_LCUR
#pragma QVX uniform float u_current_weight
#pragma QVX uniform int u_current_mip
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    int m = u_current_mip;
    float w = texelFetch(u_water_1, p, m).r;
    float net = SUM_COMP(simulation_inflow(u_out_flow_water, p, m, size)) - SUM_COMP(texelFetch(u_out_flow_water, p, m));
#ifdef USE_HEIGHT_WAYS
    net += SUM_COMP(simulation_inflow_corner(u_out_flow_water_corner, p, m, size)) -
           SUM_COMP(texelFetch(u_out_flow_water_corner, p, m));
#endif
    imageStore(u_water_2_LCUR, p, vec4(w + net * u_current_weight, 0.0, 0.0, 0.0));
}

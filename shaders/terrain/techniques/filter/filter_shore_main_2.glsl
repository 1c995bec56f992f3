// Shore, sand move of each iteration: the sand plus what the neighbours send less what leaves; nothing
// enters from outside the level.
#pragma QVX name filter_shore_main_2
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_sand_1
#pragma QVX uniform sampler2D(rgba_f32) u_out_flow_sand
#pragma QVX uniform sampler2D(rgba_f32) u_out_flow_sand_corner
#pragma QVX uniform image2D(r_f32:w) u_sand_2_LCUR
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform int u_current_mip
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    int m = u_current_mip;
    float s = texelFetch(u_sand_1, p, m).r;
    float in_sum = SUM_COMP(simulation_inflow(u_out_flow_sand, p, m, size)) + SUM_COMP(simulation_inflow_corner(u_out_flow_sand_corner, p, m, size));
    float out_sum = SUM_COMP(texelFetch(u_out_flow_sand, p, m)) + SUM_COMP(texelFetch(u_out_flow_sand_corner, p, m));
    imageStore(u_sand_2_LCUR, p, vec4(s + in_sum - out_sum, 0.0, 0.0, 1.0));
}

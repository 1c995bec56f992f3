// Thermal Erosion, second step of an iteration: the loose sediment moves by the outflows of the first
// step (nothing flows in from outside the level); the carved depth stays.
#pragma QVX name filter_thermal_main_2
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rg_f32) u_sediment_1
#pragma QVX uniform sampler2D(rgba_f32) u_out_flow_sediment
#pragma QVX uniform sampler2D(rgba_f32) u_out_flow_sediment_corner
#pragma QVX uniform image2D(rg_f32:w) u_sediment_2_LCUR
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
    vec2 ar = texelFetch(u_sediment_1, p, m).xy;
    float inflow = SUM_COMP(simulation_inflow(u_out_flow_sediment, p, m, size)) +
                   SUM_COMP(simulation_inflow_corner(u_out_flow_sediment_corner, p, m, size));
    float outflow = SUM_COMP(texelFetch(u_out_flow_sediment, p, m)) + SUM_COMP(texelFetch(u_out_flow_sediment_corner, p, m));
    imageStore(u_sediment_2_LCUR, p, vec4(ar.x + inflow - outflow, ar.y, 0.0, 0.0));
}

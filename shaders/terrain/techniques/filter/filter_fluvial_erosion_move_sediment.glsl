// Fluvial Erosion, fourth step of an iteration: the deposited sediment moves by the outflows (nothing
// flows in from outside the level), in fixed point: the net change is a signed integer added to the
// unsigned amount, wrapping at 2^32.
#pragma QVX name filter_fluvial_erosion_move_sediment
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f32) u_out_flow_sediment
#pragma QVX uniform image2D(r_u32:rw) u_added_sediment_LCUR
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
    float net = SUM_COMP(simulation_inflow(u_out_flow_sediment, p, m, size)) - SUM_COMP(texelFetch(u_out_flow_sediment, p, m));
    int change = int(net * SIMULATION_FIXED_SCALE);
    uint added = imageLoad(u_added_sediment_LCUR, p).r;
    imageStore(u_added_sediment_LCUR, p, uvec4(uint(int(added) + change)));
}

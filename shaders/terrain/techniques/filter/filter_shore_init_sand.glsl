// Shore, sand pyramid (levels 1 .. Max in order): each level the 2 x 2 means of the sand below, no
// outflow yet; the relief of this run averaged the same way, so the flow never reads a previous run's.
#pragma QVX name filter_shore_init_sand
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_sand_1
#pragma QVX uniform sampler2D(r_f32) u_output_main
#pragma QVX uniform image2D(r_f32:w) u_sand_1_LCUR
#pragma QVX uniform image2D(r_f32:w) u_output_main_LCUR
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_sand_LCUR
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform int u_current_mip
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

float shore_mean_below(sampler2D s, ivec2 p, int level) {
    ivec2 q = 2 * p;
    return 0.25 * (texelFetch(s, q, level - 1).r + texelFetch(s, q + ivec2(1, 0), level - 1).r +
                   texelFetch(s, q + ivec2(0, 1), level - 1).r + texelFetch(s, q + ivec2(1, 1), level - 1).r);
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    imageStore(u_sand_1_LCUR, p, vec4(shore_mean_below(u_sand_1, p, u_current_mip), 0.0, 0.0, 1.0));
    imageStore(u_output_main_LCUR, p, vec4(shore_mean_below(u_output_main, p, u_current_mip), 0.0, 0.0, 1.0));
    imageStore(u_out_flow_sand_LCUR, p, vec4(0.0));
}

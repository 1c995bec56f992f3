// Filter Snow, third step of an iteration: the snow moves by the outflows (nothing flows in from
// outside the level), weighed by the level's weight.
#pragma QVX name filter_snow_main_2
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_snow_1
#pragma QVX uniform sampler2D(rgba_f32) u_out_flow_snow
#pragma QVX uniform image2D(r_f32:w) u_snow_2_LCUR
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
    float s = texelFetch(u_snow_1, p, m).r;
    float net = SUM_COMP(simulation_inflow(u_out_flow_snow, p, m, size)) - SUM_COMP(texelFetch(u_out_flow_snow, p, m));
    imageStore(u_snow_2_LCUR, p, vec4(max(0.0, s + net * u_current_weight), 0.0, 0.0, 0.0));
}

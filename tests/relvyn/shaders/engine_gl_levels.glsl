// One level of the output's chain per step: 100 times the level plus the texel's row.
#pragma QVX name engine_gl_levels
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform int u_current_mip
#pragma QVX uniform ivec2 u_multi_mip_isize
#pragma QVX uniform image2D(r_f32:w) u_output_main_LCUR
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_multi_mip_isize))) return;
    imageStore(u_output_main_LCUR, p, vec4(100.0 * float(u_current_mip) + float(p.y)));
}

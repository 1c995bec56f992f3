// Level 0 of the output: the node's level plus the texel's column.
#pragma QVX name engine_gl_source
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform float u_level
#pragma QVX uniform ivec2 u_multi_mip_isize
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_multi_mip_isize))) return;
    imageStore(u_output_main, p, vec4(u_level + float(p.x)));
}

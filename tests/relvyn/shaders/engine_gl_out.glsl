// The accumulated value into the output, named by its base name.
#pragma QVX name engine_gl_out
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_accum_1
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    imageStore(u_output_main, p, texelFetch(u_accum_1, p, 0));
}

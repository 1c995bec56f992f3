// The input into the accumulator's buffer that is not being read.
#pragma QVX name engine_gl_copy
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_main
#pragma QVX uniform image2D(r_f32:w) u_accum_2
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    imageStore(u_accum_2, p, texelFetch(u_input_main, p, 0));
}

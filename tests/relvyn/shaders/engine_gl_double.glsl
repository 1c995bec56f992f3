// Twice the input.
#pragma QVX name engine_gl_double
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_main
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    imageStore(u_output_main, p, 2.0 * texelFetch(u_input_main, p, 0));
}

// Three times the input, read through a read-only image rather than a sampler.
#pragma QVX name engine_gl_image_read
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform ivec2 u_multi_mip_isize
#pragma QVX uniform image2D(r_f32:r) u_input_main
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_multi_mip_isize))) return;
    imageStore(u_output_main, p, imageLoad(u_input_main, p) * 3.0);
}

// The counts into the output, read through a read-only unsigned image.
#pragma QVX name engine_gl_image_counts_out
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform ivec2 u_multi_mip_isize
#pragma QVX uniform image2D(r_u32:r) u_counts
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_multi_mip_isize))) return;
    imageStore(u_output_main, p, vec4(float(imageLoad(u_counts, p).x)));
}

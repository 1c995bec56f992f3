// Every 2 x 2 block of invocations adds 1 + (x & 1) into one texel of the counts: four atomic adds on
// one texel per run, 6 in all.
#pragma QVX name engine_gl_image_atomic
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform ivec2 u_multi_mip_isize
#pragma QVX uniform image2D(r_u32:rw) u_counts
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_multi_mip_isize))) return;
    imageAtomicAdd(u_counts, p / 2, uint(1 + (p.x & 1)));
}

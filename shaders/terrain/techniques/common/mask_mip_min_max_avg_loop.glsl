// Level u_current_mip of a mask's min/max/average pyramid (output_mipgen, four 16-bit normalised
// channels) from the level below it: the mean of the reds, the minimum of the greens and the maximum of
// the blues of the 2 x 2 texels each texel covers.
#pragma QVX name mask_mip_min_max_avg_loop
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_unorm16) u_output_mipgen
#pragma QVX uniform image2D(rgba_unorm16:w) u_output_mipgen_LCUR
#pragma QVX uniform int u_current_mip
#pragma QVX uniform ivec2 u_multi_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, u_multi_mip_isize))) return;
    int below = u_current_mip - 1;
    ivec2 p = 2 * index;
    vec4 a = texelFetch(u_output_mipgen, p, below);
    vec4 b = texelFetch(u_output_mipgen, p + ivec2(1, 0), below);
    vec4 c = texelFetch(u_output_mipgen, p + ivec2(0, 1), below);
    vec4 d = texelFetch(u_output_mipgen, p + ivec2(1, 1), below);
    imageStore(u_output_mipgen_LCUR, index, vec4((a.r + b.r + c.r + d.r) * 0.25, min(min(a.g, b.g), min(c.g, d.g)),
                                                 max(max(a.b, b.b), max(c.b, d.b)), 0.0));
}

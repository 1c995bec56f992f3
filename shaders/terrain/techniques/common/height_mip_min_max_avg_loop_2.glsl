// Level u_current_mip of the min/max/average pyramid of Adjust's second input (output_mipgen_2) from the level below it: the mean of the
// reds, the minimum of the greens and the maximum of the blues of the 2 x 2 texels each texel covers.
#pragma QVX name height_mip_min_max_avg_loop_2
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f16) u_output_mipgen_2
#pragma QVX uniform image2D(rgba_f16:w) u_output_mipgen_2_LCUR
#pragma QVX uniform int u_current_mip
#pragma QVX uniform ivec2 u_multi_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, u_multi_mip_isize))) return;
    int below = u_current_mip - 1;
    ivec2 p = 2 * index;
    vec4 a = texelFetch(u_output_mipgen_2, p, below);
    vec4 b = texelFetch(u_output_mipgen_2, p + ivec2(1, 0), below);
    vec4 c = texelFetch(u_output_mipgen_2, p + ivec2(0, 1), below);
    vec4 d = texelFetch(u_output_mipgen_2, p + ivec2(1, 1), below);
    imageStore(u_output_mipgen_2_LCUR, index, vec4((a.r + b.r + c.r + d.r) * 0.25, min(min(a.g, b.g), min(c.g, d.g)),
                                       max(max(a.b, b.b), max(c.b, d.b)), 0.0));
}

// Rebuilds level u_current_mip of a planet warp output from the level below it: each texel is the mean
// of the 2 x 2 texels it covers, every channel averaged independently.
#pragma QVX name height_mip_output_warp_RGBA
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f32) u_output_warp
#pragma QVX uniform image2D(rgba_f32:w) u_output_warp_LCUR
#pragma QVX uniform int u_current_mip
#pragma QVX uniform ivec2 u_multi_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, u_multi_mip_isize))) return;
    int below = u_current_mip - 1;
    ivec2 p = 2 * index;
    vec4 sum = texelFetch(u_output_warp, p, below) + texelFetch(u_output_warp, p + ivec2(1, 0), below) +
               texelFetch(u_output_warp, p + ivec2(0, 1), below) + texelFetch(u_output_warp, p + ivec2(1, 1), below);
    imageStore(u_output_warp_LCUR, index, sum * 0.25);
}

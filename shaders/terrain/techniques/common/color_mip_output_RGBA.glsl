// Rebuilds level u_current_mip of a colour output from the level below it: each texel is the mean of
// the 2 x 2 texels it covers, the colour and the roughness channel alike.
#pragma QVX name color_mip_output_RGBA
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f16) u_output_color
#pragma QVX uniform image2D(rgba_f16:w) u_output_color_LCUR
#pragma QVX uniform int u_current_mip
#pragma QVX uniform ivec2 u_multi_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, u_multi_mip_isize))) return;
    int below = u_current_mip - 1;
    ivec2 p = 2 * index;
    vec4 sum = texelFetch(u_output_color, p, below) + texelFetch(u_output_color, p + ivec2(1, 0), below) +
               texelFetch(u_output_color, p + ivec2(0, 1), below) + texelFetch(u_output_color, p + ivec2(1, 1), below);
    imageStore(u_output_color_LCUR, index, sum * 0.25);
}

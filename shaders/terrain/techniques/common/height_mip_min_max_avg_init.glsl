// Level 0 of the min/max/average pyramid (half the input's resolution): each texel holds the mean, the
// minimum and the maximum of the 2 x 2 input texels it covers, in red, green and blue.
#pragma QVX name height_mip_min_max_avg_init
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_main
#pragma QVX uniform image2D(rgba_f16:w) u_output_mipgen
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    // Invocations past the pyramid's level 0 would only read outside the input and store outside it.
    if (any(greaterThanEqual(index, imageSize(u_output_mipgen)))) return;
    ivec2 p = 2 * index;
    float a = texelFetch(u_input_main, p, 0).r;
    float b = texelFetch(u_input_main, p + ivec2(1, 0), 0).r;
    float c = texelFetch(u_input_main, p + ivec2(0, 1), 0).r;
    float d = texelFetch(u_input_main, p + ivec2(1, 1), 0).r;
    imageStore(u_output_mipgen, index, vec4((a + b + c + d) * 0.25, min(min(a, b), min(c, d)), max(max(a, b), max(c, d)), 0.0));
}

// Level 0 of the min/max/average pyramid of a mask input (input_main, 16-bit normalised): each texel
// holds the mean, the minimum and the maximum of the input texels it covers, in red, green and blue, the
// block taken at the input's own size (the 2 x 2 texels when the input is twice the pyramid). The mask
// form of height_mip_min_max_avg_init, whose sampler takes 32-bit float heights only.
#pragma QVX name mask_mip_min_max_avg_init
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_unorm16) u_input_main
#pragma QVX uniform image2D(rgba_f16:w) u_output_mipgen
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = imageSize(u_output_mipgen);
    if (any(greaterThanEqual(index, size))) return;
    ivec2 input_size = textureSize(u_input_main, 0);
    ivec2 lo = index * input_size / size;
    ivec2 hi = max(lo + 1, (index + 1) * input_size / size);
    float sum = 0.0, low = 3.0e38, high = -3.0e38;
    for (int y = lo.y; y < hi.y; y++) {
        for (int x = lo.x; x < hi.x; x++) {
            float v = texelFetch(u_input_main, ivec2(x, y), 0).r;
            sum += v;
            low = min(low, v);
            high = max(high, v);
        }
    }
    ivec2 n = hi - lo;
    imageStore(u_output_mipgen, index, vec4(sum / float(n.x * n.y), low, high, 0.0));
}

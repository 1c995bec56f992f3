// Level 0 of Mipgen's min/max/average pyramid: each texel p holds the mean, the minimum and the maximum
// of the four input texels 2p + (0..1, 0..1), in red, green and blue. The coarser levels are the common
// `height_mip_min_max_avg_loop`'s, one level per step, so only levels the pyramid has are written.
#pragma QVX name height_mip_0
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform image2D(rgba_f16:w) u_output_mipgen
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mipgen)))) return;
    // An unconnected input is a small default texture: reads past it read its edge.
    ivec2 last = textureSize(u_input_heightmap, 0) - 1;
    ivec2 p = 2 * index;
    float a = texelFetch(u_input_heightmap, min(p, last), 0).r;
    float b = texelFetch(u_input_heightmap, min(p + ivec2(1, 0), last), 0).r;
    float c = texelFetch(u_input_heightmap, min(p + ivec2(0, 1), last), 0).r;
    float d = texelFetch(u_input_heightmap, min(p + ivec2(1, 1), last), 0).r;
    imageStore(u_output_mipgen, index, vec4((a + b + c + d) * 0.25, min(min(a, b), min(c, d)), max(max(a, b), max(c, d)), 0.0));
}

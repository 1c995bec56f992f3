// The Adjust node's pre-pass: level 0 of the min/max/average pyramids of its Heightmap input
// (output_mipgen) and of its Offset input (output_mipgen_2). Each pyramid texel p reduces the 2 x 2
// block at 2p on the grid of the node's working resolution (the planet resolution on a planet), so the
// pyramids cover the whole input and only it.
#pragma QVX name heightmap_adjust_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_main
#pragma QVX uniform sampler2D(r_f32) u_input_offset
#pragma QVX uniform image2D(rgba_f16:w) u_output_mipgen
#pragma QVX uniform image2D(rgba_f16:w) u_output_mipgen_2
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mipgen)))) return;
    vec4 h, o;
    for (int k = 0; k < 4; k++) {
        vec2 uv = (vec2(2 * index + ivec2(k & 1, k >> 1)) + 0.5) * u_multi_inv_size.xy;
        h[k] = textureLod(u_input_main, uv, 0.0).r;
        o[k] = textureLod(u_input_offset, uv, 0.0).r;
    }
    imageStore(u_output_mipgen, index, vec4((h.x + h.y + h.z + h.w) * 0.25, min(min(h.x, h.y), min(h.z, h.w)),
                                            max(max(h.x, h.y), max(h.z, h.w)), 0.0));
    imageStore(u_output_mipgen_2, index, vec4((o.x + o.y + o.z + o.w) * 0.25, min(min(o.x, o.y), min(o.z, o.w)),
                                              max(max(o.x, o.y), max(o.z, o.w)), 0.0));
}

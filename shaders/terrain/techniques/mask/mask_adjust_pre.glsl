// Mask Adjust's pre-pass: level 0 of the min/max/average pyramid of its Mask input (output_mipgen).
// Each pyramid texel p reduces the 2 x 2 block at 2p on the grid of the node's working resolution (the
// planet resolution on a planet), so that the range covers the whole mask and only it.
#pragma QVX name mask_adjust_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform image2D(rgba_unorm16:w) u_output_mipgen
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mipgen)))) return;
    vec4 m;
    for (int k = 0; k < 4; k++) {
        vec2 uv = (vec2(2 * index + ivec2(k & 1, k >> 1)) + 0.5) * u_multi_inv_size.xy;
        m[k] = textureLod(u_input_mask, uv, 0.0).r;
    }
    imageStore(u_output_mipgen, index, vec4((m.x + m.y + m.z + m.w) * 0.25, min(min(m.x, m.y), min(m.z, m.w)),
                                            max(max(m.x, m.y), max(m.z, m.w)), 0.0));
}

// Mask Propagation, before the growth steps: the Source Mask into the buffer of the temporary mask that
// the first step reads once the buffers are swapped.
#pragma QVX name mask_propagation_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform image2D(r_unorm16:w) u_temp_mask_2
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_temp_mask_2)))) return;
    // Read at uv, so that an unconnected input (a small default texture) reads its value everywhere.
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    imageStore(u_temp_mask_2, index, vec4(textureLod(u_input_mask, uv, 0.0).r, 0.0, 0.0, 1.0));
}

// The Rock node's first step: the heightmap starts as the ground (the Base Heightmap read at each
// texel) and the unique-value mask as 0, so that every run of the layers starts from the ground.
#pragma QVX name heightmap_rock_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import heightmap

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    imageStore(u_output_main, index, vec4(textureLod(u_input_heightmap, uv, 0.0).r, 0.0, 0.0, 1.0));
    imageStore(u_output_mask, index, vec4(0.0));
}

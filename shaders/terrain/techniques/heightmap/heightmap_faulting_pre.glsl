// Faulting, before its runs: the input heightmap, texel by texel, into the output, and an empty mask.
// The variants (the orientation rules of the placing nodes) share this code.
#pragma QVX name heightmap_faulting_pre
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_FLAT
#pragma QVX specialize FOR_MAIN USE_FOLLOW_GROUND
#pragma QVX specialize FOR_MAIN USE_SLOPE_ORIENTED
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import heightmap

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    // Read at the texel centre: a connected input gives its exact texel, an unconnected one (a small
    // default texture) its value everywhere.
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    imageStore(u_output_main, index, vec4(textureLod(u_input_heightmap, uv, 0.0).r, 0.0, 0.0, 1.0));
    imageStore(u_output_mask, index, vec4(0.0));
}

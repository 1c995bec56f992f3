// The mask Denoise node: an edge-preserving bilateral filter over a disc of radius 2 sigma texels
// (sigma from the radius in texels, kept in 0.5 .. 30), averaging only neighbours whose value lies
// within about the threshold (divided by the terrain resolution) of the texel's own.
#pragma QVX name mask_denoise
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform float u_sigma
#pragma QVX uniform float u_threshold
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import processing

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    float sigma = max(0.5, min(u_sigma * u_terrain_size.x, 30.0));
    float theta = max(u_threshold, 0.01) * u_terrain_inv_size.z;
    float v = image_denoise_monochrome(u_input_mask, uv, sigma, 2.0, theta);
    imageStore(u_output_mask, index, vec4(v, 0.0, 0.0, 1.0));
}

// The Crystallizer node: over a jittered cell lattice of `scale` (moved by `position` and twice the
// warp), each texel takes by a smooth minimum over the 5 x 5 nearest cells the height and the mask read
// at their lattice points, so the terrain breaks into faceted blocks; the blocks blend with the input by
// `blending` times the mask read there, so a block blends as a whole.
#pragma QVX name heightmap_crystallizer
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform vec2 u_position
#pragma QVX uniform float u_seed
#pragma QVX uniform float u_scale
#pragma QVX uniform float u_smoothness
#pragma QVX uniform float u_warp_intensity
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import noise_function
#pragma QVX import processing

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv0 = (vec2(index) + 0.5) * u_multi_inv_size.xy;

    float s = u_scale;
    vec2 D = textureLod(u_input_warp, uv0, 0.0).rg * u_warp_intensity / s;
    // The texel itself (an unconnected input's small default texture reads its edge).
    ivec2 input_size = textureSize(u_input_heightmap, 0);
    float h0 = texelFetch(u_input_heightmap, min(index, input_size - 1), 0).r;

    float mv = 0.0;
    vec4 v = FullSmoothVoronoiTexture2D(uv0, u_position + D, 1.0 / s, D, u_input_heightmap, u_input_mask, u_smoothness,
                                        u_seed, mv);
    float weight = 1.0;
    float h = self_blend(u_blending_mode, h0, v.y, u_blending * mv, u_soft_radius, weight);
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
}

// The Denoise node: an edge-preserving bilateral filter of the heights over a disc of twice the
// spatial sigma, whose radius and range sigma follow the Mask by their modulations, then the
// before/after blending. The range sigma is a height: a threshold of 1 stands for one texel's height.
#pragma QVX name heightmap_denoise
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform float u_sigma
#pragma QVX uniform float u_sigma_modulation
#pragma QVX uniform float u_threshold
#pragma QVX uniform float u_threshold_modulation
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import processing

// A modulation k of a mask value m: 1 at 0, the mask at +1, the inverted mask at -1.
float denoise_modulation(float k, float m) { return mix(1.0, k >= 0.0 ? m : 1.0 - m, abs(k)); }

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    float T = u_terrain_size.x;

    float h0 = textureLod(u_input_heightmap, uv, 0.0).r;
    float m = textureLod(u_input_mask, uv, 0.0).r;
    float sigma = u_sigma * denoise_modulation(u_sigma_modulation, m);
    float tau = u_threshold * denoise_modulation(u_threshold_modulation, m);
    float spatial = max(0.5, min(sigma * T, 30.0));
    float range = max(tau, 0.01) / T;
    float d = image_denoise_monochrome(u_input_heightmap, uv, spatial, 2.0, range);
    float weight = 1.0;
    float h = self_blend(u_blending_mode, h0, d, u_blending, u_soft_radius, weight);
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
}

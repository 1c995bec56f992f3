// Ridge & Bulge, one run: every texel of the previous result is resampled at a position pushed along the
// terrain's soft normal (scaled by the intensity: positive swells bulges, negative sharpens ridges), plus
// a constant bias push and the Warp, the push scaled by the Mask through the modulation range. Reads the
// buffer the previous step wrote and writes the other one.
#pragma QVX name heightmap_ridge_bulge
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_temp_height_1
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_temp_height_2
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform float u_ridge_intensity
#pragma QVX uniform vec2 u_mask_range
#pragma QVX uniform float u_bias_azimuth
#pragma QVX uniform float u_bias_intensity
#pragma QVX uniform float u_warp_amplitude
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import heightmap

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_temp_height_2)))) return;
    float T = u_terrain_size.x;
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;

    vec2 b = vec2(sin(u_bias_azimuth), cos(u_bias_azimuth));
    vec2 D = textureLod(u_input_warp, uv, 0.0).rg * u_warp_amplitude;
    float k = mix(u_mask_range.x, u_mask_range.y, textureLod(u_input_mask, uv, 0.0).r);

    int radius = max(2, int(12.0 * T / 512.0));
    vec3 n = compute_soft_normal_mip(u_temp_height_1, index, radius, u_terrain_size, 0);
    n = n * u_ridge_intensity;
    n.xy = n.xy + b * u_bias_intensity * 12.0 / 512.0 + D;

    float h = textureLod(u_temp_height_1, uv + n.xy * k, 0.0).r;
    imageStore(u_temp_height_2, index, vec4(h, 0.0, 0.0, 1.0));
}

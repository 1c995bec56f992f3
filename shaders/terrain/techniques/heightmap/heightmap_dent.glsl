// The Dent node: each texel becomes the weighted average of the heights met on a walk that follows the
// direction of the Warp field for the stretch length (`distance`, shortened by the Mask through
// `distance_modulate`), one texel per step, the direction read again at every step, the weight falling
// from 1 at the start to 0 at the end of the walk. The starting texel itself is never a sample. Then
// the before/after blend in its inner form.
#pragma QVX name heightmap_dent
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform float u_distance
#pragma QVX uniform float u_distance_modulate
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import processing

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    float T = u_terrain_size.x;
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;

    float m = textureLod(u_input_mask, uv, 0.0).r;
    float k = mix(1.0, m, u_distance_modulate);
    float h0 = textureLod(u_input_heightmap, uv, 0.0).r;

    // The stretch length in texels; one texel or less (a zero distance, or a black Mask at full
    // modulation) is a single sample one texel along the direction.
    float stretch = u_distance * k * T;
    float e = stretch > 1.0 ? max(1.0 / T, 1.0 / stretch) : 1.0;

    vec2 u = uv;
    float height_sum = 0.0, weight_sum = 0.0;
    int samples = int(T);
    for (int i = 0; i < samples; i++) {
        float t = float(i) * e;
        if (t >= 1.0) break;
        vec2 v = textureLod(u_input_warp, u, 0.0).rg;
        vec2 d = (v.x != 0.0 || v.y != 0.0) ? v / length(v) : vec2(0.0);
        u += d / T;
        float w = smoothstep_any(1.0, 0.0, t);
        height_sum += w * textureLod(u_input_heightmap, u, 0.0).r;
        weight_sum += w;
    }
    float h = height_sum / weight_sum;

    float weight = 1.0;
    h = self_blend_inner(u_blending_mode, h0, h, u_blending, u_soft_radius, weight);
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
}

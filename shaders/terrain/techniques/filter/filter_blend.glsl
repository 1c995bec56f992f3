// The Blend Terrain node: two terrains, each with its colour map, merged with one weight: the higher
// one wins (Maximum), the lower one (Minimum), or the Weight mask decides (Alpha); a band of
// `u_blend_distance` either side of the crossing gives a linear ramp, eased towards smoothstep by
// `u_blend_smoothing`. Colours mix perceptually with the same weight as the heights.
#pragma QVX name filter_blend
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_foreground_heightmap
#pragma QVX uniform sampler2D(rgba_f16) u_input_foreground_color
#pragma QVX uniform sampler2D(r_f32) u_input_background_heightmap
#pragma QVX uniform sampler2D(rgba_f16) u_input_background_color
#pragma QVX uniform sampler2D(r_unorm16) u_input_weight
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(rgba_f16:w) u_output_color
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_blend_mode
#pragma QVX uniform float u_foreground_offset
#pragma QVX uniform float u_background_offset
#pragma QVX uniform float u_blend_distance
#pragma QVX uniform float u_blend_smoothing
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import color

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;

    float a = textureLod(u_input_foreground_heightmap, uv, 0.0).r + u_foreground_offset;
    float b = textureLod(u_input_background_heightmap, uv, 0.0).r + u_background_offset;
    vec4 ca = textureLod(u_input_foreground_color, uv, 0.0);
    vec4 cb = textureLod(u_input_background_color, uv, 0.0);

    float d = max(0.00001, u_blend_distance);
    float t = (clamp(a - b, -d, d) + d) / (2.0 * d);
    if (u_blend_mode == 1) t = 1.0 - t;
    else if (u_blend_mode == 2) t = textureLod(u_input_weight, uv, 0.0).r;
    t = mix(t, smoothstep(0.0, 1.0, t), u_blend_smoothing);

    imageStore(u_output_color, index, oklab_mix(cb, ca, t));
    imageStore(u_output_main, index, vec4(mix(b, a, t), 0.0, 0.0, 0.0));
}

// The Tile Heightmap node: near its borders the heightmap is combined with its own mirror image across
// the vertical axis, the horizontal axis and both, in that order, by the node's mode; the weight passes
// through smoothstep twice. The "Height remap" curve then remaps the heights relative to the input's
// own range (from the top texel of its min/max/average pyramid), so the default ramp changes nothing.
#pragma QVX name heightmap_tileable
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_main
#pragma QVX uniform sampler2D(rgba_f16) u_output_mipgen
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_max_mip_level
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform bool u_tileable_horizontal
#pragma QVX uniform bool u_tileable_vertical
#pragma QVX uniform float u_tileable_blend_distance
#pragma QVX uniform int u_tileable_blend_mode
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import texture
#pragma QVX import placement

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    float h = placement_tile_value(u_input_main, uv, u_tileable_horizontal, u_tileable_vertical,
                                   u_tileable_blend_distance, u_tileable_blend_mode);

    vec3 range = sample_bicubic_clamp(u_output_mipgen, uv, u_max_mip_level - 1).rgb;
    float r = max(0.0001, range.z - range.y);
    h = get_curve_at((h - range.y) / r, u_curve_ID_0, u_curves) * r + range.y;
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
}

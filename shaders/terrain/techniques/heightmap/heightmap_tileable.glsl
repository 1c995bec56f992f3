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
    float d = u_tileable_blend_distance;
    float h = textureLod(u_input_main, uv, 0.0).r;
    // 1 at a border, 0 from d of the half-width inward.
    float bx = 1.0 - clamp((1.0 - 2.0 * abs(uv.x - 0.5)) / d, 0.0, 1.0);
    float by = 1.0 - clamp((1.0 - 2.0 * abs(uv.y - 0.5)) / d, 0.0, 1.0);
    if (u_tileable_horizontal)
        h = placement_tile_combine(u_tileable_blend_mode, h, textureLod(u_input_main, vec2(1.0 - uv.x, uv.y), 0.0).r,
                                   smoothstep_any(0.0, 1.0, bx));
    if (u_tileable_vertical)
        h = placement_tile_combine(u_tileable_blend_mode, h, textureLod(u_input_main, vec2(uv.x, 1.0 - uv.y), 0.0).r,
                                   smoothstep_any(0.0, 1.0, by));
    if (u_tileable_horizontal && u_tileable_vertical)
        h = placement_tile_combine(u_tileable_blend_mode, h, textureLod(u_input_main, vec2(1.0) - uv, 0.0).r,
                                   smoothstep_any(0.0, 1.0, by * bx));

    vec3 range = sample_bicubic_clamp(u_output_mipgen, uv, u_max_mip_level - 1).rgb;
    float r = max(0.0001, range.z - range.y);
    h = get_curve_at((h - range.y) / r, u_curve_ID_0, u_curves) * r + range.y;
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
}

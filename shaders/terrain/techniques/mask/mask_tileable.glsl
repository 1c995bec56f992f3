// The Tile Mask node: near its borders the mask is combined with its own mirror images across the
// vertical axis, the horizontal axis and both, in that order, exactly as Tile Heightmap combines a
// heightmap (the placement module's shared blend); then the "Mask remap" curve.
#pragma QVX name mask_tileable
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_terrain_inv_size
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
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    float m = placement_tile_value(u_input_mask, uv, u_tileable_horizontal, u_tileable_vertical,
                                   u_tileable_blend_distance, u_tileable_blend_mode);
    m = get_curve_at(m, u_curve_ID_0, u_curves);
    imageStore(u_output_mask, index, vec4(m, 0.0, 0.0, 1.0));
}

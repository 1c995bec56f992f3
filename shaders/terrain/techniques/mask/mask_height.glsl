// The Mask Height node: a band of altitudes of a heightmap (terrain or planet), remapped by curve 0 and
// merged with the Background Mask.
#pragma QVX name mask_height
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform float u_water_level
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform vec2 u_in_range
#pragma QVX uniform bool u_offset_by_water
#pragma QVX uniform int u_input_mask_operation
#pragma QVX uniform float u_input_mask_smoothness
#pragma QVX uniform float u_input_mask_intensity
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import curve
#pragma QVX import mask

// Where h lies in the range, 0 at its low end and 1 at its high end; a range whose ends are equal is a
// step (0 below it, 1 at or above it) instead of a division by zero.
float range_fraction(float h, vec2 range) {
    if (range.y == range.x) return h >= range.x ? 1.0 : 0.0;
    return (h - range.x) / (range.y - range.x);
}

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;

    // The node's own texture size: the terrain's, or the planet's for a planet heightmap.
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    float h = textureLod(u_input_height, uv, 0.0).r;
    if (u_offset_by_water) h -= u_water_level;
    float v = get_curve_at(range_fraction(h, u_in_range), u_curve_ID_0, u_curves);

    float background = textureLod(u_input_mask, uv, 0.0).r;
    v = combine_masks(u_input_mask_operation, u_input_mask_smoothness, u_input_mask_intensity, background, v);
    imageStore(u_output_mask, index, vec4(v, 0.0, 0.0, 1.0));
}

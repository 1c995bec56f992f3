// The Shape node: one of the basic shapes of the shape module stamped as a heightmap. The shape space is
// placed, turned about a pivot and warped in the plane; the "Width remap" curve narrows the shape along
// its y axis (and lowers it by the same factor), the "Height remap" curve reshapes its profile, and an
// optional secondary mask shape, through the "Masking" curve, cuts it off; heights end in terrain-size
// units.
#pragma QVX name heightmap_shape
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform int u_curve_ID_2
#pragma QVX uniform vec2 u_position
#pragma QVX uniform float u_rotation
#pragma QVX uniform vec2 u_rotation_pivot
#pragma QVX uniform float u_scale
#pragma QVX uniform float u_amplitude
#pragma QVX uniform float u_width
#pragma QVX uniform float u_inner_width
#pragma QVX uniform int u_shape_type
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform float u_offset
#pragma QVX uniform int u_shape_masking_type
#pragma QVX uniform float u_masking_amplitude
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import shapes
#pragma QVX import mask

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;

    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    vec2 w = textureLod(u_input_warp, uv, 0.0).rg * u_warp_amplitude;

    // The pivot is added before the turn and the warp after it; the shape fills [0, 1]^2 of this space.
    vec2 pos = u_position / u_scale + (rotate(uv - 0.5 + u_rotation_pivot, u_rotation) + w - u_rotation_pivot) / u_scale + 0.5;

    float s = get_curve_at(pos.y, u_curve_ID_2, u_curves);
    pos.x = (pos.x - 0.5) / (u_width * s + 0.000001) + 0.5;

    float h = getShape(pos, u_shape_type, u_inner_width) * s;
    h = get_curve_at(h, u_curve_ID_0, u_curves);

    // The curve's input clamp bounds the band masks, which exceed 1 for an amplitude below 1.
    if (u_shape_masking_type != 0)
        h *= get_curve_at(getMask(pos, u_shape_masking_type, u_masking_amplitude), u_curve_ID_1, u_curves);

    h *= u_amplitude * u_scale;
    h += u_offset;
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
}

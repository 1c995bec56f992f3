// The Mask Shape node: one basic shape placed, turned about a pivot, scaled and warped in the plane,
// narrowed by a width profile along its axis, remapped by curve 0, optionally cut by a secondary
// masking shape through curve 1, and merged with the Background Mask.
#pragma QVX name mask_shape
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform int u_curve_ID_2
#pragma QVX uniform vec2 u_position
#pragma QVX uniform float u_rotation
#pragma QVX uniform vec2 u_rotation_pivot
#pragma QVX uniform float u_scale
#pragma QVX uniform float u_width
#pragma QVX uniform float u_inner_width
#pragma QVX uniform int u_shape_type
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform int u_shape_masking_type
#pragma QVX uniform float u_masking_amplitude
#pragma QVX uniform int u_input_mask_operation
#pragma QVX uniform float u_input_mask_smoothness
#pragma QVX uniform float u_input_mask_intensity
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import shapes
#pragma QVX import mask

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;

    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    vec2 d = textureLod(u_input_warp, uv, 0.0).rg * u_warp_amplitude * 2.0;

    // The pivot is added before the rotation and removed after it; the warp comes after the rotation.
    vec2 pos = u_position / u_scale + (rotate(uv - 0.5 + u_rotation_pivot, u_rotation) + d - u_rotation_pivot) / u_scale + 0.5;

    float a = get_curve_at(pos.y, u_curve_ID_2, u_curves);
    pos.x = (pos.x - 0.5) / (u_width * a + 0.000001) + 0.5;

    float v = getShape(pos, u_shape_type, u_inner_width) * a;
    v = get_curve_at(v, u_curve_ID_0, u_curves);
    if (u_shape_masking_type != 0) {
        float k = getMask(pos, u_shape_masking_type, u_masking_amplitude);
        v *= get_curve_at(k, u_curve_ID_1, u_curves);
    }

    float background = textureLod(u_input_mask, uv, 0.0).r;
    v = combine_masks(u_input_mask_operation, u_input_mask_smoothness, u_input_mask_intensity, background, v);
    imageStore(u_output_mask, index, vec4(v, 0.0, 0.0, 1.0));
}

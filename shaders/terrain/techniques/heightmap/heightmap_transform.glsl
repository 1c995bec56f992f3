// The Transform node: the input heightmap placed as an element on the terrain (moved, turned about a
// pivot, scaled, mirrored, flipped and warped by the placement module), its heights remapped by the
// "Final remap" curve relative to the input's own range (from the top texel of its min/max/average
// pyramid), faded at the element's and the terrain's borders, and scaled with the element's size.
#pragma QVX name heightmap_transform
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_main
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform sampler2D(rgba_f16) u_output_mipgen
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_max_mip_level
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform vec2 u_position
#pragma QVX uniform float u_rotation
#pragma QVX uniform vec2 u_rotation_pivot
#pragma QVX uniform float u_scale
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform float u_offset
#pragma QVX uniform float u_in_width
#pragma QVX uniform float u_out_width
#pragma QVX uniform bool u_flip_h
#pragma QVX uniform bool u_flip_v
#pragma QVX uniform bool u_mirror_h
#pragma QVX uniform bool u_mirror_v
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import texture
#pragma QVX import placement

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    float h = placement_transform_value(u_input_main, u_input_warp, u_output_mipgen, u_max_mip_level - 1, u_curves,
                                        u_curve_ID_0, index, u_terrain_inv_size.xy, u_warp_amplitude, u_mirror_h,
                                        u_mirror_v, u_rotation, u_rotation_pivot, u_position, u_scale, u_flip_h,
                                        u_flip_v, u_in_width, u_out_width);
    // The heights grow with the element's size, so it keeps its proportions.
    h = h * u_scale + u_offset;
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
}

// The From Mask node: the mask, remapped by the "Final remap" curve, picks a height between the two
// altitudes of the output range (terrain-size units); an unconnected mask reads white, the high end.
#pragma QVX name heightmap_from_mask
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask_source
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform vec2 u_range
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import curve

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;

    vec2 uv = (vec2(index) + 0.5) * u_terrain_inv_size.xy;
    float m = get_curve_at(textureLod(u_input_mask_source, uv, 0.0).r, u_curve_ID_0, u_curves);
    imageStore(u_output_main, index, vec4(mix(u_range.x, u_range.y, m), 0.0, 0.0, 1.0));
}

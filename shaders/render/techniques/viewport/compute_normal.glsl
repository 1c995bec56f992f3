// The viewport's normal cache: the unit surface normal of every heightmap texel (z up), from central
// differences with 1-2-1 smoothing across them, scaled by the texture width (heights are in terrain
// sides). Neighbours beyond the border read the border texel.
#pragma QVX name compute_normal
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform image2D(rgba_f16:w) u_output_main
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import heightmap

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(u_output_main)))) return;
    imageStore(u_output_main, p, vec4(compute_normal_mip(u_input_height, p, 0), 0.0));
}

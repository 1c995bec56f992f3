// Shore, after the run: the sand laid on the shaped relief, blended with the input, and the sand mask
// (with a full amount of 0, any sand gives the curve at 1).
#pragma QVX name filter_shore_post
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform sampler2D(r_f32) u_output_main
#pragma QVX uniform sampler2D(r_f32) u_sand_1
#pragma QVX uniform sampler2D(r_f32) u_sand_2
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main_L00
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask2
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius
#pragma QVX uniform float u_mask_max_sand
#pragma QVX uniform int u_curve_ID_3
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    float h0 = simulation_input_fetch(u_input_heightmap, p, 0, size).r;
    float sand = max(texelFetch(u_sand_1, p, 0).r, texelFetch(u_sand_2, p, 0).r);
    float h = texelFetch(u_output_main, p, 0).r + sand;
    float w = 0.0;
    h = self_blend_inner(u_blending_mode, h0, h, u_blending, u_soft_radius, w);
    imageStore(u_output_main_L00, p, vec4(h, 0.0, 0.0, 1.0));
    imageStore(u_output_mask2, p, vec4(simulation_mask_curve(sand * w, u_mask_max_sand, u_curve_ID_3, u_curves), 0.0, 0.0, 1.0));
}

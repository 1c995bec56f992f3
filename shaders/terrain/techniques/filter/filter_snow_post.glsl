// Filter Snow, after the run (level 0): the snow levelled towards its neighbourhood's surface, kept
// where the Active Mask allows, laid on the terrain, blended with the input, and the snow mask.
#pragma QVX name filter_snow_post
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(r_f32) u_snow_1
#pragma QVX uniform sampler2D(r_unorm16) u_active_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform float u_mask_max_snow
#pragma QVX uniform float u_mask_cleanup_amount
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform vec3 u_terrain_mip_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    vec2 uv = (vec2(p) + 0.5) * u_terrain_mip_inv_size.xy;
    float h = simulation_input_fetch(u_input_height, p, 0, size).r;
    float mu = sample_bicubic_clamp(u_active_mask, uv, 0).r;
    float s = simulation_settle(u_input_height, u_snow_1, p, size, h, texelFetch(u_snow_1, p, 0).r) * mu;
    float b = 0.0;
    float result = self_blend_inner(u_blending_mode, h, h + s, u_blending, u_soft_radius, b);
    imageStore(u_output_main, p, vec4(result, 0.0, 0.0, 1.0));
    float mask = max(0.0, s * b - u_mask_cleanup_amount);
    mask = simulation_mask_curve(mask, 0.002 * u_mask_max_snow, u_curve_ID_0, u_curves);
    imageStore(u_output_mask, p, vec4(mask, 0.0, 0.0, 1.0));
}

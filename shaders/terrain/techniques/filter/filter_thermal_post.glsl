// Thermal Erosion, after the run (level 0): the carved bedrock with the chosen share of the loose
// sediment on it, blended with the input, and the mask of eroded and deposited material.
#pragma QVX name filter_thermal_post
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(rg_f32) u_sediment_1
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform float u_include_sediment_amount
#pragma QVX uniform float u_mask_max_sediment
#pragma QVX uniform float u_mask_cleanup_amount
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    float h = simulation_input_fetch(u_input_height, p, 0, size).r;
    vec2 ar = texelFetch(u_sediment_1, p, 0).xy;
    float height = h + ar.x * u_include_sediment_amount - ar.y;
    float b = 0.0;
    float result = self_blend_inner(u_blending_mode, h, height, u_blending, u_soft_radius, b);
    imageStore(u_output_main, p, vec4(result, 0.0, 0.0, 1.0));
    float mask = max(0.0, ar.x + ar.y - u_mask_cleanup_amount) * b;
    mask = simulation_mask_curve(mask, 0.002 * u_mask_max_sediment, u_curve_ID_0, u_curves);
    imageStore(u_output_mask, p, vec4(mask, 0.0, 0.0, 1.0));
}

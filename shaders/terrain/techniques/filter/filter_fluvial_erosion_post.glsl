// Fluvial Erosion, after the run (level 0): the simulated terrain blended with the input, the mask of
// the deposited sediment and the humidity mask from the water passages of the first levels (each
// coarser level weighing a quarter of the one below).
#pragma QVX name filter_fluvial_erosion_post
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_main
#pragma QVX uniform sampler2D(r_f32) u_output_main
#pragma QVX uniform sampler2D(r_u32) u_added_sediment
#pragma QVX uniform sampler2D(r_u32) u_tracking
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main_L00
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask2
#pragma QVX uniform float u_sediment_mask_max
#pragma QVX uniform float u_sediment_mask_cleanup_amount
#pragma QVX uniform float u_humidity_mask_max
#pragma QVX uniform float u_humidity_mask_cleanup_amount
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform int u_max_mip_level
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    vec2 uv = (vec2(p) + 0.5) * u_terrain_inv_size.xy;
    float sediment = clamp(simulation_from_fixed(texelFetch(u_added_sediment, p, 0).r) * 100.0, 0.0, 1.0);
    float o = simulation_input_fetch(u_input_main, p, 0, u_terrain_mip_isize).r;
    float b = 0.0;
    float result = self_blend_inner(u_blending_mode, o, texelFetch(u_output_main, p, 0).r, u_blending, u_soft_radius, b);
    imageStore(u_output_main_L00, p, vec4(result, 0.0, 0.0, 1.0));
    float mask = max(0.0, sediment * b - u_sediment_mask_cleanup_amount);
    imageStore(u_output_mask, p, vec4(simulation_mask_curve(mask, u_sediment_mask_max, u_curve_ID_0, u_curves), 0.0, 0.0, 1.0));
    float humidity = 0.0;
    int levels = min(u_max_mip_level, 6);
    for (int i = 0; i < levels; i++)
        humidity += usample_cubic_r(u_tracking, uv, true, i) * exp2(-2.0 * float(i)) / (1000.0 * 256.0);
    humidity = max(0.0, humidity - u_humidity_mask_cleanup_amount);
    imageStore(u_output_mask2, p, vec4(simulation_mask_curve(humidity, u_humidity_mask_max, u_curve_ID_1, u_curves), 0.0, 0.0, 1.0));
}

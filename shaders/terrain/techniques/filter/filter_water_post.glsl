// Filter Water, after the run (level 0): the mean of the last two water states where the Active Mask
// allows, its share added to the terrain and blended with the input, the water mask, and the warp of
// the net flow between the texel and its neighbours.
#pragma QVX name filter_water_post
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(r_f32) u_water_1
#pragma QVX uniform sampler2D(r_f32) u_water_2
#pragma QVX uniform sampler2D(rgba_f32) u_out_flow_water
#pragma QVX uniform sampler2D(r_unorm16) u_active_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform image2D(rg_f32:w) u_output_warp
#pragma QVX uniform float u_water_amount
#pragma QVX uniform float u_mask_max_water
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
    float mu = sample_bicubic_clamp(u_active_mask, uv, 0).r;
    float h = simulation_input_fetch(u_input_height, p, 0, size).r;
    float w = (texelFetch(u_water_1, p, 0).r + texelFetch(u_water_2, p, 0).r) * 0.5 * mu;
    float b = 0.0;
    float result = self_blend_inner(u_blending_mode, h, h + w * u_water_amount, u_blending, u_soft_radius, b);
    imageStore(u_output_main, p, vec4(result, 0.0, 0.0, 1.0));
    float mask = simulation_mask_curve(max(0.0, w - u_mask_cleanup_amount), u_mask_max_water, u_curve_ID_0, u_curves);
    imageStore(u_output_mask, p, vec4(mask, 0.0, 0.0, 1.0));
    vec4 net = simulation_inflow(u_out_flow_water, p, 0, size) - texelFetch(u_out_flow_water, p, 0);
    vec2 warp = vec2(net.RIGHT_DIR - net.LEFT_DIR, net.TOP_DIR - net.BOTTOM_DIR) * 100.0 * mu;
    imageStore(u_output_warp, p, vec4(warp, 0.0, 1.0));
}

// Filter Crease, after the run (level 0): the grooves dug into the input where the Active Mask allows,
// raised back by the compensation under the mask, blended with the input; the mask of the dug depth.
#pragma QVX name filter_crease_post
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(r_f32) u_temp_height
#pragma QVX uniform sampler2D(r_unorm16) u_active_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform float u_max_mask_dig
#pragma QVX uniform float u_post_raise
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius
#pragma QVX uniform int u_curve_ID_2
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import crease

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    float h0 = simulation_input_fetch(u_input_height, p, 0, size).r;
    float g = texelFetch(u_temp_height, p, 0).r;
    float a = textureLod(u_active_mask, uv, 0.0).r;
    float h = h0 - g;
    float mask = get_curve_at(g / u_max_mask_dig, u_curve_ID_2, u_curves) * a;
    h += mask * u_post_raise;
    float weight = 0.0;
    h = self_blend_inner(u_blending_mode, h0, h, u_blending * a, u_soft_radius, weight);
    imageStore(u_output_main, p, vec4(h, 0.0, 0.0, 1.0));
    imageStore(u_output_mask, p, vec4(mask, 0.0, 0.0, 1.0));
}

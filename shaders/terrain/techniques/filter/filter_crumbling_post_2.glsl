// Filter Crumbling, last step: the deposits laid on the dug terrain (by the fill intensity, the offset
// only on a deposit, never below the dug ground), the Fill Mask (times the Active Mask), blended with
// the input by the blending amount times the Active Mask.
#pragma QVX name filter_crumbling_post_2
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(r_f32) u_output_main
#pragma QVX uniform sampler2D(r_unorm16) u_active_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_u32:r) u_tracking
#pragma QVX uniform image2D(r_f32:w) u_output_main_L00
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask2
#pragma QVX uniform float u_fill_intensity
#pragma QVX uniform float u_fill_offset
#pragma QVX uniform float u_max_mask_fill
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX uniform float u_soft_radius
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import crumbling
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    float a = textureLod(u_active_mask, uv, 0.0).r;
    uint t = imageLoad(u_tracking, p).r;
    float h = texelFetch(u_output_main, p, 0).r;
    float h0 = simulation_input_fetch(u_input_height, p, 0, size).r;
    // No deposit where the top is the dug ground's own fixed point.
    float delta = t == crumbling_to_fixed(h) ? 0.0 : abs(h - crumbling_from_fixed(t));
    float f = h + delta * u_fill_intensity + (delta > 0.0 ? u_fill_offset : 0.0);
    f = max(h, f);
    float mask = get_curve_at((f - h) / u_max_mask_fill, u_curve_ID_1, u_curves) * a;
    float weight = 0.0;
    f = self_blend(u_blending_mode, h0, f, u_blending * a, u_soft_radius, weight);
    imageStore(u_output_main_L00, p, vec4(f, 0.0, 0.0, 1.0));
    imageStore(u_output_mask2, p, vec4(mask, 0.0, 0.0, 1.0));
}

// Filter Crease, after each level: the groove profile around every dig request of the level (the
// deepest one wins), added to the depth the coarser levels dug.
#pragma QVX name filter_crease_post_main
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_u32) u_tracking
#pragma QVX uniform sampler2D(r_f32) u_temp_height
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_temp_height_LCUR
#pragma QVX uniform int u_max_width
#pragma QVX uniform float u_modulate_width_by_depth
#pragma QVX uniform float u_relative_depth
#pragma QVX uniform float u_current_weight
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform vec3 u_terrain_mip_inv_size
#pragma QVX uniform int u_current_mip
#pragma QVX uniform int u_max_mip_level
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import crease

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    int r = max(u_max_width, 1);
    float depth = 0.0;
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            ivec2 q = p + ivec2(dx, dy);
            if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size))) continue;  // reads as zero
            float v = simulation_from_fixed(texelFetch(u_tracking, q, u_current_mip).r);
            float w = (float(r) * mix(1.0, v, u_modulate_width_by_depth) - sqrt(float(dx * dx + dy * dy))) / float(r);
            w = get_curve_at(w, u_curve_ID_0, u_curves);
            depth = max(depth, v * w);
        }
    }
    float dug = crease_coarser_depth(u_temp_height, uv, u_current_mip, u_max_mip_level);
    dug += u_relative_depth * 10.0 * u_terrain_mip_inv_size.z * depth * u_current_weight;
    imageStore(u_temp_height_LCUR, p, vec4(dug, 0.0, 0.0, 1.0));
}

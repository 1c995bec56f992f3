// Fluvial Erosion, at the start of each level: the removed and added amounts of the next coarser level
// interpolated (bilinear, by hand, over the fixed-point values) into this one, and the simulated and
// kept heights back at the input. A run that starts at the coarsest level carries in nothing.
#pragma QVX name filter_fluvial_erosion_pre_main
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_main
#pragma QVX uniform sampler2D(r_u32) u_removed_sediment
#pragma QVX uniform sampler2D(r_u32) u_added_sediment
#pragma QVX uniform image2D(r_u32:w) u_removed_sediment_LCUR
#pragma QVX uniform image2D(r_u32:w) u_added_sediment_LCUR
#pragma QVX uniform image2D(r_f32:w) u_output_main_LCUR
#pragma QVX uniform image2D(r_f32:w) u_temp_height_LCUR
#pragma QVX uniform int u_current_mip
#pragma QVX uniform int u_max_mip_level
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform vec3 u_terrain_mip_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

float coarser(usampler2D s, vec2 uv, int level) {
    ivec2 size = max(u_terrain_mip_isize / 2, ivec2(1));
    vec2 q = uv * vec2(size) - 0.5;
    ivec2 b = ivec2(floor(q));
    vec2 f = fract(q);
#define FIX(o) float(texelFetch(s, clamp(b + (o), ivec2(0), size - 1), level).r)
    return mix(mix(FIX(ivec2(0, 0)), FIX(ivec2(1, 0)), f.x), mix(FIX(ivec2(0, 1)), FIX(ivec2(1, 1)), f.x), f.y);
#undef FIX
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    int m = u_current_mip;
    vec2 uv = (vec2(p) + 0.5) * u_terrain_mip_inv_size.xy;
    uint removed = 0u, added = 0u;
    if (m < simulation_max_level(u_max_mip_level)) {
        removed = uint(coarser(u_removed_sediment, uv, m + 1));
        added = uint(coarser(u_added_sediment, uv, m + 1));
    }
    imageStore(u_removed_sediment_LCUR, p, uvec4(removed));
    imageStore(u_added_sediment_LCUR, p, uvec4(added));
    float h = simulation_input_fetch(u_input_main, p, m, u_terrain_mip_isize).r;
    imageStore(u_output_main_LCUR, p, vec4(h, 0.0, 0.0, 1.0));
    imageStore(u_temp_height_LCUR, p, vec4(h, 0.0, 0.0, 1.0));
}

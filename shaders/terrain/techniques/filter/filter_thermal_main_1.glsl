// Thermal Erosion, first step of an iteration: bedrock steeper than the slope limit (where the Active
// Mask allows) is carved into loose sediment, and the loose sediment that lies steeper than its angle
// of stability is shared out towards its eight neighbours. Neighbours are read clamped to the level;
// nothing slides towards a neighbour outside it (a clamped diagonal neighbour of a border texel is
// another texel of the border, so its drop would carry material off the terrain).
#pragma QVX name filter_thermal_main_1
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(r_unorm16) u_active_mask
#pragma QVX uniform sampler2D(rg_f32) u_sediment_1
#pragma QVX uniform image2D(rg_f32:w) u_sediment_2_LCUR
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_sediment_LCUR
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_sediment_corner_LCUR
#pragma QVX uniform float u_slope_limit_erosion
#pragma QVX uniform float u_max_eroded_thickness
#pragma QVX uniform float u_slope_limit_sediment
#pragma QVX uniform float u_current_weight
#pragma QVX uniform int u_current_mip
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform vec3 u_terrain_mip_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

const ivec2 NEIGHBOURS[8] = ivec2[8](ivec2(0, 1), ivec2(-1, 0), ivec2(1, 0), ivec2(0, -1),
                                     ivec2(-1, 1), ivec2(1, 1), ivec2(-1, -1), ivec2(1, -1));

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    int m = u_current_mip;
    vec2 uv = (vec2(p) + 0.5) * u_terrain_mip_inv_size.xy;
    float mu = textureLod(u_active_mask, uv, 0.0).r;
    // Drops in height units to slopes in texels of this level.
    float vertical = u_terrain_size.z / exp2(float(m));

    float h = simulation_input_fetch(u_input_height, p, m, size).r;
    vec2 ar = simulation_fetch_clamped(u_sediment_1, p, m, size).xy;
    float a = ar.x, r = ar.y;

    float theta = mix(HPI, u_slope_limit_erosion, mu);
    float carve = 0.0;
    float slide[8];
    for (int k = 0; k < 8; k++) {
        ivec2 q = p + NEIGHBOURS[k];
        float hk = simulation_input_fetch(u_input_height, q, m, size).r;
        vec2 ark = simulation_fetch_clamped(u_sediment_1, q, m, size).xy;
        float diagonal = k >= 4 ? 1.0 / SIMULATION_DIAGONAL : 1.0;
        float d = max(0.0, (h - r) - (hk - ark.y)) * diagonal;
        if (atan(d * vertical) > theta) carve = max(carve, d);
        float s = max(0.0, (h - r + a) - (hk - ark.y + ark.x)) * diagonal;
        bool inside = all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, size));
        slide[k] = inside && atan(s * vertical) > u_slope_limit_sediment ? s : 0.0;
    }
    float e = min(carve, max(0.0, u_max_eroded_thickness * mu - r)) * 0.25;
    imageStore(u_sediment_2_LCUR, p, vec4(a + e, r + e, 0.0, 0.0));

    vec4 outflow = vec4(slide[0], slide[1], slide[2], slide[3]);
    vec4 corner = vec4(slide[4], slide[5], slide[6], slide[7]);
    simulation_share8(outflow, corner, a);
    imageStore(u_out_flow_sediment_LCUR, p, outflow * (0.25 * u_current_weight));
    imageStore(u_out_flow_sediment_corner_LCUR, p, corner * (0.25 * u_current_weight));
}

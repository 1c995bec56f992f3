// Filter Water, second step of an iteration: the outflows of a texel's water towards its lower
// neighbours (four ways, or eight with the diagonal drops over their longer distance), shared out by
// the drops, limited per step and, weighed by the level's weight, never more than the water there.
// Nothing flows towards the outside of the level.
#pragma QVX name filter_water_main_1
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_FOUR_WAYS
#pragma QVX specialize FOR_MAIN USE_HEIGHT_WAYS
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(r_f32) u_water_1
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_water_LCUR
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_water_corner_LCUR when USE_HEIGHT_WAYS
#pragma QVX uniform float u_water_weight
#pragma QVX uniform float u_flow_speed
#pragma QVX uniform float u_current_weight
#pragma QVX uniform int u_current_mip
#pragma QVX uniform vec3 u_terrain_inv_size_meters
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

float surface_drop(ivec2 p, ivec2 q, int m, ivec2 size, float surface) {
    if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size))) return 0.0;
    float hk = simulation_input_fetch(u_input_height, q, m, size).r;
    float wk = texelFetch(u_water_1, q, m).r;
    return max(0.0, surface - (hk + wk * u_water_weight));
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    int m = u_current_mip;
    float w = texelFetch(u_water_1, p, m).r;
    float surface = simulation_input_fetch(u_input_height, p, m, size).r + w;
    vec4 outflow = vec4(surface_drop(p, p + ivec2(0, 1), m, size, surface), surface_drop(p, p + ivec2(-1, 0), m, size, surface),
                        surface_drop(p, p + ivec2(1, 0), m, size, surface), surface_drop(p, p + ivec2(0, -1), m, size, surface));
    float limit = float(m + 1) * 0.5 * u_terrain_inv_size_meters.x;
#ifdef USE_HEIGHT_WAYS
    vec4 corner = vec4(surface_drop(p, p + ivec2(-1, 1), m, size, surface), surface_drop(p, p + ivec2(1, 1), m, size, surface),
                       surface_drop(p, p + ivec2(-1, -1), m, size, surface), surface_drop(p, p + ivec2(1, -1), m, size, surface)) /
                  SIMULATION_DIAGONAL;
    simulation_share8(outflow, corner, w);
    corner = min(corner, vec4(limit)) * 0.25 * u_flow_speed;
#else
    outflow = simulation_share(outflow, w);
    vec4 corner = vec4(0.0);
#endif
    outflow = min(outflow, vec4(limit)) * 0.25 * u_flow_speed;
    // What leaves in the move step (the outflows times the level's weight) never exceeds the water.
    float leaving = (SUM_COMP(outflow) + SUM_COMP(corner)) * u_current_weight;
    if (leaving > max(w, 0.0)) {
        float k = max(w, 0.0) / leaving;
        outflow *= k;
        corner *= k;
    }
    imageStore(u_out_flow_water_LCUR, p, outflow);
#ifdef USE_HEIGHT_WAYS
    imageStore(u_out_flow_water_corner_LCUR, p, corner);
#endif
}

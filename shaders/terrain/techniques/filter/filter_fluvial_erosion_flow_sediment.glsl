// Fluvial Erosion, third step of an iteration: deposited sediment that lies higher than a neighbour
// (top, left, right, bottom; neighbours read clamped to the level, so nothing flows out of it) is
// shared out towards the lower ones, scaled by the stabilization.
#pragma QVX name filter_fluvial_erosion_flow_sediment
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_temp_height
#pragma QVX uniform sampler2D(r_u32) u_removed_sediment
#pragma QVX uniform sampler2D(r_u32) u_added_sediment
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_sediment_LCUR
#pragma QVX uniform float u_sediment_stabilization
#pragma QVX uniform int u_current_mip
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

float surface(ivec2 c) {
    c = clamp(c, ivec2(0), u_terrain_mip_isize - 1);
    int m = u_current_mip;
    return texelFetch(u_temp_height, c, m).r - simulation_from_fixed(texelFetch(u_removed_sediment, c, m).r) +
           simulation_from_fixed(texelFetch(u_added_sediment, c, m).r);
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    float here = surface(p);
    vec4 outflow = max(vec4(0.0), here - vec4(surface(p + ivec2(0, 1)), surface(p + ivec2(-1, 0)), surface(p + ivec2(1, 0)),
                                               surface(p + ivec2(0, -1))));
    float deposited = simulation_from_fixed(texelFetch(u_added_sediment, p, u_current_mip).r);
    imageStore(u_out_flow_sediment_LCUR, p, simulation_share(outflow, deposited) * 0.25 * u_sediment_stabilization);
}

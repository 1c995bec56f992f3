// Shore, sand outflow of each iteration: sand slides to the eight neighbours whose drop (terrain plus
// sand, diagonals over 1.414) is steeper than the sand's slope limit, shared out so that together no
// more leaves than the largest drop or than the sand there, a quarter of it per step; none leaves the
// level.
#pragma QVX name filter_shore_main_1
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_output_main
#pragma QVX uniform sampler2D(r_f32) u_sand_1
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_sand_LCUR
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_sand_corner_LCUR
#pragma QVX uniform float u_slope_limit_sand
#pragma QVX uniform float u_current_weight
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform int u_current_mip
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

float shore_surface(ivec2 q, ivec2 size) {
    return simulation_fetch_clamped(u_output_main, q, u_current_mip, size).r + simulation_fetch_clamped(u_sand_1, q, u_current_mip, size).r;
}

// Nothing leaves across the level's edge (a clamped diagonal read would send sand to a texel that never
// takes it in).
float shore_wanted(float here, ivec2 q, ivec2 size, float scale) {
    if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size))) return 0.0;
    float d = max(0.0, here - shore_surface(q, size)) * scale;
    return atan(d * u_terrain_size.z / exp2(float(u_current_mip))) > u_slope_limit_sand ? d : 0.0;
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    float s = texelFetch(u_sand_1, p, u_current_mip).r;
    float here = texelFetch(u_output_main, p, u_current_mip).r + s;
    float diagonal = 1.0 / SIMULATION_DIAGONAL;
    vec4 outflow = vec4(shore_wanted(here, p + ivec2(0, 1), size, 1.0), shore_wanted(here, p + ivec2(-1, 0), size, 1.0),
                        shore_wanted(here, p + ivec2(1, 0), size, 1.0), shore_wanted(here, p + ivec2(0, -1), size, 1.0));
    vec4 corner = vec4(shore_wanted(here, p + ivec2(-1, 1), size, diagonal), shore_wanted(here, p + ivec2(1, 1), size, diagonal),
                       shore_wanted(here, p + ivec2(-1, -1), size, diagonal), shore_wanted(here, p + ivec2(1, -1), size, diagonal));
    simulation_share8(outflow, corner, s);
    imageStore(u_out_flow_sand_LCUR, p, outflow * 0.25 * u_current_weight);
    imageStore(u_out_flow_sand_corner_LCUR, p, corner * 0.25 * u_current_weight);
}

// Shore, before each level: the coarser level's sand interpolated into this one; the coarsest level of
// the run starts from the pyramid's own level (the one above it is never filled).
#pragma QVX name filter_shore_main_init
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_sand_1
#pragma QVX uniform image2D(r_f32:w) u_sand_2_LCUR
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform int u_current_mip
#pragma QVX uniform int u_max_mip_level
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    float s = u_current_mip >= simulation_max_level(u_max_mip_level) ? texelFetch(u_sand_1, p, u_current_mip).r
                                                                      : sample_bicubic_clamp(u_sand_1, uv, u_current_mip + 1).r;
    imageStore(u_sand_2_LCUR, p, vec4(s, 0.0, 0.0, 1.0));
}

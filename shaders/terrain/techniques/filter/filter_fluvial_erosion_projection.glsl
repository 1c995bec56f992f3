// Fluvial Erosion, second step of an iteration: the simulated height of the level, the kept input
// height less what was removed plus what was deposited.
#pragma QVX name filter_fluvial_erosion_projection
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_temp_height
#pragma QVX uniform sampler2D(r_u32) u_removed_sediment
#pragma QVX uniform sampler2D(r_u32) u_added_sediment
#pragma QVX uniform image2D(r_f32:w) u_output_main_LCUR
#pragma QVX uniform int u_current_mip
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    int m = u_current_mip;
    float h = texelFetch(u_temp_height, p, m).r - simulation_from_fixed(texelFetch(u_removed_sediment, p, m).r) +
              simulation_from_fixed(texelFetch(u_added_sediment, p, m).r);
    imageStore(u_output_main_LCUR, p, vec4(h, 0.0, 0.0, 1.0));
}

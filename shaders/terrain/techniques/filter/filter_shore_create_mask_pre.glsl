// Shore, seed pass: each texel a water seed (below the water level) or a land seed.
#pragma QVX name filter_shore_create_mask_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform image2D(rgba_f32:w) u_landmass_mask_2
#pragma QVX uniform float u_water_level
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import jump_flooding
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    float h = simulation_input_fetch(u_input_heightmap, p, 0, size).r;
    imageStore(u_landmass_mask_2, p, jf_seed((vec2(p) + 0.5) / vec2(size), h < u_water_level));
}

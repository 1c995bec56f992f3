// Filter Crease, before each level: the normal of the dug terrain at the level.
#pragma QVX name filter_crease_pre_main_2
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_temp_height
#pragma QVX uniform image2D(rgba_f32:w) u_normal_LCUR
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform int u_current_mip
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import heightmap

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    imageStore(u_normal_LCUR, p, vec4(compute_normal_mip(u_temp_height, p, u_current_mip), 0.0));
}

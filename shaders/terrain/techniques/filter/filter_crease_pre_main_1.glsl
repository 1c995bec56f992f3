// Filter Crease, before each level: the input height less the grooves the coarser levels dug.
#pragma QVX name filter_crease_pre_main_1
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(r_f32) u_temp_height
#pragma QVX uniform image2D(r_f32:w) u_temp_height_LCUR
#pragma QVX uniform ivec2 u_terrain_mip_isize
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
    float h = simulation_input_fetch(u_input_height, p, u_current_mip, size).r;
    float dug = crease_coarser_depth(u_temp_height, uv, u_current_mip, u_max_mip_level);
    imageStore(u_temp_height_LCUR, p, vec4(h - dug, 0.0, 0.0, 1.0));
}

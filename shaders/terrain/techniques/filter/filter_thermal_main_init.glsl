// Thermal Erosion, at the start of each level: the loose sediment and the carved depth of the next
// coarser level carried into this one.
#pragma QVX name filter_thermal_main_init
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rg_f32) u_sediment_1
#pragma QVX uniform image2D(rg_f32:w) u_sediment_2_LCUR
#pragma QVX uniform int u_current_mip
#pragma QVX uniform int u_max_mip_level
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform vec3 u_terrain_mip_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    vec2 uv = (vec2(p) + 0.5) * u_terrain_mip_inv_size.xy;
    vec2 carried = simulation_carry(u_sediment_1, uv, u_current_mip, u_max_mip_level).xy;
    imageStore(u_sediment_2_LCUR, p, vec4(carried, 0.0, 0.0));
}

// Filter Water, first step of every iteration: the water of the level (carried from the next coarser
// level at the level's first iteration) and the rain due at this step.
#pragma QVX name filter_water_main_init
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_water_1
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform image2D(r_f32:w) u_water_2_LCUR
#pragma QVX uniform float u_emission_time
#pragma QVX uniform float u_emission_amount
#pragma QVX uniform bool u_new_mip
#pragma QVX uniform float u_iteration_progression
#pragma QVX uniform float u_iteration_percentage
#pragma QVX uniform float u_mip_progression
#pragma QVX uniform float u_mip_percentage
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
    int m = u_current_mip;
    vec2 uv = (vec2(p) + 0.5) * u_terrain_mip_inv_size.xy;
    float w = u_new_mip ? simulation_carry(u_water_1, uv, m, u_max_mip_level).r : texelFetch(u_water_1, p, m).r;
    w += textureLod(u_input_mask, uv, 0.0).r * u_emission_amount *
         simulation_emission(u_emission_time, u_iteration_progression, u_iteration_percentage, u_mip_progression,
                             u_mip_percentage);
    imageStore(u_water_2_LCUR, p, vec4(w, 0.0, 0.0, 0.0));
}

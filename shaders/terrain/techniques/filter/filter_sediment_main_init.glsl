// Filter Sediment, first step of every iteration: the sediment of the level (carried from the next
// coarser level at the level's first iteration), the share of the injection due at this step, and how
// exposed the texel is to the wind.
#pragma QVX name filter_sediment_main_init
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_output_main
#pragma QVX uniform sampler2D(r_f32) u_sediment_1
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform image2D(r_f32:w) u_sediment_2_LCUR
#pragma QVX uniform image2D(r_unorm16:w) u_wind_clearance_LCUR
#pragma QVX uniform float u_emission_time
#pragma QVX uniform float u_emission_amount
#pragma QVX uniform float u_wind_direction
#pragma QVX uniform bool u_new_mip
#pragma QVX uniform float u_iteration_progression
#pragma QVX uniform float u_iteration_percentage
#pragma QVX uniform float u_mip_progression
#pragma QVX uniform float u_mip_percentage
#pragma QVX uniform int u_current_mip
#pragma QVX uniform int u_max_mip_level
#pragma QVX uniform vec3 u_terrain_inv_size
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
    float s = u_new_mip ? simulation_carry(u_sediment_1, uv, m, u_max_mip_level).r : texelFetch(u_sediment_1, p, m).r;
    s += textureLod(u_input_mask, uv, 0.0).r * u_emission_amount *
         simulation_emission(u_emission_time, u_iteration_progression, u_iteration_percentage, u_mip_progression,
                             u_mip_percentage);
    imageStore(u_sediment_2_LCUR, p, vec4(s, 0.0, 0.0, 0.0));

    // The shelter reads one level coarser; at the run's coarsest level that level is not written, so
    // the coarsest level itself is read.
    vec2 wind = vec2(sin(u_wind_direction), cos(u_wind_direction));
    int shelter_level = min(m, simulation_max_level(u_max_mip_level) - 1);
    float c = compute_wind_clearance_mip(u_output_main, u_sediment_1, uv, wind, texelFetch(u_output_main, p, m).r + s,
                                         shelter_level, u_terrain_inv_size.xy);
    imageStore(u_wind_clearance_LCUR, p, vec4(c * c * c, 0.0, 0.0, 1.0));
}

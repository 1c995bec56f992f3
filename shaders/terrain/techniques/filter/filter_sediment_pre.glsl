// Filter Sediment, before the run, at the step's level: no sediment, no outflow, no wind clearance,
// and the terrain lowered by the layer that the Emission Mask injects.
#pragma QVX name filter_sediment_pre
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_sediment_LCUR
#pragma QVX uniform image2D(r_f32:w) u_sediment_1_LCUR
#pragma QVX uniform image2D(r_f32:w) u_sediment_2_LCUR
#pragma QVX uniform image2D(r_unorm16:w) u_wind_clearance_LCUR
#pragma QVX uniform image2D(r_f32:w) u_output_main_LCUR
#pragma QVX uniform float u_emission_amount
#pragma QVX uniform int u_current_mip
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform vec3 u_terrain_mip_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, u_terrain_mip_isize))) return;
    vec2 uv = (vec2(p) + 0.5) * u_terrain_mip_inv_size.xy;
    imageStore(u_out_flow_sediment_LCUR, p, vec4(0.0));
    imageStore(u_sediment_1_LCUR, p, vec4(0.0));
    imageStore(u_sediment_2_LCUR, p, vec4(0.0));
    imageStore(u_wind_clearance_LCUR, p, vec4(0.0));
    float h = simulation_input_fetch(u_input_height, p, u_current_mip, u_terrain_mip_isize).r;
    float emitted = textureLod(u_input_mask, uv, 0.0).r * u_emission_amount;
    imageStore(u_output_main_LCUR, p, vec4(h - emitted, 0.0, 0.0, 1.0));
}

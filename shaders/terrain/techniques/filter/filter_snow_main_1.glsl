// Filter Snow, second step of an iteration: the snow flows downhill on terrain plus snow (jittered per
// texel) once the slope beats its hardness; outflows towards the four neighbours.
#pragma QVX name filter_snow_main_1
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(r_f32) u_snow_1
#pragma QVX uniform sampler2D(r_unorm16) u_hardness_mask
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_snow_LCUR
#pragma QVX uniform float u_snow_hardness
#pragma QVX uniform int u_iteration_current
#pragma QVX uniform int u_current_mip
#pragma QVX uniform vec3 u_terrain_inv_size_meters
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform vec3 u_terrain_mip_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    int m = u_current_mip;
    vec2 uv = (vec2(p) + 0.5) * u_terrain_mip_inv_size.xy;
    float k = textureLod(u_hardness_mask, uv, 0.0).r;
    vec3 n = simulation_normal_with_layer(u_input_height, u_snow_1, p, m, size);
    vec2 rho = simulation_jitter(u_iteration_current, p);
    vec2 d = simulation_direction(n.xy + length(n.xy) * (rho - 0.5));
    float slope = clamp(1.0 - n.z, 0.0, 1.0);
    float s = texelFetch(u_snow_1, p, m).r;
    float h = u_snow_hardness * k * 0.5;
    float amount = processing_smoothstep(h - 0.00005, h + 0.20005, slope) * s;
    float limit = float(m + 1) * 0.5 * u_terrain_inv_size_meters.x;
    imageStore(u_out_flow_snow_LCUR, p, simulation_layer_outflow(d, amount, limit));
}

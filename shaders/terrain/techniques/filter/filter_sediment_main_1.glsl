// Filter Sediment, second step of an iteration: the direction in which the sediment flows (downhill on
// terrain plus sediment, pushed by wind and gusts where the texel is exposed and by the Warp input,
// jittered per texel) and the outflows towards the four neighbours, once the slope beats the viscosity.
#pragma QVX name filter_sediment_main_1
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_output_main
#pragma QVX uniform sampler2D(r_f32) u_sediment_1
#pragma QVX uniform sampler2D(r_unorm16) u_hardness_mask
#pragma QVX uniform sampler2D(r_unorm16) u_wind_clearance
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform image2D(rgba_f32:w) u_out_flow_sediment_LCUR
#pragma QVX uniform int u_iterations
#pragma QVX uniform int u_iteration_stabilization
#pragma QVX uniform float u_sediment_hardness
#pragma QVX uniform float u_wind_direction
#pragma QVX uniform float u_wind_intensity
#pragma QVX uniform float u_wind_chaos
#pragma QVX uniform float u_wind_chaos_scale
#pragma QVX uniform float u_warp_intensity
#pragma QVX uniform int u_iteration_current
#pragma QVX uniform float u_iteration_percentage
#pragma QVX uniform int u_current_mip
#pragma QVX uniform vec3 u_terrain_inv_size_meters
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX uniform vec3 u_terrain_mip_inv_size
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import simulation
#pragma QVX import noise_function

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    int m = u_current_mip;
    vec2 uv = (vec2(p) + 0.5) * u_terrain_mip_inv_size.xy;
    float v = textureLod(u_hardness_mask, uv, 0.0).r;
    float k = textureLod(u_wind_clearance, uv, float(m)).r;
    vec3 n = simulation_normal_with_layer(u_output_main, u_sediment_1, p, m, size);
    vec2 rho = simulation_jitter(u_iteration_current, p);
    float gate = u_iteration_current < u_iterations - u_iteration_stabilization ? 1.0 : 0.0;

    vec2 wind = vec2(sin(u_wind_direction), cos(u_wind_direction));
    // Without a gust scale there is no gust pattern.
    float q = u_wind_chaos_scale > 0.0
                  ? SimplexPerlin2DSeed(u_iteration_percentage * wind + uv * 2.0 / u_wind_chaos_scale, 1056.0)
                  : 0.0;
    vec2 cross_wind = vec2(sin(u_wind_direction + HPI), cos(u_wind_direction + HPI));
    n.xy += wind * u_wind_intensity * gate * k;
    n.xy += cross_wind * u_wind_chaos * q * gate * k;
    if (u_warp_intensity > 0.0) n.xy += textureLod(u_input_warp, uv, 0.0).rg * u_warp_intensity * gate;
    n.xy += length(n.xy) * (rho - 0.5);

    vec2 d = simulation_direction(n.xy);
    float slope = clamp(1.0 - normalize(n).z, 0.0, 1.0);
    float s = texelFetch(u_sediment_1, p, m).r;
    float h = u_sediment_hardness * v * 0.75;
    float amount = processing_smoothstep(h - 0.31, h, slope) * s;
    float limit = float(m + 1) * 0.5 * u_terrain_inv_size_meters.x;
    imageStore(u_out_flow_sediment_LCUR, p, simulation_layer_outflow(d, amount, limit));
}

// Filter Sediment, third step of an iteration: the sediment moves by the outflows (nothing flows in
// from outside the level), weighed by the level's weight, and stays only where the Active Mask allows.
#pragma QVX name filter_sediment_main_2
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_sediment_1
#pragma QVX uniform sampler2D(rgba_f32) u_out_flow_sediment
#pragma QVX uniform sampler2D(r_unorm16) u_active_mask
#pragma QVX uniform image2D(r_f32:w) u_sediment_2_LCUR
#pragma QVX uniform float u_current_weight
#pragma QVX uniform int u_current_mip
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
    float s = texelFetch(u_sediment_1, p, m).r;
    float mu = sample_bicubic_clamp(u_active_mask, uv, 0).r;
    float net = SUM_COMP(simulation_inflow(u_out_flow_sediment, p, m, size)) - SUM_COMP(texelFetch(u_out_flow_sediment, p, m));
    s = max(0.0, (s + net * u_current_weight) * mu);
    imageStore(u_sediment_2_LCUR, p, vec4(s, 0.0, 0.0, 0.0));
}

// Shore, relief pass: from the distances to the nearest water texel and the nearest land texel (a kind
// found nowhere is infinitely far), the shore coordinate (0 inland, 0.5 on the water line, 1 offshore)
// pulls the land side and the water side towards the water level by their profiles; the sand to lay
// follows the sand distribution, all scaled by the intensity and the Mask.
#pragma QVX name filter_shore_relief_adjust
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rgba_f32) u_landmass_mask_1
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform image2D(r_f32:w) u_sand_1
#pragma QVX uniform image2D(r_f32:w) u_sand_2
#pragma QVX uniform float u_water_level
#pragma QVX uniform float u_shore_intensity
#pragma QVX uniform float u_shore_intensity_modulation
#pragma QVX uniform float u_seashore_distance
#pragma QVX uniform float u_seashore_modulation
#pragma QVX uniform float u_nearshore_distance
#pragma QVX uniform float u_nearshore_modulation
#pragma QVX uniform float u_sand_amount
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform int u_curve_ID_2
#pragma QVX uniform int u_curve_ID_4
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import jump_flooding
#pragma QVX import simulation

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    float M = textureLod(u_input_mask, uv, 0.0).r;
    float h = simulation_input_fetch(u_input_heightmap, p, 0, size).r;
    vec4 L = texelFetch(u_landmass_mask_1, p, 0);
    float I = u_shore_intensity * mix(1.0, M, u_shore_intensity_modulation);
    float a = clamp(jf_distance(L.xy, uv) / max(0.0001, u_seashore_distance * mix(1.0, M, u_seashore_modulation)), 0.0, 1.0);
    float b = clamp(jf_distance(L.zw, uv) / max(0.0001, u_nearshore_distance * mix(1.0, M, u_nearshore_modulation)), 0.0, 1.0);
    float S = ((1.0 - a) + b) * 0.5;
    float sand = max(0.0, get_curve_at(S, u_curve_ID_4, u_curves) * u_sand_amount) * I;
    float a2 = get_curve_at(a, u_curve_ID_0, u_curves);
    float b2 = 1.0 - get_curve_at(b, u_curve_ID_1, u_curves);
    float hs = mix(u_water_level, h, a2);
    float hn = mix(u_water_level, h, b2);
    float result = mix(h, mix(hs, hn, S), I);
    imageStore(u_output_main, p, vec4(result, 0.0, 0.0, 1.0));
    imageStore(u_output_mask, p, vec4(get_curve_at(S, u_curve_ID_2, u_curves), 0.0, 0.0, 1.0));
    imageStore(u_sand_1, p, vec4(sand, 0.0, 0.0, 1.0));
    imageStore(u_sand_2, p, vec4(sand, 0.0, 0.0, 1.0));
}

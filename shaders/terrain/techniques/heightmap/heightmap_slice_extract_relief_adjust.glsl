// Slice Extract: heights from the distances (through the warp) to the nearest texel outside the slice
// and to the nearest inside it, each capped and shaped by its profile curve. A kind of texel found
// nowhere is infinitely far: its distance takes the cap.
#pragma QVX name heightmap_slice_extract_relief_adjust
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(rgba_f32) u_landmass_mask_1
#pragma QVX uniform sampler2D(rg_f32) u_input_warp
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform float u_offset
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform float u_inner_distance_from_mask
#pragma QVX uniform float u_inner_height_scale
#pragma QVX uniform float u_outer_distance_from_mask
#pragma QVX uniform float u_outer_height_scale
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform ivec2 u_terrain_mip_isize
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import jump_flooding
#pragma QVX import curve

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = u_terrain_mip_isize;
    if (any(greaterThanEqual(p, size))) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(size);
    vec2 o = textureLod(u_input_warp, uv, 0.0).xy * u_warp_amplitude;
    ivec2 n = clamp(ivec2(vec2(p) + o * vec2(size) + 0.5), ivec2(0), size - 1);
    vec2 moved = clamp(uv + o, 0.0, 1.0);
    vec4 L = texelFetch(u_landmass_mask_1, n, 0);
    float di = min(jf_distance(L.xy, moved), u_inner_distance_from_mask);
    float dout = min(jf_distance(L.zw, moved), u_outer_distance_from_mask);
    float ti = get_curve_at(di / max(0.0001, u_inner_distance_from_mask), u_curve_ID_0, u_curves);
    float to = get_curve_at(dout / max(0.0001, u_outer_distance_from_mask), u_curve_ID_1, u_curves);
    imageStore(u_output_main, p, vec4(u_offset + ti * u_inner_height_scale + to * u_outer_height_scale, 0.0, 0.0, 1.0));
}

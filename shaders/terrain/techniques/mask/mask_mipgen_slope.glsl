// The Pre stage of Mask Slope: at one level of the band levels, from the same level of the input
// heightmap (its last level, read at the texel's uv, past its chain), 1 - (a - lo) / (hi - lo) with a
// the angle between the surface normal and the reference direction (azimuth, elevation); equal ends of
// the range give a step, 1 at or below the angle, 0 above. The 16-bit store clamps it to [0, 1].
#pragma QVX name mask_mipgen_slope
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform image2D(r_unorm16:w) u_band_levels_LCUR
#pragma QVX uniform vec3 u_multi_mip_inv_size
#pragma QVX uniform ivec2 u_multi_mip_isize
#pragma QVX uniform int u_current_mip
#pragma QVX uniform float u_azimuth
#pragma QVX uniform float u_elevation
#pragma QVX uniform vec2 u_angle_range
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import heightmap
#pragma QVX import mask_band

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, u_multi_mip_isize))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_mip_inv_size.xy;
    int level = mask_band_input_level(u_input_height, u_current_mip);
    ivec2 texel = mask_band_input_texel(u_input_height, level, uv);
    vec3 n = compute_normal_mip(u_input_height, texel, level);
    vec3 r = vec3(sin(u_azimuth) * cos(u_elevation), cos(u_azimuth) * cos(u_elevation), sin(u_elevation));
    r = r / (length(r) + 0.0001);
    float a = acos(clamp(dot(n, r), -1.0, 1.0));
    vec2 range = u_angle_range;
    float raw = range.y == range.x ? (a <= range.x ? 1.0 : 0.0) : 1.0 - (a - range.x) / (range.y - range.x);
    imageStore(u_band_levels_LCUR, index, vec4(raw, 0.0, 0.0, 1.0));
}

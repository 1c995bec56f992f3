// The Mask Adjust node: the mask remapped by the "Main remap" curve relative to its own range (the
// single top texel of the pre-pass's min/max/average pyramid), on a terrain after the equalizer has
// re-weighted its frequency bands, then blended with the input by the node's before/after blending
// under the Blend Mask. On a planet the mask is taken as it is and the "%" soft radius applies.
#pragma QVX name mask_adjust
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_HEIGHTMAP
#pragma QVX specialize FOR_MAIN USE_PLANET
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(r_unorm16) u_modulation_mask
#pragma QVX uniform sampler2D(rgba_unorm16) u_output_mipgen
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform int u_max_mip_level
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform mat4x4 u_frequencies_mat when USE_HEIGHTMAP
#pragma QVX uniform float u_soft_radius when USE_HEIGHTMAP
#pragma QVX uniform float u_soft_radius_percent when USE_PLANET
#pragma QVX uniform float u_blending
#pragma QVX uniform int u_blending_mode
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import texture
#pragma QVX import processing

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;

    vec4 range = texelFetch(u_output_mipgen, ivec2(0), max(u_max_mip_level - 1, 0));
    float lo = range.y;
    float r = max(0.0001, range.z - range.y);
    float M = textureLod(u_modulation_mask, uv, 0.0).r;
    float m0 = textureLod(u_input_mask, uv, 0.0).r;

#ifdef USE_PLANET
    float m = m0;
    float radius = u_soft_radius_percent;
#else
    float m = get_height_frequencies_filtering_mat(u_input_mask, u_frequencies_mat, uv, u_max_mip_level);
    float radius = u_soft_radius;
#endif

    m = get_curve_at((m - lo) / r, u_curve_ID_0, u_curves) * r + lo;
    float weight = 0.0;
    float result = self_blend(u_blending_mode, m0, m, u_blending * M, radius, weight);
    imageStore(u_output_mask, index, vec4(result, 0.0, 0.0, 1.0));
}

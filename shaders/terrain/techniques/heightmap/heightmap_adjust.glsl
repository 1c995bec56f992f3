// The Adjust node: the input's heights normalised by the input's own range (widened by the spread of
// the Offset map, whose value is added inside the curve), passed through the "Main remap" curve, mapped
// back, amplified, and blended with the input by the node's before/after blending under its Mask. On a
// terrain the node's equalizer re-weights the input's frequency bands before the curve; on a planet the
// input is taken as it is and the "%" twins replace the terrain's "meters" parameters. The ranges come
// from the single top texels of the two min/max/average pyramids of the pre-pass.
#pragma QVX name heightmap_adjust
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_HEIGHTMAP
#pragma QVX specialize FOR_MAIN USE_PLANET
#pragma QVX uniform sampler2D(r_f32) u_input_main
#pragma QVX uniform sampler2D(r_f32) u_input_offset
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rgba_f16) u_output_mipgen
#pragma QVX uniform sampler2D(rgba_f16) u_output_mipgen_2
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_f32:w) u_output_main
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform int u_max_mip_level
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform mat4x4 u_frequencies_mat when USE_HEIGHTMAP
#pragma QVX uniform float u_offset when USE_HEIGHTMAP
#pragma QVX uniform float u_soft_radius when USE_HEIGHTMAP
#pragma QVX uniform float u_offset_percent when USE_PLANET
#pragma QVX uniform float u_soft_radius_percent when USE_PLANET
#pragma QVX uniform float u_amplify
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
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;

    int top = max(u_max_mip_level - 1, 0);
    vec4 range = texelFetch(u_output_mipgen, ivec2(0), top);
    vec4 offset_range = texelFetch(u_output_mipgen_2, ivec2(0), top);
    float lo = range.y, hi = range.z;
    float m = textureLod(u_input_mask, uv, 0.0).r;
    float r = max(0.0001, (hi - lo) + (offset_range.z - offset_range.y));
    float h0 = textureLod(u_input_main, uv, 0.0).r;

#ifdef USE_PLANET
    float h = h0;
    float g = u_offset_percent, radius = u_soft_radius_percent;
#else
    float h = get_height_frequencies_filtering_mat(u_input_main, u_frequencies_mat, uv, u_max_mip_level);
    float g = u_offset, radius = u_soft_radius;
#endif

    float o = textureLod(u_input_offset, uv, 0.0).r - offset_range.y;
    h = get_curve_at(g + ((h - lo) + o) / r, u_curve_ID_0, u_curves);
    h = h * r + lo - o;
    h *= u_amplify;
    float weight = 0.0;
    float result = self_blend(u_blending_mode, h0, h, u_blending * m, radius, weight);
    imageStore(u_output_main, index, vec4(result, 0.0, 0.0, 1.0));
}

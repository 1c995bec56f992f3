// The Mask Edge Detect node: the mask thresholded softly around the centre value (over 2 delta, delta
// shrinking with the sharpness) on the 3 x 3 texels around each texel, then the Sobel gradient's
// magnitude, so a line follows the mask's iso-contour. The planet form reads the octahedral map
// bicubically across its folds.
#pragma QVX name mask_edge_detect
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_HEIGHTMAP
#pragma QVX specialize FOR_MAIN USE_PLANET
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform float u_sharpness
#pragma QVX uniform float u_center
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import texture

float threshold_at(vec2 uv, float delta) {
#ifdef USE_PLANET
    float v = sample_octahedral_bicubic(u_input_mask, uv, 0).r;
#else
    float v = textureLod(u_input_mask, uv, 0.0).r;
#endif
    return smoothstep_any(u_center - delta, u_center + delta, v);
}

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;
    vec2 uv = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    float delta = 0.001 + 0.5 * (1.0 - u_sharpness);
    vec2 s = u_multi_inv_size.xy;
    float I[3][3];  // [dx + 1][dy + 1]
    for (int dx = -1; dx <= 1; dx++)
        for (int dy = -1; dy <= 1; dy++) I[dx + 1][dy + 1] = threshold_at(uv + vec2(dx, dy) * s, delta);
    float gx = (I[0][2] + 2.0 * I[0][1] + I[0][0]) - (I[2][2] + 2.0 * I[2][1] + I[2][0]);
    float gy = (I[0][0] + 2.0 * I[1][0] + I[2][0]) - (I[0][2] + 2.0 * I[1][2] + I[2][2]);
    imageStore(u_output_mask, index, vec4(clamp(sqrt(gx * gx + gy * gy), 0.0, 255.0), 0.0, 0.0, 1.0));
}

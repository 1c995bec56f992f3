// One pass of the separable bloom blur at level u_mip_level: the 9-tap binomial filter
// 1 8 28 56 70 56 28 8 1 (over 256) along x (USE_HORZ) or y (USE_VERT), colour clamped to [0, 1000].
#pragma QVX name render_bloom_blur
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_HORZ
#pragma QVX specialize FOR_MAIN USE_VERT
#pragma QVX uniform int u_mip_level
#pragma QVX uniform sampler2D(rgba_f32) u_render_input
#pragma QVX uniform image2D(rgba_f32:w) u_render_output
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

#if defined(USE_HORZ)
const ivec2 BLUR_STEP = ivec2(1, 0);
#else
const ivec2 BLUR_STEP = ivec2(0, 1);
#endif

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(u_render_output)))) return;
    ivec2 size = textureSize(u_render_input, u_mip_level);
    const float weights[9] = float[9](1.0, 8.0, 28.0, 56.0, 70.0, 56.0, 28.0, 8.0, 1.0);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 9; ++i) {
        // Taps beyond the level's edge read the edge texel.
        ivec2 q = clamp(p + (i - 4) * BLUR_STEP, ivec2(0), size - 1);
        sum += weights[i] * texelFetch(u_render_input, q, u_mip_level);
    }
    sum /= 256.0;
    sum.rgb = clamp(sum.rgb, vec3(0.0), vec3(1000.0));
    imageStore(u_render_output, p, sum);
}

// The image export's copy: the node's texture resampled into the pixel layout of the exported file.
// 25 sub-pixel samples per output pixel, each clamped to [0, 1] and masked per channel; a flat image is
// mirrored left to right, a planet's octahedral map unwrapped to latitude-longitude with MERCATOR.
// Alpha is 1 unless kept; sRGB raises the colour channels to 1/2.2.
#pragma QVX name capture_copy
#pragma QVX configuration permute FOR_MAIN
#pragma QVX specialize FOR_MAIN HAS_MERCATOR
#pragma QVX specialize FOR_MAIN HAS_INPUT_UNORM16
#pragma QVX specialize FOR_MAIN HAS_INPUT_RGBA
#pragma QVX specialize FOR_MAIN HAS_INPUT_SPLIT
#pragma QVX specialize FOR_MAIN HAS_OUTPUT_RGBA
#pragma QVX specialize FOR_MAIN HAS_OUTPUT_FLOAT
#pragma QVX specialize FOR_MAIN HAS_OUTPUT_HALF
#pragma QVX uniform sampler2D(r_unorm16) u_input_split_r
#pragma QVX uniform sampler2D(r_unorm16) u_input_split_g
#pragma QVX uniform sampler2D(r_unorm16) u_input_split_b
#pragma QVX uniform sampler2D(r_unorm16) u_input_split_a
#pragma QVX uniform sampler2D(r_f32) u_input_r_f32
#pragma QVX uniform sampler2D(rgba_f16) u_input_rgba_f16
#pragma QVX uniform sampler2D(r_unorm16) u_input_r_unorm16
#pragma QVX uniform sampler2D(rgba_unorm16) u_input_rgba_unorm16
#pragma QVX uniform image2D(r_unorm16:w) u_output_r_unorm16
#pragma QVX uniform image2D(rgba_unorm16:w) u_output_rgba_unorm16
#pragma QVX uniform image2D(r_f32:w) u_output_r_f32
#pragma QVX uniform image2D(rgba_f32:w) u_output_rgba_f32
#pragma QVX uniform image2D(r_unorm8:w) u_output_r_unorm8
#pragma QVX uniform image2D(rgba_unorm8:w) u_output_rgba_unorm8
#pragma QVX uniform image2D(r_f16:w) u_output_r_f16
#pragma QVX uniform image2D(rgba_f16:w) u_output_rgba_f16
#pragma QVX uniform ivec2 u_size
#pragma QVX uniform vec4 u_enabled_channels
#pragma QVX uniform bool u_alpha
#pragma QVX uniform bool u_srgb
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import texture
#pragma QVX import planet

#if defined(HAS_INPUT_SPLIT)
vec4 read_input(vec2 uv) {
    return vec4(textureLod(u_input_split_r, uv, 0.0).r, textureLod(u_input_split_g, uv, 0.0).r,
                textureLod(u_input_split_b, uv, 0.0).r, textureLod(u_input_split_a, uv, 0.0).r);
}
#define INPUT_SAMPLER u_input_split_r
#elif defined(HAS_INPUT_RGBA) && defined(HAS_INPUT_UNORM16)
#define INPUT_SAMPLER u_input_rgba_unorm16
#elif defined(HAS_INPUT_RGBA)
#define INPUT_SAMPLER u_input_rgba_f16
#elif defined(HAS_INPUT_UNORM16)
#define INPUT_SAMPLER u_input_r_unorm16
#else
#define INPUT_SAMPLER u_input_r_f32
#endif

#if defined(HAS_OUTPUT_RGBA)
#if defined(HAS_OUTPUT_FLOAT) && defined(HAS_OUTPUT_HALF)
#define OUTPUT_IMAGE u_output_rgba_f16
#elif defined(HAS_OUTPUT_FLOAT)
#define OUTPUT_IMAGE u_output_rgba_f32
#elif defined(HAS_OUTPUT_HALF)
#define OUTPUT_IMAGE u_output_rgba_unorm8
#else
#define OUTPUT_IMAGE u_output_rgba_unorm16
#endif
#else
#if defined(HAS_OUTPUT_FLOAT) && defined(HAS_OUTPUT_HALF)
#define OUTPUT_IMAGE u_output_r_f16
#elif defined(HAS_OUTPUT_FLOAT)
#define OUTPUT_IMAGE u_output_r_f32
#elif defined(HAS_OUTPUT_HALF)
#define OUTPUT_IMAGE u_output_r_unorm8
#else
#define OUTPUT_IMAGE u_output_r_unorm16
#endif
#endif

// One sample at uv: the octahedral map read with its wrap, or an ordinary filtered read.
vec4 sample_at(vec2 uv) {
#if defined(HAS_MERCATOR)
    vec2 oct = world_to_octahedral(mercator_to_world(uv, 1.0));
#if defined(HAS_INPUT_SPLIT)
    return vec4(octahedral_filtering(u_input_split_r, oct, 0).r, octahedral_filtering(u_input_split_g, oct, 0).r,
                octahedral_filtering(u_input_split_b, oct, 0).r, octahedral_filtering(u_input_split_a, oct, 0).r);
#else
    return octahedral_filtering(INPUT_SAMPLER, oct, 0);
#endif
#elif defined(HAS_INPUT_SPLIT)
    return read_input(uv);
#else
    return textureLod(INPUT_SAMPLER, uv, 0.0);
#endif
}

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, u_size))) return;
    vec2 size = vec2(u_size);
    vec4 sum = vec4(0.0);
    for (int ox = -2; ox <= 2; ox++) {
        for (int oy = -2; oy <= 2; oy++) {
            vec2 offset = vec2(ox, oy) / 6.0;
#if defined(HAS_MERCATOR)
            vec2 uv = (vec2(index) + 0.5 + offset) / size;
#else
            vec2 uv = (vec2(float(u_size.x - 1 - index.x), float(index.y)) + 0.5 + offset) / size;
#endif
            sum += clamp(sample_at(uv), 0.0, 1.0) * u_enabled_channels;
        }
    }
    vec4 c = sum / 25.0;
    if (!u_alpha) c.a = 1.0;
    if (u_srgb) c.rgb = pow(c.rgb, vec3(1.0 / 2.2));
    imageStore(OUTPUT_IMAGE, index, c);
}

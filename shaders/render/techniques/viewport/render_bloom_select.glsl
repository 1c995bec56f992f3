// One level of the bloom pyramid: each output texel is the brightest of the 2 x 2 input texels of level
// u_mip_level (the maximum keeps small speckles such as reflections on water), faded in by its
// luminosity between the two thresholds, with its colour clamped to [0, 1000].
#pragma QVX name render_bloom_select
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform vec2 u_luminosity_threshold
#pragma QVX uniform int u_mip_level
#pragma QVX uniform sampler2D(rgba_f32) u_render_input
#pragma QVX uniform image2D(rgba_f32:w) u_render_output
#pragma QVX shader compute
#pragma QVX local_size 8 8 1

// Reads clamp to the level's edge.
vec4 fetch_clamped(ivec2 p, ivec2 size) { return texelFetch(u_render_input, clamp(p, ivec2(0), size - 1), u_mip_level); }

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(u_render_output)))) return;
    ivec2 size = textureSize(u_render_input, u_mip_level);
    ivec2 q = 2 * p;
    vec4 c = max(max(fetch_clamped(q, size), fetch_clamped(q + ivec2(1, 0), size)),
                 max(fetch_clamped(q + ivec2(0, 1), size), fetch_clamped(q + ivec2(1, 1), size)));
    float l = 0.3 * c.r + 0.6 * c.g + 0.1 * c.b;
    float t0 = u_luminosity_threshold.x;
    float t1 = u_luminosity_threshold.y;
    // Without a range between the thresholds the fade is a hard step at the first one.
    float keep = t0 < t1 ? smoothstep(t0, t1, l) : step(t0, l);
    c *= keep;
    c.rgb = clamp(c.rgb, vec3(0.0), vec3(1000.0));
    imageStore(u_render_output, p, c);
}

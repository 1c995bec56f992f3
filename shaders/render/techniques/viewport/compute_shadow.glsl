// The viewport's shadow cache: how much of the sun disc every terrain texel sees (1 lit, 0 shadowed),
// marched over level u_mip_level of the maximum-height pyramid along the sun's azimuth in steps of
// 3 x 2^mip texels from a reference height two texels back against the sun. Each texel starts at a
// jittered point within half a texel of that level. Obstacles between the lower edge of the disc
// (elevation - penumbra) and its centre give a linear soft band; without a band (penumbra 0) the edge
// is hard.
#pragma QVX name compute_shadow
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform float u_azimuth
#pragma QVX uniform float u_elevation
#pragma QVX uniform float u_penumbra
#pragma QVX uniform int u_mip_level
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform image2D(r_f16:w) u_output_main
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import noise_hash

float shadow_height(vec2 x, float mip) { return textureLod(u_input_height, x, mip).r; }

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(u_output_main)))) return;
    float N = u_terrain_size.x;
    float inv = u_terrain_inv_size.x;
    float mip = float(u_mip_level);
    float level_step = exp2(mip);
    vec2 uv = (vec2(p) + 0.5) * inv;
    uint state = 54321u + uint(p.x) * 76543u + uint(p.y) * 57u;
    uv.x += (2.0 * Hash_Float01(state) - 1.0) * inv * level_step * 0.5;
    uv.y += (2.0 * Hash_Float01(state) - 1.0) * inv * level_step * 0.5;

    vec2 d = vec2(sin(u_azimuth), cos(u_azimuth));
    float h0 = shadow_height(uv - 2.0 * d * inv, mip) * N;
    // Both angles are kept just inside a right angle: a lower disc edge past -90 degrees (a sun low
    // under the horizon with a wide penumbra) would wrap its tangent round to large positive values and
    // light texels that the sun cannot reach.
    const float right_angle = 1.5706963;
    float tan_full = tan(clamp(u_elevation, -right_angle, right_angle));
    float tan_soft = tan(clamp(u_elevation - u_penumbra, -right_angle, right_angle));

    float t = 1.0;
    float s = 0.0;
    // The march leaves the texture within sqrt(2) N texels; the bound only keeps a damaged angle (NaN)
    // from looping for ever.
    while (t < 2.0 * N) {
        vec2 x = uv + d * t * inv;
        if (any(greaterThan(abs(x - 0.5), vec2(0.5)))) break;
        float slope = (shadow_height(x, mip) * N - h0) / t;
        s = max(s, slope);
        if (slope > tan_full) break;
        t += 3.0 * level_step;
    }
    float band = tan_soft - tan_full;
    float visibility = band != 0.0 ? clamp((s - tan_full) / band, 0.0, 1.0) : (s < tan_full ? 1.0 : 0.0);
    imageStore(u_output_main, p, vec4(visibility));
}

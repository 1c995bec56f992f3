// The viewport's light map: the indirect light arriving at every terrain texel (sky, bounced sun light
// and emission), one path-traced sample per texel and cycle, refined progressively. Each frame covers one
// row of every block of u_slicing rows (the row chosen per column by a hash and the frame), so u_slicing
// consecutive frames write every texel once; from the second cycle on a texel keeps the running mean of
// its samples. Work groups reach past the last block when the texel count is not a multiple of
// 8 x u_slicing; invocations whose texel lies beyond the terrain write nothing.
#pragma QVX name compute_lightmap
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform int u_acc_frame
#pragma QVX uniform float u_azimuth
#pragma QVX uniform float u_elevation
#pragma QVX uniform vec3 u_sun_color
#pragma QVX uniform vec3 u_ambient_color
#pragma QVX uniform float u_sun_intensity
#pragma QVX uniform float u_ao_intensity
#pragma QVX uniform float u_emissive_intensity
#pragma QVX uniform float u_emissive_boost_intensity
#pragma QVX uniform int u_frame
#pragma QVX uniform float u_sky_intensity
#pragma QVX uniform float u_penumbra
#pragma QVX uniform int u_slicing
#pragma QVX uniform sampler2D(rgba_f16) u_lut
#pragma QVX uniform sampler2D(r_f32) u_input
#pragma QVX uniform sampler2D(rgba_f16) u_normal
#pragma QVX uniform sampler2D(rgba_f16) u_color
#pragma QVX uniform sampler2D(rgba_f16) u_emissive
#pragma QVX uniform sampler2D(r_f32) u_accelerator
#pragma QVX uniform sampler2D(r_f16) u_shadow
#pragma QVX uniform image2D(rgba_f16:rw) u_output_main
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import noise_hash
#pragma QVX import raymarch
#pragma QVX import pathtracing

void main() {
    uvec2 g = gl_GlobalInvocationID.xy;
    uint S = uint(max(u_slicing, 1));
    uint F = uint(u_acc_frame);
    uint N = uint(u_terrain_size.x);
    uint seed = g.x * 64u + 65536u * g.y;
    uint hash = wang_hash(seed);
    uvec2 w = uvec2(g.x, g.y * S + (F + hash) % S);
    if (w.x >= N || w.y >= N) return;

    vec3 L = vec3(sin(u_azimuth) * cos(u_elevation), cos(u_azimuth) * cos(u_elevation), sin(u_elevation));
    uint r = (w.x * 1973u + w.y * 9277u + uint(u_frame) * 99u) | 1u;
    float jx = 2.0 * Hash_Float01(r);
    float jy = 2.0 * Hash_Float01(r);
    vec2 uv = (vec2(w) + vec2(jx, jy)) * u_terrain_inv_size.x;
    float height = textureLod(u_accelerator, uv, 0.0).r;
    vec3 P = vec3((uv.x - 0.5) * 100.0, (uv.y - 0.5) * 100.0, height * 100.0);
    vec3 c = PathTracingIndirectOnly(P, r, L, u_sun_color * u_sun_intensity, u_accelerator, u_shadow, u_color,
                                     u_emissive, u_normal, u_penumbra, u_lut, false);

    uint k = F / S;
    if (k > 0u) {
        vec3 old = imageLoad(u_output_main, ivec2(w)).rgb;
        c = old + (c - old) / (1.0 + float(k));
    }
    imageStore(u_output_main, ivec2(w), vec4(c, 0.0));
}

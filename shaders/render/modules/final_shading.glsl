// The per-pixel pieces of the final terrain render: the pixel's random seed, the sun, the camera ray with
// its jitter, lens and start offset, the terrain shading by render mode (ambient, path-traced or light-map
// indirect light, with optional detail textures), the sky with the checkerboard ground and the sun disc,
// the aerial perspective, and the running average over frames.
//
// The functions read the uniforms and samplers of the importing technique, which declares the final
// render's uniform list (render_final_3D). The terrain frame: the block spans x, y in [-50, 50] and
// z in [0, 100].
#pragma QVX name final_shading
#pragma QVX import math
#pragma QVX import texture
#pragma QVX import noise_hash
#pragma QVX import raymarch
#pragma QVX import pbr
#pragma QVX import pathtracing
#pragma QVX import processing
#pragma QVX import intersect
#pragma QVX import atmosphere

// The details specialisations are their base specialisation with the tiled detail textures.
#if defined(USE_REGULAR_DETAILS) && !defined(USE_REGULAR)
#define USE_REGULAR
#endif
#if defined(USE_PATHTRACING_DETAILS) && !defined(USE_PATHTRACING)
#define USE_PATHTRACING
#endif
#if defined(USE_REGULAR_LIGHTMAP_DETAILS) && !defined(USE_REGULAR_LIGHTMAP)
#define USE_REGULAR_LIGHTMAP
#endif
#if (defined(USE_REGULAR_DETAILS) || defined(USE_PATHTRACING_DETAILS) || defined(USE_REGULAR_LIGHTMAP_DETAILS)) && !defined(DETAILS)
#define DETAILS
#endif

// The pixel's random state: every draw of the frame's sample comes from it, in the order of the steps.
uint final_seed(ivec2 pixel, int frame) {
    return (uint(pixel.x) * 1973u + uint(pixel.y) * 9277u + uint(frame) * 26699u) | 1u;
}

// The direction towards the sun; a component that comes out exactly 0 becomes 0.0001, so that no slab
// or plane test along it divides by zero.
vec3 final_sun_direction(float azimuth, float elevation) {
    vec3 L = normalize(vec3(sin(azimuth) * cos(elevation), cos(azimuth) * cos(elevation), sin(elevation)));
    if (L.x == 0.0) L.x = 0.0001;
    if (L.y == 0.0) L.y = 0.0001;
    if (L.z == 0.0) L.z = 0.0001;
    return L;
}

// The sun's strength: full above the horizon, fading in from 0.025 radians below it.
float final_sun_strength() { return u_sun_intensity_float * smoothstep(-0.025, 0.0, u_elevation); }

// The camera ray of the pixel: two draws of sub-pixel jitter (used with temporal anti-aliasing), one of
// start offset along the ray, and two of lens position for the depth of field (both drawn whether they
// have an effect or not).
void final_camera_ray(ivec2 pixel, inout uint state, out vec3 o, out vec3 d) {
    float r1 = Hash_Float01(state);
    float r2 = Hash_Float01(state);
    float t = u_temporal_aa ? 1.0 : 0.0;
    vec2 uv = (vec2(pixel) + (vec2(r1, r2) - 0.5) * t) / u_viewport_size;
    d = camera_direction(2.0 * uv - 1.0, u_forward, u_right, u_up, u_fov, u_viewport_size);
    float r3 = Hash_Float01(state);
    o = u_position + r3 * 0.1 * d;
    vec3 focus = o + u_dof_focus_distance * d;
    float r4 = Hash_Float01(state);
    float r5 = Hash_Float01(state);
    float a = 6.283185307179586 * r4;
    o += (sin(a) * u_right + cos(a) * u_up) * u_dof_sensor_size * sqrt(r5);
    d = normalize(focus - o);
}

// A smooth step whose edges may coincide (a sun of size 0): then a step at the edge.
float final_smoothstep(float e0, float e1, float x) {
    if (e1 > e0) return smoothstep(e0, e1, x);
    return x >= e0 ? 1.0 : 0.0;
}

// The terrain's colour at P seen along d.
vec3 get_terrain_color(vec3 P, vec3 d, inout uint state, vec3 L, float s) {
    vec2 uv = getTerrainCoord(P);
    vec3 n = clamp(textureSharpenHQ(u_normal, uv, u_sharpening).xyz, -1.0, 1.0);
#if defined(DETAILS)
    vec3 q = textureNoTileNormal(u_detail_normal, uv * u_details_scale);
    q = mix(vec3(0.0, 0.0, 1.0), q, u_normal_details_intensity);
    n = normalize(vec3(q.x + n.x, q.y + n.y, q.z * n.z));
#endif
    float sh = clamp(textureSharpenHQ(u_shadow, uv + n.xy * 0.002 * u_shadow_distortion, u_sharpening).r, 0.0, 1.0);
    vec3 a = max(textureSharpenHQ(u_color, uv, u_sharpening), vec4(0.0)).rgb;
#if defined(DETAILS)
    a *= mix(vec3(1.0), 2.0 * textureNoTile(u_detail_albedo, uv * u_details_scale).rgb, u_albedo_details_intensity);
#endif
    ivec2 cell = ivec2(uv * u_input_size * u_pixel_ratio);
    float parity = float((cell.x & 1) ^ (cell.y & 1));
    a *= mix(1.0, 0.5 + 0.5 * parity, u_checkboard);
    float roughness = max(textureSharpenHQ(u_roughness, uv, u_sharpening).r, 0.0);
    vec3 e = max(textureSharpenHQ(u_emissive, uv, u_sharpening).rgb, vec3(0.0));

    vec3 indirect = vec3(0.0);
#if defined(USE_REGULAR)
    vec3 ambient = mix(0.025 * u_ambient_color, u_ambient_color, max(0.0, n.z));
    indirect = ambient * a * u_sky_intensity;
#elif defined(USE_PATHTRACING)
    indirect = PathTracingIndirectOnly(P, state, L, u_sun_color * s, u_input, u_shadow, u_color, u_emissive, u_normal,
                                       u_penumbra, u_lut, true);
#elif defined(USE_REGULAR_LIGHTMAP)
    float sigma = 1.5 + (1.0 - min(10.0, u_lightmap_progress) * 0.1) * 5.0;
    indirect = image_denoise_rgb(u_lightmap, uv, max(0.5, sigma), 2.0, 200.0) * a;
#endif
    vec3 direct = PBRshading(n, -d, L, a, u_sun_color * sh * s, roughness, 0.0, 1.0);
    return direct + indirect + e * u_emissive_intensity;
}

// The terrain block's side walls seen from outside: the mean colour of the map's corners, darkened by
// 15 %, lit by the sun and the ambient light.
vec3 get_side_wall_color(vec3 o, vec3 d, vec3 L) {
    vec3 N;
    intersectAABBNormal(o, d, vec3(-GLOBAL_SIZE, -GLOBAL_SIZE, 0.0), vec3(GLOBAL_SIZE, GLOBAL_SIZE, 2.0 * GLOBAL_SIZE), N);
    vec3 albedo = (textureLod(u_color, vec2(0.0, 0.0), 0.0).rgb + textureLod(u_color, vec2(0.0, 1.0), 0.0).rgb +
                   textureLod(u_color, vec2(1.0, 0.0), 0.0).rgb + textureLod(u_color, vec2(1.0, 1.0), 0.0).rgb) * 0.25;
    albedo = mix(albedo, vec3(0.0), 0.15);
    return albedo * (max(0.0, dot(N, L)) + u_ambient_color * u_sky_intensity);
}

// The sky, or the checkerboard ground below the horizon (with the terrain's soft shadow on it), and the
// sun disc, along d from o.
vec3 get_sky_color(vec3 o, vec3 d, inout uint state, vec3 L, float s) {
    vec3 colour;
    if (d.z < 0.0) {
        vec3 G = o + d * (-o.z / d.z);
        ivec2 ij = ivec2(5000.0 + 0.1 * G.xy);
        float p = float((ij.x & 1) ^ (ij.y & 1));
        vec3 base = mix(u_checkerboard_color_a, u_checkerboard_color_b, mix(p, 0.5, min(length(G.xy), 500.0) / 500.0));
        G.z = -2.0;
        vec3 jitter = Hash_UnitVector(state);
        float r = Hash_Float01(state);
        float shadow = 1.0 - 0.9 * shadowRayMarchTerrain(u_input, 0.95 * G + 2.0 * jitter, L, r, 4);
        colour = (max(0.0, L.z) * u_sun_color * shadow * s * 0.35 + u_ambient_color * u_sky_intensity) * base;
    } else {
        colour = u_full_atmosphere ? vec3(0.0) : textureBicubicFiltering(u_lut, sky_panorama_coord(d)).rgb;
    }
    float w = final_smoothstep(1.0 - 0.0075 * u_sun_size, 1.0 - 0.000125 * u_sun_size, dot(d, L));
    colour += w * u_sun_color * s * smoothstep(0.0, 0.001, d.z);
    return colour;
}

// The light the atmosphere scatters into the view segment A to E, added to the colour. The terrain
// origin sits on the planet's surface; a segment whose ray misses the atmosphere's sphere gets none.
vec3 applyAtmosphere(vec3 A, vec3 E, vec3 colour, vec3 L, float r) {
    if (!u_full_atmosphere) return colour;
    vec3 start = A * u_atmosphere_scale * 10.0 + vec3(0.0, 0.0, u_planet_radius);
    vec3 dir = normalize(E - A);
    float len = length(E - A) * u_atmosphere_scale * 10.0;
    float distance = 0.0;
    if (!intersect_with_sphere(start, dir, u_atmosphere_radius, distance)) return colour;
    return colour + get_atmosphere_terrain_new(start, dir, min(len, distance), -L, u_sun_intensity, u_planet_radius,
                                               u_atmosphere_radius, r).rgb;
}

// The running average: the frame's sample weighs 1 / acc_frame (the first two samples after a restart
// replace the history). A sample that is not finite is left out: the pixel keeps its history, black
// when the accumulation has just restarted.
vec3 final_accumulate(vec3 previous, vec3 sample_colour, int acc_frame) {
    if (any(isnan(sample_colour)) || any(isinf(sample_colour))) return acc_frame > 0 ? previous : vec3(0.0);
    if (acc_frame > 0) return mix(previous, sample_colour, 1.0 / float(acc_frame));
    return sample_colour;
}

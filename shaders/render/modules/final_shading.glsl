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
// origin sits on the planet's surface; a segment whose ray misses the atmosphere's sphere gets none, and
// so does a segment of length zero (a camera under water, whose view segment ends where it starts),
// which has no direction.
vec3 applyAtmosphere(vec3 A, vec3 E, vec3 colour, vec3 L, float r) {
    if (!u_full_atmosphere) return colour;
    if (A == E) return colour;
    vec3 start = A * u_atmosphere_scale * 10.0 + vec3(0.0, 0.0, u_planet_radius);
    vec3 dir = normalize(E - A);
    float len = length(E - A) * u_atmosphere_scale * 10.0;
    float distance = 0.0;
    if (!intersect_with_sphere(start, dir, u_atmosphere_radius, distance)) return colour;
    return colour + get_atmosphere_terrain_new(start, dir, min(len, distance), -L, u_sun_intensity, u_planet_radius,
                                               u_atmosphere_radius, r).rgb;
}

// ---- Fog and clouds ------------------------------------------------------------------------------------

// The lattice hash of the cloud noise.
float cloud_hash(float n) { return fract(n * 17.0 * fract(n * 0.3183099)); }

// Value noise in [-1, 1]: the eight corner hashes of the lattice cell blended with the quintic fade.
float cloud_noise(vec3 x) {
    vec3 p = floor(x);
    vec3 w = fract(x);
    vec3 u = w * w * w * (w * (w * 6.0 - 15.0) + 10.0);
    float n = p.x + 317.0 * p.y + 157.0 * p.z;
    float a = cloud_hash(n + 0.0);
    float b = cloud_hash(n + 1.0);
    float c = cloud_hash(n + 317.0);
    float d = cloud_hash(n + 318.0);
    float e = cloud_hash(n + 157.0);
    float f = cloud_hash(n + 158.0);
    float g = cloud_hash(n + 474.0);
    float h = cloud_hash(n + 475.0);
    float k0 = a, k1 = b - a, k2 = c - a, k3 = e - a, k4 = a - b - c + d, k5 = a - c - e + g, k6 = a - b - e + f,
          k7 = -a + b + c - d + e - f - g + h;
    return -1.0 + 2.0 * (k0 + k1 * u.x + k2 * u.y + k3 * u.z + k4 * u.x * u.y + k5 * u.y * u.z + k6 * u.z * u.x +
                         k7 * u.x * u.y * u.z);
}

// Eight octaves of cloud noise, each rotated and doubled in frequency, amplitudes 0.5 x 0.65^i.
float cloud_fbmd(vec3 x) {
    const mat3 M = mat3(vec3(0.0, 0.8, 0.6), vec3(-0.8, 0.36, -0.48), vec3(-0.6, -0.48, 0.64));
    x = 0.0225 * x + vec3(2.0, 1.1, 1.0);
    float amplitude = 0.5;
    float value = 0.0;
    for (int i = 0; i < 8; i++) {
        value += amplitude * cloud_noise(x);
        amplitude *= 0.65;
        x = 2.0 * (M * x);
    }
    return value;
}

// The fog's density at p: a band around the fog height (following the terrain when asked), eaten by
// swirled cloud noise according to the coverage, limited to the terrain square with the terrain
// constraint, and fading out towards the fog radius.
float cloud_density(vec3 p) {
    float h = u_fog_height * 100.0;
    float tr = u_fog_transition * 100.0;
    float offset = 0.0, mask = 1.0, inside = 1.0;
    if (u_fog_terrain_constraint) {
        vec2 uv = getTerrainCoord(p);
        mask = textureLod(u_mask, uv, 0.0).r;
        inside = max(abs(uv.x - 0.5), abs(uv.y - 0.5)) < 0.5 ? 1.0 : 0.0;
        if (u_fog_follow_terrain) offset = textureLod(u_input, uv, 0.0).r * 100.0;
    }
    float band = mathLinearClamp(h + offset - tr, h + offset - 0.25 * tr, p.z) *
                 mathLinearClamp(h + offset + tr, h + offset + 0.25 * tr, p.z);
    p.xy += u_fog_offset;
    float r = length(p.xy);
    p.xy = rotate(p.xy, exp(-(r - 5.0 * band) / u_fog_radius) * 14.0 * u_fog_distortion);
    float noise = cloud_fbmd(p * u_clouds_scale);
    // The fade runs from 1 inside to 0 at the radius: written with the edges in rising order.
    float fade = 1.0 - smoothstep(min(0.8 * u_fog_radius, u_fog_radius - 50.0), u_fog_radius, length(p));
    return mathLinearClamp(0.1, 0.5, band - max(0.0, noise + 1.5 - 2.0 * u_fog_coverage)) * mask * u_fog_density *
           inside * fade;
}

// The fog's phase function.
float HenyeyGreenstein(float costh, float g) {
    return 0.7853981633974483 * (1.0 - g * g) / (1.0 + g * g - 2.0 * g * pow(clamp(costh, 0.0, 1.0), 1.5));
}

// The fog between A and E over the colour: marched in steps of 15 units from a random start, each step
// lit by one sky sample and the sun (shadowed and with the terrain's emissive glow only when path
// tracing), absorbing what lies behind. The end point is sampled a second time with a zero-length
// segment. A segment of length zero returns the colour unchanged (its progress would divide by zero).
vec3 applyFog(vec3 A, vec3 E, vec3 colour, float costh, vec3 L, float s, inout uint state) {
    if (!u_fog_active) return colour;
    float dist = length(A - E);
    float progress = min(Hash_Float01(state) * 15.0, dist);
    float phase = HenyeyGreenstein(costh, u_fog_phase_excentricity);
    vec3 sky = getSkyColor(cosWeightedRandomHemisphereDirection(vec3(0.0, 0.0, 1.0), state), u_lut);
    if (dist == 0.0) return colour;

    float T = 1.0;
    vec3 Lf = vec3(0.0);
    float D = 0.0;
    vec3 last = A;
    int done = 0;
    while (done < 2) {
        vec3 next = mix(A, E, clamp(progress / dist, 0.0, 1.0));
        vec3 mid = (next + last) * 0.5;
        float rho = cloud_density(mid);
        if (rho > 1e-7) {
            float seg = length(next - last);
            D += rho * seg;
            float sh = 0.0;
            vec3 em = vec3(0.0);
#if defined(USE_PATHTRACING)
#if defined(FOR_MAIN_WATER)
            vec2 wf = intersectAABB(next + vec3(0.0, 0.0, 1.0), L, vec3(-GLOBAL_SIZE, -GLOBAL_SIZE, 0.0),
                                    vec3(GLOBAL_SIZE, GLOBAL_SIZE, 100.0 * u_water_height));
            if (wf.x < wf.y && wf.y > 0.0) sh = 1.0;
            else
#endif
                sh = shadowRayMarchTerrain(u_input, mid + vec3(0.0, 0.0, 1.0), L, Hash_Float01(state), 2);
            vec3 glow_dir = Hash_UnitVector(state);
            bool glow_hit, glow_side;
            vec2 glow_nf;
            vec3 glow_test, glow_normal;
            ivec2 glow_pixel;
            vec3 G = acceleratedRayMarchTerrain(u_input, u_terrain_size, u_terrain_inv_size, mid + vec3(0.0, 0.0, 1.0),
                                                glow_dir, glow_hit, glow_side, glow_nf, glow_test, glow_pixel, glow_normal);
            if (glow_hit)
                em = textureLod(u_emissive, getTerrainCoord(G), 0.0).rgb * u_emissive_intensity *
                     exp(-0.3 * length(G - (next + vec3(0.0, 0.0, 1.0)))) * u_fog_emissive_boost_intensity;
#endif
            float occ = exp(-rho * u_fog_AO);
            vec3 c = sky * occ * u_fog_color * u_sky_intensity +
                     (1.0 - sh) * u_sun_color * s * phase * occ * u_fog_color * 0.020 * (1.0 - exp(-D * u_fog_extinction)) +
                     em * u_fog_color * occ;
            Lf += c * T;
            T *= 1.0 - clamp(rho * seg * 0.1, 0.0, 1.0);
        }
        progress += 15.0;
        if (progress >= dist) {
            progress = dist;
            done += 1;
        }
        last = next;
    }
    return mix(colour, Lf, 1.0 - T);
}

// ---- Water ------------------------------------------------------------------------------------------

// The water body: the terrain square up to the water height.
vec3 water_box_max() { return vec3(GLOBAL_SIZE, GLOBAL_SIZE, 2.0 * GLOBAL_SIZE * u_water_height); }
const vec3 WATER_BOX_MIN = vec3(-GLOBAL_SIZE, -GLOBAL_SIZE, 0.0);

// Refraction of I at a surface of normal N between a medium of index `ior` on N's side and 1 on the
// other, from whichever side I comes; total internal reflection gives the zero vector.
vec3 refract_full(vec3 I, vec3 N, float ior) {
    float c = clamp(dot(I, N), -1.0, 1.0);
    float eta_i = ior, eta_t = 1.0;
    vec3 n = N;
    if (c < 0.0) {
        c = -c;
    } else {
        eta_i = 1.0;
        eta_t = ior;
        n = -N;
    }
    float eta = eta_i / eta_t;
    float k = 1.0 - eta * eta * (1.0 - c * c);
    if (k <= 0.0) return vec3(0.0);
    return I * eta + n * (eta * c - sqrt(k));
}

// The wave normal of the water surface at a world position.
vec3 get_water_normal(vec2 xy) {
    vec3 n = textureLod(u_water_normal_texture, xy * 0.0005 / u_water_surface_scale, 0.0).rgb;
    float k = 25.0 * u_water_surface_intensity;
    return normalize(vec3(n.x * k, n.y * k, n.z));
}

// The light the waves focus at a world position (god rays and caustics).
float waterMapLight(vec2 xy) {
    float h = textureLod(u_water_normal_texture, xy * 0.0005 / u_water_surface_scale, 0.0).r;
    return abs(h * h * h * 100.0 * u_water_surface_intensity);
}

// The light under the waves at X: god rays from the wave map seen from X towards the sun, fading in with
// the depth below the surface ds.
float water_godrays(vec3 X, vec3 j, float ds, vec3 L) {
    float g = waterMapLight((X + j + ds * L).xy);
    g = max(1.0 - 0.6 * u_water_godrays, min(1.0, 1.0 - 1.5 * u_water_godrays + 15.0 * g));
    return mix(1.0, g, clamp(0.1 * ds - 0.1, 0.0, 1.0));
}

// The colour C0 seen through m units of water from origin along dir: absorbed towards the water colour,
// with the light the water scatters (sun with god rays, sky) and the caustics at the end point. Path
// tracing adds one scattering sample with its sun shadow and emissive glow, the end point's shadow and
// the ambient light's attenuation with depth.
vec3 water_traversal(vec3 C0, vec3 origin, vec3 dir, vec3 L, float m, float s, inout uint state) {
    float q = 2.5 * Hash_Float01(state);
    float T = 1.0;
    vec3 sky = getSkyColor(cosWeightedRandomHemisphereDirection(vec3(0.0, 0.0, 1.0), state), u_lut);
    float ja = Hash_Float01(state);
    float jb = Hash_Float01(state);
    vec3 j = vec3((0.5 - ja) * 0.25, (0.5 - jb) * 0.25, 0.0);
    vec3 Wc = vec3(0.0);
    float previous = 0.0, previous_ds = 0.0;
    float surface = 2.0 * GLOBAL_SIZE * u_water_height;
#if defined(USE_PATHTRACING)
    {
        float a = 1.0 - exp(-q * u_water_opacity);
        vec3 X = origin + q * dir;
        float ds = max(0.0, (surface - X.z) / L.z);
        float shadow = shadowRayMarchTerrain(u_input, X + vec3(0.0, 0.0, 1.0), L, Hash_Float01(state), 2);
        float g = water_godrays(X, j, ds, L);
        vec3 light = a * (1.0 - shadow) * g * s * u_sun_color * 0.1;
        vec3 ambient = a * exp(-abs(surface - X.z) * u_water_opacity * u_water_absorption) * sky;
        vec3 filter_colour = textureLod(u_water_color_texture, getTerrainCoord(X), 0.0).rgb;
        Wc += (light + ambient) * u_water_color * filter_colour * T;
        vec3 glow_dir = Hash_UnitVector(state);
        bool glow_hit, glow_side;
        vec2 glow_nf;
        vec3 glow_test, glow_normal;
        ivec2 glow_pixel;
        vec3 G = acceleratedRayMarchTerrain(u_input, u_terrain_size, u_terrain_inv_size, X, glow_dir, glow_hit, glow_side,
                                            glow_nf, glow_test, glow_pixel, glow_normal);
        if (glow_hit)
            Wc += textureLod(u_emissive, getTerrainCoord(G), 0.0).rgb * u_emissive_intensity * exp(-0.31 * length(G - X)) *
                  u_water_emissive_boost_intensity * u_water_color * filter_colour * T * u_water_opacity;
        T *= clamp(1.0 - a, 0.0, 1.0);
        previous = q;
        previous_ds = ds;
    }
#endif
    vec3 X = origin + m * dir;
    float a = 1.0 - exp(-(m - previous) * u_water_opacity);
    float shadow = 0.0;
#if defined(USE_PATHTRACING)
    shadow = shadowRayMarchTerrain(u_input, X + vec3(0.0, 0.0, 1.5), L, Hash_Float01(state), 2);
#endif
    float ds = max(0.0, (surface - X.z) / L.z);
    float g0 = waterMapLight((X + j + ds * L).xy);
    vec3 att = exp(-abs(surface - X.z) * u_water_opacity * u_water_absorption);
    vec3 caustics = mix(0.0, pow(fract(15.0 * g0), 5.0), u_water_caustics) * att * att * (1.0 - shadow) *
                    clamp(0.1 * ds - 0.1, 0.0, 1.0);
    float g = water_godrays(X, j, ds, L);
    vec3 la = exp(-previous_ds * u_water_opacity * u_water_absorption);
#if defined(USE_PATHTRACING)
    vec3 ambient_att = att;
#else
    vec3 ambient_att = vec3(1.0);
#endif
    vec3 filter_colour = textureLod(u_water_color_texture, getTerrainCoord(X), 0.0).rgb;
    Wc += (a * (1.0 - shadow) * g * s * u_sun_color * 0.1 * la + a * ambient_att * sky) * u_water_color * filter_colour * T;
    T *= 1.0 - a;
    T = clamp(T, 0.0, 1.0);
    return C0 * T * mix(u_water_color, vec3(1.0), pow(T, 5.0)) + max(vec3(0.0), Wc) + C0 * max(vec3(0.0), caustics);
}

// The reflection in the water at w along Rf (Pf its terrain hit): the terrain seen along d, or the sky
// and ground, with the atmosphere and the fog of the reflected segment.
vec3 get_water_reflection(vec3 w, vec3 d, vec3 Rf, vec3 Pf, bool hit, inout uint state, vec3 L, float s) {
    vec3 Cr, end;
    if (hit) {
        Cr = get_terrain_color(Pf, d, state, L, s);
        end = Pf;
    } else {
        Cr = get_sky_color(w, Rf, state, L, s);
        end = w + 10000.0 * Rf;
    }
    Cr = applyAtmosphere(w, end, Cr, L, Hash_Float01(state));
    return applyFog(w, end, Cr, dot(d, L), L, s, state);
}

// The terrain's colour at its hit along R from X, or the sky and ground along R when the march misses.
vec3 water_trace_colour(vec3 X, vec3 R, int mip, inout uint state, vec3 L, float s) {
    bool hit, first;
    vec2 nf;
    vec3 H = rayMarchTerrain(u_input, X, R, mip, hit, first, nf);
    return hit ? get_terrain_color(H, R, state, L, s) : get_sky_color(X, R, state, L, s);
}

// The water seen along d from o, entering at w through the face of normal nW (w = o when the camera is
// in the water). P is the terrain point of the camera ray and t the distance to the nearest surface.
vec3 get_water_color(vec3 o, vec3 d, vec3 w, vec3 nW, float water_distance, vec3 P, float t, int mip, inout uint state,
                     vec3 L, float s) {
    float out_distance = 100000.0;
    vec2 wf = intersectAABB(o, d, WATER_BOX_MIN, water_box_max());
    if (wf.y > 0.0) out_distance = max(0.0, wf.y);
    if (abs(nW.z) > 0.5) nW = get_water_normal(w.xy);

    if (water_distance == 0.0) {
        // In the water: the terrain through the water, or the water's boundary seen from inside.
        if (t < out_distance) {
            vec3 C = get_terrain_color(P, d, state, L, s);
            return water_traversal(C, o, d, L, t, s, state);
        }
        w = o + out_distance * d;
        if (abs(nW.z) > 0.5) nW = -get_water_normal(w.xy);
        vec3 R = refract_full(d, nW, 0.1 * u_water_IOR + 0.9);
        vec3 C = vec3(0.0);
        if (R != vec3(0.0)) C = water_trace_colour(w, R, mip, state, L, s);
        C = mix(C, vec3(0.0), 1.0 - pow(max(0.0, dot(d, -nW)), 5.0));
        return water_traversal(C, o, d, L, out_distance, s, state);
    }

    // From outside: the reflection off the surface and the refraction into the water.
    vec3 Rf = reflect(d, nW);
    float j1 = Hash_Float01(state);
    float j2 = Hash_Float01(state);
    float j3 = Hash_Float01(state);
    nW = normalize(nW + (vec3(j1, j2, j3) - 0.5) * 2.0 * 0.4 * u_water_fog);
    vec3 Rt = refract_full(d, nW, 1.0 / u_water_IOR);
    bool refracts = Rt != vec3(0.0);
    bool hit_f, first_f, hit_t = false, first_t;
    vec2 nf_f, nf_t;
    vec3 Pf = rayMarchTerrain(u_input, w, Rf, mip, hit_f, first_f, nf_f);
    vec3 Pt = w;
    if (refracts) Pt = rayMarchTerrain(u_input, w, Rt, mip, hit_t, first_t, nf_t);
    vec3 nI = vec3(0.0, 0.0, 1.0);
    if (refracts) {
        vec2 inner = intersectAABBInnerNormal(w, Rt, WATER_BOX_MIN, water_box_max(), nI);
        if (inner.y > 0.0) out_distance = max(0.0, inner.y);
    }
    float tr = length(w - Pt);
    float F = 0.15 + 0.85 * pow(max(0.0, 1.0 - dot(-d, nW)), 5.0);

    if (out_distance < tr) {
        // The refracted ray leaves the water before it meets the terrain.
        vec3 X = w + out_distance * Rt;
        if (abs(nI.z) > 0.5) nI = -get_water_normal(X.xy);
        vec3 Ro = refract_full(Rt, nI, 0.1 * u_water_IOR + 0.9);
        vec3 C = vec3(0.0);
        if (Ro != vec3(0.0)) C = water_trace_colour(X, Ro, mip, state, L, s);
        C = mix(C, vec3(0.0), 1.0 - pow(max(0.0, dot(d, -nI)), 5.0));
        C = water_traversal(C, w, Rt, L, max(0.0, out_distance), s, state);
        vec3 Cr = get_water_reflection(w, d, Rf, Pf, hit_f, state, L, s);
        return mix(C, Cr, F);
    }

    vec3 Cr = get_water_reflection(w, d, Rf, Pf, hit_f, state, L, s);
    if (!refracts) return Cr;
    vec3 Ct;
    if (hit_t) {
        float l = intersectAABB(Pt, L, WATER_BOX_MIN, water_box_max()).y;
        Ct = get_terrain_color(Pt, d, state, L, s * exp(-l * u_water_opacity));
        Ct = water_traversal(Ct, w, Rt, L, length(Pt - w), s, state);
    } else {
        float l2 = intersectAABB(w, Rt, WATER_BOX_MIN, water_box_max()).y;
        Ct = get_sky_color(w, Rt, state, L, s);
        float shadow = 1.0 - shadowRayMarchTerrain(u_input, w + l2 * Rt + vec3(0.0, 0.0, 1.5), L, Hash_Float01(state), 2);
        vec3 light = u_ambient_color * u_sky_intensity + shadow * u_sun_color * s;
        float k = 1.0 - exp(-0.01 * l2);
        vec3 tint = u_water_color * light * k;
        Ct = mix(Ct * tint, tint, k);
    }
    return mix(Ct, Cr, F);
}

// The running average: the frame's sample weighs 1 / acc_frame (the first two samples after a restart
// replace the history). A sample that is not finite is left out: the pixel keeps its history, black
// when the accumulation has just restarted.
vec3 final_accumulate(vec3 previous, vec3 sample_colour, int acc_frame) {
    if (any(isnan(sample_colour)) || any(isinf(sample_colour))) return acc_frame > 0 ? previous : vec3(0.0);
    if (acc_frame > 0) return mix(previous, sample_colour, 1.0 / float(acc_frame));
    return sample_colour;
}

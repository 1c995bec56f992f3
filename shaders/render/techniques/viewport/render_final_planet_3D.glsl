// The viewport's final picture of a planet: one sample per pixel and frame, blended into the running
// average since the last restart. A sphere of radius 50 at the origin, displaced outward by the
// octahedral heightmap and found by a fixed-step scan through the displaced shell, lit by one jittered
// sun (soft scanned shadows over the frames), with an optional water sphere (FOR_MAIN_WATER), a
// procedural star field behind it and the planet's atmosphere in front of it.
//
// The uniform list is the terrain final render's, position for position (the pass sets both the same
// way); two positions carry the planet's own names, u_hqrender (never read) and u_atmosphere_active.
#pragma QVX name render_final_planet_3D
#pragma QVX configuration variant FOR_MAIN
#pragma QVX configuration variant FOR_MAIN_WATER
#pragma QVX specialize FOR_MAIN USE_REGULAR
#pragma QVX specialize FOR_MAIN_WATER USE_REGULAR
#pragma QVX uniform vec2 u_viewport_size
#pragma QVX uniform vec2 u_inv_viewport_size
#pragma QVX uniform vec2 u_input_size
#pragma QVX uniform vec2 u_input_inv_size
#pragma QVX uniform vec3 u_position
#pragma QVX uniform vec3 u_forward
#pragma QVX uniform vec3 u_right
#pragma QVX uniform vec3 u_up
#pragma QVX uniform float u_fov
#pragma QVX uniform float u_azimuth
#pragma QVX uniform float u_elevation
#pragma QVX uniform vec3 u_sun_color
#pragma QVX uniform vec3 u_ambient_color
#pragma QVX uniform float u_sun_intensity_float
#pragma QVX uniform float u_ao_intensity
#pragma QVX uniform float u_emissive_intensity
#pragma QVX uniform float u_emissive_boost_intensity
#pragma QVX uniform vec3 u_background_atm_color
#pragma QVX uniform float u_background_atm_density
#pragma QVX uniform int u_frame
#pragma QVX uniform int u_acc_frame
#pragma QVX uniform float u_sky_intensity
#pragma QVX uniform float u_penumbra
#pragma QVX uniform float u_dof_focus_distance
#pragma QVX uniform float u_dof_sensor_size
#pragma QVX uniform bool u_fog_active
#pragma QVX uniform float u_fog_density
#pragma QVX uniform float u_fog_height
#pragma QVX uniform float u_fog_transition
#pragma QVX uniform vec3 u_fog_color
#pragma QVX uniform vec3 u_fog_extinction
#pragma QVX uniform float u_fog_phase_excentricity
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform float u_lightmap_progress
#pragma QVX uniform float u_water_height
#pragma QVX uniform float u_water_opacity
#pragma QVX uniform float u_water_surface_scale
#pragma QVX uniform float u_water_surface_intensity
#pragma QVX uniform float u_water_IOR
#pragma QVX uniform vec3 u_water_color
#pragma QVX uniform vec3 u_water_absorption
#pragma QVX uniform float u_water_godrays
#pragma QVX uniform float u_water_caustics
#pragma QVX uniform float u_pixel_ratio
#pragma QVX uniform float u_checkboard
#pragma QVX uniform float u_fog_emissive_boost_intensity
#pragma QVX uniform float u_fog_coverage
#pragma QVX uniform float u_fog_radius
#pragma QVX uniform float u_fog_distortion
#pragma QVX uniform vec2 u_fog_offset
#pragma QVX uniform bool u_hqrender
#pragma QVX uniform float u_fog_AO
#pragma QVX uniform float u_clouds_scale
#pragma QVX uniform float u_water_emissive_boost_intensity
#pragma QVX uniform bool u_fog_terrain_constraint
#pragma QVX uniform bool u_fog_follow_terrain
#pragma QVX uniform vec3 u_checkerboard_color_a
#pragma QVX uniform vec3 u_checkerboard_color_b
#pragma QVX uniform float u_sharpening
#pragma QVX uniform float u_albedo_details_intensity
#pragma QVX uniform float u_normal_details_intensity
#pragma QVX uniform float u_details_scale
#pragma QVX uniform float u_shadow_distortion
#pragma QVX uniform vec3 u_scatter_rayleigh
#pragma QVX uniform float u_density_rayleigh
#pragma QVX uniform float u_scatter_mie
#pragma QVX uniform float u_asymmetry_mie
#pragma QVX uniform float u_absorb_mie
#pragma QVX uniform float u_density_mie
#pragma QVX uniform vec3 u_absorb_ozone
#pragma QVX uniform float u_ozone_center_height
#pragma QVX uniform float u_ozone_thickness
#pragma QVX uniform float u_planet_radius
#pragma QVX uniform float u_atmosphere_radius
#pragma QVX uniform vec3 u_atmosphere_eye_position
#pragma QVX uniform vec3 u_sun_direction
#pragma QVX uniform vec3 u_sun_intensity
#pragma QVX uniform bool u_atmosphere_active
#pragma QVX uniform float u_atmosphere_scale
#pragma QVX uniform float u_planet_atmosphere
#pragma QVX uniform float u_planet_displacement
#pragma QVX uniform float u_sun_size
#pragma QVX uniform float u_star_mask
#pragma QVX uniform float u_star_bright_chance
#pragma QVX uniform float u_star_scale_distribution
#pragma QVX uniform float u_star_luminosity_distribution
#pragma QVX uniform float u_star_seed
#pragma QVX uniform int u_heightmap_mip
#pragma QVX uniform bool u_temporal_aa
#pragma QVX uniform sampler2D(rgba_f16) u_lut
#pragma QVX uniform sampler2D(r_f32) u_input
#pragma QVX uniform sampler2D(rgba_f16) u_normal
#pragma QVX uniform sampler2D(r_f16) u_shadow
#pragma QVX uniform sampler2D(rgba_f16) u_water_normal_texture
#pragma QVX uniform sampler2D(rgba_f16) u_color
#pragma QVX uniform sampler2D(r_unorm16) u_roughness
#pragma QVX uniform sampler2D(rgba_f16) u_emissive
#pragma QVX uniform sampler2D(rgba_f32) u_previous_frame
#pragma QVX uniform sampler2D(rgba_f16) u_lightmap
#pragma QVX uniform sampler2D(r_unorm16) u_mask
#pragma QVX uniform sampler2D(rgba_f16) u_detail_normal
#pragma QVX uniform sampler2D(rgba_f16) u_detail_albedo
#pragma QVX uniform sampler2D(rgba_f16) u_transmittance_lut
#pragma QVX uniform sampler2D(rgba_f16) u_multiscattering_lut when HAS_MULTISCATTERING
#pragma QVX uniform sampler2D(rgba_f16) u_water_color_texture
#pragma QVX uniform image2D(rgba_f32:w) u_output
// The slice of the sample this dispatch draws (after the Renderer's uniforms and the bindings).
#pragma QVX uniform int u_pixel_step
#pragma QVX uniform int u_band_first_row
#pragma QVX uniform int u_band_end_row
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import texture
#pragma QVX import noise_hash
#pragma QVX import noise_function_3D
#pragma QVX import raymarch
#pragma QVX import pbr
#pragma QVX import planet
#pragma QVX import atmosphere

#define PLANET_BASE_RADIUS 50.0
#define STAR_COUNT 100000.0
#define STAR_GOLDEN_FIXED 434337692u  // PHI x 2^28
#define STAR_FIXED_MASK 268435455u     // 2^28 - 1
#define STAR_FIXED_SCALE 3.7252902984619140625e-9  // 2^-28

// The far point where the ray from p along dir leaves the sphere of the radius around the origin (the
// near one when p lies outside it); hit is false when the ray misses it.
vec3 planet_sphere_exit(vec3 p, vec3 dir, float radius, out bool hit) {
    bool outer;
    return raymarchSphere(p, dir, vec3(0.0), radius, hit, outer);
}

// The direction of star `id` of the spherical Fibonacci lattice.
vec3 star_direction(uint id) {
    float cos_theta = 1.0 - 2.0 * float(id) / STAR_COUNT;
    float sin_theta = sqrt(max(0.0, 1.0 - cos_theta * cos_theta));
    float longitude = 6.283185307179586 * float((STAR_GOLDEN_FIXED * id) & STAR_FIXED_MASK) * STAR_FIXED_SCALE;
    return vec3(cos(longitude) * sin_theta, sin(longitude) * sin_theta, cos_theta);
}

// The star field seen along the unit direction d: the 16 lattice stars around d (found with the inverse
// spherical Fibonacci mapping), each a small sprite of its own size, turn, offset, brightness and colour
// drawn from a random state of its own, so the field depends only on the direction and the seed.
vec3 star_field(vec3 d) {
    const float n = STAR_COUNT;
    float k = max(2.0, floor(log2(n * 7.0248147310407 * (1.0 - d.z * d.z)) / log2(PHI + 1.0)));
    float Fk = pow(PHI, k) * 0.4472135954999;
    vec2 F = vec2(round(Fk), round(Fk * PHI));
    vec2 ka = 2.0 * F / n;
    uvec2 Fu = uvec2(F) + 1u;
    vec2 kb = 6.283185307179586 *
              (vec2(float((Fu.x * STAR_GOLDEN_FIXED) & STAR_FIXED_MASK), float((Fu.y * STAR_GOLDEN_FIXED) & STAR_FIXED_MASK)) *
                   STAR_FIXED_SCALE -
               (PHI - 1.0));
    mat2 M = mat2(ka.y, -ka.x, kb.y, -kb.x) / (ka.y * kb.x - ka.x * kb.y);
    vec2 c = floor(M * vec2(atan(d.y, d.x), d.z - 1.0 + 1.0 / n));

    float H = Hermite3DSeed(3.0 * d, u_star_seed);
    vec3 result = vec3(0.0);
    for (int j = -1; j <= 2; ++j) {
        for (int i = -1; i <= 2; ++i) {
            float fid = clamp(F.x * (float(i) + c.x) + F.y * (float(j) + c.y), 0.0, n - 1.0);
            uint id = uint(fid);
            vec3 q = star_direction(id);

            uint state = uint(trunc(0.5 * 81254.0)) + uint(int(trunc(487.0 * u_star_seed))) + 1973u * id;
            float r_scale = Hash_Float01(state);
            float r_bright = Hash_Float01(state);
            float r_angle = Hash_Float01(state);
            float r_lum = Hash_Float01(state);
            float r_x = Hash_Float01(state);
            float r_colour = Hash_Float01(state);
            float r_y = Hash_Float01(state);

            // The turn that takes q onto +z; star 0 lies on +z already (its axis q x z vanishes).
            vec3 t = d;
            vec3 axis = cross(q, vec3(0.0, 0.0, 1.0));
            if (dot(axis, axis) > 0.0) t = d * rotationMatrix(axis, acos(clamp(q.z, -1.0, 1.0)));
            t.xy = rotate(t.xy, 6.283185307179586 * r_angle);

            float scale = mix(0.025, 0.15, pow(r_scale, u_star_scale_distribution));
            float luminosity = mix(0.025, 2.0, pow(r_lum, u_star_luminosity_distribution)) * mix(1.0, H, u_star_mask);
            vec3 colour = mix(vec3(1.0, 0.5, 0.3), vec3(1.0), r_colour);
            bool bright = r_bright > 1.0 - u_star_bright_chance;
            if (bright) {
                scale *= 10.0;
                luminosity *= 0.5;
            }
            vec2 s = t.xy * 0.5 * sqrt(n) / scale + 2.0 * (vec2(r_x, r_y) - 0.5) / scale;
            vec2 uv = (s + 1.0) / 2.0;
            float intensity = pow(max(0.0, 1.0 - length(uv)), 6.0) * luminosity * luminosity;
            // The cross-shaped flare of a bright star (only inside its sprite, where it has light to spread).
            if (bright && intensity > 0.0) intensity *= (0.1 / abs(uv.x)) * (0.1 / abs(uv.y));
            result = max(result, intensity * colour);
        }
    }
    return clamp(result, vec3(0.0), vec3(50.0));
}

void main() {
    // One invocation per block of u_pixel_step x u_pixel_step pixels: a coarse sample traces the ray of
    // the block's centre and writes it to the whole block; at 1 it is the pixel's own ray.
    // At 1 the dispatch covers one band of rows of the sample, counted from the top of the picture (the
    // image's last row) so that it refines downwards; the rows outside it were copied from the last
    // frame's accumulation before.
    int block_step = max(u_pixel_step, 1);
    ivec2 size = ivec2(u_viewport_size);
    ivec2 gid = ivec2(gl_GlobalInvocationID.xy);
    ivec2 corner = gid * block_step;
    if (block_step == 1) {
        int row = u_band_first_row + gid.y;
        if (row >= u_band_end_row) return;
        corner = ivec2(gid.x, size.y - 1 - row);
    }
    if (corner.x >= size.x || corner.y < 0 || corner.y >= size.y) return;
    ivec2 px = min(corner + block_step / 2, size - 1);
    vec3 previous = texelFetch(u_previous_frame, px, 0).rgb;
    uint state = (uint(px.x) * 1973u + uint(px.y) * 9277u + uint(u_frame) * 26699u) | 1u;

    // The sun, jittered within its size; the disc is drawn around the unjittered direction.
    vec3 L0 = vec3(sin(u_azimuth) * cos(u_elevation), cos(u_azimuth) * cos(u_elevation), sin(u_elevation));
    float r1 = Hash_Float01(state);
    float r2 = Hash_Float01(state);
    float r3 = Hash_Float01(state);
    vec3 jitter = normalize(vec3(2.0 * (r1 - 0.5), 2.0 * (r2 - 0.5), 2.0 * (r3 - 0.5))) * 0.1 * u_sun_size;
    vec3 L = normalize(L0 + jitter);

    // The camera ray (no random start offset for planets).
    float r4 = Hash_Float01(state);
    float r5 = Hash_Float01(state);
    float aa = u_temporal_aa ? 1.0 : 0.0;
    vec2 uv = (vec2(px) + (vec2(r4, r5) - 0.5) * aa) / u_viewport_size;
    vec3 d = camera_direction(2.0 * uv - 1.0, u_forward, u_right, u_up, u_fov, u_viewport_size);
    vec3 o = u_position;

    vec3 C = star_field(d);

    // Depth of field.
    vec3 focus = o + u_dof_focus_distance * d;
    float r6 = Hash_Float01(state);
    float r7 = Hash_Float01(state);
    float lens = 6.283185307179586 * r6;
    o += (sin(lens) * u_right + cos(lens) * u_up) * u_dof_sensor_size * sqrt(r7);
    d = normalize(focus - o);

    // The displaced surface: a scan from where the ray enters the outer sphere to just behind the base
    // sphere, or to the outer sphere's far side when the ray misses the base sphere.
    float D = PLANET_BASE_RADIUS * u_planet_displacement;
    bool surface = false;
    vec3 Ps = vec3(0.0);
    bool outer_hit, outer_from_outside;
    vec3 outer = raymarchSphere(o, d, vec3(0.0), PLANET_BASE_RADIUS + D, outer_hit, outer_from_outside);
    if (outer_hit) {
        vec3 entry = outer_from_outside ? outer : o;
        bool inner_hit, inner_from_outside;
        vec3 inner = raymarchSphere(o, d, vec3(0.0), PLANET_BASE_RADIUS, inner_hit, inner_from_outside);
        bool scan = false;
        vec3 exit = vec3(0.0);
        if (inner_hit) {
            scan = inner_from_outside;  // from inside the base sphere no surface is seen
            exit = inner + 0.1 * d;
        } else {
            exit = planet_sphere_exit(entry + 0.001 * d, d, PLANET_BASE_RADIUS + 1.01 * D, scan);
        }
        if (scan) surface = scan_height_HQ(u_input, entry, exit, 0.01, PLANET_BASE_RADIUS, D, Ps);
    }

#if defined(FOR_MAIN_WATER)
    float water_radius = PLANET_BASE_RADIUS + 1.01 * D * u_water_height;
    bool water_hit;
    vec3 wp = planet_sphere_exit(o, d, water_radius, water_hit);
    bool water = water_hit && !(surface && length(o - Ps) < length(o - wp));
#endif

    if (surface) {
        vec3 nS = normalize(Ps);
        float r8 = Hash_Float01(state);
        float r9 = Hash_Float01(state);
        float r10 = Hash_Float01(state);
        vec3 p = Ps + vec3(r8, r9, r10) * u_input_inv_size.x * 250.0;
        const float e = 0.025;
        vec3 G;
        G.x = saturate(octahedral_filtering(u_input, world_to_octahedral(p + vec3(e, 0.0, 0.0)), 0).r) -
              saturate(octahedral_filtering(u_input, world_to_octahedral(p - vec3(e, 0.0, 0.0)), 0).r);
        G.y = saturate(octahedral_filtering(u_input, world_to_octahedral(p + vec3(0.0, e, 0.0)), 0).r) -
              saturate(octahedral_filtering(u_input, world_to_octahedral(p - vec3(0.0, e, 0.0)), 0).r);
        G.z = saturate(octahedral_filtering(u_input, world_to_octahedral(p + vec3(0.0, 0.0, e)), 0).r) -
              saturate(octahedral_filtering(u_input, world_to_octahedral(p - vec3(0.0, 0.0, e)), 0).r);
        vec3 n = normalize(p - 20.01 * G / (2.0 * e));
        n = normalize(mix(nS, n, 150.0 * u_planet_displacement));

        bool exit_hit;
        vec3 X = planet_sphere_exit(Ps, L, PLANET_BASE_RADIUS + 1.01 * D, exit_hit);
        float r11 = Hash_Float01(state);
        vec3 blocker;
        // A point that lies on or just above the outer sphere (the base sphere at displacement 0, where the
        // refined hit may end a hair outside) with the sun above it has no shell to cross: it is lit,
        // rather than scanned toward the centre.
        bool shadowed =
            exit_hit && scan_height(u_input, Ps * (1.0 + 0.002 * r11) + 0.02 * L, X, 0.01, PLANET_BASE_RADIUS, D, blocker);

        vec2 t = world_to_octahedral(Ps);
        vec3 albedo = sample_octahedral_bicubic(u_color, t, 0).rgb;
        float roughness = sample_octahedral_bicubic(u_roughness, t, 0).r;
        vec4 emissive = sample_octahedral_bicubic(u_emissive, t, 0) * u_emissive_intensity;
        float v = shadowed ? 0.0 : 1.0;
        C = PBRshading(n, -d, L, albedo, u_sun_color * u_sun_intensity_float * v, roughness, 0.0, 1.0) + emissive.rgb;
    } else {
        C += smoothstep(0.9998 - 0.003 * u_sun_size, 0.9999, dot(d, L0)) * u_sun_color * u_sun_intensity;
    }

#if defined(FOR_MAIN_WATER)
    if (water) {
        vec4 filter_colour = texture(u_water_color_texture, world_to_octahedral(wp));
        vec3 Wc = u_water_color * filter_colour.rgb;
        vec3 far_end = Ps;
        if (!surface) {
            bool far_hit;
            far_end = planet_sphere_exit(wp + 0.01 * d, d, water_radius, far_hit);
        }
        float depth = abs(length(o - wp) - length(o - far_end)) * 50.0;
        float opacity = 1.0 - exp(-depth * u_water_opacity);

        vec3 light = u_sun_color * u_sun_intensity_float;
        float r12 = Hash_Float01(state);
        bool xw_hit;
        vec3 Xw = planet_sphere_exit(wp, L, PLANET_BASE_RADIUS + D, xw_hit);
        vec3 blocker;
        if (xw_hit && scan_height(u_input, wp * (1.0 + 0.002 * r12) + 0.02 * L, Xw, 0.01, PLANET_BASE_RADIUS, D, blocker))
            light = vec3(0.0);

        vec3 R = surface ? Ps : 0.5 * (wp + far_end);
        bool light_hit;
        vec3 light_exit = planet_sphere_exit(R, L, water_radius, light_hit);
        float light_distance = 5.0 * length(R - light_exit);
        Wc *= exp(-light_distance * u_water_absorption);
        C = PBRshading(normalize(wp), -d, L, Wc * opacity, light, 0.15, 0.0, 1.0) + (1.0 - opacity) * C;
    }
#endif

    // The planet's atmosphere over the view segment, integrated in a frame 1000 x the distance scale
    // larger than the planet's.
    float A = PLANET_BASE_RADIUS * u_planet_atmosphere;
    bool atmosphere_hit, atmosphere_from_outside;
    vec3 atmosphere_entry =
        raymarchSphere(o, d, vec3(0.0), PLANET_BASE_RADIUS + A, atmosphere_hit, atmosphere_from_outside);
    if (atmosphere_hit) {
        vec3 start = atmosphere_from_outside ? atmosphere_entry : o;
        vec3 end = Ps;
        if (!surface) {
            bool far_hit;
            end = planet_sphere_exit(start + 0.001 * d, d, PLANET_BASE_RADIUS + A, far_hit);
        }
        if (u_atmosphere_active) {
            float r13 = Hash_Float01(state);
            float k = 1000.0 * u_atmosphere_scale;
            float base = 50000.0 * u_atmosphere_scale;
            C += 2.0 * get_atmosphere_planet(u_input, start * k, end * k, base, base * (1.0 + u_planet_atmosphere),
                                             base * (1.0 + u_planet_displacement), -L, r13)
                           .rgb;
        }
    }

    if (u_acc_frame > 0) C = mix(previous, C, 1.0 / float(u_acc_frame));
    for (int y = 0; y < block_step; ++y)
        for (int x = 0; x < block_step; ++x) {
            ivec2 q = corner + ivec2(x, y);
            if (q.x < size.x && q.y < size.y) imageStore(u_output, q, vec4(C, 1.0));
        }
}

// The viewport's 3D preview of a terrain node's output while no Renderer node drives the frame: the
// heightmap ray-marched as a relief (the walk over the maximum-height pyramid, refined one world unit
// before its hit), lit by a fixed studio light with the shadow and normal caches, coloured by the kind
// of the viewed output; a ground grid where no terrain is seen, a sky gradient above the horizon and an
// optional water tint. Deterministic: one evaluation per pixel, no accumulation.
#pragma QVX name render_preview_3D
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_UNDEFINED
#pragma QVX specialize FOR_MAIN USE_HEIGHTMAP
#pragma QVX specialize FOR_MAIN USE_MASK
#pragma QVX specialize FOR_MAIN USE_NORMAL
#pragma QVX specialize FOR_MAIN USE_DOMAIN
#pragma QVX specialize FOR_MAIN USE_COLOR
#pragma QVX specialize FOR_MAIN USE_PLANET_DOMAIN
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
#pragma QVX uniform vec3 u_terrain_albedo
#pragma QVX uniform vec3 u_sun_color
#pragma QVX uniform vec3 u_ambient_color
#pragma QVX uniform float u_sun_intensity
#pragma QVX uniform float u_ao_intensity
#pragma QVX uniform float u_terrain_roughness
#pragma QVX uniform float u_terrain_metalness
#pragma QVX uniform bool u_use_atmosphere
#pragma QVX uniform float u_sky_multiplier
#pragma QVX uniform vec3 u_terrain_size
#pragma QVX uniform vec3 u_terrain_inv_size
#pragma QVX uniform bool u_water_active
#pragma QVX uniform float u_water_height
#pragma QVX uniform int u_heightmap_preview_mode
#pragma QVX uniform vec3 u_heightmap_preview_primary
#pragma QVX uniform vec3 u_heightmap_preview_secondary
#pragma QVX uniform float u_time
#pragma QVX uniform int u_heightmap_mip
#pragma QVX uniform sampler2D(r_f32) u_input
#pragma QVX uniform sampler2D(rgba_f16) u_normal
#pragma QVX uniform sampler2D(r_f16) u_shadow
#pragma QVX uniform sampler2D(r_f16) u_ao
#pragma QVX uniform sampler2D(rgba_f16) u_lut
#pragma QVX uniform sampler2D(r_f32) u_accelerator
#pragma QVX uniform sampler2D(rgba_f32) u_heightmap_quads
#pragma QVX uniform sampler2D(r_unorm16) u_mask
#pragma QVX uniform sampler2D(rgba_f16) u_color
#pragma QVX uniform sampler2D(rg_f32) u_domain when USE_DOMAIN
#pragma QVX uniform image2D(rgba_f32:w) u_output
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import texture
#pragma QVX import color
#pragma QVX import raymarch
#pragma QVX import pbr

vec3 preview_ray(vec2 pixel) {
    vec2 uv = pixel / u_viewport_size;
    return camera_direction(2.0 * uv - 1.0, u_forward, u_right, u_up, u_fov, u_viewport_size);
}

// a mod n in 0..n-1 for negative a as well.
int preview_floor_mod(int a, int n) {
    int r = a - n * (a / n);
    return r < 0 ? r + n : r;
}

void main() {
    // The driver runs eight invocations of a group side by side, a row of the 8 x 8 group; each such
    // eight here takes a block of 4 x 2 pixels instead, whose rays march more alike (a march lasts as
    // long as its slowest side-by-side ray).
    ivec2 l = ivec2(gl_LocalInvocationID.xy);
    ivec2 px = ivec2(gl_WorkGroupID.xy) * 8 + ivec2((l.y & 1) * 4 + (l.x & 3), (l.y >> 1) * 2 + (l.x >> 2));
    if (px.x >= int(u_viewport_size.x) || px.y >= int(u_viewport_size.y)) return;

    vec3 L = vec3(sin(u_azimuth) * cos(u_elevation), cos(u_azimuth) * cos(u_elevation), sin(u_elevation));
    vec3 d = preview_ray(vec2(px));
    vec3 o = u_position;

    // Terrain: the coarse walk, then the precise march from one unit before its hit.
    bool hit, side_wall, surface_start = false;
    vec2 nf;
    vec3 color_test, walk_normal;
    ivec2 pixel_coord;
    vec3 P = acceleratedRayMarchTerrain(u_accelerator, u_terrain_size, u_terrain_inv_size, o, d, hit, side_wall, nf,
                                        color_test, pixel_coord, walk_normal);
    // The driver runs every side of a branch for all side-by-side invocations, masked, but skips a loop
    // that none of them enters. So each costly part below sits in a loop of one trip or none: the march
    // only where the walk hit, the shading only where the terrain is seen, the ground grid only where the
    // ground is.
    bool walked = hit;
    for (int once = 0; once < (walked ? 1 : 0); once++) {
        bool refined_hit, no_rough_step;
        vec2 refined_nf;
        // A heightmap with fewer levels than the quality setting asks for is read at its last level.
        int mip = clamp(u_heightmap_mip, 0, textureQueryLevels(u_input) - 1);
        P = rayMarchTerrain(u_input, u_heightmap_quads, P - d, d, mip, refined_hit, no_rough_step, refined_nf);
        hit = refined_hit;
        surface_start = side_wall && no_rough_step;
    }

    bool water = false;
#if defined(USE_HEIGHTMAP)
    if (u_water_active) {
        vec2 w = intersectAABB(o, d, vec3(-GLOBAL_SIZE, -GLOBAL_SIZE, 0.0),
                               vec3(GLOBAL_SIZE, GLOBAL_SIZE, 2.0 * GLOBAL_SIZE * u_water_height));
        water = w.x < w.y && w.y > 0.0;
        if (hit && length(o - P) < w.x) water = false;
    }
#endif

    bool terrain = hit && o.z > 0.0;
    const vec4 ground = vec4(0.0, 0.0, 1.0, 0.0);
    float g = plane_intersection(o, d, ground);
    // The block's side walls where the terrain is seen, else the sky; the shading and the ground grid
    // take their place where they apply.
    vec3 C = terrain ? vec3(0.05) : mix(vec3(0.4, 0.8, 1.0), vec3(0.05, 0.2, 0.4), pow(max(0.0, d.z), 0.25));
    for (int once = 0; once < (terrain && !surface_start ? 1 : 0); once++) {
        vec2 t = getTerrainCoord(P);
        float shadow = clamp(textureSharpen(u_shadow, t).r, 0.0, 1.0);
        vec3 n = clamp(textureSharpen(u_normal, t).xyz, -1.0, 1.0);
        float ao = mix(1.0, 1.0, u_ao_intensity);
        vec3 a = vec3(0.5);
        float r = 1.0;
#if defined(USE_HEIGHTMAP)
        float h = textureBicubicFiltering(u_accelerator, t).r;
        if (u_heightmap_preview_mode == 0) {
            a = hsv_to_rgb(vec3(h, 1.0, 0.5 + 0.5 * fract(64.0 * h)));
        } else if (u_heightmap_preview_mode == 1) {
            a = u_heightmap_preview_primary;
        } else if (u_heightmap_preview_mode == 2) {
            a = mix(u_heightmap_preview_primary, u_heightmap_preview_secondary, fract(h));
        } else if (u_heightmap_preview_mode == 3) {
            float k = mod(mod(floor(10.0 * t.x), 2.0) + mod(floor(10.0 * t.y), 2.0), 2.0);
            a = mix(u_heightmap_preview_primary, u_heightmap_preview_secondary, k);
        } else {
            a = vec3(1.0, 0.0, 0.0);
        }
#elif defined(USE_MASK)
        float m = textureBicubicFiltering(u_mask, t).r;
        a = oklab_mix(vec3(1.0), vec3(1.0, 0.0, 0.0), m);
        float q = clamp(float(((px.x % 4) + (px.y % 4)) % 4), 0.0, 1.0);
        if (m >= 1.0) a = vec3(q, 0.0, 0.0);
        if (m <= 0.0) a = vec3(q);
        a = pow(max(a, vec3(0.0)), vec3(2.2));
        r = 0.9;
#elif defined(USE_NORMAL)
        a = clamp((textureBicubicFiltering(u_mask, t).rgb + 1.0) * 0.5, 0.0, 1.0);
#elif defined(USE_DOMAIN)
        vec4 w = textureBicubicFiltering(u_domain, t);
        vec2 b = fract((t + w.xy) * 100.0);
        // Falls from 1 at 0.4 to 0 at 0.45 (written with rising edges).
        float line = min(1.0 - smoothstep(0.4, 0.45, abs(b.x - 0.5)), 1.0 - smoothstep(0.4, 0.45, abs(b.y - 0.5)));
        int i = int(floor((t.x + w.x) * 10.0) + floor((t.y + w.y) * 10.0));
        a = get_cell_color(preview_floor_mod(i, 10)) * line;
#elif defined(USE_COLOR)
        a = textureBicubicFiltering(u_color, t).rgb;
        r = 1.0;
#endif
        vec3 ambient = mix(vec3(0.025), vec3(0.4, 0.8, 1.0), max(0.0, n.z)) * 0.75;
        C = PBRshading(n, -d, L, u_terrain_albedo * a, vec3(1.0, 0.9, 0.8) * 4.0 * shadow, r, u_terrain_metalness, ao) +
            ambient * u_terrain_albedo * a * ao;
    }
    // No terrain, or a camera below the ground: the ground grid where the ray meets the ground, else the
    // sky (above).
    for (int once = 0; once < (!terrain && g > 0.0 ? 1 : 0); once++) {
        vec3 G = o + g * d;
        vec3 dr = preview_ray(vec2(px) + vec2(1.0, 0.0));
        vec3 du = preview_ray(vec2(px) + vec2(0.0, 1.0));
        vec3 Gr = o + plane_intersection(o, dr, ground) * dr;
        vec3 Gu = o + plane_intersection(o, du, ground) * du;
        C = render_AA_grid(vec3(0.09), Gr.xy, Gu.xy, G.xy, 1.0);
    }
    if (water) C = mix(C, vec3(0.1, 0.5, 1.0), 0.7);
    imageStore(u_output, px, vec4(C, 1.0));
}

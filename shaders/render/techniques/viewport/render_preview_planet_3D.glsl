// The viewport's 3D preview of a planet node's output while no Renderer node drives the frame: a sphere
// of radius 50 displaced outward by the octahedral heightmap (fixed displacement 1), found by a scan in
// steps of 0.01 through the shell between radius 50 and 51, coloured by the kind of the viewed output,
// over black space and a faint ground grid. Deterministic: one evaluation per pixel, no accumulation.
#pragma QVX name render_preview_planet_3D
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
#pragma QVX uniform sampler2D(r_f32) u_input
#pragma QVX uniform sampler2D(rgba_f16) u_normal
#pragma QVX uniform sampler2D(r_f16) u_shadow
#pragma QVX uniform sampler2D(r_f16) u_ao
#pragma QVX uniform sampler2D(rgba_f16) u_lut
#pragma QVX uniform sampler2D(r_f32) u_accelerator
#pragma QVX uniform sampler2D(r_unorm16) u_mask
#pragma QVX uniform sampler2D(rgba_f16) u_color
#pragma QVX uniform sampler2D(rgba_f32) u_planet_domain when USE_PLANET_DOMAIN
#pragma QVX uniform image2D(rgba_f32:w) u_output
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import texture
#pragma QVX import color
#pragma QVX import raymarch
#pragma QVX import pbr
#pragma QVX import planet

#define PREVIEW_PLANET_RADIUS 50.0
#define PREVIEW_PLANET_DISPLACEMENT 1.0

vec3 preview_ray(vec2 pixel) {
    vec2 uv = pixel / u_viewport_size;
    return camera_direction(2.0 * uv - 1.0, u_forward, u_right, u_up, u_fov, u_viewport_size);
}

// a mod n in 0..n-1 for negative a as well.
int preview_floor_mod(int a, int n) {
    int r = a - n * (a / n);
    return r < 0 ? r + n : r;
}

// The first point of the displaced shell along the ray, as the final planet render finds it: the scan
// starts where the ray enters the outer sphere (or at the camera inside it) and ends just behind the base
// sphere, or at the far side of the outer sphere when the ray misses the base sphere. A camera inside the
// base sphere sees no surface.
bool preview_planet_surface(vec3 o, vec3 d, out vec3 Ps) {
    Ps = vec3(0.0);
    const float outer_radius = PREVIEW_PLANET_RADIUS + PREVIEW_PLANET_DISPLACEMENT;
    bool outer_hit, outer_from_outside;
    vec3 outer = raymarchSphere(o, d, vec3(0.0), outer_radius, outer_hit, outer_from_outside);
    if (!outer_hit) return false;
    vec3 entry = outer_from_outside ? outer : o;
    bool inner_hit, inner_from_outside;
    vec3 inner = raymarchSphere(o, d, vec3(0.0), PREVIEW_PLANET_RADIUS, inner_hit, inner_from_outside);
    vec3 exit;
    if (inner_hit) {
        if (!inner_from_outside) return false;
        exit = inner + 0.1 * d;
    } else {
        bool far_hit, far_outside;
        exit = raymarchSphere(entry + 0.001 * d, d, vec3(0.0), outer_radius, far_hit, far_outside);
        if (!far_hit) return false;
    }
    return scan_height(u_input, entry, exit, 0.01, PREVIEW_PLANET_RADIUS, PREVIEW_PLANET_DISPLACEMENT, Ps);
}

void main() {
    ivec2 px = ivec2(gl_GlobalInvocationID.xy);
    if (px.x >= int(u_viewport_size.x) || px.y >= int(u_viewport_size.y)) return;

    vec3 L = vec3(sin(u_azimuth) * cos(u_elevation), cos(u_azimuth) * cos(u_elevation), sin(u_elevation));
    vec3 d = preview_ray(vec2(px));
    vec3 o = u_position;
    vec3 C = vec3(0.0);
    float background = 5000.0;

    vec3 Ps;
    if (preview_planet_surface(o, d, Ps)) {
        background = length(o - Ps);
        vec2 t = world_to_octahedral(Ps);
        vec3 n = compute_normal_uv_octahedral_mip(u_input, t, 0.0125, 0);
        vec3 light = vec3(1.0, 0.9, 0.8) * 10.0 * smoothstep(-0.1, 0.0, dot(normalize(Ps), L));
#if defined(USE_HEIGHTMAP)
        float h = clamp(sample_octahedral_bicubic(u_input, t, 0).r, 0.0, 1.0);
        vec3 a = vec3(0.15 * h);
        C = PBRshading(n, -d, L, a, light, 0.75, 0.0, 1.0) + 0.1 * a;
#elif defined(USE_MASK)
        float m = sample_octahedral_bicubic(u_mask, t, 0).r;
        C = oklab_mix(vec3(1.0), vec3(1.0, 0.0, 0.0), m);
        float q = clamp(float(((px.x % 4) + (px.y % 4)) % 4), 0.0, 1.0);
        if (m >= 1.0) C = vec3(q, 0.0, 0.0);
        if (m <= 0.0) C = vec3(q);
#elif defined(USE_PLANET_DOMAIN)
        vec3 w = sample_octahedral_bicubic(u_planet_domain, t, 0).xyz;
        vec2 ll = world_to_mercator(Ps + 100.0 * w);
        int cell = preview_floor_mod(int(25.0 + 20.0 * ll.x + 0.5) + int(10.0 * ll.y + 0.5), 10);
        C = smoothstep(0.0, 0.025, abs(0.5 - fract(20.0 * ll.x))) * smoothstep(0.0, 0.025, abs(0.5 - fract(10.0 * ll.y))) *
            get_cell_color(cell);
#elif defined(USE_COLOR)
        vec4 c = sample_octahedral_bicubic(u_color, t, 0);
        C = PBRshading(n, -d, L, c.rgb, light, c.a, 0.0, 1.0) + 0.1 * c.rgb;
#endif
    }

    // A faint grid on the ground plane, fading out between 100 and 200 units from the centre.
    const vec4 ground = vec4(0.0, 0.0, 1.0, 0.0);
    float g = plane_intersection(o, d, ground);
    if (g > 0.0 && g < background) {
        vec3 G = o + g * d;
        vec3 dr = preview_ray(vec2(px) + vec2(1.0, 0.0));
        vec3 du = preview_ray(vec2(px) + vec2(0.0, 1.0));
        vec3 Gr = o + plane_intersection(o, dr, ground) * dr;
        vec3 Gu = o + plane_intersection(o, du, ground) * du;
        // Falls from 1 at 100 to 0 at 200 (written with rising edges).
        float fade = 1.0 - smoothstep(100.0, 200.0, length(G));
        C = mix(C, render_AA_grid(C, Gr.xy, Gu.xy, G.xy, 10.0), fade * 0.15);
    }
    imageStore(u_output, px, vec4(C, 1.0));
}

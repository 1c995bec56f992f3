// The Splatter node, one layer per run: elements (built-in shapes or tiles of the heightmap atlas) placed
// one per grid cell on terrains, one per point of a spherical Fibonacci set on planets, displaced,
// turned, flipped and scaled at random, hidden by chance or by the Mask, and seated on the ground by the
// orientation rule. Every layer raises the stored heightmap where an element stands above it and keeps
// the winner's unique value (0.05 + 0.95 x its draw). Layers keep the raw relief; the last layer scales
// it by the Mask's intensity factor and, for Dig, mirrors it below the ground.
#pragma QVX name heightmap_splatter
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_FLAT
#pragma QVX specialize FOR_MAIN USE_FOLLOW_GROUND
#pragma QVX specialize FOR_MAIN USE_SLOPE_ORIENTED
#pragma QVX specialize FOR_MAIN USE_DIG
#pragma QVX specialize FOR_MAIN USE_FLAT_PLANET
#pragma QVX specialize FOR_MAIN USE_FOLLOW_GROUND_PLANET
#pragma QVX specialize FOR_MAIN USE_SLOPE_ORIENTED_PLANET
#pragma QVX specialize FOR_MAIN USE_DIG_PLANET
#pragma QVX uniform image2D(r_f32:rw) u_output_main
#pragma QVX uniform image2D(r_unorm16:rw) u_output_mask
#pragma QVX uniform sampler2D(r_f32) u_input_main
#pragma QVX uniform sampler2D(rgba_f32) u_input_warp
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(r_unorm16) u_input_atlas_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform vec3 u_multi_size
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform float u_iteration_progression
#pragma QVX uniform int u_iteration_current
#pragma QVX uniform int u_max_iteration
#pragma QVX uniform int u_shape_type
#pragma QVX uniform float u_inner_width
#pragma QVX uniform int u_atlas_size
#pragma QVX uniform float u_atlas_addressing_chaos
#pragma QVX uniform float u_seed
#pragma QVX uniform vec2 u_grid_size when USE_FLAT || USE_FOLLOW_GROUND || USE_SLOPE_ORIENTED || USE_DIG
#pragma QVX uniform vec2 u_grid_size_planet when USE_FLAT_PLANET || USE_FOLLOW_GROUND_PLANET || USE_SLOPE_ORIENTED_PLANET || USE_DIG_PLANET
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform bool u_orientation_from_slope when USE_FLAT || USE_FOLLOW_GROUND || USE_SLOPE_ORIENTED || USE_DIG
#pragma QVX uniform bool u_flip_randomization when USE_FLAT || USE_FOLLOW_GROUND || USE_SLOPE_ORIENTED || USE_DIG
#pragma QVX uniform vec2 u_rotation_range
#pragma QVX uniform vec2 u_scale_range
#pragma QVX uniform float u_scale_from_mask
#pragma QVX uniform vec2 u_vertical_scale_range
#pragma QVX uniform vec2 u_horizontal_scale_range
#pragma QVX uniform float u_position_randomization
#pragma QVX uniform float u_height_offset
#pragma QVX uniform float u_visibility_randomization
#pragma QVX uniform float u_visibility_mask
#pragma QVX uniform float u_visibility_mask_smoothness
#pragma QVX uniform float u_intensity_mask
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import processing
#pragma QVX import heightmap
#pragma QVX import curve
#pragma QVX import noise_hash
#pragma QVX import shapes
#pragma QVX import sphere_math
#pragma QVX import planet
#pragma QVX import splatting

#if defined(USE_FLAT_PLANET)
#define USE_PLANET
#define USE_FLAT
#elif defined(USE_FOLLOW_GROUND_PLANET)
#define USE_PLANET
#define USE_FOLLOW_GROUND
#elif defined(USE_SLOPE_ORIENTED_PLANET)
#define USE_PLANET
#define USE_SLOPE_ORIENTED
#elif defined(USE_DIG_PLANET)
#define USE_PLANET
#define USE_DIG
#endif

float ground_at(vec2 uv) { return textureLod(u_input_heightmap, uv, 0.0).r; }

float element_profile(vec2 luv, float rnd, float atlas_value) {
    float p = splat_shape(u_input_main, luv, rnd, atlas_value, u_shape_type, u_atlas_size, u_atlas_addressing_chaos,
                          u_inner_width);
    return get_curve_at(p, u_curve_ID_0, u_curves);
}

#ifndef USE_PLANET
// The element of cell c seen from in-cell position p0: (its height there, or -1000 where it does not
// reach, its draw for the unique value).
vec2 terrain_element(ivec2 c, vec2 p0, vec2 uv0, float t, float G, float s, vec2 N) {
    uint state = splat_cell_state(t * 97843.0, u_seed, c);
    float r[SPLAT_DRAWS];
    splat_draws(state, 10, r);
    vec2 o = (vec2(r[2], r[3]) - 0.5) * 2.0 * u_position_randomization;
    float sigma = splat_lerp(u_scale_range, r[1]);
    float v = splat_lerp(u_vertical_scale_range, r[6]);
    float w = splat_lerp(u_horizontal_scale_range, r[7]);
    vec2 cuv = (vec2(c) - o + 0.5) / G;
    float mc = textureLod(u_input_mask, cuv, 0.0).r;
    float ac = textureLod(u_input_atlas_mask, cuv, 0.0).r;
    sigma *= 1.0 - (1.0 - mc) * u_scale_from_mask;
    // An element of no size is not placed.
    if (!(sigma * w > 0.0)) return vec2(-1000.0, r[5]);

    float theta = 0.0;
    if (u_orientation_from_slope) theta = splat_slope_angle(splat_slope(u_input_heightmap, cuv, s, 0));
    theta += splat_lerp(u_rotation_range, r[0]);
    vec2 q = rotate(p0 - 0.5 + o, theta);
    vec2 luv = vec2(q.x / (sigma * w), q.y / sigma) + 0.5;
    if (u_flip_randomization) {
        if (r[0] + r[2] > 1.0) luv.x = 1.0 - luv.x;
        if (r[1] + r[3] > 1.0) luv.y = 1.0 - luv.y;
    }
    float W = splat_inside(luv) ? 1.0 : 0.0;
    float P = element_profile(luv, r[8], ac);
    if (!(r[4] <= u_visibility_randomization)) W = 0.0;
    if (!splat_mask_visible(mc, u_visibility_mask, r[9], u_visibility_mask_smoothness)) W = 0.0;

#if defined(USE_FLAT) || defined(USE_SLOPE_ORIENTED)
    float b = ground_at(cuv);
#else
    float b = ground_at(uv0);
#endif
    float H = P * W * sigma * v * s;
#ifdef USE_SLOPE_ORIENTED
    vec2 T = 0.03 * vec2(ground_at(cuv + vec2(15.0 / N.x, 0.0)) - ground_at(cuv - vec2(15.0 / N.x, 0.0)),
                         ground_at(cuv + vec2(0.0, 15.0 / N.y)) - ground_at(cuv - vec2(0.0, 15.0 / N.y)));
    T = clamp(T, -2.0 / N, 2.0 / N);
    vec2 delta = (uv0 - cuv) * N / 48.0;
    H += 50.0 * (delta.x * T.x + delta.y * T.y);
#endif
    return vec2(P * W > 0.0 ? b + H + u_height_offset : -1000.0, r[5]);
}
#else
// The best element of the layer's n points around texel uv0 (sphere point P): (its height, its draw, 1)
// when one stands there, else (-0.1, 0, 0).
vec3 planet_elements(vec3 P, vec2 uv0, float g, float t, int n) {
    Splat_Lattice lattice = splat_lattice(P, n);
    float best = -0.1, value = 0.0, found = 0.0;
    float scale = 0.5 * sqrt(float(n));
    for (int i = -2; i <= 3; i++) {
        for (int j = -2; j <= 3; j++) {
            int id = splat_lattice_id(lattice, i, j);
            vec3 q = splat_lattice_point(id, n);
            vec2 cuv = planet_to_texture(q);
            float mc = textureLod(u_input_mask, cuv, 0.0).r;
            float ac = textureLod(u_input_atlas_mask, cuv, 0.0).r;
            uint state = splat_point_state(t * 81254.0, u_seed * 256.0, id);
            float r[SPLAT_DRAWS];
            splat_draws(state, 10, r);
            vec2 o = (vec2(r[8], r[9]) - 0.5) * 2.0 * u_position_randomization;
            vec3 Pt = splat_tangent(q, P, id);
            float sigma = splat_lerp(u_scale_range, r[3]) * (1.0 - (1.0 - mc) * u_scale_from_mask);
            float v = splat_lerp(u_vertical_scale_range, r[6]);
            float w = splat_lerp(u_horizontal_scale_range, r[7]);
            // An element of no size is not placed.
            if (!(sigma > 0.0 && w > 0.0)) continue;
            vec2 xy = Pt.xy * (scale / sigma);
            xy = rotate(xy, splat_lerp(u_rotation_range, r[4]));
            xy.x = xy.x / w;
            xy = xy + o;
            float W = r[5] < u_visibility_randomization ? 1.0 : 0.0;
            if (!splat_mask_visible(mc, u_visibility_mask, r[0], u_visibility_mask_smoothness)) W = 0.0;
            vec2 luv = (xy + 1.0) / 2.0;
            // Nothing of the element lies outside its unit square.
            if (!splat_inside(luv)) W = 0.0;
            float Pr = element_profile(luv, r[2], ac);
            float edge = smoothstep_any(0.0, 0.03, Pr);
            float H = Pr * W * v * sigma;
            float H0 = H;
#ifdef USE_FLAT
            float b = ground_at(cuv);
#else
            float b = g;
#endif
            H = b + H * edge + u_height_offset;
            if (H > best && H0 > 0.00001) {
                best = H;
                value = r[1];
                found = 1.0;
            }
        }
    }
    return vec3(best, value, found);
}
#endif

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_main)))) return;
    vec2 N = u_multi_size.xy;
    vec2 uv0 = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    float h = imageLoad(u_output_main, index).r;
    float u = imageLoad(u_output_mask, index).r;
    float g = ground_at(uv0);
    float t = u_iteration_progression;

#ifdef USE_PLANET
    vec3 warp = textureLod(u_input_warp, uv0, 0.0).rgb * u_warp_amplitude * 15.0;
    vec3 P = normalize(texture_to_planet(uv0, 1.0) + warp);
    int n = int(splat_lerp(u_grid_size_planet, t));
    vec3 e = planet_elements(P, uv0, g, t, n);
    // Only an element found on the texel can win over the stored height.
    if (e.z > 0.0 && e.x > h) {
        h = e.x;
        u = 0.05 + 0.95 * e.y;
    }
#else
    vec2 uv = uv0 + textureLod(u_input_warp, uv0, 0.0).rg * u_warp_amplitude * 15.0;
    float G = float(int(splat_lerp(u_grid_size, t)));
    vec2 p = uv * G;
    vec2 cell = floor(p);
    vec2 f = p - cell;
    float s = 1.0 / G;
    for (int dy = -2; dy <= 2; dy++) {
        for (int dx = -2; dx <= 2; dx++) {
            vec2 e = terrain_element(ivec2(cell) - ivec2(dx, dy), f + vec2(dx, dy), uv0, t, G, s, N);
            if (e.x > h) {
                h = e.x;
                u = 0.05 + 0.95 * e.y;
            }
        }
    }
#endif

    // The last layer applies the Mask's intensity factor (and for Dig the mirror) to the combined relief.
    if (u_iteration_current == u_max_iteration - 1) {
        float m = textureLod(u_input_mask, uv0, 0.0).r;
        float k = 1.0 + (m - 1.0) * u_intensity_mask;
#ifdef USE_DIG
        h = g - (h - g) * k;
#else
        h = g + (h - g) * k;
#endif
    }
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
    imageStore(u_output_mask, index, vec4(u, 0.0, 0.0, 1.0));
}

// The Rock node, one layer per run: procedural rocks of the rocks module placed as the splatters place
// their elements (a grid of cells per layer on terrains, its density rising with the fourth power of the
// layer progression; a spherical Fibonacci set on planets), capped at the maximal height through the
// profile curve and seated on the ground read at the chosen detail level: flat at the rock's centre,
// following the ground under each texel, or on the plane through the ground at the rock's corners,
// lowered by how far the corners stand above the centre. Rocks only ever raise the stored heightmap.
#pragma QVX name heightmap_rock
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
#pragma QVX uniform sampler2D(rgba_f32) u_input_warp
#pragma QVX uniform sampler2D(r_f32) u_input_heightmap
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform float u_iteration_progression
#pragma QVX uniform float u_seed
#pragma QVX uniform vec2 u_grid_size when USE_FLAT || USE_FOLLOW_GROUND || USE_SLOPE_ORIENTED || USE_DIG
#pragma QVX uniform vec2 u_grid_size_planet when USE_FLAT_PLANET || USE_FOLLOW_GROUND_PLANET || USE_SLOPE_ORIENTED_PLANET || USE_DIG_PLANET
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform int u_rock_style
#pragma QVX uniform bool u_orientation_from_slope when USE_FLAT || USE_FOLLOW_GROUND || USE_SLOPE_ORIENTED || USE_DIG
#pragma QVX uniform vec2 u_rotation_range
#pragma QVX uniform vec2 u_variation
#pragma QVX uniform vec2 u_scale_range
#pragma QVX uniform float u_scale_from_mask
#pragma QVX uniform vec2 u_vertical_scale_range
#pragma QVX uniform vec2 u_horizontal_scale_range
#pragma QVX uniform float u_max_height
#pragma QVX uniform float u_position_randomization
#pragma QVX uniform float u_height_offset when USE_FLAT || USE_FOLLOW_GROUND || USE_SLOPE_ORIENTED || USE_DIG
#pragma QVX uniform float u_height_offset_percent when USE_FLAT_PLANET || USE_FOLLOW_GROUND_PLANET || USE_SLOPE_ORIENTED_PLANET || USE_DIG_PLANET
#pragma QVX uniform int u_underlying_ground_level when USE_FLAT || USE_FOLLOW_GROUND || USE_SLOPE_ORIENTED || USE_DIG
#pragma QVX uniform float u_visibility_randomization
#pragma QVX uniform float u_visibility_mask
#pragma QVX uniform float u_visibility_mask_smoothness
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import heightmap
#pragma QVX import noise_hash
#pragma QVX import curve
#pragma QVX import noise_combined
#pragma QVX import texture
#pragma QVX import rocks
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

#ifndef USE_PLANET
// The level of the ground's chain that the rock seat reads (the last one the ground holds when it holds
// fewer), and the ground there read bicubically.
int seat_level() { return min(u_underlying_ground_level, textureQueryLevels(u_input_heightmap) - 1); }
float seat_at(vec2 uv) { return sample_bicubic_clamp(u_input_heightmap, uv, seat_level()).r; }

// The rock of cell c seen from in-cell position p0 (d the texel's warp displacement): (its height there,
// or -1000 where it does not reach, its unique value).
vec2 terrain_rock(ivec2 c, vec2 p0, vec2 uv0, vec2 d, float t, float G, float s) {
    uint state = splat_cell_state(t * 97843.0, u_seed, c);
    float r[SPLAT_DRAWS];
    splat_draws(state, 8, r);
    vec2 o = (vec2(r[2], r[3]) - 0.5) * 2.0 * u_position_randomization;
    float sigma = splat_lerp(u_scale_range, r[1]);
    float v = splat_lerp(u_vertical_scale_range, r[6]);
    float w = splat_lerp(u_horizontal_scale_range, r[7]);
    vec2 cuv = (vec2(c) - o + 0.5) / G;
    float mc = textureLod(u_input_mask, cuv, 0.0).r;
    vec2 gc = cuv - d;

    float theta = 0.0;
    if (u_orientation_from_slope)
        theta = splat_slope_angle(splat_slope(u_input_heightmap, gc, s, seat_level()));
    theta += splat_lerp(u_rotation_range, r[0]);
    sigma *= 1.0 - (1.0 - mc) * u_scale_from_mask;
    // A rock of no size, or capped at no height, is not placed.
    if (!(sigma * w > 0.0 && u_max_height > 0.0)) return vec2(-1000.0, 0.0);

    vec2 luv = (rotate(p0 - 0.5 + o, theta) / sigma) * vec2(1.0 / w, 1.0) + 0.5;
    vec2 lu0 = ((p0 - 0.5 + o) / sigma) * vec2(1.0 / w, 1.0) + 0.5;
    float W = splat_inside(luv) ? 1.0 : 0.0;
    vec2 rock = getRockHeight(luv, state, u_variation, u_rock_style);
    float P = rock.x;
    if (!(r[4] < u_visibility_randomization)) W = 0.0;
    if (!splat_mask_visible(mc, u_visibility_mask, r[5], u_visibility_mask_smoothness)) W = 0.0;

#if defined(USE_FOLLOW_GROUND)
    float b = seat_at(uv0);
#elif defined(USE_SLOPE_ORIENTED)
    float b0 = seat_at(gc);
    float e = sigma * s * 0.65;
    float NE = seat_at(gc + vec2(e, e)), NW = seat_at(gc + vec2(-e, e));
    float SE = seat_at(gc + vec2(e, -e)), SW = seat_at(gc + vec2(-e, -e));
    float drop = max(0.0, (NE + NW + SE + SW) * 0.25 - b0);
    float south = SW + (SE - SW) * lu0.x, north = NW + (NE - NW) * lu0.x;
    float b = south + (north - south) * lu0.y - drop;
#else
    float b = seat_at(gc);
#endif
    float H = P * W * sigma * v * s;
    H = get_curve_at(H / u_max_height, u_curve_ID_0, u_curves) * u_max_height;
    return vec2(P * W > 0.0 ? b + H + u_height_offset : -1000.0, rock.y);
}
#else
// The best rock of the layer's n points around sphere point P (texel ground g): (its height, its unique
// value, 1) when one stands there, else (-0.1, 0, 0).
vec3 planet_rocks(vec3 P, float g, float t, int n) {
    Splat_Lattice lattice = splat_lattice(P, n);
    float best = -0.1, value = 0.0, found = 0.0;
    float scale = 0.5 * sqrt(float(n));
    float cap = u_max_height * 10.0;
    for (int i = -2; i <= 3; i++) {
        for (int j = -2; j <= 3; j++) {
            int id = splat_lattice_id(lattice, i, j);
            vec3 q = splat_lattice_point(id, n);
            vec2 cuv = planet_to_texture(q);
            float mc = textureLod(u_input_mask, cuv, 0.0).r;
            uint state = splat_point_state(t * 81254.0, u_seed * 256.0, id);
            // The draws in the order r3, r4, r5, r6, r7, r9, r8, r10.
            float d[SPLAT_DRAWS];
            splat_draws(state, 8, d);
            float r3 = d[0], r4 = d[1], r5 = d[2], r6 = d[3], r7 = d[4], r9 = d[5], r8 = d[6], r10 = d[7];
            vec2 o = (vec2(r9, r10) - 0.5) * 2.0 * u_position_randomization;
            float sigma = splat_lerp(u_scale_range, r4) * (1.0 - (1.0 - mc) * u_scale_from_mask);
            float v = splat_lerp(u_vertical_scale_range, r7);
            float w = splat_lerp(u_horizontal_scale_range, r8);
            // A rock of no size, or capped at no height, is not placed.
            if (!(sigma > 0.0 && w > 0.0 && cap > 0.0)) continue;
            vec3 Pt = splat_tangent(q, P, id);
            vec2 xy = Pt.xy * (scale / sigma);
            xy = rotate(xy, splat_lerp(u_rotation_range, r5));
            xy.x = xy.x / w;
            xy = xy + o / sigma;
            float W = r6 <= u_visibility_randomization ? 1.0 : 0.0;
            if (!splat_mask_visible(mc, u_visibility_mask, r3, u_visibility_mask_smoothness)) W = 0.0;
            vec2 luv = (xy + 1.0) / 2.0;
            // Nothing of the rock lies outside its unit square.
            if (!splat_inside(luv)) W = 0.0;
            vec2 rock = getRockHeight(luv, state, u_variation, u_rock_style);
            float Pr = get_curve_at(rock.x / cap, u_curve_ID_0, u_curves) * cap;
            float edge = smoothstep_any(0.0, 0.03, Pr);
            float H = Pr * W * v * sigma;
            float H0 = H;
#ifdef USE_FLAT
            float b = ground_at(cuv);
#else
            float b = g;
#endif
            H = b + H * edge;
            if (H > best && H0 > 0.00001) {
                best = H;
                value = rock.y;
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
    vec2 uv0 = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    float h = imageLoad(u_output_main, index).r;
    float u = imageLoad(u_output_mask, index).r;
    float g = ground_at(uv0);
    float t = u_iteration_progression;
    float t4 = t * t * t * t;

#ifdef USE_PLANET
    vec3 warp = textureLod(u_input_warp, uv0, 0.0).rgb * u_warp_amplitude;
    vec3 P = normalize(texture_to_planet(uv0, 1.0) + warp);
    int n = int(splat_lerp(u_grid_size_planet, t4));
    vec3 e = planet_rocks(P, g, t, n);
    // Only a rock found on the texel can raise it.
    if (e.z > 0.0 && e.x + u_height_offset_percent > h) {
        h = e.x + u_height_offset_percent;
        u = 0.05 + 0.95 * e.y;
    }
#else
    vec2 d = textureLod(u_input_warp, uv0, 0.0).rg * u_warp_amplitude;
    vec2 uv = uv0 + d;
    float G = float(int(splat_lerp(u_grid_size, t4)));
    vec2 p = uv * G;
    vec2 cell = floor(p);
    vec2 f = p - cell;
    float s = 1.0 / G;
    for (int dy = -2; dy <= 2; dy++) {
        for (int dx = -2; dx <= 2; dx++) {
            vec2 e = terrain_rock(ivec2(cell) - ivec2(dx, dy), f + vec2(dx, dy), uv0, d, t, G, s);
            if (e.x > h) {
                h = e.x;
                u = 0.05 + 0.95 * e.y;
            }
        }
    }
    h = max(h, g);
#endif
    imageStore(u_output_main, index, vec4(h, 0.0, 0.0, 1.0));
    imageStore(u_output_mask, index, vec4(u, 0.0, 0.0, 1.0));
}

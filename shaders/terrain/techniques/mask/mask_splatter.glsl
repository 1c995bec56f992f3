// The Mask Splatter node, one layer per run: elements (built-in shapes or tiles of the Input Mask used as
// an atlas) placed by the splatting module, one per grid cell on terrains and one per point of a
// spherical Fibonacci set on planets, displaced, turned, flipped and scaled at random, hidden by chance
// or by the Mask. Every layer reads the stamped mask the previous one wrote and raises it where an
// element's value is higher, keeping the winner's unique value. On a terrain an element's value is its
// profile times its scale and height factor (not shrunk with the grid); on a planet it stands on the
// Base Mask under its centre and is raised by the height offset.
#pragma QVX name mask_splatter
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_PLANET
#pragma QVX specialize FOR_MAIN USE_TERRAIN
#pragma QVX uniform image2D(r_unorm16:rw) u_output_mask
#pragma QVX uniform image2D(r_unorm16:rw) u_output_mask2
#pragma QVX uniform sampler2D(r_unorm16) u_input_main
#pragma QVX uniform sampler2D(rgba_f32) u_input_warp
#pragma QVX uniform sampler2D(r_unorm16) u_input_base when USE_PLANET
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(r_unorm16) u_input_atlas_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform vec3 u_multi_inv_size
#pragma QVX uniform float u_iteration_progression
#pragma QVX uniform int u_shape_type
#pragma QVX uniform float u_inner_width
#pragma QVX uniform int u_atlas_size
#pragma QVX uniform float u_atlas_addressing_chaos
#pragma QVX uniform float u_seed
#pragma QVX uniform vec2 u_grid_size when USE_TERRAIN
#pragma QVX uniform vec2 u_grid_size_planet when USE_PLANET
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform bool u_flip_randomization when USE_TERRAIN
#pragma QVX uniform vec2 u_rotation_range
#pragma QVX uniform vec2 u_scale_range
#pragma QVX uniform float u_scale_from_mask
#pragma QVX uniform vec2 u_vertical_scale_range
#pragma QVX uniform vec2 u_horizontal_scale_range
#pragma QVX uniform float u_position_randomization
#pragma QVX uniform float u_height_offset when USE_PLANET
#pragma QVX uniform float u_visibility_randomization
#pragma QVX uniform float u_visibility_mask
#pragma QVX uniform float u_visibility_mask_smoothness
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import noise_hash
#pragma QVX import shapes
#pragma QVX import sphere_math
#pragma QVX import planet
#pragma QVX import splatting

float element_profile(vec2 luv, float rnd, float atlas_value) {
    float p = splat_shape(u_input_main, luv, rnd, atlas_value, u_shape_type, u_atlas_size, u_atlas_addressing_chaos,
                          u_inner_width);
    return get_curve_at(p, u_curve_ID_0, u_curves);
}

#ifdef USE_TERRAIN
// The element of cell c seen from in-cell position p0: (its value there, or -1000 where it does not
// reach, its draw for the unique value).
vec2 terrain_element(ivec2 c, vec2 p0, float t, float G) {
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
    // An element of no size draws nothing (its local coordinates would divide by zero).
    if (!(sigma * w > 0.0)) return vec2(-1000.0, r[5]);

    vec2 q = rotate(p0 - 0.5 + o, splat_lerp(u_rotation_range, r[0]));
    vec2 luv = vec2(q.x / (sigma * w), q.y / sigma) + 0.5;
    if (u_flip_randomization) {
        if (r[0] + r[2] > 1.0) luv.x = 1.0 - luv.x;
        if (r[1] + r[3] > 1.0) luv.y = 1.0 - luv.y;
    }
    float W = splat_inside(luv) ? 1.0 : 0.0;
    float P = element_profile(luv, r[8], ac);
    if (!(r[4] <= u_visibility_randomization)) W = 0.0;
    if (!splat_mask_visible(mc, u_visibility_mask, r[9], u_visibility_mask_smoothness)) W = 0.0;
    return vec2(P * W > 0.0 ? P * W * sigma * v : -1000.0, r[5]);
}
#else
// The best element of the layer's n points around sphere point P: (its value, its draw); the value is
// -0.1 where none stands.
vec2 planet_elements(vec3 P, float t, int n) {
    Splat_Lattice lattice = splat_lattice(P, n);
    float best = -0.1, value = 0.0;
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
            // An element of no size draws nothing (its local coordinates would divide by zero).
            if (!(sigma > 0.0 && w > 0.0)) continue;
            vec2 xy = Pt.xy * (scale / sigma);
            xy = rotate(xy, splat_lerp(u_rotation_range, r[4]));
            xy.x = xy.x / w;
            xy = xy + o;
            float W = r[5] < u_visibility_randomization ? 1.0 : 0.0;
            if (!splat_mask_visible(mc, u_visibility_mask, r[0], u_visibility_mask_smoothness)) W = 0.0;
            vec2 luv = clamp((xy + 1.0) / 2.0, 0.0, 1.0);
            float Pr = element_profile(luv, r[2], ac);
            float edge = smoothstep_any(0.0, 0.03, Pr);
            float H = Pr * W * v * sigma;
            float H0 = H;
            // The element stands on the Base Mask under its centre.
            float b = textureLod(u_input_base, cuv, 0.0).r;
            H = (H + b) * edge + u_height_offset;
            if (H > best && H0 > 0.00001) {
                best = H;
                value = r[1];
            }
        }
    }
    return vec2(best, value);
}
#endif

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;
    vec2 uv0 = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    float h = imageLoad(u_output_mask, index).r;
    float u = imageLoad(u_output_mask2, index).r;
    float t = u_iteration_progression;

#ifdef USE_PLANET
    vec3 warp = textureLod(u_input_warp, uv0, 0.0).rgb * u_warp_amplitude * 15.0;
    vec3 P = normalize(texture_to_planet(uv0, 1.0) + warp);
    vec2 e = planet_elements(P, t, int(splat_lerp(u_grid_size_planet, t)));
    if (e.x > h) {
        h = e.x;
        u = e.y;
    }
#else
    vec2 uv = uv0 + textureLod(u_input_warp, uv0, 0.0).rg * u_warp_amplitude * 15.0;
    float G = float(int(splat_lerp(u_grid_size, t)));
    vec2 p = uv * G;
    vec2 cell = floor(p);
    vec2 f = p - cell;
    for (int dy = -2; dy <= 2; dy++) {
        for (int dx = -2; dx <= 2; dx++) {
            vec2 e = terrain_element(ivec2(cell) - ivec2(dx, dy), f + vec2(dx, dy), t, G);
            if (e.x > h) {
                h = e.x;
                u = 0.05 + 0.95 * e.y;
            }
        }
    }
#endif
    imageStore(u_output_mask, index, vec4(h, 0.0, 0.0, 1.0));
    imageStore(u_output_mask2, index, vec4(u, 0.0, 0.0, 1.0));
}

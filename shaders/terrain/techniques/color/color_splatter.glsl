// The Color Splatter node, one layer per run: coloured elements (white built-in shapes whose profile is
// the opacity, or tiles of the Brush Color and Brush Mask used as an atlas) placed by the splatting
// module, one per grid cell on terrains and one per point of a spherical Fibonacci set on planets,
// displaced, turned, flipped and scaled at random, hidden by chance or by the Mask, given a random
// opacity and random shifts of hue, saturation and luminance (each also driven by the Mask), and laid
// one after another over the colour the previous layer left by alpha blending, roughness included.
#pragma QVX name color_splatter
#pragma QVX configuration variant FOR_MAIN
#pragma QVX specialize FOR_MAIN USE_PLANET
#pragma QVX specialize FOR_MAIN USE_TERRAIN
#pragma QVX uniform image2D(rgba_f16:rw) u_output_color
#pragma QVX uniform sampler2D(rgba_f16) u_input_main_color
#pragma QVX uniform sampler2D(r_unorm16) u_input_main_mask
#pragma QVX uniform sampler2D(rgba_f32) u_input_warp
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
#pragma QVX uniform vec2 u_rotation_range
#pragma QVX uniform bool u_flip_randomization when USE_TERRAIN
#pragma QVX uniform vec2 u_scale_range
#pragma QVX uniform float u_scale_from_mask
#pragma QVX uniform vec2 u_horizontal_scale_range
#pragma QVX uniform vec2 u_opacity_range
#pragma QVX uniform float u_opacity_from_mask
#pragma QVX uniform vec2 u_luminance_range
#pragma QVX uniform float u_luminance_from_mask
#pragma QVX uniform vec2 u_hue_range
#pragma QVX uniform float u_hue_from_mask
#pragma QVX uniform vec2 u_saturation_range
#pragma QVX uniform float u_saturation_from_mask
#pragma QVX uniform float u_position_randomization
#pragma QVX uniform float u_visibility_randomization
#pragma QVX uniform float u_visibility_mask
#pragma QVX uniform float u_visibility_mask_smoothness
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import color
#pragma QVX import noise_hash
#pragma QVX import shapes
#pragma QVX import sphere_math
#pragma QVX import planet
#pragma QVX import splatting

#define COLOR_SPLAT_DRAWS 12

void color_splat_draws(inout uint state, out float r[COLOR_SPLAT_DRAWS]) {
    for (int i = 0; i < COLOR_SPLAT_DRAWS; i++) r[i] = Hash_Float01(state);
}

// The element's colour and opacity at local coordinate luv: a tile of the brush atlas (atlas_size + 1
// tiles a side, chosen by the Atlas Mask value a or the draw rnd), or white with a built-in shape's
// profile; the opacity goes through the Shape remap curve.
vec4 element_shape(vec2 luv, float rnd, float a) {
    vec4 X;
    if (u_shape_type == 0) {
        int n = u_atlas_size + 1;
        int i = int(floor(float(n * n) * clamp(a + (rnd - a) * u_atlas_addressing_chaos, 0.0, 0.99999)));
        vec2 tile_uv = fract(luv / float(n)) + vec2(float(i % n), float(i / n)) / float(n);
        X = vec4(textureLod(u_input_main_color, tile_uv, 0.0).rgb, textureLod(u_input_main_mask, tile_uv, 0.0).r);
    } else {
        X = vec4(1.0, 1.0, 1.0, getShape(luv, u_shape_type - 1, u_inner_width));
    }
    X.a = get_curve_at(X.a, u_curve_ID_0, u_curves);
    return X;
}

// The hue, saturation and luminance shifts of an element: its three draws and the Mask value mc at its
// centre.
vec3 shift_color(vec3 c, float hue_draw, float saturation_draw, float luminance_draw, float mc) {
    vec3 hsv = rgb_to_hsv(c);
    hsv.x = fract(hsv.x + splat_lerp(u_hue_range, hue_draw) + mc * u_hue_from_mask);
    hsv.y = clamp(hsv.y + splat_lerp(u_saturation_range, saturation_draw), 0.0, 1.0) * mix(1.0, mc, u_saturation_from_mask);
    hsv.z = clamp(hsv.z + splat_lerp(u_luminance_range, luminance_draw), 0.0, 1.0) * mix(1.0, mc, u_luminance_from_mask);
    return hsv_to_rgb(hsv);
}

#ifdef USE_TERRAIN
// The element of cell c seen from in-cell position p0: its colour, and its opacity there (0 where it
// does not reach or is hidden).
vec4 terrain_element(ivec2 c, vec2 p0, float t, float G) {
    uint state = splat_cell_state(t * 97843.0, u_seed, c);
    float r[COLOR_SPLAT_DRAWS];
    color_splat_draws(state, r);
    vec2 o = (vec2(r[2], r[3]) - 0.5) * 2.0 * u_position_randomization;
    float sigma = splat_lerp(u_scale_range, r[1]);
    float I = splat_lerp(u_opacity_range, r[6]);
    float w = splat_lerp(u_horizontal_scale_range, r[7]);
    float theta = splat_lerp(u_rotation_range, r[0]);
    vec2 cuv = (vec2(c) - o + 0.5) / G;
    float mc = textureLod(u_input_mask, cuv, 0.0).r;
    float ac = textureLod(u_input_atlas_mask, cuv, 0.0).r;
    sigma *= 1.0 - (1.0 - mc) * u_scale_from_mask;
    I = clamp(I * (1.0 - (1.0 - mc) * u_opacity_from_mask), 0.0, 1.0);
    // An element of no size draws nothing (its local coordinates would divide by zero).
    if (!(sigma * w > 0.0)) return vec4(0.0);

    vec2 q = rotate(p0 - 0.5 + o, theta);
    vec2 luv = vec2(q.x / (sigma * w), q.y / sigma) + 0.5;
    if (u_flip_randomization) {
        if (r[0] + r[2] > 1.0) luv.x = 1.0 - luv.x;
        if (r[1] + r[3] > 1.0) luv.y = 1.0 - luv.y;
    }
    float W = splat_inside(luv) ? 1.0 : 0.0;
    vec4 X = element_shape(luv, r[8], ac);
    if (!(r[4] <= u_visibility_randomization)) W = 0.0;
    if (!splat_mask_visible(mc, u_visibility_mask, r[9], u_visibility_mask_smoothness)) W = 0.0;
    X.a = X.a * W * I;
    X.rgb = shift_color(X.rgb, r[8], r[9], r[10], mc);
    return X;
}
#else
// The layer's elements of the n points around sphere point P laid over one another, starting from
// nothing: their colour and combined opacity.
vec4 planet_elements(vec3 P, float t, int n) {
    Splat_Lattice lattice = splat_lattice(P, n);
    vec4 E = vec4(0.0);
    float scale = 0.5 * sqrt(float(n));
    for (int i = -2; i <= 3; i++) {
        for (int j = -2; j <= 3; j++) {
            int id = splat_lattice_id(lattice, i, j);
            vec3 q = splat_lattice_point(id, n);
            vec2 cuv = planet_to_texture(q);
            float mc = textureLod(u_input_mask, cuv, 0.0).r;
            float ac = textureLod(u_input_atlas_mask, cuv, 0.0).r;
            uint state = splat_point_state(t * 81254.0, u_seed * 256.0, id);
            float r[COLOR_SPLAT_DRAWS];
            color_splat_draws(state, r);
            vec2 o = (vec2(r[8], r[9]) - 0.5) * 2.0 * u_position_randomization;
            // The point on the pole (id 0) has no rotation axis; it turns by angle 0, so P stays.
            vec3 Pt = splat_tangent(q, P, id);
            float sigma = splat_lerp(u_scale_range, r[3]) * (1.0 - (1.0 - mc) * u_scale_from_mask);
            float w = splat_lerp(u_horizontal_scale_range, r[7]);
            // An element of no size draws nothing (its local coordinates would divide by zero).
            if (!(sigma > 0.0 && w > 0.0)) continue;
            vec2 xy = Pt.xy * (scale / sigma);
            xy = rotate(xy, splat_lerp(u_rotation_range, r[4]));
            xy.x = xy.x / w;
            xy = xy + o;
            float W = r[5] < u_visibility_randomization ? 1.0 : 0.0;
            if (!splat_mask_visible(mc, u_visibility_mask, r[0], u_visibility_mask_smoothness)) W = 0.0;
            vec4 X = element_shape(clamp((xy + 1.0) / 2.0, 0.0, 1.0), r[2], ac);
            float I = clamp(splat_lerp(u_opacity_range, r[6]) * (1.0 - (1.0 - mc) * u_opacity_from_mask), 0.0, 1.0);
            X.a = X.a * W * I;
            X.rgb = shift_color(X.rgb, r[1], r[10], r[11], mc);
            E = mix(E, X, X.a);
        }
    }
    return E;
}
#endif

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_color)))) return;
    vec2 uv0 = (vec2(index) + 0.5) * u_multi_inv_size.xy;
    vec4 C = imageLoad(u_output_color, index);
    float t = u_iteration_progression;

#ifdef USE_PLANET
    vec3 warp = textureLod(u_input_warp, uv0, 0.0).rgb * u_warp_amplitude * 15.0;
    vec3 P = normalize(texture_to_planet(uv0, 1.0) + warp);
    vec4 E = planet_elements(P, t, int(splat_lerp(u_grid_size_planet, t)));
    C = mix(C, E, E.a);
#else
    vec2 uv = uv0 + textureLod(u_input_warp, uv0, 0.0).rg * u_warp_amplitude * 15.0;
    float G = float(int(splat_lerp(u_grid_size, t)));
    vec2 p = uv * G;
    vec2 cell = floor(p);
    vec2 f = p - cell;
    for (int dy = -2; dy <= 2; dy++) {
        for (int dx = -2; dx <= 2; dx++) {
            vec4 X = terrain_element(ivec2(cell) - ivec2(dx, dy), f + vec2(dx, dy), t, G);
            C = mix(C, X, X.a);
        }
    }
#endif
    imageStore(u_output_color, index, C);
}

// The Planet Mask Weather node: a planet mask from a planet heightmap. Four terms, each through its own
// curve, are folded one after the other into the mask by their own multi-mask operator and intensity:
// the latitude (whose lookup alone the Warp displaces), the altitude within the input range, the
// slope (the cosine between the surface normal and the sphere's) and the cavity; the result is remapped
// and combined with the Background Mask.
#pragma QVX name planet_mask_weather
#pragma QVX configuration general FOR_MAIN
#pragma QVX uniform sampler2D(r_f32) u_input_height
#pragma QVX uniform sampler2D(rgba_f32) u_input_warp
#pragma QVX uniform sampler2D(r_unorm16) u_input_mask
#pragma QVX uniform sampler2D(rgba_f32) u_curves
#pragma QVX uniform image2D(r_unorm16:w) u_output_mask
#pragma QVX uniform vec3 u_planet_inv_size
#pragma QVX uniform float u_water_level
#pragma QVX uniform int u_curve_ID_0
#pragma QVX uniform int u_curve_ID_1
#pragma QVX uniform int u_curve_ID_2
#pragma QVX uniform int u_curve_ID_3
#pragma QVX uniform int u_curve_ID_4
#pragma QVX uniform float u_warp_amplitude
#pragma QVX uniform vec2 u_in_range
#pragma QVX uniform bool u_offset_by_water
#pragma QVX uniform int u_height_blending
#pragma QVX uniform float u_height_intensity
#pragma QVX uniform int u_slope_blending
#pragma QVX uniform float u_slope_intensity
#pragma QVX uniform int u_curvature_blending
#pragma QVX uniform float u_curvature_intensity
#pragma QVX uniform int u_input_mask_operation
#pragma QVX uniform float u_input_mask_smoothness
#pragma QVX uniform float u_input_mask_intensity
#pragma QVX shader compute
#pragma QVX local_size 8 8 1
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import planet
#pragma QVX import mask

// Folds fg into bg by a Multi_Mask_Blending operator (Alpha, Multiply, Min, Max, Saturate_Add_Sub,
// Saturate_Add, Saturate_Sub), then moves from bg towards that by t.
float multi_mask_blend(float bg, float fg, float t, int op) {
    float r = fg;
    switch (op) {
        case 1: r = fg * bg; break;
        case 2: r = min(bg, fg); break;
        case 3: r = max(bg, fg); break;
        case 4: r = clamp(bg + fg - 0.5, 0.0, 1.0); break;
        case 5: r = clamp(bg + fg, 0.0, 1.0); break;
        case 6: r = clamp(bg - fg, 0.0, 1.0); break;
        default: break;
    }
    return mix(bg, r, t);
}

void main() {
    ivec2 index = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(index, imageSize(u_output_mask)))) return;

    vec2 uv = (vec2(index) + 0.5) * u_planet_inv_size.xy;
    float h = textureLod(u_input_height, uv, 0.0).r;
    vec3 w = textureLod(u_input_warp, uv, 0.0).xyz * u_warp_amplitude;
    vec3 p = texture_to_planet(uv, 1.0);

    float mask = get_curve_at(world_to_mercator(p + w).y, u_curve_ID_0, u_curves);

    if (u_offset_by_water) h -= u_water_level;
    // An empty range is a hard step at its height: 0 below it, 1 at or above it.
    float span = u_in_range.y - u_in_range.x;
    float l = span != 0.0 ? (h - u_in_range.x) / span : (h >= u_in_range.x ? 1.0 : 0.0);
    mask = multi_mask_blend(mask, get_curve_at(l, u_curve_ID_1, u_curves), u_height_intensity, u_height_blending);

    vec3 n = compute_normal_uv_octahedral_mip(u_input_height, uv, 0.05, 0);
    mask = multi_mask_blend(mask, get_curve_at(dot(n, p), u_curve_ID_2, u_curves), u_slope_intensity, u_slope_blending);

    float c = compute_cavity_uv_octahedral_mip(u_input_height, uv, 0.05, 0);
    mask = multi_mask_blend(mask, get_curve_at(c, u_curve_ID_3, u_curves), u_curvature_intensity, u_curvature_blending);

    mask = get_curve_at(mask, u_curve_ID_4, u_curves);
    float background = textureLod(u_input_mask, uv, 0.0).r;
    mask = combine_masks(u_input_mask_operation, u_input_mask_smoothness, u_input_mask_intensity, background, mask);
    imageStore(u_output_mask, index, vec4(mask, 0.0, 0.0, 1.0));
}

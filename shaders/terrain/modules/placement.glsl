// Placement of an element (a heightmap or a mask) on the terrain square, shared by the transform nodes:
// the element coordinate of a texel (texel-corner position, mirrors before the rotation about a pivot,
// scale and position, flips after) and the weight of the element's and the terrain's fading borders;
// and the tiling nodes' blend of a map with its mirror images near the borders.
#pragma QVX name placement
#pragma QVX import math
#pragma QVX import curve
#pragma QVX import texture

// f: the texel's corner (texel / size); D: the warp displacement; rotation in radians; pivot, position
// and s (the element's size) as fractions of the terrain.
vec2 placement_element_coordinate(vec2 f, vec2 D, bool mirror_h, bool mirror_v, float rotation, vec2 pivot,
                                  vec2 position, float s, bool flip_h, bool flip_v) {
    if (mirror_h && f.x > 0.5) f.x = 1.0 - f.x;
    if (mirror_v && f.y > 0.5) f.y = 1.0 - f.y;
    vec2 q = rotate(f - vec2(0.5) + D - pivot, rotation) + pivot;
    vec2 e = position / s + q / s + vec2(0.5);
    if (flip_h) e.x = 1.0 - e.x;
    if (flip_v) e.y = 1.0 - e.y;
    return e;
}

// The element's border fade at its coordinate e (never below a small weight outside its square) times
// the terrain's border fade at uv; widths as fractions of the element and of the terrain.
float placement_border_weight(vec2 e, vec2 uv, float in_width, float out_width) {
    float wi = smoothstep_any(-0.0001, 0.5 * in_width,
                              max(0.0001, 0.5 - abs(e.x - 0.5)) * max(0.0001, 0.5 - abs(e.y - 0.5)));
    float wo = smoothstep_any(-0.0001, 0.5 * out_width, (0.5 - abs(uv.x - 0.5)) * (0.5 - abs(uv.y - 0.5)));
    return wi * wo;
}

// A height h combined with a mirrored sample m by the weight w, which passes smoothstep once more here;
// mode 0 alpha blend (half way at most), 1 maximum, 2 smooth maximum.
float placement_tile_combine(int mode, float h, float m, float w) {
    float S = smoothstep_any(0.0, 1.0, w);
    if (mode == 0) return mix(h, m, S * 0.5);
    if (mode == 1) return max(h, m * S);
    return smax(h, m * S, 0.1);
}

// The body the transform nodes share: the input `element` placed at texel `index` of a square of
// 1 / inv_size texels (texel-corner position, warp from `warp` at the texel's uv times the amplitude
// and 15), its value remapped by the curve relative to the input's own range (the top texel, level
// top_level, of the min/max/average pyramid `range_pyramid`) and faded at the element's and the
// terrain's borders. The caller applies what differs after it (a heightmap's scale factor, the offset).
float placement_transform_value(sampler2D element, sampler2D warp, sampler2D range_pyramid, int top_level,
                                sampler2D curves, int curve_ID, ivec2 index, vec2 inv_size, float warp_amplitude,
                                bool mirror_h, bool mirror_v, float rotation, vec2 pivot, vec2 position, float s,
                                bool flip_h, bool flip_v, float in_width, float out_width) {
    vec2 uv = (vec2(index) + 0.5) * inv_size;
    vec3 range = sample_bicubic_clamp(range_pyramid, uv, top_level).rgb;
    float lo = range.y;
    float r = max(0.0001, range.z - range.y);
    vec2 D = textureLod(warp, uv, 0.0).rg * warp_amplitude * 15.0;
    // The texel's corner, without the half-texel offset.
    vec2 f = vec2(index) * inv_size;
    vec2 e = placement_element_coordinate(f, D, mirror_h, mirror_v, rotation, pivot, position, s, flip_h, flip_v);
    float w = placement_border_weight(e, uv, in_width, out_width);
    float h = get_curve_at((textureLod(element, e, 0.0).r - lo) / r, curve_ID, curves);
    return (h * r + lo) * w;
}

// The tiling nodes' blend of the input with its mirror images at uv, before their remap: across the
// vertical middle line, then the horizontal one, then both, each weight 1 at a border and 0 from d (a
// fraction of the half-width) inward, passed through smoothstep here and once more in the combination.
float placement_tile_value(sampler2D input_map, vec2 uv, bool horizontal, bool vertical, float d, int mode) {
    float h = textureLod(input_map, uv, 0.0).r;
    float bx = 1.0 - clamp((1.0 - 2.0 * abs(uv.x - 0.5)) / d, 0.0, 1.0);
    float by = 1.0 - clamp((1.0 - 2.0 * abs(uv.y - 0.5)) / d, 0.0, 1.0);
    if (horizontal)
        h = placement_tile_combine(mode, h, textureLod(input_map, vec2(1.0 - uv.x, uv.y), 0.0).r,
                                   smoothstep_any(0.0, 1.0, bx));
    if (vertical)
        h = placement_tile_combine(mode, h, textureLod(input_map, vec2(uv.x, 1.0 - uv.y), 0.0).r,
                                   smoothstep_any(0.0, 1.0, by));
    if (horizontal && vertical)
        h = placement_tile_combine(mode, h, textureLod(input_map, vec2(1.0) - uv, 0.0).r,
                                   smoothstep_any(0.0, 1.0, by * bx));
    return h;
}

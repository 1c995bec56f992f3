// Placement of an element (a heightmap or a mask) on the terrain square, shared by the transform nodes:
// the element coordinate of a texel (texel-corner position, mirrors before the rotation about a pivot,
// scale and position, flips after) and the weight of the element's and the terrain's fading borders.
#pragma QVX name placement
#pragma QVX import math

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

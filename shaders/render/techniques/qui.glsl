// The user interface in one draw per texture: no vertex attributes; each index is a vertex word (kind
// in bits 0-5, corner in bits 6-7, the record's first word in bits 8-31) that the vertex stage decodes
// against the primitive records in b_floats. Rounding, anti-aliasing, clipping, dashes and the colour
// ring are computed per fragment from distances. Texture ids: 0 white, 1 error (magenta), 2 to 9 the frame's
// textures; the back end splits the frame into draws that each sample at most one of them, bound to
// u_sampler0.
#pragma QVX name qui
#pragma QVX configuration general FOR_MAIN
#pragma QVX buffer float[] b_floats
#pragma QVX uniform mat4x4 u_proj
#pragma QVX uniform sampler2D(rgba_unorm8) u_sampler0
#pragma QVX initial u_sampler0 0

#pragma QVX shader vertex
#pragma QVX output vec2 vs_position
#pragma QVX output vec2 vs_uv
#pragma QVX output vec4 vs_color
#pragma QVX output float(flat) vs_thickness
#pragma QVX output uint(flat) vs_sample_index
#pragma QVX output uint(flat) vs_kind
#pragma QVX output uint(flat) vs_clip
#pragma QVX output vec2(flat) vs_origin
#pragma QVX output vec2(flat) vs_size
#pragma QVX output vec4(flat) vs_radii
#pragma QVX output vec4(flat) vs_clip_rect
#pragma QVX output uint(flat) vs_clip_rounding

float f(uint i) { return b_floats(i); }
uint u(uint i) { return floatBitsToUint(b_floats(i)); }
vec4 color_of(uint i) { return unpackUnorm4x8(u(i)); }

// Per-corner radii (top-left, top-right, bottom-right, bottom-left) of a rounding word.
vec4 corner_radii(uint word, vec2 size) {
    float r = float(word & 0xFFu);
    uint set = (word >> 8) & 0xFu;
    float radius = max(min(size.x, size.y) / 2.0 * r / 255.0 - 0.5, 0.0);
    return vec4((set & 1u) != 0u ? radius : 0.0, (set & 2u) != 0u ? radius : 0.0,
                (set & 4u) != 0u ? radius : 0.0, (set & 8u) != 0u ? radius : 0.0);
}

void main() {
    uint word = uint(gl_VertexID);
    uint kind = word & 0x3Fu;
    uint corner = (word >> 6) & 3u;
    uint r = word >> 8;

    vec2 pos = vec2(0.0);
    vec4 color = vec4(1.0);
    vec2 uv = vec2(0.0);
    uint clip = 0u;
    uint tex = 0u;
    vec2 origin = vec2(0.0);
    vec2 size = vec2(0.0);
    vec4 radii = vec4(0.0);
    float thickness = 0.0;

    vec2 c = corner == 0u ? vec2(0, 0) : corner == 1u ? vec2(1, 0) : corner == 2u ? vec2(1, 1) : vec2(0, 1);

    if (kind == 1u) {  // Rect
        pos = vec2(f(r), f(r + 1u)) + c * vec2(f(r + 2u), f(r + 3u));
        color = color_of(r + 4u);
        clip = u(r + 5u);
    } else if (kind == 2u) {  // Rect_Textured
        pos = vec2(f(r), f(r + 1u)) + c * vec2(f(r + 2u), f(r + 3u));
        vec2 uv0 = vec2(f(r + 4u), f(r + 5u));
        vec2 uv1 = vec2(f(r + 6u), f(r + 7u));
        uv = uv0 + c * (uv1 - uv0);
        color = color_of(r + 8u);
        tex = u(r + 9u);
        clip = u(r + 10u);
    } else if (kind == 3u || kind == 4u) {  // Rect_Rounded, Rect_Rounded_Outline
        vec2 p = vec2(f(r), f(r + 1u));
        size = vec2(f(r + 2u), f(r + 3u));
        pos = p + c * size;
        color = color_of(r + 4u);
        uint rounding = kind == 3u ? u(r + 5u) : u(r + 6u);
        origin = p + size / 2.0;
        radii = corner_radii(rounding, size);
        if (kind == 4u) thickness = f(r + 5u);
        clip = kind == 3u ? u(r + 6u) : u(r + 7u);
    } else if (kind == 5u) {  // Circle
        vec2 centre = vec2(f(r), f(r + 1u));
        float inner = f(r + 2u);
        float outer = f(r + 3u);
        pos = centre + (2.0 * c - 1.0) * outer;
        color = color_of(r + 4u);
        origin = centre;
        radii.xy = vec2(max(inner, 0.0) - 0.5, max(outer - 0.5, 0.0));
        clip = u(r + 5u);
    } else if (kind == 6u) {  // Vertex
        pos = vec2(f(r), f(r + 1u));
        color = color_of(r + 2u);
        clip = u(r + 3u);
    } else if (kind == 7u) {  // Vertex_Textured
        pos = vec2(f(r), f(r + 1u));
        uv = vec2(f(r + 2u), f(r + 3u));
        color = color_of(r + 4u);
        tex = u(r + 5u);
        clip = u(r + 6u);
    } else if (kind == 8u) {  // Vertex_HSV: hue, saturation, value, alpha interpolated as they are
        pos = vec2(f(r), f(r + 1u));
        color = vec4(f(r + 2u), f(r + 3u), f(r + 4u), f(r + 5u));
        clip = u(r + 6u);
    } else if (kind == 16u) {  // Color_Ring
        vec2 centre = vec2(f(r), f(r + 1u));
        float outer = f(r + 3u);
        pos = centre + (2.0 * c - 1.0) * outer;
        uv = c;
        color = vec4(0.0);
        radii.xyz = vec3(f(r + 2u), outer, f(r + 4u));
        clip = u(r + 5u);
    } else if (kind == 17u) {  // Dashed_Line
        vec2 p0 = vec2(f(r), f(r + 1u));
        vec2 p1 = vec2(f(r + 2u), f(r + 3u));
        float t = f(r + 4u);
        float dash = f(r + 5u);
        float gap = f(r + 6u);
        float len = length(p1 - p0);
        vec2 d = (p1 - p0) / len;
        vec2 e = vec2(-d.y, d.x);
        pos = p0 - 0.5 * d - 0.5 * t * e + c.x * len * d + c.y * t * e;
        float k = max(ceil(dash + gap), 1.0);
        uv = vec2(c.x * (ceil(len) + 0.5) / k, 0.0);
        radii.x = dash / k;
        color = color_of(r + 7u);
        clip = u(r + 8u);
    } else if (kind == 18u) {  // Line_AA
        vec2 p0 = vec2(f(r), f(r + 1u));
        vec2 p1 = vec2(f(r + 2u), f(r + 3u));
        float t = f(r + 4u);
        float len = length(p1 - p0);
        vec2 d = (p1 - p0) / len;
        vec2 e = vec2(-d.y, d.x);
        float W = t + 2.2;
        float R = W / 2.0;
        float n = len + W;
        pos = p0 - R * d - R * e + c.x * n * d + c.y * W * e;
        uv = vec2(c.x * n - W / 2.0, (2.0 * c.y - 1.0) * W);
        origin = p0;
        size = p1 - p0;
        thickness = t;
        color = color_of(r + 5u);
        clip = u(r + 6u);
    }

    gl_Position = u_proj * vec4(pos, 0.0, 1.0);
    vs_position = pos;
    vs_uv = uv;
    vs_color = color;
    vs_thickness = thickness;
    vs_sample_index = tex;
    vs_kind = kind;
    vs_clip = clip;
    vs_origin = origin;
    vs_size = size;
    vs_radii = radii;
    // The clip record is read here, once a vertex, rather than by every fragment.
    uint base = clip & 0x7FFFFFFFu;
    vs_clip_rect = clip != 0u ? vec4(f(base), f(base + 1u), f(base + 2u), f(base + 3u)) : vec4(0.0);
    vs_clip_rounding = (clip & 0x80000000u) != 0u ? u(base + 4u) : 0u;
}

#pragma QVX shader fragment
#pragma QVX input vec2 vs_position
#pragma QVX input vec2 vs_uv
#pragma QVX input vec4 vs_color
#pragma QVX input float(flat) vs_thickness
#pragma QVX input uint(flat) vs_sample_index
#pragma QVX input uint(flat) vs_kind
#pragma QVX input uint(flat) vs_clip
#pragma QVX input vec2(flat) vs_origin
#pragma QVX input vec2(flat) vs_size
#pragma QVX input vec4(flat) vs_radii
#pragma QVX input vec4(flat) vs_clip_rect
#pragma QVX input uint(flat) vs_clip_rounding
#pragma QVX output vec4 fs_color

const float TAU = 6.28318530717958647692;

// The smooth step written out, so that a falling edge (edge0 > edge1) is defined.
float step_smooth(float e0, float e1, float x) {
    float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Signed distance of p (relative to the centre, y down) from a box of half size b whose corners have
// the radii (top-left, top-right, bottom-right, bottom-left).
float rounded_box(vec2 p, vec2 b, vec4 radii) {
    radii = max(radii, vec4(0.0));
    b = max(b - 0.5, vec2(0.0));
    float radius;
    if (p.x > 0.0 && p.y > 0.0) radius = radii.z;
    else if (p.x > 0.0) radius = radii.y;
    else if (p.y > 0.0) radius = radii.w;
    else radius = radii.x;
    vec2 q = radius + abs(p) - b;
    return min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0))) - radius;
}

vec3 hsv_to_rgb(vec3 c) {
    vec3 k = clamp(abs(fract(c.x + vec3(1.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0) - 1.0, 0.0, 1.0);
    return c.z * mix(vec3(1.0), k, c.y);
}

// The draw's texture, whichever of ids 2 to 9 its primitives name.
vec4 texture_color(uint id, vec2 uv) {
    if (id == 0u) return vec4(1.0);
    if (id == 1u) return vec4(1.0, 0.0, 1.0, 1.0);
    if (id <= 9u) return texture(u_sampler0, uv);
    return vec4(0.0);
}

void main() {
    vec4 color = vs_color;
    vec2 p = vs_position;

    if (vs_clip != 0u) {
        vec4 rect = vs_clip_rect;
        if (p.x < rect.x || p.y < rect.y || p.x >= rect.x + rect.z || p.y >= rect.y + rect.w) {
            color.a = 0.0;
        } else if ((vs_clip & 0x80000000u) != 0u) {
            uint word = vs_clip_rounding;
            float radius = min(rect.z, rect.w) / 2.0 * clamp(float(word & 0xFFu) / 255.0, 0.0, 1.0);
            uint set = (word >> 8) & 0xFu;
            vec4 radii = vec4((set & 1u) != 0u ? radius : 0.0, (set & 2u) != 0u ? radius : 0.0,
                              (set & 4u) != 0u ? radius : 0.0, (set & 8u) != 0u ? radius : 0.0);
            vec2 half_size = rect.zw / 2.0;
            float d = rounded_box(p - (rect.xy + half_size), half_size, radii);
            color.a *= clamp(1.0 - d, 0.0, 1.0);
        }
    }

    if (vs_kind == 3u) {
        float d = rounded_box(p - vs_origin, vs_size / 2.0, vs_radii);
        color.a *= clamp(1.0 - d, 0.0, 1.0);
    } else if (vs_kind == 4u) {
        float t = vs_thickness;
        float d_outer = rounded_box(p - vs_origin, vs_size / 2.0, vs_radii);
        float d_inner = rounded_box(p - vs_origin, vs_size / 2.0 - t, vs_radii - t);
        color.a *= clamp(1.0 - d_outer, 0.0, 1.0) - clamp(1.0 - d_inner, 0.0, 1.0);
    } else if (vs_kind == 5u) {
        float d = distance(p, vs_origin);
        color.a *= clamp(d - vs_radii.x, 0.0, 1.0) * (1.0 - clamp(d - vs_radii.y, 0.0, 1.0));
    } else if (vs_kind == 8u) {
        color = vec4(hsv_to_rgb(color.xyz), color.w);
    } else if (vs_kind == 16u) {
        vec2 q = vec2(vs_uv.x, 1.0 - vs_uv.y) * 2.0 - 1.0;
        float hue = (TAU + atan(q.y, q.x) - mod(vs_radii.z, TAU)) / TAU;
        float r = length(q);
        float inner = vs_radii.x / vs_radii.y;
        float fw = 1.5 * fwidth(r);
        float a = min(step_smooth(inner, inner + fw, r), step_smooth(1.0, 1.0 - fw, r));
        vec4 ring = vec4(hsv_to_rgb(vec3(hue, 1.0, 1.0)), a);
        color = color * (1.0 - a) + ring * a;
    } else if (vs_kind == 17u) {
        color.a *= fract(vs_uv.x) <= vs_radii.x ? 1.0 : 0.0;
    } else if (vs_kind == 18u) {
        float r = vs_thickness / 2.0;
        float g = max(abs(vs_uv.y) - r, 0.0);
        float k = g == 0.0 ? 1.0 : clamp(step_smooth(1.0, 0.0, 0.707 * g), 0.0, 1.0);
        float len = length(vs_size);
        if (vs_uv.x < 0.0 || vs_uv.x > len) {
            float m = min(distance(p, vs_origin), distance(p, vs_origin + vs_size));
            k *= step_smooth(1.0, 0.0, m - r);
        }
        color.a *= k;
    }

    fs_color = color * texture_color(vs_sample_index, vs_uv);
}

// Single-precision versions of the shape and planet-mask techniques, for the GL tests to compare against.
#include "shader_reference_shape.h"

#include <algorithm>
#include <cmath>

namespace shader_reference {

namespace {

vec2 add(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
vec2 sub(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }

// The sign of k picks m or its inverse and its size the strength; k = 0 gives 1. With m = 0.2, k =
// 0.5 gives 0.6 and k = -0.5 gives 0.9.
float modulation(float k, float m) { return mix(1.0f, k > 0 ? m : 1.0f - m, std::fabs(k)); }

// A curve row read as the technique reads it; without a table the identity clamped to [0, 1].
float remap(float x, int row, Curve_Rows curves) {
    return curves && row >= 0 ? get_curve_at(x, curves[row]) : clamp(x, 0.0f, 1.0f);
}

float latitude(vec3 p) { return world_to_mercator(p).y; }

vec2 texel_uv(int x, int y, vec2 inv_size) {
    return {((float)x + 0.5f) * inv_size.x, ((float)y + 0.5f) * inv_size.y};
}

}  // namespace

// ---- mask module ----

float multi_mask_blend(float bg, float fg, float t, int op) {
    // An op outside 1 to 6 keeps fg, a plain crossfade. t fades from bg to the operation's result,
    // so t = 0 leaves bg as it was.
    float r = fg;
    switch (op) {
        case 1: r = fg * bg; break;
        case 2: r = std::fmin(bg, fg); break;
        case 3: r = std::fmax(bg, fg); break;
        // An fg of 0.5 is neutral here: 0.6 and 0.7 give 0.8.
        case 4: r = clamp(bg + fg - 0.5f, 0.0f, 1.0f); break;
        case 5: r = clamp(bg + fg, 0.0f, 1.0f); break;
        case 6: r = clamp(bg - fg, 0.0f, 1.0f); break;
        default: break;
    }
    return mix(bg, r, t);
}

// ---- Shape, From Mask ----

vec2 heightmap_shape_position(int x, int y, const Heightmap_Shape_Uniforms& u, vec2 warp) {
    const vec2 uv = texel_uv(x, y, u.terrain_inv_size);
    const vec2 w{warp.x * u.warp_amplitude, warp.y * u.warp_amplitude};
    // The pivot is added before the turn and the warp after it.
    const vec2 r = sub(add(rotate(add(vec2{uv.x - 0.5f, uv.y - 0.5f}, u.rotation_pivot), u.rotation), w), u.rotation_pivot);
    // Dividing by scale about the centre enlarges the shape: at scale 2, without turn, pivot, warp
    // or position, uv.x = 1 reads the shape at 0.75.
    return {u.position.x / u.scale + r.x / u.scale + 0.5f, u.position.y / u.scale + r.y / u.scale + 0.5f};
}

float heightmap_shape(int x, int y, const Heightmap_Shape_Uniforms& u, vec2 warp, Curve_Rows curves) {
    vec2 pos = heightmap_shape_position(x, y, u, warp);
    // s depends on the position along y and is used twice, narrowing the shape across x and
    // lowering its height.
    const float s = remap(pos.y, u.curve_ID_2, curves);
    // The small constant avoids a division by zero where the width or s is 0.
    pos.x = (pos.x - 0.5f) / (u.width * s + 0.000001f) + 0.5f;
    float h = getShape(pos, u.shape_type, u.inner_width) * s;
    h = remap(h, u.curve_ID_0, curves);
    if (u.shape_masking_type != 0)
        h *= remap(getMask(pos, u.shape_masking_type, u.masking_amplitude), u.curve_ID_1, curves);
    // Height grows with scale, which keeps the proportions of an enlarged shape; the offset is
    // added afterwards, unscaled.
    h *= u.amplitude * u.scale;
    return h + u.offset;
}

float heightmap_from_mask(float mask, vec2 range, const float curve[256]) {
    // The range may also run downwards. With range (10, 50) a curve value of 0.25 gives 20.
    return mix(range.x, range.y, get_curve_at(mask, curve));
}

// ---- Planet Mask Noise ----

float planet_mask_noise(int x, int y, const Planet_Mask_Noise_Uniforms& u, vec3 warp, float m, float background,
                        Curve_Rows curves) {
    const vec2 uv = texel_uv(x, y, u.planet_inv_size);
    const vec3 p = rotate_xyz(octahedral_to_world(uv, 1.0f), u.rotation) + u.position + warp * u.warp_amplitude;
    // Works on a copy so that the modulation at this texel does not alter the shared uniforms.
    NoiseData d = u.data;
    d.blending_ramp = u.data.blending_ramp * modulation(u.blending_ramp_modulation, m);
    d.roughness = std::fmax(0.05f, u.data.roughness * modulation(u.roughness_modulation, m));
    float v = getAdvancedNoise3D(vec3{p.x / u.scale, p.y / u.scale, p.z / u.scale}, d, curves);
    // Turns a curve value in [0, 1] into a shift in [-1, 1], so 0.5 leaves the noise alone. The
    // latitude is that of the rotated, moved and warped point.
    v += 2.0f * remap(latitude(p), u.curve_ID_3, curves) - 1.0f;
    v = remap(v, u.curve_ID_2, curves);
    // Comes after the remap, so the modulation scales the finished mask and is not reshaped by
    // curve 2.
    v *= modulation(u.amplitude_modulation, m);
    return combine_masks(u.input_mask_operation, u.input_mask_smoothness, u.input_mask_intensity, background, v);
}

// ---- planet map reads and surface estimates ----

float Planet_Level::texel(int x, int y) const {
    // The fold wrap of the texture module: one step past an edge continues on the mirrored fold.
    const int n = size;
    // Needed because % and / truncate towards zero: -1 with k = 4 must give 3.
    auto floor_mod = [](int a, int k) {
        const int r = a - k * (a / k);
        return r < 0 ? r + k : r;
    };
    // 1 means the coordinate is inside the map. Both values are taken before either fold, since
    // folding x also changes y.
    int gx = (x + n) / n, gy = (y + n) / n;
    if (x < -n) gx = 0;
    if (y < -n) gy = 0;
    if (gx != 1) {
        // Leaving through a side mirrors the other axis. With n = 4, (-1, 1) reads (0, 2); past a
        // corner both folds run, and (-1, -1) reads (3, 3).
        y = n - 1 - y;
        x = n - 1 - floor_mod(x + n, n);
    }
    if (gy != 1) {
        x = n - 1 - x;
        y = n - 1 - floor_mod(y + n, n);
    }
    x = std::clamp(x, 0, n - 1);
    y = std::clamp(y, 0, n - 1);
    return v[(size_t)(y * n + x)];
}

float Planet_Level::bilinear(vec2 uv) const {
    const float px = uv.x * (float)size - 0.5f, py = uv.y * (float)size - 0.5f;
    const float x0 = std::floor(px), y0 = std::floor(py);
    const float fx = px - x0, fy = py - y0;
    const int x = (int)x0, y = (int)y0;
    // Neighbours beyond an edge go through the fold in texel, so the height stays continuous
    // across the map's border.
    const float low = mix(texel(x, y), texel(x + 1, y), fx);
    const float high = mix(texel(x, y + 1), texel(x + 1, y + 1), fx);
    return mix(low, high, fy);
}

namespace {

struct Frame {
    vec3 p, b, t;
};

// The tangent frame at the sphere point of uv: b = p x z, t = p x b; at the poles b from p x (1, 0, 0).
Frame frame(vec2 uv) {
    Frame f;
    f.p = octahedral_to_world(uv, 1.0f);
    vec3 c = cross(f.p, {0, 0, 1});
    // At the poles p is parallel to z and the first cross product vanishes, which normalize could
    // not handle.
    if (dot(c, c) < 1e-12f) c = cross(f.p, {1, 0, 0});
    f.b = normalize(c);
    f.t = cross(f.p, f.b);
    return f;
}

float height_at(const Planet_Level& l, vec3 q) { return l.bilinear(world_to_octahedral(q)); }

}  // namespace

// Samples a 3 x 3 patch on the tangent plane, lifts four side points to their heights and crosses
// the two spans between them.
vec3 planet_normal_uv(const Planet_Level& l, vec2 uv, float scale) {
    const Frame f = frame(uv);
    const float step = 2.5f / (float)l.size;
    const vec3 right = f.b * step, top = f.t * step;
    float h[3][3];
    // i steps along b and j along t; the side averages below depend on this order.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) h[i][j] = height_at(l, f.p + right * (float)(i - 1) + top * (float)(j - 1));
    auto side = [](float a, float b, float c) { return 0.25f * a + 0.5f * b + 0.25f * c; };
    // Weights 1/4, 1/2, 1/4 smooth each side. The point is put back on the sphere, then moved out
    // to radius 1 + height * scale.
    const vec3 L = normalize(f.p - right) * (1.0f + side(h[0][0], h[0][1], h[0][2]) * scale);
    const vec3 R = normalize(f.p + right) * (1.0f + side(h[2][0], h[2][1], h[2][2]) * scale);
    const vec3 B = normalize(f.p - top) * (1.0f + side(h[0][0], h[1][0], h[2][0]) * scale);
    const vec3 T = normalize(f.p + top) * (1.0f + side(h[0][2], h[1][2], h[2][2]) * scale);
    // b x t points along p, so this order makes the normal face outwards.
    return normalize(cross(R - L, T - B));
}

float planet_cavity_uv(const Planet_Level& l, vec2 uv, float scale) {
    const Frame f = frame(uv);
    const float step = 2.5f / (float)l.size;
    const vec3 up = planet_normal_uv(l, world_to_octahedral(f.p + f.t * step), scale);
    const vec3 down = planet_normal_uv(l, world_to_octahedral(f.p - f.t * step), scale);
    const vec3 right = planet_normal_uv(l, world_to_octahedral(f.p + f.b * step), scale);
    const vec3 left = planet_normal_uv(l, world_to_octahedral(f.p - f.b * step), scale);
    // Measures how far the normals spread along b. Parallel normals give 0.5 on each axis and a
    // product of 0.25; a ridge gives more, a hollow less.
    const float dx = (dot(right, f.b) - dot(left, f.b) + 1.0f) * 0.5f;
    const float dy = (dot(up, f.t) - dot(down, f.t) + 1.0f) * 0.5f;
    return dx * dy;
}

// ---- Planet Mask Weather ----

Weather_Terms planet_mask_weather_terms(int x, int y, const Planet_Mask_Weather_Uniforms& u, const Planet_Level& height,
                                        vec3 warp) {
    Weather_Terms t;
    const vec2 uv = texel_uv(x, y, u.planet_inv_size);
    const vec3 p = octahedral_to_world(uv, 1.0f);
    // The warp moves only the latitude lookup.
    t.latitude = latitude(p + warp * u.warp_amplitude);
    float h = height.bilinear(uv);
    if (u.offset_by_water) h -= u.water_level;
    const float span = u.in_range.y - u.in_range.x;
    // Not clamped here: in_range (0.2, 0.6) maps 0.3 to 0.25, and heights outside it leave [0, 1].
    // An empty range becomes a step at its start.
    t.height = span != 0.0f ? (h - u.in_range.x) / span : (h >= u.in_range.x ? 1.0f : 0.0f);
    // The cosine between surface normal and sphere normal: 1 on level ground, falling as it
    // steepens.
    t.slope = dot(planet_normal_uv(height, uv, 0.05f), p);
    t.cavity = planet_cavity_uv(height, uv, 0.05f);
    return t;
}

float planet_mask_weather(int x, int y, const Planet_Mask_Weather_Uniforms& u, const Planet_Level& height, vec3 warp,
                          float background, Curve_Rows curves) {
    const Weather_Terms t = planet_mask_weather_terms(x, y, u, height, warp);
    float mask = remap(t.latitude, u.curve_ID_0, curves);
    // Each blend takes the previous result as its background, so the order latitude, height,
    // slope, cavity matters. An intensity of 0 skips that term.
    mask = multi_mask_blend(mask, remap(t.height, u.curve_ID_1, curves), u.height_intensity, u.height_blending);
    mask = multi_mask_blend(mask, remap(t.slope, u.curve_ID_2, curves), u.slope_intensity, u.slope_blending);
    mask = multi_mask_blend(mask, remap(t.cavity, u.curve_ID_3, curves), u.curvature_intensity, u.curvature_blending);
    mask = remap(mask, u.curve_ID_4, curves);
    return combine_masks(u.input_mask_operation, u.input_mask_smoothness, u.input_mask_intensity, background, mask);
}

}  // namespace shader_reference

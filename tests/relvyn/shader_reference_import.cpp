/*
 * Computes on the CPU, one texel per call, what three import techniques write. The height path
 * takes two calls: import_height_texture_uv gives the image coordinate, the caller decides whether
 * it lies inside, and import_height_texture samples and scales. The texture path does both at
 * once, and the mesh path receives its colour already sampled.
 */
#include "shader_reference_import.h"

#include <algorithm>
#include <cmath>

namespace shader_reference {

vec4 Rgba_Image::at(int x, int y) const {
    const float* p = &v[(size_t)(4 * (y * w + x))];
    return {p[0], p[1], p[2], p[3]};
}

vec4 Rgba_Image::bilinear(float u, float t, bool repeat) const {
    // The second modulo brings negative indices back into range. With w = 4 and u = 0, x0 is -1
    // and ax 0.5: repeating blends texels 3 and 0, clamping reads texel 0 twice.
    auto index = [repeat](int i, int n) { return repeat ? ((i % n) + n) % n : std::clamp(i, 0, n - 1); };
    if (repeat) u -= std::floor(u), t -= std::floor(t);
    const float sx = u * (float)w - 0.5f, sy = t * (float)h - 0.5f;
    const float fx = std::floor(sx), fy = std::floor(sy);
    const float ax = sx - fx, ay = sy - fy;
    const int x0 = (int)fx, y0 = (int)fy;
    const vec4 a = at(index(x0, w), index(y0, h)), b = at(index(x0 + 1, w), index(y0, h));
    const vec4 c = at(index(x0, w), index(y0 + 1, h)), d = at(index(x0 + 1, w), index(y0 + 1, h));
    auto lerp2 = [&](float pa, float pb, float pc, float pd) { return mix(mix(pa, pb, ax), mix(pc, pd, ax), ay); };
    return {lerp2(a.x, b.x, c.x, d.x), lerp2(a.y, b.y, c.y, d.y), lerp2(a.z, b.z, c.z, d.z), lerp2(a.w, b.w, c.w, d.w)};
}

vec2 import_height_texture_uv(int x, int y, const Import_Height_Texture_Uniforms& u) {
    const vec2 uv{((float)x + 0.5f) * u.terrain_inv_size.x, ((float)y + 0.5f) * u.terrain_inv_size.y};
    const vec2 r = rotate({uv.x - 0.5f - u.rotation_pivot.x, uv.y - 0.5f - u.rotation_pivot.y}, u.rotation);
    vec2 p{u.position.x / u.scale + (r.x + u.rotation_pivot.x) / u.scale + 0.5f,
           u.position.y / u.scale + (r.y + u.rotation_pivot.y) / u.scale + 0.5f};
    if (!u.flip_horizontal) p.x = 1.0f - p.x;
    if (u.flip_vertical) p.y = 1.0f - p.y;
    return p;
}

Import_Height_Texel import_height_texture(vec2 uv, bool inside, const Rgba_Image& image,
                                          const Import_Height_Texture_Uniforms& u, const float curve[256]) {
    Import_Height_Texel t;
    if (inside) t.c = image.bilinear(uv.x, uv.y, false);
    // Outside the image t.c.x stays 0 but still goes through the curve, so the height there need
    // not equal the offset.
    t.height = u.offset + get_curve_at(t.c.x, curve) * u.amplitude * u.scale;
    return t;
}

vec4 import_texture(int x, int y, const Rgba_Image& image, const Import_Texture_Uniforms& u) {
    vec2 uv{((float)x + 0.5f) * u.terrain_inv_size.x, ((float)y + 0.5f) * u.terrain_inv_size.y};
    if (!u.flip_horizontal) uv.x = 1.0f - uv.x;
    if (u.flip_vertical) uv.y = 1.0f - uv.y;
    vec4 c = image.bilinear(uv.x, uv.y, true);
    if (u.invert_red) c.x = 1.0f - c.x;
    if (u.invert_green) c.y = 1.0f - c.y;
    if (u.invert_blue) c.z = 1.0f - c.z;
    return c;
}

Import_Mesh_Texel import_mesh(vec4 rt_color, float terrain_size_meters) {
    Import_Mesh_Texel t;
    const float v = 2.0f * 1024.0f / terrain_size_meters;
    // Height arrives as a negative w. At 2048 m v is 1, so w = -1000 gives 0.5; w >= 0 gives
    // height and mask 0.
    t.height = clamp(-rt_color.w * 0.0005f * v, 0.0f, 1.0f);
    t.mask = t.height > 0.0f ? 1.0f : 0.0f;
    t.color = rt_color;
    return t;
}

}  // namespace shader_reference

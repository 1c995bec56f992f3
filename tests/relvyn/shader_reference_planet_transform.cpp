/*
 * Works out, one planet-map texel at a time, where a square terrain patch lands on the sphere and
 * how it changes the height below. planet_heightmap_transform first asks planet_transform_patch
 * for the texel's patch coordinate, which rotation_matrix_apply turns about the patch centre.
 * Inside the patch it reads height and mask there and blends them; outside, both stay zero and the
 * result is the base height plus its offsets. No state is kept between calls.
 */
#include "shader_reference_planet_transform.h"

#include <algorithm>
#include <cmath>

namespace shader_reference {

vec3 rotation_matrix_apply(vec3 axis, float a, vec3 v) {
    axis = normalize(axis);
    const float s = std::sin(a), c = std::cos(a), oc = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    // The GLSL constructor fills columns: column 0 (m0, m1, m2), column 1 (m3, m4, m5), column 2 (m6, m7, m8).
    const float m[9] = {oc * x * x + c,     oc * x * y - z * s, oc * z * x + y * s,
                        oc * x * y + z * s, oc * y * y + c,     oc * y * z - x * s,
                        oc * z * x - y * s, oc * y * z + x * s, oc * z * z + c};
    // Multiplying by columns turns v clockwise about the axis for a positive angle: axis z, a = 90
    // degrees, v = (1, 0, 0) gives (0, -1, 0).
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

Patch_Point planet_transform_patch(int x, int y, vec3 warp, const Planet_Heightmap_Transform_Uniforms& u) {
    Patch_Point out;
    // Written as a negated test so that a NaN scale returns here too, before the divisions by
    // scale.
    if (!(u.scale > 0.0f)) return out;
    const vec2 uv{((float)x + 0.5f) * u.planet_inv_size, ((float)y + 0.5f) * u.planet_inv_size};
    const float ce = std::cos(u.elevation);
    const vec3 c{std::sin(u.azimuth) * ce, std::cos(u.azimuth) * ce, std::sin(u.elevation)};
    const vec3 right = normalize(cross(c, vec3{0, 0, 1}));
    // For azimuth 0 and elevation 0, c is (0, 1, 0), right is (1, 0, 0) and up is (0, 0, -1), so
    // l.y grows towards negative z.
    const vec3 up = cross(c, right);
    const vec3 p = octahedral_to_world(uv, 1.0f) + warp * u.warp_intensity;
    const vec3 q = rotation_matrix_apply(c, -u.rotation, p - c);
    out.l = {dot(right, q) * 2.0f / u.scale, dot(up, q) * 2.0f / u.scale};
    if (u.flip_h) out.l.x = -out.l.x;
    if (u.flip_v) out.l.y = -out.l.y;
    // The projection onto right and up drops the depth along c, so the far side of the sphere
    // would land in the patch as well without the dot(p, c) test.
    out.inside = std::fabs(out.l.x) < 1.0f && std::fabs(out.l.y) < 1.0f && dot(p, c) > 0.0f;
    return out;
}

Blend_Result planet_heightmap_transform(int x, int y, const Grid& input, const Grid& mask, float base, vec3 warp,
                                        const Min_Max_Avg& range, const Planet_Heightmap_Transform_Uniforms& u,
                                        Curve_Rows curves) {
    // The lower bound keeps a flat input, where hi equals lo, from dividing by zero.
    const float r = std::max(0.0001f, range.hi - range.lo);
    float t = 0, m = 0;
    const Patch_Point patch = planet_transform_patch(x, y, warp, u);
    if (patch.inside) {
        const vec2 e{0.5f + 0.5f * patch.l.x, 0.5f + 0.5f * patch.l.y};
        t = get_curve_at((input.bilinear(e.x, e.y) - range.lo) / r, curves[u.curve_ID_0]) * u.scale * u.vertical_scale;
        m = mask.bilinear(e.x, e.y);
    }
    t += u.foreground_offset;
    const float b = base + u.background_offset;
    const float I = clamp(u.blend_intensity, 0.0f, 1.0f) * m;
    // Half of the height a curve output of 1 reaches; mode 2 leaves the base unchanged where t
    // equals it.
    const float middle = 0.5f * u.scale * u.vertical_scale;
    const float rho = u.soft_radius;
    auto lerp = [](float a, float c, float w) { return a + (c - a) * w; };
    float result = b, k = 0;
    switch (u.blend_mode) {
        case 0: result = b + t * I, k = I; break;
        case 1: result = b - t * I, k = I; break;
        case 2: result = b + (t - middle) * I, k = I; break;
        case 3: result = b * lerp(1.0f, t, I), k = I; break;
        // The mask k is set just where the foreground wins; a tie counts as no change.
        case 4: result = lerp(b, std::min(b, t), I), k = b > t ? I : 0.0f; break;
        case 5: result = lerp(b, std::max(b, t), I), k = b < t ? I : 0.0f; break;
        case 6: result = lerp(b, t, I), k = I; break;
        case 7:
        case 8: {
            const float d = b - t;
            float s = 0;
            if (u.blend_mode == 7) {
                // soft_type places the transition around d = 0: with rho = 0.02 it spans 0 to
                // 0.02, -0.02 to 0, or -0.02 to 0.02.
                s = u.soft_type == 0 ? smoothstep_any(0, rho, d) : u.soft_type == 1 ? smoothstep_any(-rho, 0, d) : smoothstep_any(-rho, rho, d);
            } else {
                s = 1.0f - (u.soft_type == 0 ? smoothstep_any(-rho, 0, d)
                            : u.soft_type == 1 ? smoothstep_any(0, rho, d)
                                               : smoothstep_any(-rho, rho, d));
            }
            result = lerp(b, lerp(b, t, s), I);
            k = s * I;
            break;
        }
        default: break;
    }
    return {result + u.output_offset, unorm16(k)};
}

}  // namespace shader_reference

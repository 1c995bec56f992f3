/*
 * Builds transforms as matrix products and carries points through them to homogeneous or screen
 * coordinates. Translation, scaling and rotation each start from the identity and are chained with
 * `mat_mul`; a point then goes through `transform`, or through `screen_point` when the divide by w
 * is wanted. Nothing here keeps state or checks its input, so a zero length or a zero w comes out
 * as non-finite numbers.
 */
#pragma once
// The small f64 vector and matrix helpers of the gizmo module (picking, clipping and drawing): 3-vectors
// and column-major 4 x 4 matrices acting on column vectors, as `std::array`s.
#include <array>
#include <cmath>

#include "qrf/gizmos/gizmos.h"

namespace qrf::gizmos::vmath {

inline Vec3 add(Vec3 a, Vec3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3 sub(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 mul(Vec3 a, f64 s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline f64 dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline f64 length(Vec3 a) { return std::sqrt(dot(a, a)); }
// Needs a non-zero vector; a zero one gives NaN in all three components.
inline Vec3 unit(Vec3 a) {
    const f64 l = length(a);
    return {a[0] / l, a[1] / l, a[2] / l};
}

inline Mat4 identity() {
    Mat4 m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

inline Mat4 translation(Vec3 v) {
    Mat4 m = identity();
    m[12] = v[0];
    m[13] = v[1];
    m[14] = v[2];
    return m;
}

inline Mat4 scaling(f64 s) {
    Mat4 m = identity();
    m[0] = m[5] = m[10] = s;
    return m;
}

// The right operand acts first: translation x scaling scales about the origin, then moves.
inline Mat4 mat_mul(const Mat4& a, const Mat4& b) {
    Mat4 m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            f64 s = 0;
            for (int k = 0; k < 4; ++k) s += a[(usize)(k * 4 + r)] * b[(usize)(c * 4 + k)];
            m[(usize)(c * 4 + r)] = s;
        }
    return m;
}

// Takes the point's w as 1 and returns the result undivided, so a caller can still test w.
inline std::array<f64, 4> transform(const Mat4& m, Vec3 p) {
    std::array<f64, 4> c{};
    for (int r = 0; r < 4; ++r)
        c[(usize)r] = m[(usize)r] * p[0] + m[(usize)(4 + r)] * p[1] + m[(usize)(8 + r)] * p[2] + m[(usize)(12 + r)];
    return c;
}

// A negative w flips the signs of both coordinates.
inline Vec2 screen_point(const Mat4& m, Vec3 p) {
    const std::array<f64, 4> c = transform(m, p);
    return {c[0] / c[3], c[1] / c[3]};
}

// The rotation by `angle` about the unit `axis` (right-handed).
inline Mat4 rotation(Vec3 axis, f64 angle) {
    // The axis must have length 1, or the result also scales and skews. About z by 90 degrees,
    // m[1] = 1 and m[4] = -1, so x turns to y.
    const f64 c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const f64 x = axis[0], y = axis[1], z = axis[2];
    Mat4 m = identity();
    m[0] = t * x * x + c;
    m[1] = t * x * y + s * z;
    m[2] = t * x * z - s * y;
    m[4] = t * x * y - s * z;
    m[5] = t * y * y + c;
    m[6] = t * y * z + s * x;
    m[8] = t * x * z + s * y;
    m[9] = t * y * z - s * x;
    m[10] = t * z * z + c;
    return m;
}

}  // namespace qrf::gizmos::vmath

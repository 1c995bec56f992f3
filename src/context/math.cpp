/*
 * Works the vector and quaternion arithmetic on plain values, with no shared state.
 * transform_point chains the steps: it scales, calls rotate, which is built from two cross3 calls,
 * and then adds the translation.
 */
#include "context/math.h"

#include <cmath>

namespace context {

float4 normalize3(float4 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Only an exact zero length is caught here, which keeps the division below from giving NaN.
    if (length == 0) return float4{0, 0, 0, 0};
    return float4{v.x / length, v.y / length, v.z / length, 0};
}

float4 normalize4(float4 v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
    if (length == 0) return float4{0, 0, 0, 0};
    return float4{v.x / length, v.y / length, v.z / length, v.w / length};
}

float dot3(float4 a, float4 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float4 cross3(float4 a, float4 b) {
    return float4{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}

float4 rotate(float4 q, float4 v) {
    // A quarter turn about z, q = (0, 0, 0.7071, 0.7071), on v = (1, 0, 0): t doubles to (0,
    // 1.4142, 0), u is (-1, 0, 0), and the sum is (0, 1, 0).
    float4 t = cross3(q, v);
    t = float4{2 * t.x, 2 * t.y, 2 * t.z, 0};
    const float4 u = cross3(q, t);
    return float4{v.x + q.w * t.x + u.x, v.y + q.w * t.y + u.y, v.z + q.w * t.z + u.z, v.w};
}

float4 transform_point(const FBX_Transform& transform, float4 p) {
    const float4& s = transform.scale;
    const float4 scaled{p.x * s.x, p.y * s.y, p.z * s.z, p.w * s.w};
    const float4 r = rotate(transform.rotation, scaled);
    const float4& t = transform.translation;
    return float4{r.x + t.x, r.y + t.y, r.z + t.z, r.w + t.w};
}

}  // namespace context

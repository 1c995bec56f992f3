#pragma once
// The vector and quaternion operations of the bridge, on four floats.
#include "context/records.h"

namespace context {

// (x, y, z) over its length, fourth component 0; the zero vector for a zero vector.
float4 normalize3(float4 v);
// All four components over the four-component length (quaternions); the zero vector for a zero vector.
float4 normalize4(float4 v);
float dot3(float4 a, float4 b);
// The cross product of the first three components, fourth component 0.
float4 cross3(float4 a, float4 b);
// v rotated by the unit quaternion q: with t = 2 (q.xyz × v.xyz), v.xyz + q.w t + q.xyz × t; v.w kept.
float4 rotate(float4 q, float4 v);
// rotate(rotation, p × scale) + translation on all four components.
float4 transform_point(const FBX_Transform& transform, float4 p);

}  // namespace context

/*
 * Checks the vector, quaternion and transform functions against values worked out by hand and, for
 * rotate, against a second way of computing the same result. Vector results go through
 * expect_near, which compares w too, so each expected value also fixes what happens to the fourth
 * component. Inputs with a stray w or zero length cover the cases a plain formula gets wrong.
 */
#include "context/math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace context;

void expect_near(float4 a, float4 b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

TEST(Bridge_Math, NormalisingAndProducts) {
    // The length is 5, from x, y and z alone; the 9 in w does not count towards it and comes back
    // as 0.
    expect_near(normalize3({3, 0, 4, 9}), {0.6f, 0, 0.8f, 0});
    // A zero vector has no direction, so the result is zero and not the NaN of 0 / 0.
    expect_near(normalize3({0, 0, 0, 5}), {0, 0, 0, 0});
    expect_near(normalize4({1, 1, 1, 1}), {0.5f, 0.5f, 0.5f, 0.5f});
    const float4 zero = normalize4({0, 0, 0, 0});
    expect_near(zero, {0, 0, 0, 0});
    EXPECT_FALSE(std::isnan(zero.x));
    EXPECT_FLOAT_EQ(dot3({1, 2, 3, 100}, {4, 5, 6, 100}), 32);
    expect_near(cross3({1, 0, 0, 7}, {0, 1, 0, 7}), {0, 0, 1, 0});
    expect_near(cross3({2, 3, 4, 0}, {5, 6, 7, 0}), {-3, 6, -3, 0});
}

// The rotation matrix of a unit quaternion, as the reference for `rotate`.
float4 rotate_by_matrix(float4 q, float4 v) {
    // These terms give a rotation just for unit quaternions, which is why the test normalises its
    // arbitrary ones first.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float m[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
        {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
        {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)},
    };
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z, v.w};
}

TEST(Bridge_Math, RotateAgreesWithTheRotationMatrix) {
    const float4 quaternions[] = {
        {0, 0, 0, 1},
        {0, 0, std::sin(0.5f), std::cos(0.5f)},
        normalize4({0.3f, -0.5f, 0.2f, 0.8f}),
        normalize4({-0.9f, 0.1f, 0.4f, -0.2f}),
        {1, 0, 0, 0},
    };
    const float4 vectors[] = {{1, 0, 0, 1}, {0, 2, -3, 0}, {-1.5f, 0.25f, 4, 7}};
    for (const float4& q : quaternions)
        for (const float4& v : vectors) expect_near(rotate(q, v), rotate_by_matrix(q, v));
    // A quarter turn about Z takes X to Y.
    const float h = std::sqrt(0.5f);
    expect_near(rotate({0, 0, h, h}, {1, 0, 0, 0}), {0, 1, 0, 0});
}

TEST(Bridge_Math, TransformPointScalesRotatesThenTranslates) {
    const float h = std::sqrt(0.5f);
    FBX_Transform t;
    t.translation = {10, 20, 30, 1};
    t.rotation = {0, 0, h, h};
    t.scale = {2, 3, 4, 1};
    // (1, 1, 1) × scale = (2, 3, 4); a quarter turn about Z gives (-3, 2, 4); then the translation.
    expect_near(transform_point(t, {1, 1, 1, 1}), {7, 22, 34, 2});
    // Even the default transform turns w from 1 into 2, because the translation's own w of 1 is
    // added.
    expect_near(transform_point(FBX_Transform{}, {5, 6, 7, 1}), {5, 6, 7, 2});
}

}  // namespace

// Picking rays, intersection tests, handle hit tests, manipulator matrices and axis-line clipping,
// checked on worked values and against references computed here by other routes (angles from acos,
// surfaces from their implicit equations, matrices applied point by point).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "qrf/gizmos/geometry.h"

namespace {

namespace gz = qrf::gizmos;
using gz::Mat4;
using gz::Vec2;
using gz::Vec3;

// The hit tests report this as their distance when nothing is hit, so it is compared exactly, and
// a minimum taken over several handles starts from it.
constexpr double F_MAX = std::numeric_limits<double>::max();

double dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 sub(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 add(Vec3 a, Vec3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 scaled(Vec3 a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double len(Vec3 a) { return std::sqrt(dot(a, a)); }
// Needs a vector of non-zero length: a zero vector would give 0 times infinity, which is NaN in
// all three components.
Vec3 normalised(Vec3 a) { return scaled(a, 1 / len(a)); }
// Right-handed: x cross y gives z. The camera frames and the triangle normal below depend on this
// order of arguments.
Vec3 cross(Vec3 a, Vec3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }

// Matrices are column-major, so entry (row, column) sits at column * 4 + row and the translation
// at 12 to 14. The point is taken with w = 1, and the result is homogeneous: callers divide by the
// fourth component themselves when they want screen or depth values.
std::array<double, 4> xform(const Mat4& m, Vec3 p) {
    std::array<double, 4> c{};
    for (int r = 0; r < 4; ++r) c[(size_t)r] = m[(size_t)r] * p[0] + m[(size_t)(4 + r)] * p[1] + m[(size_t)(8 + r)] * p[2] + m[(size_t)(12 + r)];
    return c;
}

// Uses non-fatal checks, so all three components are reported even if the first is off.
void expect_vec(Vec3 got, Vec3 want, double tol, const std::string& what = "") {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[(size_t)i], want[(size_t)i], tol) << what << " component " << i;
}

// The module's camera state, restored after each test.
class GizmoGeometry : public testing::Test {
protected:
    // Several of the functions under test read the camera and the view-projection matrix from
    // these module variables instead of taking them as parameters. Tests overwrite them freely.
    // GoogleTest calls TearDown even when an ASSERT has ended the test body early, so the old
    // values come back then too.
    void SetUp() override {
        saved_camera = gz::gizmo_camera;
        saved_vp = gz::view_projection;
    }
    void TearDown() override {
        gz::gizmo_camera = saved_camera;
        gz::view_projection = saved_vp;
    }

    // Looking down -z from (0, 0, 10): right +x, up +y.
    static gz::Gizmo_Camera top_camera(double fov, bool orthographic = false, double ortho_width = 0) {
        gz::Gizmo_Camera c;
        c.position = {0, 0, 10};
        c.forward = {0, 0, -1};
        c.right = {1, 0, 0};
        c.up = {0, 1, 0};
        c.fov = fov;
        c.orthographic = orthographic;
        c.orthographic_width = ortho_width;
        c.screen_scale = {1, 1};
        return c;
    }
    // The perspective projection x view of that camera: screen x = X / (depth tan(h/2)), screen y =
    // Y / (depth tan(h/2) h/w), built entry by entry.
    static Mat4 top_perspective(double fov, double w, double h) {
        // The field of view is horizontal and in degrees; the vertical extent follows from the
        // aspect ratio. For 90 degrees at 800 x 600, tx = 1 and ty = 0.75, so at depth 10 the view
        // reaches 10 to either side and 7.5 up and down.
        const double tx = std::tan(fov / 2 * std::numbers::pi / 180), ty = tx * h / w;
        Mat4 m{};
        m[0] = 1 / tx;
        m[5] = 1 / ty;
        m[10] = -1.01;     // some depth mapping: z_clip = -1.01 z_view - 0.2
        // The camera stands at z = 10, so z_view = z - 10, and the constant term is 10.1 - 0.2 =
        // 9.9.
        m[14] = -1.01 * -10 - 0.2;
        m[11] = -1;        // w = -z_view = 10 - z
        m[15] = 10;
        return m;
    }
    // An orthographic view of half-size (hw, hh) around (0, 0), looking down.
    static Mat4 top_orthographic(double hw, double hh) {
        Mat4 m{};
        m[0] = 1 / hw;
        m[5] = 1 / hh;
        // Depth falls linearly with z: 0 at the camera's height z = 10 and 1 at z = -90. With w
        // fixed at 1 there is no perspective division to undo.
        m[10] = -0.01;
        m[14] = 0.1;
        m[15] = 1;
        return m;
    }

    gz::Gizmo_Camera saved_camera;
    Mat4 saved_vp;
};

// ---- Rays -------------------------------------------------------------------------------------------

TEST_F(GizmoGeometry, PerspectiveRaysSpreadByTheHorizontalFieldOfView) {
    // A camera turned off the axes: forward, right and up an orthonormal frame.
    gz::Gizmo_Camera c;
    // The frame has to be built in this order. Forward must not be parallel to z, or the cross
    // product for right would vanish. Right needs normalising because forward is tilted against z;
    // up does not, being the product of two perpendicular unit vectors.
    c.forward = normalised({1, 2, -0.5});
    c.right = normalised(cross(c.forward, {0, 0, 1}));
    c.up = cross(c.right, c.forward);
    c.position = {3, -4, 5};
    const double w = 640, h = 360;
    for (double fov : {30.0, 60.0, 90.0, 120.0}) {
        c.fov = fov;
        // The rays at x = 1 and x = -1 lean by exactly this angle. Vertically the tangent shrinks
        // by h / w: for a field of view of 90 degrees, tan(half) = 1, so the top centre lies at
        // atan(0.5625), about 29.4 degrees, and the corner at atan(1.147), about 48.9 degrees.
        const double half = fov / 2 * std::numbers::pi / 180;
        const struct {
            double x, y, angle;  // angle to forward
        } cases[] = {
            {0, 0, 0},
            {1, 0, half},
            {-1, 0, half},
            {0, 1, std::atan(std::tan(half) * h / w)},
            {0, -1, std::atan(std::tan(half) * h / w)},
            {1, 1, std::atan(std::tan(half) * std::sqrt(1 + (h / w) * (h / w)))},
        };
        for (const auto& k : cases) {
            SCOPED_TRACE(testing::Message() << "fov " << fov << " at " << k.x << ", " << k.y);
            const Vec3 d = gz::get_ray_direction(k.x, k.y, w, h, c);
            EXPECT_NEAR(len(d), 1.0, 1e-15);
            // Rounding can push the dot product slightly above 1, where acos gives NaN, hence the
            // clamp. The tolerance is much wider than the one on the length because acos is steep
            // near 1: an error of 1e-16 in the product already turns into an angle of about 1e-8.
            EXPECT_NEAR(std::acos(std::clamp(dot(d, c.forward), -1.0, 1.0)), k.angle, 1e-7);
            // The side it leans to.
            EXPECT_GE(dot(d, c.right) * k.x, 0);
            // The angle from acos carries no sign, so a mirrored ray would pass the check above;
            // the sign of this product tells up from down. At y = 0 the product is zero and the
            // check holds trivially.
            EXPECT_GE(dot(d, c.up) * k.y, 0);
        }
    }
    // The direction function takes the camera as an argument, but the origin function reads the
    // module variable, so it must be set before the call.
    gz::gizmo_camera = c;
    EXPECT_EQ(gz::get_ray_origin(0.7, -0.3), c.position) << "a perspective ray starts at the camera";
}

TEST_F(GizmoGeometry, OrthographicRaysShareForwardAndMoveTheirOrigin) {
    // The width acts as a half-width: x = 1 moves the origin by the full 4 units along right. The
    // same 4 applies along up, with no aspect ratio, so (-0.5, 0.25) moves it by (-2, 1).
    gz::Gizmo_Camera c = top_camera(60, true, 4);
    c.forward = {0, 0, -2};  // not normalised again
    gz::gizmo_camera = c;
    const struct {
        double x, y;
        Vec3 origin;
    } cases[] = {
        {0, 0, {0, 0, 10}}, {1, 0, {4, 0, 10}}, {0, 1, {0, 4, 10}}, {-0.5, 0.25, {-2, 1, 10}},
    };
    for (const auto& k : cases) {
        // The direction comes back with length 2, exactly as stored, so distances along such a ray
        // are in units of that vector and not of world length.
        EXPECT_EQ(gz::get_ray_direction(k.x, k.y, 800, 600, c), (Vec3{0, 0, -2}));
        expect_vec(gz::get_ray_origin(k.x, k.y), k.origin, 1e-15);
    }
}

// ---- Closest points ----------------------------------------------------------------------------------

TEST(GizmoIntersections, ClosestPointsOfALineAndASegment) {
    // Not found: degenerate inputs and parallel lines.
    const struct {
        // The first two points span an unlimited line, the last two a segment. The rows are a line
        // of zero length, a segment of zero length, and two parallel lines one unit apart.
        Vec3 p1, p2, p3, p4;
    } missing[] = {
        {{1, 1, 1}, {1, 1, 1}, {0, 0, 0}, {1, 0, 0}},
        {{0, 0, 0}, {0, 0, 1}, {2, 2, 2}, {2, 2, 2}},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 1, 0}},
    };
    for (const auto& k : missing) {
        const gz::Closest_Points r = gz::closest_points_segments(k.p1, k.p2, k.p3, k.p4);
        EXPECT_FALSE(r.found);
        EXPECT_EQ(r.point_a, (Vec3{}));
        EXPECT_EQ(r.point_b, (Vec3{}));
    }
    // Skew lines: the reference solves the two normal equations by Cramer's rule on the line
    // parameters, then limits the segment's parameter on its own.
    std::mt19937_64 rng(7);
    // The fixed seed makes a failure repeatable. The coordinates are drawn inside braces, which
    // C++ evaluates left to right, so the order of the draws is fixed as well.
    std::uniform_real_distribution<double> u(-3, 3);
    for (int i = 0; i < 200; ++i) {
        const Vec3 p1{u(rng), u(rng), u(rng)}, p2{u(rng), u(rng), u(rng)}, p3{u(rng), u(rng), u(rng)},
            p4{u(rng), u(rng), u(rng)};
        // With point_a = p1 + s e and point_b = p3 + t f, the gap is g + s e - t f. It is shortest
        // where it is perpendicular to both e and f, which gives a s - b t = -d and b s - c t =
        // -ee.
        const Vec3 e = sub(p2, p1), f = sub(p4, p3), g = sub(p1, p3);
        const double a = dot(e, e), b = dot(e, f), c = dot(f, f), d = dot(e, g), ee = dot(f, g);
        const double det = a * c - b * b;
        // The determinant goes to zero as the lines become parallel. Dividing by a tiny one would
        // magnify rounding beyond the tolerance of 1e-9, so such samples are skipped.
        if (std::abs(det) < 1e-3) continue;
        const double s = (b * ee - c * d) / det, t_line = (a * ee - b * d) / det;
        // Limiting t does not change s. When t is cut, point_a therefore stays the closest point
        // to the segment's whole line, and need not be the closest to the returned point_b.
        const double t = std::clamp(t_line, 0.0, 1.0);
        const gz::Closest_Points r = gz::closest_points_segments(p1, p2, p3, p4);
        ASSERT_TRUE(r.found);
        expect_vec(r.point_a, add(p1, scaled(e, s)), 1e-9, "point_a, the line's point, unlimited");
        expect_vec(r.point_b, add(p3, scaled(f, t)), 1e-9, "point_b, limited to the segment");
    }
    // The approach beyond p4: point_b is p4 exactly, point_a stays the unlimited closest point.
    const gz::Closest_Points r = gz::closest_points_segments({5, -1, 1}, {5, 1, 1}, {0, 0, 0}, {2, 0, 0});
    // The line stands at x = 5, one unit above the segment's plane. On the segment's line the
    // nearest point is at t = 5 / 2 = 2.5, which is cut to 1, giving (2, 0, 0), while point_a
    // stays at (5, 0, 1).
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.point_b, (Vec3{2, 0, 0}));
    expect_vec(r.point_a, {5, 0, 1}, 1e-15);
    // The mirrored case: t = -2.5 is cut to 0, which gives p3.
    const gz::Closest_Points before = gz::closest_points_segments({-5, -1, 1}, {-5, 1, 1}, {0, 0, 0}, {2, 0, 0});
    EXPECT_EQ(before.point_b, (Vec3{0, 0, 0}));
}

// ---- Cones, triangles, tori ----------------------------------------------------------------------------

TEST(GizmoIntersections, CappedConesAndCylinders) {
    // The directions are unit vectors, so the wanted values are plain distances. Radius ra belongs
    // to end a and rb to end b, and the radius runs linearly between them: the cone's side at z =
    // 1 has radius 0.5, halfway from 1 to 0, so a ray from x = 3 meets it after 2.5.
    const struct {
        const char* name;
        double ra, rb;
        Vec3 o, d, a, b;
        double want;  // NAN: any negative value
    } cases[] = {
        {"along the axis, 3 beyond a", 0.5, 0.5, {0, 0, -3}, {0, 0, 1}, {0, 0, 0}, {0, 0, 2}, 3.0},
        {"perpendicular to a cylinder", 0.5, 0.5, {3, 0, 1}, {-1, 0, 0}, {0, 0, 0}, {0, 0, 2}, 2.5},
        {"beyond b, through its disc", 0.5, 0.5, {0.1, 0, 6}, {0, 0, -1}, {0, 0, 0}, {0, 0, 2}, 4.0},
        {"a cone along its axis from beyond the tip", 0.5, 0.0, {0, 0, 5}, {0, 0, -1}, {0, 0, 0}, {0, 0, 2}, -1.0},
        {"a cone's side", 1.0, 0.0, {3, 0, 1}, {-1, 0, 0}, {0, 0, 0}, {0, 0, 2}, 2.5},
        {"a clear miss", 0.5, 0.5, {3, 3, 1}, {0, -1, 0}, {0, 0, 0}, {0, 0, 2}, -1.0},
        {"from inside", 0.5, 0.5, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}, {0, 0, 2}, NAN},
        {"from inside towards a disc", 0.5, 0.5, {0, 0, 1}, {0, 0, 1}, {0, 0, 0}, {0, 0, 2}, NAN},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const double t = gz::ray_cone_intersect(k.ra, k.rb, k.o, k.d, k.a, k.b);
        // NAN serves as a marker in the table and equals nothing, itself included, so it has to be
        // found with isnan. A NaN result from the function would still fail here, since it is not
        // less than 0.
        if (std::isnan(k.want)) EXPECT_LT(t, 0);
        else EXPECT_NEAR(t, k.want, 1e-12);
    }
}

TEST(GizmoIntersections, TrianglesWithTheirBarycentricWeights) {
    // With a at the origin and b and c one unit along x and y, u and v are simply the x and y of
    // the crossing point; a has the remaining weight 1 - u - v.
    const Vec3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
    const Vec3 down{0, 0, -1};
    const struct {
        const char* name;
        Vec3 o, d;
        // Two kinds of negative t occur: -1 when the crossing lies outside the triangle, and the
        // true signed distance when it lies inside but behind the ray's start, as with -2 below. A
        // caller has to test t > 0, not t != -1. The triangle is met from either side.
        double t, u, v;
    } cases[] = {
        {"inside", {0.25, 0.5, 2}, down, 2, 0.25, 0.5},
        {"on the far edge, u + v = 1", {0.5, 0.5, 3}, down, 3, 0.5, 0.5},
        {"just outside, u + v = 1.0001", {0.5, 0.5001, 3}, down, -1, 0.5, 0.5001},
        {"u negative", {-0.25, 0.5, 3}, down, -1, -0.25, 0.5},
        {"behind the origin", {0.25, 0.25, -2}, down, -2, 0.25, 0.25},
        {"from below, facing away", {0.2, 0.3, -1}, {0, 0, 1}, 1, 0.2, 0.3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const gz::Triangle_Hit hit = gz::ray_triangle_intersect(k.o, k.d, a, b, c);
        EXPECT_NEAR(hit.t, k.t, 1e-12);
        EXPECT_NEAR(hit.u, k.u, 1e-12) << "returned on a miss too";
        EXPECT_NEAR(hit.v, k.v, 1e-12);
    }
    // A ray parallel to the plane meets it nowhere: a miss rather than an undefined distance.
    for (Vec3 o : {Vec3{0.2, 0.2, 0}, Vec3{0.2, 0.2, 1}, Vec3{-1, 0.2, 0}}) {
        // The direction lies in the triangle's plane. The three origins are a point on the
        // triangle, a point one unit above it, and a point in the plane whose ray runs across the
        // triangle.
        const gz::Triangle_Hit hit = gz::ray_triangle_intersect(o, {1, 0, 0}, a, b, c);
        EXPECT_EQ(hit.t, -1.0);
    }
}

TEST(GizmoIntersections, ToriAndTheirReversalNearADoubleRoot) {
    const struct {
        const char* name;
        // The torus lies around the z axis with its centre at the origin. In the row across the
        // ring the ray runs along y at height 0.1, so it enters where (|y| - 2)^2 + 0.1^2 = 0.3^2,
        // at |y| = 2 + sqrt(0.08), about 4.72 after its start at y = -7.
        double R, r;
        Vec3 o, d;
        // A tolerance of 0 marks the rows that expect one of the two miss values, -1 or 1e20,
        // which are compared exactly.
        double want, tol;
    } cases[] = {
        {"down the axis through the hole", 1, 0.1, {0, 0, 5}, {0, 0, -1}, -1.0, 0},
        {"across the ring", 2, 0.3, {0, -7, 0.1}, {0, 1, 0}, 7 - 2 - std::sqrt(0.08), 1e-9},
        {"in the plane through the centre", 1, 0.1, {5, 0, 0}, {-1, 0, 0}, 3.92730038095, 1e-10},
        {"from the hole", 1, 0.1, {0, 0, 0}, {1, 0, 0}, 0.9, 1e-9},
        {"pointing away", 1, 0.1, {5, 0, 0}, {1, 0, 0}, 1.0e20, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const double t = gz::ray_torus_intersect(k.R, k.r, k.o, k.d);
        if (k.tol == 0) EXPECT_EQ(t, k.want);
        else EXPECT_NEAR(t, k.want, k.tol);
    }
    // The plane case is the reversed solution, not the exact 3.9.
    EXPECT_GT(std::abs(gz::ray_torus_intersect(1, 0.1, {5, 0, 0}, {-1, 0, 0}) - 3.9), 0.02);
}

// ---- Property tests over random rays ------------------------------------------------------------------

struct Frustum {
    // The radius ra applies at a and rb at b; rb = 0 makes a pointed cone and equal radii a
    // cylinder.
    double ra, rb;
    Vec3 a, b;
    // Axial coordinate y in [0, m0] (as the test measures it) and the distance from the axis.
    void locate(Vec3 p, double& y, double& radial, double& radius) const {
        const Vec3 ba = sub(b, a);
        const double m0 = dot(ba, ba);
        // This is not divided by the axis length, so it grows with its square. For a = (0, 0, 0),
        // b = (0, 0, 2) and a point at z = 1, m0 = 4, y = 2 and f = 0.5; with radii 1 and 0 the
        // radius there is 0.5.
        y = dot(sub(p, a), ba);
        const double f = y / m0;
        // Taking the axial part away leaves the component perpendicular to the axis, whose length
        // is the distance from it.
        radial = len(sub(sub(p, a), scaled(ba, f)));
        radius = ra + (rb - ra) * f;
    }
    // The comparisons are strict, so points exactly on the surface count as outside.
    bool inside(Vec3 p) const {
        double y, radial, radius;
        locate(p, y, radial, radius);
        const double m0 = dot(sub(b, a), sub(b, a));
        return y > 0 && y < m0 && radial < radius;
    }
};

// The solver's answer is checked without a second solver: the hit point must satisfy the surface
// equation of the side or of an end disc, and the stretch of ray before it must not change sides.
// The second part catches a far crossing returned in place of a nearer one.
TEST(GizmoIntersections, RandomRaysHitConesOnTheirSurfaceWithNothingNearerAlongTheRay) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> u(-1, 1), pos(0.2, 1.0);
    int hits = 0;
    for (int i = 0; i < 10000; ++i) {
        Frustum f;
        f.a = {u(rng), u(rng), u(rng)};
        f.b = add(f.a, {u(rng) * 2, u(rng) * 2, u(rng) * 2});
        f.ra = pos(rng) * 0.6;
        // Cycles through the three shapes: pointed cones, cylinders, and frustums with two
        // independent radii.
        f.rb = i % 3 == 0 ? 0.0 : i % 3 == 1 ? f.ra : pos(rng) * 0.6;
        const Vec3 o{u(rng) * 5, u(rng) * 5, u(rng) * 5};
        // Aimed near the solid.
        const Vec3 target = add(scaled(add(f.a, f.b), 0.5), {u(rng), u(rng), u(rng)});
        const Vec3 d = normalised(sub(target, o));
        const double t = gz::ray_cone_intersect(f.ra, f.rb, o, d, f.a, f.b);
        // Written as a negation so that NaN is skipped along with misses and negative distances.
        if (!(t > 0)) continue;
        ++hits;
        const Vec3 p = add(o, scaled(d, t));
        double y, radial, radius;
        f.locate(p, y, radial, radius);
        const Vec3 ba = sub(f.b, f.a);
        // The error of the hit point grows with the distance travelled, so the tolerance does too,
        // but it never drops below 1e-9.
        const double m0 = dot(ba, ba), tol = 1e-9 * std::max(1.0, t);
        // On the side, or on an end disc.
        const bool on_side = y >= -tol * m0 && y <= m0 * (1 + tol) && std::abs(radial - radius) <= tol;
        // An axial offset appears in y multiplied by the axis length, so the tolerance is
        // multiplied by sqrt(m0) to compare like with like.
        const bool on_a = std::abs(y) <= tol * std::sqrt(m0) && radial <= f.ra + tol;
        const bool on_b = std::abs(y - m0) <= tol * std::sqrt(m0) && radial <= f.rb + tol;
        ASSERT_TRUE(on_side || on_a || on_b) << "ray " << i << ": t " << t << " y " << y / m0 << " radial " << radial
                                             << " radius " << radius;
        // No crossing of the surface before the hit: every sample keeps the origin's side.
        const bool start_inside = f.inside(o);
        for (int s = 1; s < 200; ++s) {
            // The last factor pulls the samples slightly back towards the origin, clear of the hit
            // itself, where rounding could decide the side either way.
            const double ts = t * s / 200.0 * (1 - 1e-7);
            ASSERT_EQ(f.inside(add(o, scaled(d, ts))), start_inside) << "ray " << i << " sample " << s;
        }
    }
    // Rays without a hit are skipped above, so a solver that reported nothing but misses would
    // otherwise pass this test.
    EXPECT_GT(hits, 2000) << "the rays were aimed to hit often";
}

TEST(GizmoIntersections, RandomRaysHitTrianglesInsideTheirPlane) {
    std::mt19937_64 rng(54321);
    std::uniform_real_distribution<double> u(-1, 1);
    int hits = 0;
    for (int i = 0; i < 10000; ++i) {
        const Vec3 a{u(rng), u(rng), u(rng)}, b{u(rng), u(rng), u(rng)}, c{u(rng), u(rng), u(rng)};
        const Vec3 o{u(rng) * 4, u(rng) * 4, u(rng) * 4};
        // Aims around the centroid with a spread of up to 0.5 per coordinate, so that both hits
        // and misses are common.
        const Vec3 target = add(scaled(add(add(a, b), c), 1.0 / 3), {u(rng) * 0.5, u(rng) * 0.5, u(rng) * 0.5});
        const Vec3 d = normalised(sub(target, o));
        const gz::Triangle_Hit hit = gz::ray_triangle_intersect(o, d, a, b, c);
        if (!(hit.t > 0)) continue;
        ++hits;
        // Left unnormalised: its length is twice the triangle's area. An edge product below,
        // divided by dot(n, n), is the barycentric weight of the corner opposite that edge, which
        // is why its tolerance is a multiple of dot(n, n).
        const Vec3 n = cross(sub(b, a), sub(c, a));
        const Vec3 p = add(o, scaled(d, hit.t));
        const double scale = std::max({1.0, len(sub(p, a)), hit.t});
        EXPECT_NEAR(dot(sub(p, a), normalised(n)), 0, 1e-9 * scale) << "in the plane, ray " << i;
        // Inside: the three edge tests of the point against the normal.
        for (auto [e0, e1] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
            EXPECT_GE(dot(cross(sub(e1, e0), sub(p, e0)), n), -1e-9 * dot(n, n) * scale) << "ray " << i;
        // The plane is crossed once: nothing nearer along the ray.
        const double side0 = dot(sub(o, a), n);
        for (int s = 1; s < 50; ++s) {
            const double side = dot(sub(add(o, scaled(d, hit.t * s / 50.0 * (1 - 1e-7))), a), n);
            ASSERT_GT(side * side0, 0) << "ray " << i;
        }
    }
    EXPECT_GT(hits, 1000);
}

// Checks the form of the result, not its position on the surface: exactly one of the two miss
// values, or a finite positive distance. NaN, infinity and other negative numbers fail.
TEST(GizmoIntersections, RandomRaysGiveTheTorusAFiniteDistanceOrAMissValue) {
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> u(-1, 1), pos(0.05, 1);
    int finite_hits = 0;
    for (int i = 0; i < 10000; ++i) {
        // The tube radius stays below half the ring radius, so the hole is always open.
        const double R = pos(rng) * 3, r = pos(rng) * R * 0.5;
        const Vec3 o{u(rng) * 6, u(rng) * 6, u(rng) * 3};
        const Vec3 d = normalised({u(rng), u(rng), u(rng)});
        const double t = gz::ray_torus_intersect(R, r, o, d);
        const bool miss = t == -1.0 || t == 1.0e20;
        ASSERT_TRUE(miss || (std::isfinite(t) && t > 0)) << "ray " << i << " gave " << t;
        finite_hits += !miss;
    }
    EXPECT_GT(finite_hits, 100);
}

// ---- Handle hit tests --------------------------------------------------------------------------------

gz::Manip item_at(Vec3 position, double scale) {
    // The remaining fields keep their defaults; tests that care about orientation or hover flags
    // set them afterwards.
    gz::Manip m;
    m.position = position;
    m.scale = scale;
    return m;
}

TEST_F(GizmoGeometry, PlaneHandlesAreTheOuterHalvesOfTheirSquares) {
    // For scale 1 the handle in the xy plane is the triangle (0.49, 0.49), (0.25, 0.49), (0.49,
    // 0.25), whose long side is x + y = 0.74. So (0.4, 0.4) with sum 0.8 hits, (0.3, 0.3) with 0.6
    // falls short, (0.48, 0.3) with 0.78 hits, and (0.6, 0.4) lies beyond the 0.49 edge.
    const struct {
        Vec3 through;  // where a ray straight down crosses z = 0
        bool hit;
    } cases[] = {{{0.4, 0.4, 0}, true}, {{0.3, 0.3, 0}, false}, {{0.48, 0.3, 0}, true}, {{0.6, 0.4, 0}, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.through[0] << ", " << k.through[1]);
        gz::gizmo_camera = top_camera(60);
        // The camera is moved above the point instead of tilting the ray. With a vertical
        // direction the distance to z = 0 is then the camera's height, 10, and the other two
        // handles, which stand vertically, are parallel to the ray.
        gz::gizmo_camera.position = {k.through[0], k.through[1], 10};
        const gz::Plane_Handle_Hit hit = gz::intersect_plane_handles(item_at({0, 0, 0}, 1), 0, 0, {0, 0, -1});
        EXPECT_EQ(hit.in_front, k.hit);
        if (k.hit) EXPECT_NEAR(hit.nearest, 10.0, 1e-12);
        else EXPECT_EQ(hit.nearest, F_MAX);
        EXPECT_EQ(hit.nearest_plane, (std::array<bool, 3>{k.hit, false, false}));
    }
    // Scale and position carry the corners; orientation does not enter.
    gz::Manip m = item_at({1, 2, 3}, 2);
    // Corner offsets are 0.49 and 0.25 times the scale: with scale 2 at (1, 2, 3), corner 0 of
    // plane 0 is (1 + 0.98, 2 + 0.98, 3). Planes 0, 1 and 2 hold z, x and y fixed in that order,
    // as the unchanged coordinate in the rows shows.
    const struct {
        i64 plane, corner;
        Vec3 want;
    } corners[] = {{0, 0, {1.98, 2.98, 3}}, {0, 1, {1.5, 2.98, 3}}, {0, 2, {1.98, 2.5, 3}},
                   {1, 0, {1, 2.98, 3.98}}, {1, 1, {1, 2.5, 3.98}}, {2, 2, {1.98, 2, 3.5}}};
    for (const auto& k : corners) expect_vec(gz::manip_point_to_world(m, k.plane, k.corner), k.want, 1e-15);

    // Seen from straight above, the mouse on the row through the centre: the vertical handles are edge on.
    gz::gizmo_camera = top_camera(60);
    gz::gizmo_camera.position = {0.4, 0, 10};
    const gz::Plane_Handle_Hit edge_on = gz::intersect_plane_handles(item_at({0, 0, 0}, 1), 0, 0, {0, 0, -1});
    EXPECT_FALSE(edge_on.in_front);
    EXPECT_EQ(edge_on.nearest, F_MAX);
}

TEST_F(GizmoGeometry, AxisArrowsGiveTheNearerOfShaftAndHead) {
    gz::gizmo_camera = top_camera(60);
    // The item stands at (1, 2, 0) with scale 2, so the X shaft runs from x = 1 to 3 and its head
    // on to 3.37728. The Y head row looks down at y = 4.2, between the base at 4 and the tip at
    // 4.37728.
    const struct {
        const char* name;
        Vec3 from, direction;
        std::array<bool, 3> hit;
    } cases[] = {
        {"nothing", {5, 5, 10}, {0, 0, -1}, {false, false, false}},
        {"down onto the X shaft", {0.5 * 2 + 1, 2, 10}, {0, 0, -1}, {true, false, false}},
        {"across X through shaft end and head base", {1 + 2 * 1.0, 2 - 0.02, 10}, normalised({0.02, 0, -10}), {true, false, false}},
        {"the Y head", {1, 2 + 2 * 1.1, 10}, {0, 0, -1}, {false, true, false}},
        {"along Z from above", {1, 2, 10}, {0, 0, -1}, {false, false, true}},
        {"X behind the origin", {1.5 + 1, 2, -10}, {0, 0, -1}, {false, false, false}},
    };
    const Vec3 p{1, 2, 0};
    const double s = 2;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        gz::gizmo_camera.position = k.from;
        gz::Manip m = item_at(p, s);
        const gz::Axis_Handle_Hit hit = gz::intersect_axis_handles(m, 0, 0, k.direction);
        EXPECT_EQ(hit.hit, k.hit);
        double nearest = F_MAX;
        for (int i = 0; i < 3; ++i) {
            // The reference: each solid on its own, positive distances only.
            Vec3 axis{};
            // The axis already has the length of the shaft, so p plus this vector is both the
            // shaft's end and the base of the head.
            axis[(size_t)i] = s;
            const double shaft = gz::ray_cone_intersect(0.03 * s, 0.03 * s, k.from, k.direction, p, add(p, axis));
            const double head = gz::ray_cone_intersect(0.072 * s, 0, k.from, k.direction, add(p, axis),
                                                       add(p, scaled(axis, 1.18864)));
            // Negative results become F_MAX first; otherwise a miss on one solid would win the
            // minimum over a real hit on the other.
            const double want = std::min(shaft > 0 ? shaft : F_MAX, head > 0 ? head : F_MAX);
            // Compared exactly, so the radii and end points built above leave no room for
            // different constants or rounding in the handle test.
            EXPECT_EQ(hit.distance[(size_t)i], want) << "axis " << i;
            nearest = std::min(nearest, want);
        }
        EXPECT_EQ(hit.nearest, nearest);
        // The orientation leaves it unchanged.
        m.orientation = {0.5, 0.5, 0.5, 0.5};
        // The earlier hit was taken before the item was turned. Equal distances afterwards mean
        // that the arrows follow the world axes.
        m.dragged_orientation = {0, 0, 1, 0};
        const gz::Axis_Handle_Hit turned = gz::intersect_axis_handles(m, 0, 0, k.direction);
        EXPECT_EQ(turned.distance, hit.distance);
        EXPECT_EQ(gz::intersect_plane_handles(m, 0, 0, k.direction).nearest,
                  gz::intersect_plane_handles(item_at(p, s), 0, 0, k.direction).nearest);
    }
    // Nearly along the axis from beside the head's tip: through the head, then the shaft's end disc.
    gz::gizmo_camera.position = {3.3, 2, 0.05};
    // At the start, x = 3.3, the head's radius is about 0.03 and the ray is 0.05 above the axis,
    // so it begins outside. By x = 3 it has sunk to about 0.024, inside the shaft's radius of
    // 0.06, so it meets the end disc after the head.
    const Vec3 slant = normalised({-0.8, 0, -0.07});
    const double head2 = gz::ray_cone_intersect(0.144, 0, gz::gizmo_camera.position, slant, {3, 2, 0}, {3.37728, 2, 0});
    const double shaft2 = gz::ray_cone_intersect(0.06, 0.06, gz::gizmo_camera.position, slant, {1, 2, 0}, {3, 2, 0});
    // Both solids must really be hit, or the minimum below would not be a choice between two
    // distances.
    ASSERT_GT(head2, 0);
    ASSERT_GT(shaft2, 0);
    EXPECT_LT(head2, shaft2);
    EXPECT_EQ(gz::intersect_axis_handles(item_at(p, s), 0, 0, slant).distance[0], std::min(head2, shaft2));
}

TEST_F(GizmoGeometry, AxisLinesAreFlaggedUnderThirtyPixels) {
    // Orthographic from above: the mouse ray is vertical, so the X axis point nearest to it is below the
    // mouse, and the Z axis (parallel to the ray) is skipped.
    gz::gizmo_camera = top_camera(60, true, 2);
    gz::gizmo_camera.screen_scale = {3, 3};  // not applied to the mouse
    // The half-size has to match the camera's orthographic width of 2, since the ray comes from
    // the camera and the pixels from this matrix. Two units cover 256 pixels, so one unit is 128
    // pixels and the 30-pixel limit is about 0.23 units.
    gz::view_projection = top_orthographic(2, 2);
    const double w = 512, h = 512;
    // The limit itself is excluded: 30 pixels leaves the flag off, 29.9 sets it. At most one flag
    // is set, and a tie between X and Y at 12.5 pixels goes to X.
    const struct {
        const char* name;
        Vec2 mouse;  // pixels, y up
        std::array<bool, 3> flags;
    } cases[] = {
        {"30 pixels above X", {256 + 100, 256 + 30}, {false, false, false}},
        {"29.9 pixels above X", {256 + 100, 256 + 29.9}, {true, false, false}},
        {"29.9 pixels right of Y", {256 + 29.9, 256 + 100}, {false, true, false}},
        {"as near X as Y", {256 + 12.5, 256 + 12.5}, {true, false, false}},
        {"far from all", {10, 10}, {false, false, false}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const double nx = 2 * k.mouse[0] / w - 1, ny = 2 * k.mouse[1] / h - 1;
        gz::Manip m = item_at({0, 0, 0}, 1);
        // The flags start out true so that the test also shows them being cleared, not merely left
        // alone.
        m.hover_x = m.hover_y = m.hover_z = true;
        m.center_hovered = true;
        const gz::Vec3 d = gz::get_ray_direction(nx, ny, w, h, gz::gizmo_camera);
        gz::pick_axis_lines(m, nx, ny, k.mouse, w, h, d);
        EXPECT_EQ((std::array<bool, 3>{m.hover_x, m.hover_y, m.hover_z}), k.flags);
        EXPECT_TRUE(m.center_hovered) << "nothing else is written";
    }
}

// ---- Manipulator matrices ------------------------------------------------------------------------------

TEST_F(GizmoGeometry, HeadModelsFollowTheAxisAcrossTheView) {
    const gz::Manip m = item_at({1, 2, 3}, 2);
    // The wanted numbers fit a simple pattern in c, the absolute cosine between forward and axis:
    // size 0.58 (0.9 + 0.1 c), and reach (0.9 + 0.1 c)(1 + 0.135 (1 - c)). For forward (0.6, 0,
    // 0.8) and axis z, c = 0.8 gives the factors 0.98 and 1.027. The second row, with forward of
    // length 5, shows that length does not matter.
    const struct {
        Vec3 forward, axis;
        double size;     // of the head, in units of scale
        double reach;    // of its origin along the axis
    } cases[] = {
        {{0, 0, -1}, {0, 0, 1}, 0.58, 1.0},
        {{0, 0, -5}, {0, 0, 1}, 0.58, 1.0},
        {{0.6, 0, 0.8}, {0, 0, 1}, 0.58 * 0.98, 0.98 * 1.027},
        {{0, 0, -1}, {1, 0, 0}, 0.58 * 0.9, 0.9 * 1.135},
        {{0, 0, 0}, {0, 1, 0}, 0.58 * 0.9, 0.9 * 1.135},  // no view direction: across
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << k.axis[0] << k.axis[1] << k.axis[2]);
        gz::gizmo_camera.forward = k.forward;
        const Mat4 h = gz::compute_head_model(m, k.axis);
        const Vec3 origin{h[12], h[13], h[14]};
        expect_vec(origin, add(m.position, scaled(k.axis, m.scale * k.reach)), 1e-12, "origin");
        // The mesh's +z goes onto the axis, scaled.
        const std::array<double, 4> tip = xform(h, {0, 0, 1});
        // Subtracting the origin removes the translation and leaves the image of the mesh's z
        // direction, 2 * 0.58 = 1.16 long in the first row.
        expect_vec(sub({tip[0], tip[1], tip[2]}, origin), scaled(k.axis, m.scale * k.size), 1e-12, "mesh +z");
        EXPECT_EQ(h[3], 0);
        EXPECT_EQ(h[15], 1);
        // Orientation never enters.
        gz::Manip turned = m;
        turned.orientation = {0, 0, 1, 0};
        EXPECT_EQ(gz::compute_head_model(turned, k.axis), h);
    }
    // The last row of the table left forward at zero, so it is set again before the columns are
    // checked.
    gz::gizmo_camera.forward = {0, 0, -1};
    const Mat4 hx = gz::compute_head_model(item_at({0, 0, 0}, 1), {1, 0, 0});
    // The first column of the matrix is where the mesh's x goes. Its length 0.522 is 0.58 * 0.9,
    // the size for an axis lying across the view.
    expect_vec({hx[0], hx[1], hx[2]}, {0, 0, -0.522}, 1e-12, "x of the mesh goes to -z");
    const Mat4 hy = gz::compute_head_model(item_at({0, 0, 0}, 1), {0, 1, 0});
    expect_vec({hy[4], hy[5], hy[6]}, {0, 0, -0.522}, 1e-12, "y of the mesh goes to -z");
    expect_vec({hy[8], hy[9], hy[10]}, {0, 0.522, 0}, 1e-12, "z of the mesh goes to +y");
}

TEST_F(GizmoGeometry, ManipulatorMatricesKeepTheScreenAndBiasTheDepth) {
    gz::gizmo_camera = top_camera(70);
    gz::gizmo_camera.position = {2, -3, 9};
    // A perspective view-projection looking from there at the origin, built from its frame.
    const Vec3 eye = gz::gizmo_camera.position, f = normalised(sub({0, 0, 0}, eye));
    // Works because f is not parallel to z. Their product points right in the view, and r cross f
    // then gives a unit up vector.
    const Vec3 r = normalised(cross(f, {0, 0, 1})), u = cross(r, f);
    // The head models built further down read this vector, so it has to agree with the view
    // matrix.
    gz::gizmo_camera.forward = f;
    Mat4 view{};
    for (int i = 0; i < 3; ++i) {
        view[(size_t)(i * 4 + 0)] = r[(size_t)i];
        view[(size_t)(i * 4 + 1)] = u[(size_t)i];
        view[(size_t)(i * 4 + 2)] = -f[(size_t)i];
    }
    // Together with the two entries below this sends the eye to the view-space origin, as the
    // rotation alone would leave it off centre.
    view[12] = -dot(r, eye);
    view[13] = -dot(u, eye);
    view[14] = dot(f, eye);
    view[15] = 1;
    Mat4 proj{};
    proj[0] = 1.2;
    proj[5] = 1.6;
    proj[10] = -1.002;
    proj[11] = -1;
    proj[14] = -0.2002;
    Mat4 vp{};
    // Column-major product of projection and view. It accumulates into vp, which must therefore
    // start at zero.
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k) vp[(size_t)(c * 4 + row)] += proj[(size_t)(k * 4 + row)] * view[(size_t)(c * 4 + k)];
    // The combined matrix is read from this module variable, so it must be in place before the
    // first call below.
    gz::view_projection = vp;

    const gz::Manip m = item_at({0.5, 0.25, -0.5}, 0.3);
    Mat4 shifted_model{};  // a general affine model matrix, origin at the item
    shifted_model = {0.3, 0.1, 0, 0, -0.1, 0.3, 0.05, 0, 0, 0, 0.3, 0, 0.5, 0.25, -0.5, 1};
    const Mat4 models[] = {
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0.25, -0.5, 1},
        shifted_model,
        gz::compute_head_model(m, {1, 0, 0}),
        gz::compute_head_model(m, {0, 0, 1}),
    };
    // Measured from the item, not from the model's own origin, which for the head models lies
    // further out along an axis. The same direction is used for all four models.
    const Vec3 n = normalised(sub(eye, m.position));
    for (const Mat4& model : models) {
        const Mat4 pvm = gz::compute_manip_pvm(m, model);
        // Points of the model keep their screen position.
        for (Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0.3, -0.7, 0.2}}) {
            const std::array<double, 4> mp = xform(model, p);
            const std::array<double, 4> want = xform(vp, {mp[0], mp[1], mp[2]});
            const std::array<double, 4> got = xform(pvm, p);
            // Screen position is the ratio to w, so the comparison is made after dividing; the raw
            // components are allowed to differ.
            EXPECT_NEAR(got[0] / got[3], want[0] / want[3], 1e-12);
            EXPECT_NEAR(got[1] / got[3], want[1] / want[3], 1e-12);
        }
        // The origin gets the depth of the origin moved scale units toward the camera.
        const Vec3 origin{model[12], model[13], model[14]};
        // With scale 0.3 the comparison point lies 0.3 world units nearer the eye. Depth is
        // checked at the model's origin, not at the other sample points.
        const std::array<double, 4> moved = xform(vp, add(origin, scaled(n, m.scale)));
        const std::array<double, 4> got = xform(pvm, {0, 0, 0});
        EXPECT_NEAR(got[2] / got[3], moved[2] / moved[3], 1e-12);
    }
    // A camera standing on the item, or looking nowhere: finite matrices.
    for (Vec3 forward : {Vec3{0, 0, -1}, Vec3{0, 0, 0}}) {
        // The vector from item to eye is now zero, and dividing it by its length would fill the
        // matrix with NaN. The second pass takes away the forward vector as well.
        gz::gizmo_camera.position = m.position;
        gz::gizmo_camera.forward = forward;
        const Mat4 pvm = gz::compute_manip_pvm(m, models[0]);
        for (double v : pvm) EXPECT_TRUE(std::isfinite(v));
        for (double v : gz::compute_head_model(m, {0, 1, 0})) EXPECT_TRUE(std::isfinite(v));
    }
}

// ---- Axis-line clipping --------------------------------------------------------------------------------

void expect_line(const gz::Clipped_Line& got, Vec2 s0, Vec2 s1, Vec3 w0, Vec3 w1, double tol) {
    EXPECT_NEAR(got.screen_start[0], s0[0], tol);
    EXPECT_NEAR(got.screen_start[1], s0[1], tol);
    EXPECT_NEAR(got.screen_end[0], s1[0], tol);
    EXPECT_NEAR(got.screen_end[1], s1[1], tol);
    // World values get ten times the screen tolerance, since in the perspective tests one screen
    // unit corresponds to 10 world units across the view.
    expect_vec(got.world_start, w0, tol * 10, "world start");
    expect_vec(got.world_end, w1, tol * 10, "world end");
}

// A line with nothing to show comes back with its ends all zero, compared exactly. That is
// distinct from the visible lines tested below, whose two ends differ.
bool all_zero(const gz::Clipped_Line& l) {
    return l.screen_start == Vec2{} && l.screen_end == Vec2{} && l.world_start == Vec3{} && l.world_end == Vec3{};
}

TEST_F(GizmoGeometry, GuideLinesAreCutToThePerspectiveView) {
    // At z = 0, ten units from the eye, this view reaches 10 to the sides and 7.5 up and down.
    // World x / 10 and y / 7.5 therefore give the screen values expected below.
    const gz::Gizmo_Camera c = top_camera(90);
    const Mat4 m = top_perspective(90, 800, 600);
    const Vec3 eye = c.position;
    {
        SCOPED_TRACE("across, right side first");
        // The line is given from left to right but comes back with the right crossing first, so a
        // caller must not assume that start and end keep their order.
        expect_line(gz::clip_line_to_view(800, 600, {-1000, 0, 0}, {1000, 0, 0}, m, c, eye), {1, 0}, {-1, 0},
                    {10, 0, 0}, {-10, 0, 0}, 1e-9);
    }
    {
        SCOPED_TRACE("up the view, bottom first");
        expect_line(gz::clip_line_to_view(800, 600, {0, -1000, 0}, {0, 1000, 0}, m, c, eye), {0, -1}, {0, 1},
                    {0, -7.5, 0}, {0, 7.5, 0}, 1e-9);
    }
    {
        SCOPED_TRACE("inside, unchanged");
        // The points are divided by 10 and 7.5: (-3, 1) becomes (-0.3, 0.1333), written 0.4 / 3,
        // and (4, 2) becomes (0.4, 0.2667).
        expect_line(gz::clip_line_to_view(800, 600, {-3, 1, 0}, {4, 2, 0}, m, c, eye), {-0.3, 0.4 / 3}, {0.4, 0.8 / 3},
                    {-3, 1, 0}, {4, 2, 0}, 1e-12);
    }
    {
        SCOPED_TRACE("one end inside: the crossing, then that end");
        // The line leaves the view at x = 10, and this crossing comes first although the inner
        // point (2, 1, 0) was passed first.
        expect_line(gz::clip_line_to_view(800, 600, {2, 1, 0}, {30, 1, 0}, m, c, eye), {1, 1 / 7.5}, {0.2, 1 / 7.5},
                    {10, 1, 0}, {2, 1, 0}, 1e-9);
    }
    EXPECT_TRUE(all_zero(gz::clip_line_to_view(800, 600, {-1000, 0, 20}, {1000, 0, 20}, m, c, eye))) << "behind";
    // This line runs through the eye along forward, so its visible part projects onto the single
    // point (0, 0) and meets no edge of the view.
    EXPECT_TRUE(all_zero(gz::clip_line_to_view(800, 600, {0, 0, -100}, {0, 0, 100}, m, c, eye))) << "the view axis";
    EXPECT_TRUE(all_zero(gz::clip_line_to_view(800, 600, {50, 50, 0}, {60, 50, 0}, m, c, eye))) << "outside";
}

TEST_F(GizmoGeometry, GuideLinesAreCutToTheOrthographicView) {
    // Half-size 5 x 3.75 around the axis.
    gz::Gizmo_Camera c = top_camera(60, true, 5);
    // The half-height 3.75 is 5 * 600 / 800; the matrix and the camera's width of 5 have to
    // describe the same view.
    const Mat4 m = top_orthographic(5, 3.75);
    const Vec3 eye = c.position;
    {
        SCOPED_TRACE("across, right edge first");
        expect_line(gz::clip_line_to_view(800, 600, {-1000, 0, 0}, {1000, 0, 0}, m, c, eye), {1, 0}, {-1, 0},
                    {5, 0, 0}, {-5, 0, 0}, 1e-9);
    }
    {
        SCOPED_TRACE("up the view, bottom first");
        // Here x = 1 becomes 1 / 5 = 0.2 at both ends, while y is cut at the half-height of 3.75.
        expect_line(gz::clip_line_to_view(800, 600, {1, -1000, 0}, {1, 1000, 0}, m, c, eye), {0.2, -1}, {0.2, 1},
                    {1, -3.75, 0}, {1, 3.75, 0}, 1e-9);
    }
    {
        SCOPED_TRACE("diagonal through a corner region: bottom, then right");
        // From (-10, -10) to (10, 10) at z = 0: crosses y = -3.75 at x = -3.75, x = 5 at y = 5 (outside),
        // y = 3.75 at x = 3.75.
        expect_line(gz::clip_line_to_view(800, 600, {-10, -10, 0}, {10, 10, 0}, m, c, eye), {-0.75, -1}, {0.75, 1},
                    {-3.75, -3.75, 0}, {3.75, 3.75, 0}, 1e-9);
    }
    {
        SCOPED_TRACE("inside, unchanged");
        expect_line(gz::clip_line_to_view(800, 600, {-1, 1, 0}, {2, -1, 0}, m, c, eye), {-0.2, 1 / 3.75},
                    {0.4, -1 / 3.75}, {-1, 1, 0}, {2, -1, 0}, 1e-12);
    }
    // In this projection w is 1 for every point, so its sign cannot show that z = 20 lies behind
    // the camera at z = 10.
    EXPECT_TRUE(all_zero(gz::clip_line_to_view(800, 600, {-1000, 0, 20}, {1000, 0, 20}, m, c, eye))) << "behind";
    EXPECT_TRUE(all_zero(gz::clip_line_to_view(800, 600, {50, 50, 0}, {60, 50, 0}, m, c, eye))) << "outside";
}

}  // namespace

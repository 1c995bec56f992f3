// The manipulators' unit shapes, the axis handle matrices and the placement of meshes and polylines,
// checked against values computed here in f64 by other routes (the shape tables as written, bar points
// from their start point and directions, ring points from double-precision sine and cosine), and with
// an allocator that fails at each growth in turn.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "qrf/gizmos/gizmos.h"
#include "qrf/gizmos/shapes.h"

namespace {

namespace gz = qrf::gizmos;
using gz::Gizmo_Vertex;

// Reference values are held in f64, so they carry far less rounding than the f32 records they are
// compared with. Any tolerance in a test can then be spent on the generator's own rounding.
struct V3 {
    double x, y, z;
};
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Drops w, which in a finished mesh may hold flag or colour bits instead of 1. Widening f32 to f64
// is exact, so nothing is lost before the geometry checks.
V3 v3(const Gizmo_Vertex& v) { return {v.x, v.y, v.z}; }

// Every triangle of a convex solid faces away from a point inside it (right-handed winding).
void expect_outward(std::span<const Gizmo_Vertex> tris, V3 inside, const char* what) {
    // ASSERT in a void helper returns from the helper alone and the calling test goes on. It still
    // keeps the loop from reading past the end when the count is not a multiple of 3.
    ASSERT_EQ(tris.size() % 3, 0u) << what;
    for (size_t t = 0; t < tris.size(); t += 3) {
        const V3 a = v3(tris[t]), b = v3(tris[t + 1]), c = v3(tris[t + 2]);
        // The normal is left unnormalised because only the sign of the dot product matters. A
        // triangle with no area gives a zero normal and so fails the strict comparison below.
        const V3 n = cross(sub(b, a), sub(c, a));
        // The centroid lies on the triangle's plane, so the vector to it from a point inside a
        // convex solid has a positive component along an outward normal. On a concave shape the
        // test proves nothing, so callers pass convex pieces one at a time.
        const V3 centroid{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
        EXPECT_GT(dot(n, sub(centroid, inside)), 0.0) << what << ": triangle " << t / 3;
    }
}

gz::Vertex_Array heap_array() { return gz::Vertex_Array(core::heap_allocator()); }

// ---- Tables ---------------------------------------------------------------------------------------

// The cube's triangles, face by face, as the shape table lists them.
const double CUBE[36][3] = {
    {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1},
    {1, 1, 1},   {-1, 1, -1}, {-1, 1, 1},   {1, 1, -1},  {-1, 1, -1}, {1, 1, 1},
    {1, -1, 1},  {1, 1, -1},  {1, 1, 1},    {1, -1, -1}, {1, 1, -1},  {1, -1, 1},
    {-1, -1, 1}, {1, -1, -1}, {1, -1, 1},   {-1, -1, -1}, {1, -1, -1}, {-1, -1, 1},
    {-1, 1, 1},  {-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, 1, 1},
    {1, -1, 1},  {-1, 1, 1},  {-1, -1, 1},  {1, 1, 1},   {-1, 1, 1},  {1, -1, 1},
};
// The same z = -1 square as the first six rows of CUBE, wound the other way: the first triangle
// has edges (2, 0) and (0, 2), whose cross product is +4 in z.
const double FLIPPED[6][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}};

TEST(GizmoShapes, CubeAndPlanesHoldEveryRecordOfTheirTablesAndFaceOutward) {
    const auto cube = gz::generate_cube_vertices();
    const auto plane = gz::generate_plane_vertices();
    const auto flipped = gz::generate_plane_flipped_vertices();
    // The results are dereferenced in the case table below, so a failed generator has to stop the
    // test here.
    ASSERT_TRUE(cube && plane && flipped);
    const struct {
        const char* name;
        std::span<const Gizmo_Vertex> got;
        // Pointer to the first row of a table of triples. The plane case reuses CUBE with n = 6,
        // so the plane must equal the cube's first face, record for record.
        const double (*want)[3];
        size_t n;
        double facing_z;  // 0: check against the cube's centre instead
    } cases[] = {
        {"cube", cube->view(), CUBE, 36, 0},
        {"plane", plane->view(), CUBE, 6, -1},
        {"flipped plane", flipped->view(), FLIPPED, 6, +1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.got.size(), c.n);
        for (size_t i = 0; i < c.n; ++i) {
            // Exact comparison is right here: the table entries are all 1 or -1, which f32 holds
            // without rounding.
            EXPECT_EQ(c.got[i].x, (float)c.want[i][0]) << i;
            EXPECT_EQ(c.got[i].y, (float)c.want[i][1]) << i;
            EXPECT_EQ(c.got[i].z, (float)c.want[i][2]) << i;
            EXPECT_EQ(c.got[i].w, 1.0f) << i;
        }
        if (c.facing_z == 0) {
            expect_outward(c.got, {0, 0, 0}, c.name);
        } else {
            for (size_t t = 0; t < c.n; t += 3) {
                const V3 n = cross(sub(v3(c.got[t + 1]), v3(c.got[t])), sub(v3(c.got[t + 2]), v3(c.got[t])));
                // Multiplying by the expected sign lets one check serve both planes. The plane's
                // first triangle has edges (2, -2) and (0, -2), so n.z is -4 and the product with
                // -1 is 4.
                EXPECT_GT(n.z * c.facing_z, 0) << "triangle " << t / 3;
            }
        }
    }
    // The template's corners the segment stripes depend on: records 0 and 3, 1 and 5 are shared.
    EXPECT_EQ(v3(plane->view()[0]).x, v3(plane->view()[3]).x);
    // Records 1 and 5 are both (1, -1). The table comparison above would also catch a change, but
    // these checks survive an edit that changes table and generator together.
    EXPECT_EQ(plane->view()[1].x, plane->view()[5].x);
    EXPECT_EQ(plane->view()[1].y, plane->view()[5].y);
}

// A bar point computed from the bar's start, its length direction d and cross direction n: the cube's
// length coordinate u in [-1, 1] covers 0 to 2 half lengths from the start.
struct Bar {
    // The start is the middle of the bar's near end, not a corner: the cross offset goes to both
    // sides of it.
    double sx, sy;   // start point
    double dx, dy;   // unit length direction
    double nx, ny;   // unit cross direction in the plane
    // Half the length, because the cube coordinate runs over 2 units: 0.24 gives a bar 0.48 long.
    double half_length;
    bool along_y;    // the cube's y is the length coordinate
};
// Example: the vertical bar at cube corner (1, 1, 1) has u = 1 and v = -1, so along = 0.48 and
// across = -0.0091. With n = (-1, 0) the point is (0.9709 + 0.0091, 0.5 + 0.48, 0.0091) = (0.98,
// 0.98, 0.0091).
V3 bar_point(const Bar& b, double cx, double cy, double cz) {
    const double u = b.along_y ? cy : cx;  // length coordinate
    // With d = +y and n = -x, the minus sign sends the cube's +x to the bar's +x. Without it the
    // bar would be mirrored, the records would land on the wrong sides and the winding would turn
    // inward.
    const double v = b.along_y ? -cx : cy;  // cross coordinate, so that (d, n) keeps the cube's handedness
    const double along = (u + 1) * b.half_length, across = v * 0.0091;
    return {b.sx + along * b.dx + across * b.nx, b.sy + along * b.dy + across * b.ny, cz * 0.0091};
}

TEST(GizmoShapes, CornerBarsFillsAndBoundsMatchTheirPlacement) {
    const auto corner = gz::generate_corner_vertices();
    ASSERT_TRUE(corner);
    // Component of a unit vector along the diagonal. The hypotenuses run down and to the right
    // along (h, -h), with (h, h) as their cross direction.
    const double h = std::sqrt(0.5);
    // The start is inset by the half thickness, so that the outer edge lands on 0.9709 + 0.0091 =
    // 0.98, level with the far end of the horizontal bar at 0.5 + 0.48.
    const Bar vertical{0.9709, 0.5, 0, 1, -1, 0, 0.24, true};
    const Bar horizontal{0.5, 0.9709, 1, 0, 0, 1, 0.24, false};
    const Bar small_hyp{0.62, 0.9709, h, -h, h, h, 0.24, false};
    // The factor sqrt(2) makes the hypotenuse advance 0.48 on each axis, the full length of a leg:
    // it ends at (0.98, 0.4909). The small one has the legs' own length and advances only about
    // 0.339 on each axis.
    const Bar large_hyp{0.5, 0.9709, h, -h, h, h, 0.24 * std::sqrt(2.0), false};

    const struct {
        const char* name;
        // Held by reference, so `corner` has to outlive the table of variants.
        const gz::Vertex_Array& outline;
        const gz::Vertex_Array& fill;
        Bar hyp;
        // b and c are the two ends of the hypotenuse's inner edge. For the small variant b is the
        // start (0.62, 0.9709) moved by -0.0091 * h = -0.006435 on both axes, which gives
        // (0.613565, 0.964465).
        double a[3], b[3], c[3];
        // The large hypotenuse sticks out past the legs: its max x is 0.98 + 0.006435 = 0.986435
        // and its min y 0.4909 - 0.006435 = 0.484465. Max y stays at 0.98, since its upper end
        // reaches only 0.977335.
        double min_x, max_x, min_y, max_y;  // the whole outline
    } variants[] = {
        {"small", corner->small_outline, corner->small_fill, small_hyp, {0.9618, 0.98, 0}, {0.6135653, 0.9644653, 0},
         {0.9529766, 0.6250541, 0}, 0.5, 0.98, 0.5, 0.98},
        {"large", corner->large_outline, corner->large_fill, large_hyp, {0.9618, 0.98, 0}, {0.4935653, 0.9644653, 0},
         {0.9735653, 0.4844653, 0}, 0.493565, 0.986435, 0.484465, 0.98},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        // Three bars of 36 cube records each.
        ASSERT_EQ(v.outline.count, 108);
        ASSERT_EQ(v.fill.count, 6);
        // The order is part of what is tested: the outline has to hold the vertical bar, then the
        // horizontal one, then the hypotenuse, 36 records apart.
        const Bar bars[3] = {vertical, horizontal, v.hyp};
        double lo_x = 1e9, hi_x = -1e9, lo_y = 1e9, hi_y = -1e9;
        for (int bar = 0; bar < 3; ++bar) {
            const std::span<const Gizmo_Vertex> part = v.outline.view().subspan((size_t)bar * 36, 36);
            for (int i = 0; i < 36; ++i) {
                const V3 want = bar_point(bars[bar], CUBE[i][0], CUBE[i][1], CUBE[i][2]);
                EXPECT_NEAR(part[(size_t)i].x, want.x, 1e-6) << "bar " << bar << " record " << i;
                EXPECT_NEAR(part[(size_t)i].y, want.y, 1e-6) << "bar " << bar << " record " << i;
                EXPECT_NEAR(part[(size_t)i].z, want.z, 1e-6) << "bar " << bar << " record " << i;
                EXPECT_EQ(part[(size_t)i].w, 1.0f);
                lo_x = std::min(lo_x, (double)part[(size_t)i].x);
                hi_x = std::max(hi_x, (double)part[(size_t)i].x);
                lo_y = std::min(lo_y, (double)part[(size_t)i].y);
                hi_y = std::max(hi_y, (double)part[(size_t)i].y);
            }
            // Each bar is checked against its own centre, the image of the cube's centre. The
            // outline as a whole is not convex, so one inside point would not do for all three.
            expect_outward(part, bar_point(bars[bar], 0, 0, 0), "bar");
        }
        EXPECT_NEAR(lo_x, v.min_x, 1e-6);
        EXPECT_NEAR(hi_x, v.max_x, 1e-6);
        EXPECT_NEAR(lo_y, v.min_y, 1e-6);
        EXPECT_NEAR(hi_y, v.max_y, 1e-6);

        // A, B, C then C, B, A, every z exactly 0; the first faces +z, the second -z.
        const std::span<const Gizmo_Vertex> f = v.fill.view();
        const double* want[6] = {v.a, v.b, v.c, v.c, v.b, v.a};
        for (int i = 0; i < 6; ++i) {
            // Tighter than for the bars: near 0.98 neighbouring f32 values are about 6e-8 apart,
            // so a corner may be off by little more than one step.
            EXPECT_NEAR(f[(size_t)i].x, want[i][0], 1e-7) << i;
            EXPECT_NEAR(f[(size_t)i].y, want[i][1], 1e-7) << i;
            // Compared as bits because -0.0f equals 0.0f as a float but has the word 0x80000000.
            EXPECT_EQ(gz::slot_to_word(f[(size_t)i].z), 0u) << "z is +0 exactly, record " << i;
            EXPECT_EQ(f[(size_t)i].w, 1.0f);
        }
        for (int t = 0; t < 2; ++t) {
            const V3 n = cross(sub(v3(f[(size_t)t * 3 + 1]), v3(f[(size_t)t * 3])),
                               sub(v3(f[(size_t)t * 3 + 2]), v3(f[(size_t)t * 3])));
            EXPECT_GT(t == 0 ? n.z : -n.z, 0) << "fill triangle " << t;
        }
    }
    // The small hypotenuse alone stays inside the legs' square.
    const std::span<const Gizmo_Vertex> hyp = corner->small_outline.view().subspan(72, 36);
    // The same half-thickness offset of 0.006435 gives these limits: the far end is at x = 0.62 +
    // 0.48 * h = 0.959411, so the largest x is 0.965846, below the legs' outer edge at 0.98.
    for (const Gizmo_Vertex& p : hyp) {
        EXPECT_GE(p.x, 0.613565 - 1e-6);
        EXPECT_LE(p.x, 0.965846 + 1e-6);
        EXPECT_GE(p.y, 0.625054 - 1e-6);
        EXPECT_LE(p.y, 0.977335 + 1e-6);
    }
}

// Ring point i at radius r, computed in double from the same single-precision angle.
V3 ring(double r, int i, double z) {
    // The angle is rounded in f32 on purpose, since that rounding is part of the shape; only sine
    // and cosine are taken in f64. Index 4 gives a quarter turn, and index 16 gives the f32 value
    // of 2 pi, which is not the same angle as index 0.
    const double angle = (double)((float)i * 6.2831855f / 16.0f);
    return {r * std::cos(angle), r * std::sin(angle), z};
}

void expect_point(const Gizmo_Vertex& got, V3 want, const std::string& what) {
    // At the radii used here f32 values are at most about 7.5e-9 apart, so 2e-8 leaves room for a
    // few steps of rounding. The z values are constants, hence the tighter bound two lines down.
    EXPECT_NEAR(got.x, want.x, 2e-8) << what;
    EXPECT_NEAR(got.y, want.y, 2e-8) << what;
    EXPECT_NEAR(got.z, want.z, 1e-9) << what;
    EXPECT_EQ(got.w, 1.0f) << what;
}

TEST(GizmoShapes, ArrowHeadIsAConeWithAFanOfFourteenTriangles) {
    const auto head = gz::generate_arrow_head_vertices();
    ASSERT_TRUE(head);
    // 16 side triangles make 48 records and 14 base triangles make 42.
    ASSERT_EQ(head->count, 90);
    const auto h = head->view();
    // Starts from the f32 constant, so the rounding of 0.072 itself does not count as an error.
    const double r = (double)0.072f;
    for (int i = 0; i < 16; ++i) {
        expect_point(h[(size_t)i * 3], {0, 0, (double)0.24f}, "apex " + std::to_string(i));
        expect_point(h[(size_t)i * 3 + 1], ring(r, i, 0), "side a " + std::to_string(i));
        expect_point(h[(size_t)i * 3 + 2], ring(r, i + 1, 0), "side b " + std::to_string(i));
    }
    // The fan spreads from ring point 0 rather than from the middle of the disc, and a polygon of
    // 16 corners then needs 16 - 2 = 14 triangles. The last one uses points 15 and 14, so point 16
    // is never part of the base.
    for (int k = 1; k <= 14; ++k) {
        const size_t at = 48 + (size_t)(k - 1) * 3;
        expect_point(h[at], {r, 0, 0}, "fan centre");
        // k + 1 comes before k, against the order of the side, which turns the base to face -z.
        expect_point(h[at + 1], ring(r, k + 1, 0), "fan " + std::to_string(k));
        expect_point(h[at + 2], ring(r, k, 0), "fan " + std::to_string(k));
    }
    // The last side point comes from the angle 2 pi: not welded to the angle-0 point.
    EXPECT_NE(h[47].y, 0.0f);
    // The f32 value of 2 pi is about 1.75e-7 too large, so y is about 1.26e-8 instead of 0.
    // expect_point allows 2e-8 and could not tell the two apart, which is why this record gets its
    // own much tighter check.
    EXPECT_NEAR(h[47].y, 0.072 * std::sin((double)6.2831855f), 1e-12);
    for (const Gizmo_Vertex& p : h) {
        // No tolerance: rounding in the generator must not push a point outside the radius or the
        // height, even by one step.
        EXPECT_LE(std::abs(p.x), 0.072f);
        EXPECT_LE(std::abs(p.y), 0.072f);
        EXPECT_GE(p.z, 0.0f);
        EXPECT_LE(p.z, 0.24f);
    }
    // Only the 48 side records go in, seen from a point on the axis at a quarter of the height.
    // The base is flat, so its direction is checked by the sign of n.z instead.
    expect_outward(h.subspan(0, 48), {0, 0, 0.06}, "cone side");
    for (size_t t = 48; t < 90; t += 3) {
        const V3 n = cross(sub(v3(h[t + 1]), v3(h[t])), sub(v3(h[t + 2]), v3(h[t])));
        EXPECT_LT(n.z, 0) << "the base disc faces -z, triangle " << t / 3;
    }
}

TEST(GizmoShapes, LightShaftIsAnOpenTopCylinderClosedAtItsFarEnd) {
    const auto shaft = gz::generate_arrow_light_shaft_vertices();
    ASSERT_TRUE(shaft);
    // 16 side quads of 6 records make 96, and the end disc adds 14 * 3 = 42.
    ASSERT_EQ(shaft->count, 138);
    const auto s = shaft->view();
    const double r = (double)0.06f;
    for (int i = 0; i < 16; ++i) {
        const V3 t0 = ring(r, i, 0), t1 = ring(r, i + 1, 0), b0 = ring(r, i, -1), b1 = ring(r, i + 1, -1);
        // Each quad is split along the edge from b0 to t1, and both triangles are wound to face
        // away from the axis. At i = 0 the edges are (0, 0, -1) and roughly +y, whose cross
        // product points to +x.
        const V3 want[6] = {t0, b0, t1, t1, b0, b1};
        for (int j = 0; j < 6; ++j) expect_point(s[(size_t)i * 6 + (size_t)j], want[j], "side " + std::to_string(i));
    }
    for (int k = 1; k <= 14; ++k) {
        // The same fan as the arrow head's base, 96 records in and at z = -1. There is no
        // counterpart at z = 0, so the top stays open.
        const size_t at = 96 + (size_t)(k - 1) * 3;
        expect_point(s[at], {r, 0, -1}, "disc centre");
        expect_point(s[at + 1], ring(r, k + 1, -1), "disc " + std::to_string(k));
        expect_point(s[at + 2], ring(r, k, -1), "disc " + std::to_string(k));
    }
    for (const Gizmo_Vertex& p : s) {
        EXPECT_LE(std::abs(p.x), 0.06f);
        EXPECT_LE(std::abs(p.y), 0.06f);
        EXPECT_GE(p.z, -1.0f);
        EXPECT_LE(p.z, 0.0f);
    }
    expect_outward(s.subspan(0, 96), {0, 0, -0.5}, "shaft side");
    for (size_t t = 96; t < 138; t += 3) {
        const V3 n = cross(sub(v3(s[t + 1]), v3(s[t])), sub(v3(s[t + 2]), v3(s[t])));
        EXPECT_LT(n.z, 0) << "the end disc faces -z, triangle " << t / 3;
    }
}

// ---- Axis handle matrices -------------------------------------------------------------------------

V3 apply(const gz::Mat4f& m, V3 p) {
    // Reads the matrix column by column: the element at row r and column c is m[c * 4 + r], so the
    // translation sits in elements 12 to 14.
    double out[4];
    for (int r = 0; r < 4; ++r) out[r] = (double)m[(size_t)r] * p.x + (double)m[(size_t)(4 + r)] * p.y +
                                         (double)m[(size_t)(8 + r)] * p.z + (double)m[(size_t)(12 + r)];
    // For the affine axis matrices out[3] is 1 and the division changes nothing.
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

TEST(GizmoShapes, AxisMatricesForEveryAxis) {
    // Half length and half thickness of the line, and half size of the cube. The line is also
    // moved by its own half length, so it starts at the origin and ends at 0.66; the cube is
    // centred on the unit point of its axis.
    const float s = 0.33f, t = 0.006f, c = 0.07f;
    const struct {
        bool line;
        std::array<float, 3> axis;
        float diagonal[3];
        float translation[3];
    } cases[] = {
        {true, {1, 0, 0}, {s, t, t}, {s, 0, 0}},   {true, {0, 1, 0}, {t, s, t}, {0, s, 0}},
        {true, {0, 0, 1}, {t, t, s}, {0, 0, s}},   {false, {1, 0, 0}, {c, c, c}, {1, 0, 0}},
        {false, {0, 1, 0}, {c, c, c}, {0, 1, 0}},  {false, {0, 0, 1}, {c, c, c}, {0, 0, 1}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.line ? "line " : "cube ") << k.axis[0] << k.axis[1] << k.axis[2]);
        const gz::Mat4f m = k.line ? gz::axis_line_transform(k.axis) : gz::axis_cube_transform(k.axis);
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row) {
                float want = 0;
                // Diagonal first, then the last column replaces what it covers. Row 3 of that
                // column is left out of the override, so the corner element keeps its 1.
                if (row == col) want = row == 3 ? 1.0f : k.diagonal[row];
                if (col == 3 && row < 3) want = k.translation[row];
                EXPECT_FLOAT_EQ(m[(size_t)(col * 4 + row)], want) << "row " << row << " column " << col;
            }
    }
    // The mapped cube corners.
    const struct {
        gz::Mat4f m;
        V3 in, out;
    } corners[] = {
        {gz::axis_line_transform({1, 0, 0}), {1, 1, 1}, {0.66, 0.006, 0.006}},
        {gz::axis_line_transform({1, 0, 0}), {-1, -1, -1}, {0, -0.006, -0.006}},
        {gz::axis_cube_transform({0, 0, 1}), {1, 1, 1}, {0.07, 0.07, 1.07}},
        {gz::axis_cube_transform({0, 0, 1}), {-1, -1, -1}, {-0.07, -0.07, 0.93}},
    };
    // Checks the matrices by their effect, which would also expose a layout mistake shared by the
    // element table above. Opposite cube corners give the whole extent, such as 0.93 to 1.07 for
    // the cube on Z.
    for (const auto& k : corners) {
        const V3 got = apply(k.m, k.in);
        EXPECT_NEAR(got.x, k.out.x, 1e-7);
        EXPECT_NEAR(got.y, k.out.y, 1e-7);
        EXPECT_NEAR(got.z, k.out.z, 1e-7);
    }
}

// ---- Placement ------------------------------------------------------------------------------------

class GizmoPlacement : public testing::Test {
protected:
    // The mesh ranges live in the shared render state, not in the test's arrays, so the clean-up
    // has to run after each test that places a mesh. The next test expects entries it did not
    // place to read {0, 0}.
    void TearDown() override { gz::fini(); }
    // Returns a reference into the shared state, so a later placement shows through it. The id is
    // used as an index without a check; pass valid entries only.
    const gz::Mesh_Range& range(gz::Gizmo_Mesh mesh) { return gz::gizmo_render_state().mesh_ranges[(size_t)mesh]; }
};

TEST_F(GizmoPlacement, RangesAreRecordedAndTheSecondPlacementOfAnEntryWins) {
    gz::Vertex_Array shared = heap_array();
    const auto cube = gz::generate_cube_vertices();
    const auto plane = gz::generate_plane_vertices();
    ASSERT_TRUE(cube && plane);

    ASSERT_TRUE(gz::place_vertex_data(shared, cube->view(), gz::Gizmo_Mesh::MOVE_MANIP));
    EXPECT_EQ(range(gz::Gizmo_Mesh::MOVE_MANIP).first, 0);
    EXPECT_EQ(range(gz::Gizmo_Mesh::MOVE_MANIP).count, 36);

    // An empty mesh is a success, not an error, and still records where it would have started.
    ASSERT_TRUE(gz::place_vertex_data(shared, {}, gz::Gizmo_Mesh::SCALE_MANIP));
    EXPECT_EQ(range(gz::Gizmo_Mesh::SCALE_MANIP).first, 36) << "an empty sequence: {current length, 0}";
    EXPECT_EQ(range(gz::Gizmo_Mesh::SCALE_MANIP).count, 0);

    // Placement appends and never replaces: the plane goes in at 36 and only the entry's range
    // moves to it, so the cube's 36 records remain but no range refers to them.
    ASSERT_TRUE(gz::place_vertex_data(shared, plane->view(), gz::Gizmo_Mesh::MOVE_MANIP));
    EXPECT_EQ(range(gz::Gizmo_Mesh::MOVE_MANIP).first, 36) << "the second range is kept";
    EXPECT_EQ(range(gz::Gizmo_Mesh::MOVE_MANIP).count, 6);
    EXPECT_EQ(shared.count, 42) << "the first records stay in the array";
    for (int i = 0; i < 6; ++i) EXPECT_EQ(shared.view()[36 + (size_t)i].x, plane->view()[(size_t)i].x);

    // Ids beyond either end of the table must be refused before anything is appended; the count of
    // 42 below shows that no records slipped in.
    EXPECT_FALSE(gz::place_vertex_data(shared, plane->view(), gz::Gizmo_Mesh(40)));
    EXPECT_FALSE(gz::place_vertex_data(shared, plane->view(), gz::Gizmo_Mesh(-1)));
    EXPECT_EQ(shared.count, 42);
    // The two skipped indices are the entries placed above. They are written as plain numbers, so
    // they have to follow the enum if its order changes.
    for (i64 i = 0; i < gz::GIZMO_MESH_COUNT; ++i)
        if (i != 26 && i != 30) {
            EXPECT_EQ(gz::gizmo_render_state().mesh_ranges[(size_t)i].first, 0);
            EXPECT_EQ(gz::gizmo_render_state().mesh_ranges[(size_t)i].count, 0);
        }
}

TEST(GizmoLines, ColoursPackTruncatedChannelsIntoOneWord) {
    const struct {
        std::array<float, 4> colour;
        // Red is in the lowest byte and alpha in the highest: {1, 45/255, 70/255, 1} gives the
        // bytes FF, 2D, 46, FF from low to high, which reads 0xFF462DFF.
        u32 word;
    } cases[] = {
        {{1, 45 / 255.0f, 70 / 255.0f, 1}, 0xFF462DFFu},
        {{28 / 255.0f, 170 / 255.0f, 2 / 255.0f, 1}, 0xFF02AA1Cu},
        {{0, 137 / 255.0f, 1, 1}, 0xFFFF8900u},
        {{1, 1, 1, 1}, 0xFFFFFFFFu},
        {{0, 0, 0, 102 / 255.0f}, 0x66000000u},
        {{0.999f, 0.5f, 0.0039f, 0}, 0x00007FFEu},  // 254.745, 127.5, 0.9945: truncated, not rounded
    };
    for (const auto& c : cases) {
        // Reference: each channel scaled in f32, truncated, then shifted into place in 64-bit arithmetic.
        u64 want = 0;
        // The product has to be rounded to f32 before it is truncated. A quotient such as 45 /
        // 255.0f may lie slightly below the true value, and an f64 product could then truncate to
        // 44.
        for (int i = 0; i < 4; ++i) want |= (u64)std::trunc((double)(c.colour[(size_t)i] * 255.0f)) << (8 * i);
        // The reference confirms the hand-written word first, so a failure on the next line points
        // at the packing and not at the table.
        EXPECT_EQ(want, c.word) << "the table itself";
        EXPECT_EQ(gz::pack_line_colour(c.colour), c.word) << std::hex << c.word;
    }
}

gz::Mat4f identity_f() {
    gz::Mat4f m{};
    m[0] = m[5] = m[10] = m[15] = 1;
    return m;
}

TEST(GizmoLines, PolylinesBecomeSegmentGroupsOfTheTemplate) {
    const auto plane = gz::generate_plane_vertices();
    ASSERT_TRUE(plane);
    const std::span<const Gizmo_Vertex> tmpl = plane->view();
    const u32 flags = (1u << 20) | 2u;  // a line bit and the colour index of Z
    const std::array<float, 4> white{1, 1, 1, 1};

    // Element 11 is row 3 of the z column, so w depends on z. The point (1, 0, 2) becomes (3, 0,
    // 2) with w = 2 and ends at (1.5, 0, 1); code that skips the division by w would fail.
    gz::Mat4f projective = identity_f();  // x' = 2x + 1, w' = 0.5 z + 1
    projective[0] = 2;
    projective[12] = 1;
    projective[11] = 0.5f;

    const struct {
        const char* name;
        std::vector<V3> points;  // the line vertex array, every w 1
        // The polyline runs from this index to the end of the line array, so 12 points with a
        // start of 10 give one segment. An index outside the array gives none.
        i64 first_point;
        gz::Mat4f transform;
        i64 segments;
        std::vector<i64> indices;  // line vertex index of each segment
    } cases[] = {
        {"one point", {{0.5, 0.25, 1}}, 0, identity_f(), 0, {}},
        {"two points at 10 and 11", std::vector<V3>(12, V3{1, 2, 3}), 10, identity_f(), 1, {10}},
        {"past the end", {{1, 0, 0}, {0, 1, 0}}, 2, identity_f(), 0, {}},
        {"far past the end", {{1, 0, 0}, {0, 1, 0}}, 1000, identity_f(), 0, {}},
        {"negative", {{1, 0, 0}, {0, 1, 0}}, -1, identity_f(), 0, {}},
        {"projective", {{1, 0, 2}, {0, 1, -1}, {3, 3, 0}}, 0, projective, 2, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gz::Vertex_Array lines = heap_array(), mesh = heap_array();
        for (const V3& p : c.points) ASSERT_TRUE(gz::vertex_array_append(lines, {(float)p.x, (float)p.y, (float)p.z, 1}));
        // Points beside the polyline's: one solid part already in the mesh keeps the multiple of 6.
        ASSERT_TRUE(gz::vertex_array_append(mesh, tmpl));
        // Has to succeed for the out-of-range starts too: they are an empty polyline, not a
        // failure.
        ASSERT_TRUE(gz::append_data_line(tmpl, mesh, lines, c.first_point, flags, white, c.transform));
        ASSERT_EQ(mesh.count, 6 + c.segments * 6);
        for (i64 s = 0; s < c.segments; ++s)
            for (int j = 0; j < 6; ++j) {
                // The first 6 records are the solid part, so record j of segment s sits at 6 + s *
                // 6 + j.
                const Gizmo_Vertex& r = mesh.view()[(size_t)(6 + s * 6 + j)];
                EXPECT_EQ(r.x, tmpl[(size_t)j].x);
                EXPECT_EQ(r.y, tmpl[(size_t)j].y);
                // x and y still carry the template corner, while z carries the index of the
                // segment's first point and w the flags. Both are read as words, since small
                // integers stored in a float slot are tiny subnormal values and not the numbers
                // themselves.
                EXPECT_EQ(gz::slot_to_word(r.z), (u32)c.indices[(size_t)s]) << "the index as integer bits";
                EXPECT_EQ(gz::slot_to_word(r.w), flags);
            }
        // A start inside the array converts the points even if no segment results: the single
        // point case expects a packed colour in w together with 0 segments.
        const bool touched_any = c.first_point >= 0 && c.first_point < (i64)c.points.size();
        for (i64 a = 0; a < (i64)c.points.size(); ++a) {
            const Gizmo_Vertex& p = lines.view()[(size_t)a];
            const V3 in = c.points[(size_t)a];
            // Points before the start belong to earlier polylines and must keep both position and
            // w.
            if (!touched_any || a < c.first_point) {
                EXPECT_EQ(p.x, (float)in.x) << a;
                EXPECT_EQ(p.w, 1.0f) << "untouched point " << a;
                continue;
            }
            // Reference in f64: the product divided by its w.
            double out[4];
            for (int r = 0; r < 4; ++r)
                out[r] = c.transform[(size_t)r] * in.x + c.transform[(size_t)(4 + r)] * in.y +
                         c.transform[(size_t)(8 + r)] * in.z + c.transform[(size_t)(12 + r)];
            EXPECT_NEAR(p.x, out[0] / out[3], 1e-6) << a;
            EXPECT_NEAR(p.y, out[1] / out[3], 1e-6) << a;
            EXPECT_NEAR(p.z, out[2] / out[3], 1e-6) << a;
            // Must be compared as a word: opaque white is all one bits, a NaN as a float, and NaN
            // does not equal itself.
            EXPECT_EQ(gz::slot_to_word(p.w), 0xFFFFFFFFu) << "packed colour " << a;
        }
    }
}

TEST(GizmoLines, AClosedRingRepeatsItsFirstPointAndTransformsEachPointOnce) {
    const auto plane = gz::generate_plane_vertices();
    ASSERT_TRUE(plane);
    gz::Vertex_Array lines = heap_array(), mesh = heap_array();
    // A few points of another polyline first, then a ring of 17 points (the first repeated).
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(gz::vertex_array_append(lines, {9, 9, 9, 1}));
    const i64 first = lines.count;
    for (int i = 0; i <= 16; ++i) {
        // The modulo makes the closing point the same as the first one. Index 16 itself would give
        // the angle 2 pi and a point slightly off.
        const Gizmo_Vertex p = gz::ring_point(1.0f, i % 16, 0);
        ASSERT_TRUE(gz::vertex_array_append(lines, p));
    }
    gz::Mat4f scale = identity_f();
    // The closing point is a record of its own, so each of the 17 is scaled exactly once. A second
    // pass over any of them would leave it at radius 4.
    scale[0] = scale[5] = scale[10] = 2;  // applied once: every point at radius 2
    ASSERT_TRUE(gz::append_data_line(plane->view(), mesh, lines, first, 1u << 18, {0, 137 / 255.0f, 1, 1}, scale));
    ASSERT_EQ(mesh.count, 16 * 6);
    // Indices count from the start of the whole line array, so this ring's first segment carries
    // 3, not 0.
    for (i64 s = 0; s < 16; ++s) EXPECT_EQ(gz::slot_to_word(mesh.view()[(size_t)(s * 6)].z), (u32)(first + s));
    for (i64 a = first; a < lines.count; ++a) {
        const Gizmo_Vertex& p = lines.view()[(size_t)a];
        EXPECT_NEAR(std::hypot((double)p.x, (double)p.y), 2.0, 1e-6) << a;
        EXPECT_EQ(gz::slot_to_word(p.w), 0xFFFF8900u);
    }
    EXPECT_EQ(lines.view()[0].x, 9.0f) << "the earlier polyline is untouched";
}

// A small mesh built as the start-up builds one: solid parts with their flag words, then a polyline,
// placed after another mesh in the shared array. Every shape is a multiple of 6 records, so each
// segment group starts at a multiple of 6 of the shared array.
TEST_F(GizmoPlacement, ShapesKeepSegmentGroupsOnMultiplesOfSix) {
    const auto cube = gz::generate_cube_vertices();
    const auto plane = gz::generate_plane_vertices();
    const auto flipped = gz::generate_plane_flipped_vertices();
    const auto corner = gz::generate_corner_vertices();
    const auto head = gz::generate_arrow_head_vertices();
    const auto shaft = gz::generate_arrow_light_shaft_vertices();
    ASSERT_TRUE(cube && plane && flipped && corner && head && shaft);
    const std::span<const Gizmo_Vertex> parts[] = {
        cube->view(), plane->view(), flipped->view(), corner->small_outline.view(), corner->large_outline.view(),
        corner->small_fill.view(), corner->large_fill.view(), head->view(), shaft->view()};

    const u32 line_bit = 1u << 20;
    // The line array is shared by both meshes, so the second mesh's indices go on where the first
    // one's stopped, while the mesh records are collected separately and placed afterwards.
    gz::Vertex_Array shared = heap_array(), lines = heap_array();
    for (gz::Gizmo_Mesh id : {gz::Gizmo_Mesh::MOVE_MANIP, gz::Gizmo_Mesh::MOVE_2D_MANIP}) {
        gz::Vertex_Array mesh = heap_array();
        for (const auto& part : parts) {
            EXPECT_EQ(part.size() % 6, 0u);
            for (Gizmo_Vertex v : part) {
                // Works on a copy, so the generated shape keeps w = 1. The word has bit 20 clear,
                // which is how the scan below tells solid records from segment records.
                v.w = gz::word_to_slot(0x3c002u);
                ASSERT_TRUE(gz::vertex_array_append(mesh, v));
            }
            // An axis line after each part: two points from the origin to the unit point of Z.
            const i64 first = lines.count;
            // The start index is taken just before these two points go in, and the polyline is
            // built before the next pair follows. Since a polyline reaches to the end of the
            // array, adding more points first would join separate lines.
            ASSERT_TRUE(gz::vertex_array_append(lines, {0, 0, 0, 1}));
            ASSERT_TRUE(gz::vertex_array_append(lines, {0, 0, 1, 1}));
            ASSERT_TRUE(gz::append_data_line(plane->view(), mesh, lines, first, line_bit | 2u, {0, 137 / 255.0f, 1, 1},
                                             identity_f()));
        }
        ASSERT_TRUE(gz::place_vertex_data(shared, mesh.view(), id));
    }
    const gz::Mesh_Range& second = range(gz::Gizmo_Mesh::MOVE_2D_MANIP);
    // One mesh holds 504 solid records and 9 segments of 6, so 558 in all, and the second starts
    // at 558 = 93 * 6.
    EXPECT_EQ(second.first % 6, 0);
    EXPECT_EQ(second.count % 6, 0);
    EXPECT_EQ(second.first + second.count, shared.count);
    i64 segments = 0;
    for (i64 i = 0; i < shared.count; ++i) {
        const u32 w = gz::slot_to_word(shared.view()[(size_t)i].w);
        if (!(w & line_bit)) {
            EXPECT_EQ(w, 0x3c002u);
            continue;
        }
        // The first record of each group of six that carries the line bit.
        if (i % 6 == 0) {
            ++segments;
            // If a group started off a multiple of 6, the six records read from here would span
            // two different shapes, and the comparisons of w and z or the final segment count
            // would fail.
            const u32 index = gz::slot_to_word(shared.view()[(size_t)i].z);
            for (int j = 1; j < 6; ++j) {
                EXPECT_EQ(gz::slot_to_word(shared.view()[(size_t)(i + j)].w), w);
                EXPECT_EQ(gz::slot_to_word(shared.view()[(size_t)(i + j)].z), index);
            }
            EXPECT_EQ(gz::slot_to_word(lines.view()[index].w), 0xFFFF8900u);
            // The line's other end has z = 1, so an index that is off by one would show here.
            EXPECT_EQ(lines.view()[index].z, 0.0f) << "a segment starts at the axis line's first point";
        }
    }
    // One axis line for each of the 9 parts, in 2 meshes.
    EXPECT_EQ(segments, 2 * 9) << "every segment record sits in a group starting at a multiple of 6";
}

// ---- Arrays that cannot grow ----------------------------------------------------------------------

// The heap allocator, failing the allocation or growth numbered `fail_at` (0-based).
struct Failing_Allocator {
    int calls = 0;
    // -1 matches no call, since the count starts at 0: left alone, the allocator only counts.
    int fail_at = -1;
    // Static so that it can serve as a plain function pointer; the object comes back through
    // `data`.
    static void* proc(void* data, core::Allocator_Mode mode, usize size, usize alignment, void* old, usize old_size) {
        auto* self = static_cast<Failing_Allocator*>(data);
        const core::Allocator heap = core::heap_allocator();
        if (mode == core::Allocator_Mode::Alloc || mode == core::Allocator_Mode::Resize) {
            // Compares the number of this call and then counts it, so the failing request is
            // counted as well. Returning before the heap is reached leaves the old block as it
            // was.
            if (self->calls++ == self->fail_at) return nullptr;
        }
        // Requests of other kinds are passed on uncounted, with the heap's own data pointer, so
        // blocks can still be released after a failure.
        return heap.procedure(heap.data, mode, size, alignment, old, old_size);
    }
    // Holds a pointer to this object, which must therefore stay in place and outlive every array
    // that uses the allocator.
    core::Allocator allocator() { return {proc, this}; }
};

TEST(GizmoShapes, EveryGeneratorReportsAnArrayThatCannotGrowInsteadOfAShortShape) {
    const struct {
        const char* name;
        // The shape is destroyed inside the call, while the allocator it came from is still alive;
        // only the count gets out.
        std::function<i64(core::Allocator)> run;  // -1 on failure, else the total record count
        i64 count;
    } generators[] = {
        {"cube", [](core::Allocator a) { auto r = gz::generate_cube_vertices(a); return r ? r->count : -1; }, 36},
        {"plane", [](core::Allocator a) { auto r = gz::generate_plane_vertices(a); return r ? r->count : -1; }, 6},
        {"flipped", [](core::Allocator a) { auto r = gz::generate_plane_flipped_vertices(a); return r ? r->count : -1; }, 6},
        {"corner",
         [](core::Allocator a) {
             auto r = gz::generate_corner_vertices(a);
             return r ? r->small_outline.count + r->large_outline.count + r->small_fill.count + r->large_fill.count
                      : (i64)-1;
         },
         228},
        {"head", [](core::Allocator a) { auto r = gz::generate_arrow_head_vertices(a); return r ? r->count : -1; }, 90},
        {"shaft", [](core::Allocator a) { auto r = gz::generate_arrow_light_shaft_vertices(a); return r ? r->count : -1; },
         138},
    };
    for (const auto& g : generators) {
        SCOPED_TRACE(g.name);
        Failing_Allocator counter;
        // A run without failures checks the count and measures how many growths the generator
        // needs, so the loop below follows any change in the growth steps. For the corner the
        // count is 108 + 108 + 6 + 6 = 228.
        ASSERT_EQ(g.run(counter.allocator()), g.count);
        const int growths = counter.calls;
        // Without any growth the loop would have nothing to fail and the test would pass without
        // checking anything.
        ASSERT_GT(growths, 0);
        for (int k = 0; k < growths; ++k) {
            Failing_Allocator failing;
            failing.fail_at = k;
            // A late failure matters most: the array then already holds valid records, and
            // returning them would hand out a shape that is cut short.
            EXPECT_EQ(g.run(failing.allocator()), -1) << "growth " << k << " fails";
        }
    }
}

TEST_F(GizmoPlacement, PlacementAndPolylinesReportAnArrayThatCannotGrow) {
    const auto plane = gz::generate_plane_vertices();
    ASSERT_TRUE(plane);
    Failing_Allocator failing;
    failing.fail_at = 0;
    gz::Vertex_Array shared(failing.allocator());
    EXPECT_FALSE(gz::place_vertex_data(shared, plane->view(), gz::Gizmo_Mesh::ROTATE_MANIP));
    EXPECT_EQ(shared.count, 0);
    // The range may be recorded only after the records are in, or it would refer to data that was
    // never stored.
    EXPECT_EQ(range(gz::Gizmo_Mesh::ROTATE_MANIP).count, 0) << "no shortened range";

    // Room for 16 records, then a polyline that needs 4 segments (24 records): refused whole, its points
    // left as they were.
    Failing_Allocator second;
    // Growth 0 is used up by the plane below, so the one that fails is the growth the polyline
    // asks for.
    second.fail_at = 1;
    gz::Vertex_Array mesh(second.allocator());
    ASSERT_TRUE(gz::vertex_array_append(mesh, plane->view()));
    gz::Vertex_Array lines = heap_array();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(gz::vertex_array_append(lines, {(float)i, 0, 0, 1}));
    // 6 + 24 = 30 records do not fit, so the space has to be secured before any segment is written
    // or any point converted. Otherwise a failed call would leave half a polyline or points
    // transformed once already.
    EXPECT_FALSE(gz::append_data_line(plane->view(), mesh, lines, 0, 1u << 20, {1, 1, 1, 1}, identity_f()));
    EXPECT_EQ(mesh.count, 6);
    // A w of 1 shows that the colour was not packed into the point yet.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(lines.view()[(size_t)i].w, 1.0f) << "point " << i << " untouched";
}

}  // namespace

// The five manipulator meshes as start-up builds them: sizes and ranges, every vertex's flag word by
// row, the segment records' line vertex indices, the packed colours of the line points, the geometry of
// a few handles, and each mesh's hover states evaluated with the techniques' visibility rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "qrf/gizmos/gizmos.h"
#include "qrf/gizmos/meshes.h"
#include "qrf/gizmos/shapes.h"

namespace {

namespace gz = qrf::gizmos;
using gz::Gizmo_Vertex;
using gz::slot_to_word;

// One row of a mesh's table: its vertex count and flag word.
struct Row {
    i64 count;
    u32 flags;
};

// The rows of each mesh as its table lists them (pieces, then lines or rings).
const std::vector<Row> MOVE_ROWS = {
    {108, 0x200},    {108, 0x401},    {108, 0x802},    {108, 0x43},     {108, 0x83},     {108, 0x103},
    {36, 0x3C000},   {36, 0x3C001},   {36, 0x3C002},   {90, 0x1F4},     {90, 0x1ED},     {90, 0x1DE},
    {90, 0x20000B},  {90, 0x200013},  {90, 0x200023},  {6, 0x2200},     {6, 0x2401},     {6, 0x2802},
    {6, 0x2040},     {6, 0x2081},     {6, 0x2102},     {6, 0x1001F4},   {6, 0x300008},   {6, 0x1001ED},
    {6, 0x300011},   {6, 0x1001DE},   {6, 0x300022},
};
const std::vector<Row> MOVE_2D_ROWS = {
    {108, 0x802},    {108, 0x103},    {36, 0x3C000},  {36, 0x3C001},   {36, 0x3C002},   {90, 0x1F4},
    {90, 0x1ED},     {90, 0x20000B},  {90, 0x200013}, {6, 0x2802},     {6, 0x2102},     {6, 0x1001F4},
    {6, 0x300008},   {6, 0x1001ED},   {6, 0x300011},
};
const std::vector<Row> ROTATE_ROWS = {
    {138, 0xdc00},  {138, 0x15c00},  {6, 0x25c00},    {6, 0x7c00},     {6, 0x7c00},     {36, 0x1001fc},
    {594, 0xc01fc}, {594, 0x4101c},  {594, 0x40020},  {594, 0x24082d}, {594, 0x240011}, {594, 0x440436},
    {594, 0x44000a},
};
const std::vector<Row> ROTATE_2D_ROWS = {
    {138, 0xdc00}, {138, 0x15c00}, {6, 0x25c00},   {6, 0x7c00},
    {6, 0x7c00},   {36, 0x1001fc}, {594, 0xc01fc}, {594, 0x4101c}, {594, 0x40020},
};
const std::vector<Row> SCALE_ROWS = {
    {36, 0x38034},   {36, 0x3802D},   {36, 0x3801E},   {36, 0x80000B},  {36, 0x800013},  {36, 0x800023},
    {36, 0x2780},    {36, 0x2781},    {36, 0x2782},    {36, 0x11F803F}, {6, 0x200480},   {6, 0x200501},
    {6, 0x200602},   {108, 0x40000},  {108, 0x80001},  {108, 0x100002}, {108, 0x8003},   {108, 0x10003},
    {108, 0x20003},  {6, 0x44000},    {6, 0x84001},    {6, 0x104002},   {6, 0xC000},     {6, 0x14001},
    {6, 0x24002},    {6, 0x438034},   {6, 0xC00008},   {6, 0x43802D},   {6, 0xC00011},   {6, 0x43801E},
    {6, 0xC00022},
};

struct Built {
    gz::Vertex_Array vertices{core::heap_allocator()};
    gz::Vertex_Array lines{core::heap_allocator()};
    bool ok = false;
    Built() { ok = gz::build_manip_meshes(vertices, lines); }
    ~Built() { gz::gizmo_render_state().mesh_ranges = {}; }
    std::span<const Gizmo_Vertex> mesh(gz::Gizmo_Mesh m) const {
        const gz::Mesh_Range r = gz::gizmo_render_state().mesh_ranges[(usize)m];
        return vertices.view().subspan((usize)r.first, (usize)r.count);
    }
};

// The first vertex of each row of `rows` within `mesh`.
std::vector<i64> row_starts(const std::vector<Row>& rows) {
    std::vector<i64> starts;
    i64 at = 0;
    for (const Row& r : rows) {
        starts.push_back(at);
        at += r.count;
    }
    return starts;
}

TEST(GizmoMeshes, SizesAndRangesBackToBackFromZero) {
    Built b;
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.vertices.count, 9786);
    EXPECT_EQ(b.lines.count, 1032);
    const auto& ranges = gz::gizmo_render_state().mesh_ranges;
    const std::pair<i64, i64> expected[] = {{0, 1368}, {1368, 720}, {2088, 4488}, {6576, 2112}, {8688, 1098}};
    for (i64 m = 0; m < gz::GIZMO_MESH_COUNT; ++m) {
        if (m >= 26 && m <= 30) {
            EXPECT_EQ(ranges[(usize)m].first, expected[m - 26].first) << m;
            EXPECT_EQ(ranges[(usize)m].count, expected[m - 26].second) << m;
            EXPECT_EQ(ranges[(usize)m].first % 6, 0) << m;
        } else {
            EXPECT_EQ(ranges[(usize)m].first, 0) << m;
            EXPECT_EQ(ranges[(usize)m].count, 0) << m;
        }
    }
}

TEST(GizmoMeshes, EveryVertexCarriesItsRowsFlagWord) {
    Built b;
    ASSERT_TRUE(b.ok);
    const std::pair<gz::Gizmo_Mesh, const std::vector<Row>*> meshes[] = {
        {gz::Gizmo_Mesh::MOVE_MANIP, &MOVE_ROWS},         {gz::Gizmo_Mesh::MOVE_2D_MANIP, &MOVE_2D_ROWS},
        {gz::Gizmo_Mesh::ROTATE_MANIP, &ROTATE_ROWS},     {gz::Gizmo_Mesh::ROTATE_2D_MANIP, &ROTATE_2D_ROWS},
        {gz::Gizmo_Mesh::SCALE_MANIP, &SCALE_ROWS},
    };
    for (auto [m, rows] : meshes) {
        const auto v = b.mesh(m);
        i64 total = 0;
        for (const Row& r : *rows) {
            EXPECT_EQ(r.count % 6, 0);
            for (i64 i = 0; i < r.count && total + i < (i64)v.size(); ++i)
                ASSERT_EQ(slot_to_word(v[(usize)(total + i)].w), r.flags)
                    << "mesh " << (int)m << " vertex " << total + i;
            total += r.count;
        }
        EXPECT_EQ(total, (i64)v.size()) << "mesh " << (int)m;
    }
}

// Segment records: the z word is the absolute index of the segment's first point, the x and y the
// template's corners in order.
TEST(GizmoMeshes, SegmentsNameTheirFirstLinePoint) {
    Built b;
    ASSERT_TRUE(b.ok);
    const f32 corner_x[] = {-1, 1, -1, -1, 1, 1}, corner_y[] = {1, -1, -1, 1, 1, -1};
    // (mesh, first segment vertex within the mesh, first point of each polyline, segments per polyline)
    struct Case {
        gz::Gizmo_Mesh mesh;
        i64 first_vertex;
        std::vector<i64> first_points;
        i64 segments;
    };
    const Case cases[] = {
        {gz::Gizmo_Mesh::MOVE_MANIP, 1332, {0, 2, 4, 6, 8, 10}, 1},
        {gz::Gizmo_Mesh::MOVE_2D_MANIP, 696, {12, 14, 16, 18}, 1},
        {gz::Gizmo_Mesh::ROTATE_MANIP, 330, {20, 120, 220, 320, 420, 520, 620}, 99},
        {gz::Gizmo_Mesh::ROTATE_2D_MANIP, 330, {720, 820, 920}, 99},
        {gz::Gizmo_Mesh::SCALE_MANIP, 1062, {1020, 1022, 1024, 1026, 1028, 1030}, 1},
    };
    const i64 mesh_first[] = {0, 1368, 2088, 6576, 8688};
    for (const Case& c : cases) {
        const auto v = b.mesh(c.mesh);
        i64 at = c.first_vertex;
        ASSERT_EQ((mesh_first[(i64)c.mesh - 26] + at) % 6, 0);
        for (i64 first : c.first_points)
            for (i64 s = 0; s < c.segments; ++s)
                for (int k = 0; k < 6; ++k, ++at) {
                    ASSERT_LT(at, (i64)v.size());
                    EXPECT_EQ(slot_to_word(v[(usize)at].z), (u32)(first + s)) << (int)c.mesh << " vertex " << at;
                    EXPECT_EQ(v[(usize)at].x, corner_x[k]);
                    EXPECT_EQ(v[(usize)at].y, corner_y[k]);
                }
        EXPECT_EQ(at, (i64)v.size()) << (int)c.mesh;
    }
}

TEST(GizmoMeshes, LinePointsAndTheirPackedColours) {
    Built b;
    ASSERT_TRUE(b.ok);
    const auto p = b.lines.view();
    const u32 red = 0xFF462DFF, green = 0xFF02AA1C, blue = 0xFFFF8900, white = 0xFFFFFFFF;
    const u32 axis_colours[] = {red, white, green, white, blue, white};
    const std::array<f32, 3> ends[] = {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1}};
    for (i64 first : {0, 1020}) {  // the move lines and the scale lines
        for (int l = 0; l < 6; ++l) {
            const Gizmo_Vertex& a = p[(usize)(first + 2 * l)];
            const Gizmo_Vertex& e = p[(usize)(first + 2 * l + 1)];
            EXPECT_EQ(a.x, 0);
            EXPECT_EQ(a.y, 0);
            EXPECT_EQ(a.z, 0);
            EXPECT_EQ(e.x, ends[l][0]);
            EXPECT_EQ(e.y, ends[l][1]);
            EXPECT_EQ(e.z, ends[l][2]);
            EXPECT_EQ(slot_to_word(a.w), axis_colours[l]) << first + 2 * l;
            EXPECT_EQ(slot_to_word(e.w), axis_colours[l]);
        }
    }
    for (int l = 0; l < 4; ++l) EXPECT_EQ(slot_to_word(p[(usize)(12 + 2 * l)].w), axis_colours[l]);
    // Rings: a look-at circle (alpha 102, no colour), the Z rings, then Y and X.
    const u32 ring_colours[] = {102u << 24, blue, white, green, white, red, white, 102u << 24, blue, white};
    for (int r = 0; r < 10; ++r)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(slot_to_word(p[(usize)(20 + 100 * r + i)].w), ring_colours[r]) << "ring " << r << " point " << i;
}

TEST(GizmoMeshes, RingPoints) {
    Built b;
    ASSERT_TRUE(b.ok);
    const auto p = b.lines.view();
    const double step = 2 * M_PI / 99;
    // (first point, which two coordinates carry cos and sin; the third is 0)
    const std::array<int, 3> planes[] = {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}, {0, 2, 1}, {0, 2, 1}, {1, 2, 0},
                                         {1, 2, 0}, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}};
    for (int r = 0; r < 10; ++r) {
        const i64 first = 20 + 100 * r;
        for (int i = 0; i < 100; ++i) {
            const Gizmo_Vertex& v = p[(usize)(first + i)];
            const f32 c[3] = {v.x, v.y, v.z};
            EXPECT_NEAR(c[planes[r][0]], std::cos(i * step), 2e-6) << r << " " << i;
            EXPECT_NEAR(c[planes[r][1]], std::sin(i * step), 2e-6) << r << " " << i;
            EXPECT_EQ(c[planes[r][2]], 0.0f) << r << " " << i;
        }
        const Gizmo_Vertex &p0 = p[(usize)first], &p99 = p[(usize)(first + 99)];
        EXPECT_NEAR(p99.x, p0.x, 1e-6);
        EXPECT_NEAR(p99.y, p0.y, 1e-6);
        EXPECT_NEAR(p99.z, p0.z, 1e-6);
    }
    EXPECT_EQ(p[620].y, 1.0f);  // ring f starts at (0, 1, 0)
    EXPECT_NEAR(p[21].x, std::cos(step), 1e-6);
    EXPECT_NEAR(p[21].y, std::sin(step), 1e-6);
}

TEST(GizmoMeshes, HandleGeometry) {
    Built b;
    ASSERT_TRUE(b.ok);
    const auto move = b.mesh(gz::Gizmo_Mesh::MOVE_MANIP);
    const auto starts = row_starts(MOVE_ROWS);
    // X head (row 10): from 1 to 1.24 along x, within 0.072 of the axis.
    for (i64 i = starts[9]; i < starts[10]; ++i) {
        const Gizmo_Vertex& v = move[(usize)i];
        EXPECT_GE(v.x, 1.0f - 1e-6f);
        EXPECT_LE(v.x, 1.24f + 1e-6f);
        EXPECT_LE(std::hypot(v.y, v.z), 0.072 + 1e-6);
    }
    // Plane handles within 0.005 of their plane, in-plane between 0.24 and 0.49 (YZ, XZ, XY outlines).
    for (int row = 0; row < 3; ++row)
        for (i64 i = starts[(usize)row]; i < starts[(usize)row + 1]; ++i) {
            const Gizmo_Vertex& v = move[(usize)i];
            const f32 c[3] = {v.x, v.y, v.z};
            const int normal = row == 0 ? 0 : row == 1 ? 1 : 2;
            for (int k = 0; k < 3; ++k) {
                if (k == normal) {
                    EXPECT_LE(std::fabs(c[k]), 0.005f) << row << " " << i;
                } else {
                    EXPECT_GE(c[k], 0.235f) << row << " " << i;
                    EXPECT_LE(c[k], 0.495f) << row << " " << i;
                }
            }
        }
    // Shafts: a box from 0 to 0.66 along the axis, 0.012 thick.
    for (i64 i = starts[6]; i < starts[7]; ++i) {
        EXPECT_GE(move[(usize)i].x, -1e-6f);
        EXPECT_LE(move[(usize)i].x, 0.66f + 1e-6f);
        EXPECT_LE(std::fabs(move[(usize)i].y), 0.006f + 1e-7f);
    }

    const auto scale = b.mesh(gz::Gizmo_Mesh::SCALE_MANIP);
    EXPECT_GE(scale[0].x, 0.93f - 1e-6f);
    EXPECT_LE(scale[0].x, 1.07f + 1e-6f);
    EXPECT_LE(std::fabs(scale[0].y), 0.07f + 1e-6f);
    EXPECT_LE(std::fabs(scale[0].z), 0.07f + 1e-6f);
    // The z = 0 handle outline (row 16) and the untransformed axis guides (rows 11-13).
    const auto ss = row_starts(SCALE_ROWS);
    for (i64 i = ss[15]; i < ss[16]; ++i) {
        EXPECT_LE(std::fabs(scale[(usize)i].z), 0.005f);
        EXPECT_GE(scale[(usize)i].x, 0.235f);
        EXPECT_LE(scale[(usize)i].y, 0.495f);
    }
    for (i64 i = ss[10]; i < ss[13]; ++i) {
        EXPECT_EQ(std::fabs(scale[(usize)i].x), 1.0f);
        EXPECT_EQ(std::fabs(scale[(usize)i].y), 1.0f);
        EXPECT_EQ(scale[(usize)i].z, -1.0f);
    }

    // The 2D rotate mesh starts with the rotate mesh's 330 piece vertices, element for element; the
    // angle-sector squares lie at z = 0.
    const auto rot = b.mesh(gz::Gizmo_Mesh::ROTATE_MANIP), rot2 = b.mesh(gz::Gizmo_Mesh::ROTATE_2D_MANIP);
    for (usize i = 0; i < 330; ++i) {
        EXPECT_EQ(std::memcmp(&rot[i], &rot2[i], sizeof(Gizmo_Vertex)), 0) << i;
    }
    for (usize i = 282; i < 294; ++i) EXPECT_EQ(rot[i].z, 0.0f) << i;
}

// The techniques' test: move ignores the two mode bits; rotate and scale take any shared bit.
std::set<int> rows_shown(std::span<const Gizmo_Vertex> mesh, const std::vector<Row>& rows, u32 mask, bool move) {
    std::set<int> shown;
    const auto starts = row_starts(rows);
    for (usize r = 0; r < rows.size(); ++r) {
        u32 flags = slot_to_word(mesh[(usize)starts[r]].w);
        if (move) flags &= ~gz::MANIP_MODE_MASK;
        if (flags & mask) shown.insert((int)r + 1);
    }
    return shown;
}

std::set<int> range(int a, int b) {
    std::set<int> s;
    for (int i = a; i <= b; ++i) s.insert(i);
    return s;
}
std::set<int> join(std::initializer_list<std::set<int>> sets) {
    std::set<int> s;
    for (const auto& x : sets) s.insert(x.begin(), x.end());
    return s;
}

TEST(GizmoMeshes, HoverStatesShowExactlyTheListedRows) {
    Built b;
    ASSERT_TRUE(b.ok);
    using namespace gz;
    const u32 n3 = MANIP_MASK_HOVER_NXY | MANIP_MASK_HOVER_NYZ | MANIP_MASK_HOVER_NXZ;
    // Move: lines are rows 22-27 (X coloured, X white, Y coloured, Y white, Z coloured, Z white).
    const auto move = b.mesh(Gizmo_Mesh::MOVE_MANIP);
    EXPECT_EQ(rows_shown(move, MOVE_ROWS, MANIP_MASK_HOVER_NONE | n3, true),
              join({range(1, 3), range(10, 12), range(16, 18), {22, 24, 26}}));
    EXPECT_EQ(rows_shown(move, MOVE_ROWS, MANIP_MASK_HOVER_X | n3, true),
              join({range(1, 3), {11, 12, 13}, range(16, 18), {23, 24, 26}}));
    EXPECT_EQ(rows_shown(move, MOVE_ROWS, MANIP_MASK_HOVER_XZ | MANIP_MASK_HOVER_NXY | MANIP_MASK_HOVER_NYZ, true),
              join({{1, 2, 6}, range(10, 12), {16, 17, 21}, {22, 24, 26}}));
    EXPECT_EQ(rows_shown(move, MOVE_ROWS, MANIP_MASK_HOVER_CENTER | n3, true),
              join({range(1, 3), range(13, 15), range(16, 18), {23, 25, 27}}));
    EXPECT_EQ(rows_shown(move, MOVE_ROWS, MANIP_MASK_MOVING_XYZ, true), range(7, 9));

    // Move 2D: lines are rows 12-15.
    const auto move2 = b.mesh(Gizmo_Mesh::MOVE_2D_MANIP);
    EXPECT_EQ(rows_shown(move2, MOVE_2D_ROWS, MANIP_MASK_HOVER_NONE | n3, true), (std::set<int>{1, 6, 7, 10, 12, 14}));
    EXPECT_EQ(rows_shown(move2, MOVE_2D_ROWS, MANIP_MASK_HOVER_XZ | MANIP_MASK_HOVER_NXY | MANIP_MASK_HOVER_NYZ, true),
              (std::set<int>{2, 6, 7, 11, 12, 14}));
    EXPECT_EQ(rows_shown(move2, MOVE_2D_ROWS, MANIP_MASK_HOVER_CENTER | n3, true),
              (std::set<int>{1, 8, 9, 10, 13, 15}));

    // Rotate: pieces 1-6, rings a-g as rows 7-13.
    const auto rot = b.mesh(Gizmo_Mesh::ROTATE_MANIP);
    const u32 nr = MANIP_ROTATE_MASK_HOVER_NX | MANIP_ROTATE_MASK_HOVER_NY | MANIP_ROTATE_MASK_HOVER_NZ;
    EXPECT_EQ(rows_shown(rot, ROTATE_ROWS, MANIP_ROTATE_MASK_HOVER_NONE | nr, false),
              (std::set<int>{6, 7, 8, 10, 12}));
    EXPECT_EQ(rows_shown(rot, ROTATE_ROWS,
                         MANIP_ROTATE_MASK_HOVER_X | MANIP_ROTATE_MASK_HOVER_NY | MANIP_ROTATE_MASK_HOVER_NZ, false),
              (std::set<int>{6, 7, 8, 10, 13}));
    EXPECT_EQ(rows_shown(rot, ROTATE_ROWS,
                         MANIP_ROTATE_MASK_HOVER_Z | MANIP_ROTATE_MASK_HOVER_NX | MANIP_ROTATE_MASK_HOVER_NY, false),
              (std::set<int>{6, 7, 9, 10, 12}));
    EXPECT_EQ(rows_shown(rot, ROTATE_ROWS, MANIP_ROTATE_MASK_AXIS_LINE | MANIP_ROTATE_MASK_Z, false),
              (std::set<int>{1, 2, 3, 4, 5, 8}));
    EXPECT_EQ(rows_shown(rot, ROTATE_ROWS, MANIP_ROTATE_MASK_AXIS_LINE | MANIP_ROTATE_MASK_X, false),
              (std::set<int>{1, 2, 3, 4, 5, 12}));
    // Ring modes name the plane: Z rings and look-at circle 0, Y rings 1, X rings 2.
    const auto rs = row_starts(ROTATE_ROWS);
    const u32 modes[] = {0, 0, 0, 1, 1, 2, 2};
    for (int r = 0; r < 7; ++r)
        EXPECT_EQ(slot_to_word(rot[(usize)rs[(usize)(6 + r)]].w) & MANIP_MODE_MASK, modes[r]) << r;
    // The 2D rotate mesh has no X or Y ring and no direction bits.
    const auto rot2 = b.mesh(Gizmo_Mesh::ROTATE_2D_MANIP);
    for (usize i = 0; i < rot2.size(); ++i) {
        const u32 f = slot_to_word(rot2[i].w);
        EXPECT_EQ(f & (MANIP_ROTATE_DISABLE_ON_DIR | MANIP_ROTATE_SPECIAL_DIR), 0u) << i;
        if (i >= 330) {
            EXPECT_EQ(f & (MANIP_ROTATE_MASK_X | MANIP_ROTATE_MASK_Y), 0u) << i;
        }
    }

    // Scale: the Part's own table of states.
    const auto sc = b.mesh(Gizmo_Mesh::SCALE_MANIP);
    const u32 ns = MANIP_SCALE_MASK_HOVER_NXY | MANIP_SCALE_MASK_HOVER_NYZ | MANIP_SCALE_MASK_HOVER_NXZ;
    EXPECT_EQ(rows_shown(sc, SCALE_ROWS, MANIP_SCALE_MASK_HOVER_NONE | ns, false),
              join({range(1, 3), {10}, range(14, 16), range(20, 22), {26, 28, 30}}));
    EXPECT_EQ(rows_shown(sc, SCALE_ROWS, MANIP_SCALE_MASK_HOVER_X | ns, false),
              join({range(2, 4), {10}, range(14, 16), range(20, 22), {27, 28, 30}}));
    EXPECT_EQ(rows_shown(sc, SCALE_ROWS,
                         MANIP_SCALE_MASK_HOVER_XY | MANIP_SCALE_MASK_HOVER_NYZ | MANIP_SCALE_MASK_HOVER_NXZ, false),
              join({range(1, 3), {10}, range(15, 17), range(21, 23), {26, 28, 30}}));
    EXPECT_EQ(rows_shown(sc, SCALE_ROWS, MANIP_SCALE_MASK_HOVER_CENTER | ns, false),
              join({range(4, 6), {10}, range(14, 16), range(20, 22), {27, 29, 31}}));
    EXPECT_EQ(rows_shown(sc, SCALE_ROWS, MANIP_SCALE_MASK_MOVING_X, false), join({range(7, 9), {11}}));
    EXPECT_EQ(rows_shown(sc, SCALE_ROWS, MANIP_SCALE_MASK_MOVING_XYZ, false), join({range(7, 9), range(11, 13)}));
}

// The start-up refuses meshes that do not sit where the techniques expect them: arrays that already
// hold records move every range and every line index.
TEST(GizmoMeshes, MeshesOffTheirExpectedPlaceAreRefused) {
    const Gizmo_Vertex one{0, 0, 0, 1};
    for (bool extra_vertex : {true, false}) {
        gz::Vertex_Array vertices(core::heap_allocator()), lines(core::heap_allocator());
        ASSERT_TRUE(gz::vertex_array_append(extra_vertex ? vertices : lines, one));
        EXPECT_FALSE(gz::build_manip_meshes(vertices, lines)) << (extra_vertex ? "vertex" : "line point");
        gz::gizmo_render_state().mesh_ranges = {};
    }
}

// append_data: projective division and the flag word stored as raw bits.
TEST(GizmoMeshes, AppendDataDividesByWAndKeepsTheFlagBits) {
    gz::Vertex_Array mesh(core::heap_allocator());
    const Gizmo_Vertex corner[] = {{1, 1, 1, 1}};
    gz::Mat4f m = {0.33f, 0, 0, 0, 0, 0.006f, 0, 0, 0, 0, 0.006f, 0, 0.33f, 0, 0, 1};
    ASSERT_TRUE(gz::append_data(mesh, corner, m, 1u << 20));
    EXPECT_FLOAT_EQ(mesh.data[0].x, 0.66f);
    EXPECT_FLOAT_EQ(mesh.data[0].y, 0.006f);
    EXPECT_EQ(slot_to_word(mesh.data[0].w), 1048576u);
    gz::Mat4f projective = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};  // w doubled
    ASSERT_TRUE(gz::append_data(mesh, corner, projective, 0xFFFFFFFFu));
    EXPECT_EQ(mesh.data[1].x, 0.5f);
    EXPECT_EQ(mesh.data[1].z, 0.5f);
    EXPECT_EQ(slot_to_word(mesh.data[1].w), 0xFFFFFFFFu);
}

}  // namespace

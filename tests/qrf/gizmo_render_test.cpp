// The parts of the manipulator drawing that need no GPU: the move hover mask, the screen-constant item
// scale, the uniform setter on a program record made here, the jittered view-projection, the view's side
// normals and the item's model matrix.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "qrf/gizmos/geometry.h"
#include "qrf/gizmos/render.h"
#include "qri/program.h"

namespace {

namespace gz = qrf::gizmos;
using gz::Mat4;
using gz::Vec3;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::array<double, 4> xform(const Mat4& m, std::array<double, 4> p) {
    std::array<double, 4> c{};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) c[(size_t)r] += m[(size_t)(k * 4 + r)] * p[(size_t)k];
    return c;
}

Vec3 unit(Vec3 v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

// The module's globals, restored after each test.
class Gizmo_Render : public testing::Test {
protected:
    void SetUp() override {
        gz::manip_items.clear();
        gz::scene_items.clear();
        gz::gizmo_camera = {};
        gz::view_projection = {};
        gz::gizmo_size = 0.8;
    }
    void TearDown() override { gz::fini(); }

    static gz::Manip item_at(Vec3 p) {
        gz::Manip m;
        m.position = p;
        return m;
    }
    static void perspective(Vec3 position, double fov, double width) {
        gz::gizmo_camera.position = position;
        gz::gizmo_camera.forward = {0, 1, 0};
        gz::gizmo_camera.right = {1, 0, 0};
        gz::gizmo_camera.up = {0, 0, 1};
        gz::gizmo_camera.fov = fov;
        gz::gizmo_camera.orthographic = false;
        gz::gizmo_camera.viewport_width = width;
    }
};

TEST_F(Gizmo_Render, MoveHoverMaskShowsTheFormsOfTheHoveredHandles) {
    const struct {
        bool x, y, z, centre;
        int mask;
        const char* what;
    } rows[] = {
        {false, false, false, false, 0xE04, "nothing"},   {false, false, false, true, 0x200E00, "centre only"},
        {true, false, false, false, 0xE08, "X"},          {false, true, false, false, 0xE10, "Y"},
        {false, false, true, false, 0xE20, "Z"},          {true, true, false, false, 0x700, "X and Y"},
        {false, true, true, false, 0xC40, "Y and Z"},     {true, false, true, false, 0xA80, "X and Z"},
        {true, true, true, false, 0x1C0, "X, Y and Z"},   {true, false, false, true, 0x200E08, "X and centre"},
    };
    for (const auto& r : rows) {
        gz::Manip m;
        m.hover_x = r.x;
        m.hover_y = r.y;
        m.hover_z = r.z;
        m.center_hovered = r.centre;
        m.dragging = true;  // the move path does not look at the drag
        const int got = gz::move_hover_mask(m);
        EXPECT_EQ(got, r.mask) << r.what << ": got 0x" << std::hex << got;
        EXPECT_EQ(got & 0x3C003, 0) << r.what << ": never a colour or moving bit";
    }
}

TEST_F(Gizmo_Render, ItemScaleKeepsTheGizmoTheSameSizeOnScreen) {
    perspective({0, 0, 0}, 60, 800);
    gz::manip_items = {item_at({0, 10, 0}), item_at({0, 20, 0}), item_at({0, 0, 0})};
    gz::scene_items = {item_at({0, 0, 10})};
    gz::update_gizmo_scale(1.0);
    // fov 60 leaves d x 140 / width; gizmo_size 0.8.
    EXPECT_DOUBLE_EQ(gz::manip_items[0].scale, 0.8 * 10 * 140 / 800.0);
    EXPECT_DOUBLE_EQ(gz::manip_items[1].scale, 2 * gz::manip_items[0].scale) << "distance doubled";
    EXPECT_EQ(gz::manip_items[2].scale, 0.0) << "at the camera";
    EXPECT_DOUBLE_EQ(gz::scene_items[0].scale, gz::manip_items[0].scale) << "scene items alike";

    gz::update_gizmo_scale(1.5);
    EXPECT_DOUBLE_EQ(gz::manip_items[0].scale, 1.5 * 0.8 * 10 * 140 / 800.0) << "UI scale";

    perspective({0, 0, 0}, 90, 1600);
    gz::update_gizmo_scale(1.0);
    EXPECT_DOUBLE_EQ(gz::manip_items[0].scale, 0.8 * 1.5 * 10 * 140 / 1600.0) << "width doubled halves it";

    gz::gizmo_size = 0;  // manip_scale 0
    gz::update_gizmo_scale(1.0);
    for (const gz::Manip& m : gz::manip_items) EXPECT_EQ(m.scale, 0.0);
    EXPECT_EQ(gz::scene_items[0].scale, 0.0);

    // Orthographic: the same for every item, whatever its distance.
    gz::gizmo_size = 0.8;
    gz::gizmo_camera.orthographic = true;
    gz::gizmo_camera.orthographic_width = 50;
    gz::update_gizmo_scale(1.0);
    for (const gz::Manip& m : gz::manip_items) EXPECT_DOUBLE_EQ(m.scale, 0.8 * 50 * 140 * 0.00036);
    EXPECT_DOUBLE_EQ(gz::scene_items[0].scale, 0.8 * 50 * 140 * 0.00036);
}

TEST_F(Gizmo_Render, ItemScaleIsFiniteForAViewWithoutWidth) {
    gz::manip_items = {item_at({0, 10, 0})};
    for (double width : {0.0, 0.5, -3.0, NaN}) {
        perspective({0, 0, 0}, 60, width);
        gz::update_gizmo_scale(1.0);
        EXPECT_DOUBLE_EQ(gz::manip_items[0].scale, 0.8 * 10 * 140) << "width " << width << " counts as 1";
    }
    perspective({0, 0, 0}, 60, 800);
    gz::manip_items[0].position = {0, std::numeric_limits<double>::infinity(), 0};
    gz::update_gizmo_scale(1.0);
    EXPECT_EQ(gz::manip_items[0].scale, 0.0);
}

// A program record with three uniforms: a vec3 at word 1 of register 0, a mat4 filling register 1 and
// an int in register 130 (beyond the dirty mask); and one left out of the program (no register).
struct Fake_Program {
    alignas(16) u8 storage[3][64] = {};
    qri::Program program;

    Fake_Program() {
        program.registers.resize(131);
        program.registers[0].data = storage[0];
        program.registers[1].data = storage[1];
        program.registers[130].data = storage[2];
        program.uniforms.resize(4);
        program.uniforms[0].register_ = 0;
        program.uniforms[0].offset = 32;
        program.uniforms[0].properties.kind = qri::Value_Kind::VEC3;
        program.uniforms[1].register_ = 1;
        program.uniforms[1].properties.kind = qri::Value_Kind::MAT4X4;
        program.uniforms[2].register_ = -1;
        program.uniforms[2].properties.kind = qri::Value_Kind::INT;
        program.uniforms[3].register_ = 130;
        program.uniforms[3].properties.kind = qri::Value_Kind::INT;
    }
    ~Fake_Program() {
        for (qri::Register& r : program.registers) r.data = nullptr;
    }
    float word(int reg, int k) const {
        float f;
        std::memcpy(&f, storage[reg] + 4 * k, 4);
        return f;
    }
    bool dirty(int reg) const { return (program.dirty_registers[reg / 64] >> (reg % 64)) & 1; }
    void clean() { program.dirty_registers[0] = program.dirty_registers[1] = 0; }
};

std::vector<u32> floats(std::initializer_list<float> v) {
    std::vector<u32> w;
    for (float f : v) w.push_back(std::bit_cast<u32>(f));
    return w;
}

TEST_F(Gizmo_Render, UniformSetterMarksARegisterOnlyWhenAValueChanged) {
    Fake_Program f;
    const std::vector<u32> v = floats({1.5f, -2.0f, 3.0f});
    gz::set_uniform(&f.program, 0, v, true);
    EXPECT_EQ(f.word(0, 0), 0.0f) << "word 0 belongs to another value";
    EXPECT_EQ(f.word(0, 1), 1.5f);
    EXPECT_EQ(f.word(0, 3), 3.0f);
    EXPECT_TRUE(f.dirty(0));

    f.clean();
    gz::set_uniform(&f.program, 0, v, true);
    EXPECT_FALSE(f.dirty(0)) << "the same value written twice";

    gz::set_uniform(&f.program, 0, floats({1.5f, -2.0f, 4.0f}), true);
    EXPECT_TRUE(f.dirty(0)) << "one element changed";
    EXPECT_EQ(f.word(0, 3), 4.0f);

    // NaN never equals the stored NaN.
    const std::vector<u32> nan = floats({std::nanf(""), 0, 0});
    gz::set_uniform(&f.program, 0, nan, true);
    f.clean();
    gz::set_uniform(&f.program, 0, nan, true);
    EXPECT_TRUE(f.dirty(0));

    // -0.0 equals 0.0 as floats, but not as integer words.
    f.clean();
    gz::set_uniform(&f.program, 0, floats({-0.0f, 0, 0}), true);
    EXPECT_TRUE(f.dirty(0)) << "NaN replaced";
    f.clean();
    gz::set_uniform(&f.program, 0, floats({0.0f, 0, 0}), true);
    EXPECT_FALSE(f.dirty(0));

    // A matrix fills its register from word 0.
    std::vector<u32> m(16);
    for (int i = 0; i < 16; ++i) m[(size_t)i] = std::bit_cast<u32>((float)i + 1);
    gz::set_uniform(&f.program, 1, m, true);
    EXPECT_EQ(f.word(1, 0), 1.0f);
    EXPECT_EQ(f.word(1, 15), 16.0f);
    EXPECT_TRUE(f.dirty(1));

    // A uniform without a register is skipped; register 130 stores its value but has no dirty bit.
    f.clean();
    const u32 seven = 7;
    gz::set_uniform(&f.program, 2, {&seven, 1}, false);
    gz::set_uniform(&f.program, 3, {&seven, 1}, false);
    gz::set_uniform(&f.program, 9, {&seven, 1}, false);
    u32 stored;
    std::memcpy(&stored, f.storage[2], 4);
    EXPECT_EQ(stored, 7u);
    EXPECT_EQ(f.program.dirty_registers[0], 0u);
    EXPECT_EQ(f.program.dirty_registers[1], 0u);
}

TEST_F(Gizmo_Render, JitterShiftsTheProjectionBySubPixelOffsets) {
    // A perspective-like matrix with w = -z.
    Mat4 vp{};
    vp[0] = 1.2;
    vp[5] = 2.0;
    vp[10] = -1.0;
    vp[11] = -1.0;
    vp[14] = -0.2;
    vp[8] = 0.1;
    gz::view_projection = vp;
    const std::array<double, 4> p{0.3, -0.4, -5, 1};
    const std::array<double, 4> base = xform(vp, p);
    const double pixels[4][2] = {{-0.25, -0.75}, {0.75, -0.25}, {-0.75, 0.25}, {0.25, 0.75}};
    for (int s = 0; s < 4; ++s) {
        const Mat4 j = gz::jittered_view_projection(s, 1600, 900);
        const std::array<double, 4> c = xform(j, p);
        EXPECT_NEAR(c[0] / c[3] - base[0] / base[3], pixels[s][0] / 1600, 1e-15) << s;
        EXPECT_NEAR(c[1] / c[3] - base[1] / base[3], pixels[s][1] / 900, 1e-15) << s;
        EXPECT_DOUBLE_EQ(c[2], base[2]);
        EXPECT_DOUBLE_EQ(c[3], base[3]);
    }
}

TEST_F(Gizmo_Render, SideNormalsPointOutOfThePerspectiveViewAndAreZeroInOrthographic) {
    perspective({1, 2, 3}, 70, 160);
    const std::array<Vec3, 4> n = gz::frustum_side_normals(160, 90);
    // Points just inside each edge lie behind its plane, points just outside in front of it.
    const double t = std::tan(35 * M_PI / 180);
    const double inside = 0.9, outside = 1.1;
    const double edges[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};  // bottom, right, top, left
    for (int i = 0; i < 4; ++i) {
        const Vec3& v = n[(size_t)i];
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0, 1e-12) << i;
        for (double k : {inside, outside}) {
            const double x = edges[i][0] * k, y = edges[i][1] * k;
            const Vec3 d = unit({t * x, 1, t * 90 / 160 * y});
            const double side = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
            if (k < 1) EXPECT_LT(side, 0) << "edge " << i;
            else EXPECT_GT(side, 0) << "edge " << i;
        }
    }
    gz::gizmo_camera.orthographic = true;
    for (const Vec3& v : gz::frustum_side_normals(160, 90)) EXPECT_EQ(v, (Vec3{0, 0, 0}));
    // A camera without a field of view has no side planes either; nothing is left undefined.
    perspective({0, 0, 0}, 0, 160);
    for (const Vec3& v : gz::frustum_side_normals(160, 90))
        for (double c : v) EXPECT_TRUE(std::isfinite(c));
}

TEST_F(Gizmo_Render, ModelMatrixIsPositionAndScaleWithoutTheOrientation) {
    gz::Manip m = item_at({1, 2, 3});
    m.scale = 2.5;
    m.orientation = {0, 0, std::sqrt(0.5), std::sqrt(0.5)};  // a quarter turn about z
    const Mat4 model = gz::item_model_matrix(m);
    const std::array<double, 4> x = xform(model, {1, 0, 0, 1});
    EXPECT_EQ(x, (std::array<double, 4>{3.5, 2, 3, 1}));
}

TEST_F(Gizmo_Render, RotateHoverMaskShowsTheRingsOfTheStateAndTheDragDecorations) {
    struct Row {
        bool x, y, z, drag;
        i64 kind;
        std::array<bool, 3> whole;
        int mask;
        const char* what;
    };
    const Row rows[] = {
        {false, false, false, false, 0, {}, 0x1C4, "nothing"},
        {true, false, false, false, 0, {}, 0x188, "X"},
        {false, true, false, false, 0, {}, 0x150, "Y"},
        {false, false, true, false, 0, {}, 0x0E0, "Z"},
        {true, true, false, false, 0, {}, 0x100, "X and Y: no ring"},
        {true, true, true, false, 0, {}, 0x000, "all three"},
        {true, false, false, true, 0, {}, 0x20400, "drag about X"},
        {false, true, false, true, 0, {}, 0x20800, "drag about Y"},
        {false, false, true, true, 0, {}, 0x21000, "drag about Z"},
        {true, true, false, true, 0, {}, 0x20C00, "drag with X and Y"},
        {false, false, false, true, 0, {}, 0x1C4, "drag without a hover flag"},
        {false, false, false, false, 11, {}, 0x2001C4, "camera item"},
        {false, false, false, false, 2, {}, 0x2001C4, "kind 2"},
        {false, false, false, false, 4, {}, 0x2001C4, "kind 4"},
        {false, false, false, false, 13, {}, 0x1C4, "2D rotate item"},
        {false, false, false, false, 12, {}, 0x1C4, "2D move item"},
        {true, false, false, true, 11, {true, false, true}, 0x2A20400, "camera item dragged, X and Z whole"},
        {false, false, false, false, 0, {false, true, false}, 0x10001C4, "Y whole"},
    };
    for (const Row& r : rows) {
        gz::Manip m;
        m.hover_x = r.x;
        m.hover_y = r.y;
        m.hover_z = r.z;
        m.dragging = r.drag;
        m.kind = (gz::Manip_Kind)r.kind;
        m.show_whole = r.whole;
        m.center_hovered = true;  // the rotate manipulator has no centre handle
        EXPECT_EQ(gz::rotate_hover_mask(m), r.mask) << r.what << ": got 0x" << std::hex << gz::rotate_hover_mask(m);
    }
}

TEST_F(Gizmo_Render, ScaleHoverMaskPairsThePlaneBitsAndKeepsOnlyTheDragBitsWhileDragging) {
    auto bits = [](std::initializer_list<int> b) {
        int m = 0;
        for (int i : b) m |= 1 << i;
        return m;
    };
    struct Row {
        bool x, y, z, c, drag;
        int mask;
        const char* what;
    };
    const Row rows[] = {
        {false, false, false, false, false, bits({2, 18, 19, 20}), "nothing"},
        {true, false, false, false, false, bits({3, 18, 19, 20}), "X"},
        {false, true, false, false, false, bits({4, 18, 19, 20}), "Y"},
        {false, false, true, false, false, bits({5, 18, 19, 20}), "Z"},
        {true, true, false, false, false, bits({17, 18, 19}), "X and Y"},
        {false, true, true, false, false, bits({15, 19, 20}), "Y and Z"},
        {true, false, true, false, false, bits({16, 18, 20}), "X and Z"},
        {true, true, true, false, false, bits({15, 16, 17}), "all three"},
        {false, false, false, true, false, bits({18, 19, 20, 23}), "centre"},
        {true, false, false, true, false, bits({3, 18, 19, 20, 23}), "centre with X"},
        {false, true, false, false, true, bits({8}), "dragging Y"},
        {true, false, true, false, true, bits({7, 9}), "dragging X and Z"},
        {false, false, false, true, true, bits({7, 8, 9, 10}), "dragging the centre"},
        {false, false, false, false, true, bits({2, 18, 19, 20}), "dragging without a hover flag"},
    };
    for (const Row& r : rows) {
        gz::Manip m;
        m.hover_x = r.x;
        m.hover_y = r.y;
        m.hover_z = r.z;
        m.center_hovered = r.c;
        m.dragging = r.drag;
        EXPECT_EQ(gz::scale_hover_mask(m), r.mask) << r.what << ": got 0x" << std::hex << gz::scale_hover_mask(m);
    }
}

// A perspective camera at `eye` looking along +y with its view-projection (60 degrees across, square).
void camera_along_y(Vec3 eye) {
    gz::gizmo_camera = {};
    gz::gizmo_camera.position = eye;
    gz::gizmo_camera.forward = {0, 1, 0};
    gz::gizmo_camera.right = {1, 0, 0};
    gz::gizmo_camera.up = {0, 0, 1};
    gz::gizmo_camera.fov = 60;
    gz::gizmo_camera.aspect = 1;
    gz::gizmo_camera.screen_scale = {1, 1};
    gz::gizmo_camera.viewport_width = 800;
    const double t = std::tan(M_PI / 6), n = 0.1, f = 1000, A = -(f + n) / (f - n), B = -2 * f * n / (f - n);
    Mat4 vp{};
    vp[0] = 1 / t;
    vp[9] = 1 / t;
    vp[6] = -A;
    vp[7] = 1;
    // Eye space: x - ex, z - ez up, -(y - ey) toward the viewer.
    vp[12] = -eye[0] / t;
    vp[13] = -eye[2] / t;
    vp[14] = A * eye[1] + B;
    vp[15] = -eye[1];
    gz::view_projection = vp;
}

double column_length(const Mat4& m, int c) {
    return std::sqrt(m[(size_t)(c * 4)] * m[(size_t)(c * 4)] + m[(size_t)(c * 4 + 1)] * m[(size_t)(c * 4 + 1)] +
                     m[(size_t)(c * 4 + 2)] * m[(size_t)(c * 4 + 2)]);
}

TEST_F(Gizmo_Render, RotateFramesFaceTheEyeAndCarryTheArrowHeadsToTheSectorsEnds) {
    // The silhouette of a sphere of radius 0.5 seen from 12.2066 away.
    camera_along_y({0, -12.2066, 0});
    gz::Manip m = item_at({0, 0, 0});
    m.scale = 0.5;
    const gz::Rotate_Frame f = gz::rotate_frame(m, gz::view_projection);
    EXPECT_EQ(f.eye, (Vec3{0, -12.2066, 0})) << "a perspective camera's eye is its position";
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(column_length(f.whole, c), 0.49958, 5e-6) << c;
    EXPECT_NEAR(f.whole[13], -0.0205, 5e-5) << "toward the eye";
    EXPECT_NEAR(f.whole[12], 0, 1e-12);
    EXPECT_EQ(f.whole[15], 1.0);
    // The third column points from the eye to the item, the first two lie across it.
    EXPECT_GT(f.whole[9], 0.49);
    EXPECT_NEAR(f.whole[1], 0, 1e-12);

    // Sector 0.4 to 1.1 about Z: the heads' bases sit on the ring at the two angles.
    m.position = {1, 2, 3};
    m.rotate_start_angle = 0.4;
    m.rotate_angle = 0.7;
    m.hover_z = m.dragging = true;
    const gz::Rotate_Frame z = gz::rotate_frame(m, gz::view_projection);
    auto apply = [](const Mat4& mat, std::array<double, 4> p) { return xform(mat, p); };
    (void)apply;
    for (auto [mat, a] : {std::pair{z.arrow_start, 0.4}, std::pair{z.arrow_end, 1.1}}) {
        const auto base = apply(mat, {0, 0, -1, 1}), tip = apply(mat, {0, 0, 0, 1}), side = apply(mat, {1, 0, -1, 1});
        EXPECT_NEAR(base[0], 1 + 0.5 * std::cos(a), 1e-12);
        EXPECT_NEAR(base[1], 2 + 0.5 * std::sin(a), 1e-12);
        EXPECT_NEAR(base[2], 3, 1e-12);
        EXPECT_NEAR(tip[0], 1, 1e-12) << "the head is s long";
        EXPECT_NEAR(tip[1], 2, 1e-12);
        // 0.15 s across, along the ring's tangent in the sector's plane.
        EXPECT_NEAR(side[0] - base[0], 0.075 * std::cos(a + M_PI / 2), 1e-12);
        EXPECT_NEAR(side[1] - base[1], 0.075 * std::sin(a + M_PI / 2), 1e-12);
        EXPECT_NEAR(side[2], base[2], 1e-12);
    }
    // The sector of a drag about X lies in the y-z plane: x goes to -z, y stays.
    m.hover_z = false;
    m.hover_x = true;
    const gz::Rotate_Frame x = gz::rotate_frame(m, gz::view_projection);
    const auto p = apply(x.sector, {1, 0, 0, 1}), q = apply(x.sector, {0, 1, 0, 1});
    EXPECT_NEAR(p[0], 1, 1e-12);
    EXPECT_NEAR(p[2], 3 - 0.5, 1e-12);
    EXPECT_NEAR(q[1], 2 + 0.5, 1e-12);
    // Drawn whole, the sector lies on the silhouette circle.
    m.show_whole = {true, false, false};
    const gz::Rotate_Frame w = gz::rotate_frame(m, gz::view_projection);
    EXPECT_EQ(w.sector, w.whole);
    // A camera item turns the sector of a drag about X by its yaw.
    m.show_whole = {};
    m.kind = gz::Manip_Kind::Camera;
    m.yaw = M_PI / 2;
    const gz::Rotate_Frame cam = gz::rotate_frame(m, gz::view_projection);
    const auto r = apply(cam.sector, {0, 1, 0, 1});
    EXPECT_NEAR(r[0], 1 - 0.5, 1e-12) << "y turned to -x";
    const auto d = apply(cam.dir, {1, 0, 0, 1});
    EXPECT_NEAR(d[1], 2 + 0.5, 1e-12);
}

TEST_F(Gizmo_Render, OrthographicEyeStandsOnTheItemsSightLine) {
    camera_along_y({0, -50, 0});
    gz::gizmo_camera.orthographic = true;
    gz::gizmo_camera.orthographic_width = 20;
    // The application's orthographic projection and screen scale: 1 / (0.01 x width) across, and the
    // screen scale 0.01 that takes a screen point back to the camera plane.
    gz::gizmo_camera.screen_scale = {0.01, 0.01};
    Mat4 vp{};
    vp[0] = 5;
    vp[9] = 5;
    vp[6] = -0.001;
    vp[12] = 0;
    vp[15] = 1;
    gz::view_projection = vp;
    gz::Manip m = item_at({0.1, 7, -0.05});
    m.scale = 1;
    const gz::Rotate_Frame f = gz::rotate_frame(m, vp);
    // The ray origin of the item's screen point lies on the camera plane straight behind it.
    EXPECT_NEAR(f.eye[0], 0.1, 1e-9);
    EXPECT_NEAR(f.eye[1], 7 - 20, 1e-9);
    EXPECT_NEAR(f.eye[2], -0.05, 1e-9);
}

// Eyes that leave the silhouette undefined as written: inside the sphere, at the item, and looking along
// the camera's up. Every frame value stays finite; inside the sphere the circle collapses.
TEST_F(Gizmo_Render, RotateFramesStayFiniteForEveryEye) {
    struct Case {
        Vec3 eye;
        Vec3 forward, right, up;
        const char* what;
    };
    const Case cases[] = {
        {{0, -0.3, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, "eye inside the sphere"},
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, "eye at the item"},
        {{0, 0, 5}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, "item straight below: the sight line along up"},
        {{0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, "eye on the sphere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera_along_y(c.eye);
        gz::gizmo_camera.forward = c.forward;
        gz::gizmo_camera.right = c.right;
        gz::gizmo_camera.up = c.up;
        for (bool drag : {false, true}) {
            gz::Manip m = item_at({0, 0, 0});
            m.scale = 1;
            m.hover_y = m.dragging = drag;
            m.show_whole = {true, true, true};
            const gz::Rotate_Frame f = gz::rotate_frame(m, gz::view_projection);
            for (const Mat4* mat : {&f.whole, &f.sector, &f.arrow_start, &f.arrow_end, &f.dir})
                for (double v : *mat) ASSERT_TRUE(std::isfinite(v));
            for (double v : f.eye) ASSERT_TRUE(std::isfinite(v));
            if (c.eye[0] * c.eye[0] + c.eye[1] * c.eye[1] + c.eye[2] * c.eye[2] <= 1) {
                for (int col = 0; col < 3; ++col) EXPECT_EQ(column_length(f.whole, col), 0.0) << "collapsed";
            }
        }
    }
}

TEST_F(Gizmo_Render, ScaleModelMatrixTurnsWithTheItem) {
    gz::Manip m = item_at({1, 2, 3});
    m.scale = 2;
    m.orientation = {0, 0, std::sqrt(0.5), std::sqrt(0.5)};  // a quarter turn about z
    const Mat4 model = gz::scale_model_matrix(m);
    const auto x = xform(model, {1, 0, 0, 1}), z = xform(model, {0, 0, 1, 1});
    EXPECT_NEAR(x[0], 1, 1e-12);
    EXPECT_NEAR(x[1], 4, 1e-12);
    EXPECT_NEAR(z[2], 5, 1e-12);
    m.orientation = {0, 0, 0, 1};
    EXPECT_EQ(gz::scale_model_matrix(m), gz::item_model_matrix(m));
}

// A guide line that crosses the view's top and bottom edges in an 800 x 600 view is kept in all four
// samples, its ends on the edges as the sample sees them. Cut against the jittered matrix instead, the
// samples moved by 0.75 pixel would lose it.
TEST_F(Gizmo_Render, GuideLinesThroughTheViewsEdgesAreKeptInEverySample) {
    camera_along_y({0, -10, 0});
    gz::gizmo_camera.aspect = 800.0 / 600.0;
    gz::view_projection[0] = 1 / std::tan(M_PI / 6);
    gz::view_projection[9] = 800.0 / 600.0 / std::tan(M_PI / 6);
    gz::Manip m = item_at({0.5, 0, 0.3});
    m.scale = 0.8;
    int lost_by_jittered_test = 0;
    for (i64 s = 0; s < 4; ++s) {
        const Mat4 pv = gz::jittered_view_projection(s, 800, 600);
        const std::array<double, 4> z = gz::axis_guide_line(m, 2, pv, 800, 600);
        EXPECT_NE(z, (std::array<double, 4>{})) << "sample " << s;
        // The ends lie on the bottom and top edges shifted by the sample's jitter.
        EXPECT_NEAR(std::min(z[1], z[3]), -1 + gz::sample_jitter[(size_t)s][1] / 600, 1e-6) << s;
        EXPECT_NEAR(std::max(z[1], z[3]), 1 + gz::sample_jitter[(size_t)s][1] / 600, 1e-6) << s;
        const gz::Clipped_Line direct = gz::clip_line_to_view(800, 600, {0.5, 0, 0.3 - 800}, {0.5, 0, 0.3 + 800}, pv,
                                                              gz::gizmo_camera, gz::gizmo_camera.position);
        lost_by_jittered_test += direct.world_start == direct.world_end;
    }
    EXPECT_EQ(lost_by_jittered_test, 2) << "the fault this avoids";

    // A line wholly outside the view, and an orthographic view where the guide crosses the view.
    m.position = {0, -20, 0};
    EXPECT_EQ(gz::axis_guide_line(m, 0, gz::view_projection, 800, 600), (std::array<double, 4>{}));
    gz::gizmo_camera.orthographic = true;
    gz::gizmo_camera.orthographic_width = 10;
    Mat4 vp{};
    vp[0] = 0.1;
    vp[9] = 0.1 * 800 / 600;
    vp[6] = -0.001;
    vp[15] = 1;
    gz::view_projection = vp;
    m.position = {2, 5, 1};
    const std::array<double, 4> x = gz::axis_guide_line(m, 0, vp, 800, 600);
    EXPECT_NEAR(std::min(x[0], x[2]), -1, 1e-9);
    EXPECT_NEAR(std::max(x[0], x[2]), 1, 1e-9);
    EXPECT_NEAR(x[1], 0.1 * 800 / 600, 1e-9);
}

}  // namespace

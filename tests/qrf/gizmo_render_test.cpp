// The parts of the manipulator drawing that need no GPU: the move hover mask, the screen-constant item
// scale, the uniform setter on a program record made here, the jittered view-projection, the view's side
// normals and the item's model matrix.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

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

}  // namespace

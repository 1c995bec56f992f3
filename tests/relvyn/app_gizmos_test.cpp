// The application's side of the viewport manipulators: rotations, the gizmo camera's matrices and
// record against an independent computation, the choice and refresh of the current camera, the
// manipulator items generated from the selected Camera or 2D-pattern node and written back (round
// trips without a drag, simulated drags), and the cases that must make no item or write nothing.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "qrf/gizmos/gizmos.h"
#include "relvyn/app/app.h"
#include "relvyn/app/gizmos.h"
#include "relvyn/app/loop.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_heightmap_base.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_heightmap_shape.h"
#include "relvyn/nodes/node_heightmap_transform.h"
#include "relvyn/nodes/node_import_height_texture.h"
#include "relvyn/nodes/node_mask_noise.h"
#include "relvyn/nodes/node_mask_shape.h"
#include "relvyn/nodes/node_mask_transform.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/node_warp_noise.h"
#include "relvyn/nodes/node_warp_shape.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain.h"

namespace {

using namespace relvyn;
namespace gz = qrf::gizmos;
using gz::Manip_Kind;
using gz::Manip_Mode;

constexpr f64 PI = 3.14159265358979323846;
constexpr f64 D2R = PI / 180;

f64 deg(f64 radians) { return radians * 180 / PI; }

// A column-major matrix applied to (p, 1).
std::array<f64, 4> apply(const Mat4& m, const Vec3& p) {
    std::array<f64, 4> r{};
    for (int i = 0; i < 4; ++i) r[(size_t)i] = m[(size_t)i] * p[0] + m[(size_t)(4 + i)] * p[1] + m[(size_t)(8 + i)] * p[2] + m[(size_t)(12 + i)];
    return r;
}

Vec3 plus(const Vec3& a, const Vec3& b, f64 s = 1) { return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]}; }

// The plane rotation by `degrees` (counter-clockwise), written out without quaternions.
std::array<f64, 2> turn(std::array<f64, 2> v, f64 degrees) {
    const f64 c = std::cos(degrees * D2R), s = std::sin(degrees * D2R);
    return {c * v[0] - s * v[1], s * v[0] + c * v[1]};
}

// ---- Rotations ----------------------------------------------------------------------------------------------

TEST(App_Gizmo_Rotations, EulerAndAnglesAreInverseWithinTheirRanges) {
    // (x, y, z) angles in degrees, y inside (−90, 90) so that the decomposition is unique.
    const Vec3 cases[] = {{0, 0, 0}, {10, 20, 30}, {-170, 45, 100}, {90, -60, -150}, {5, 89, 0}, {0, 0, 179}};
    for (const Vec3& c : cases) {
        const Quaternion q = euler(c[2] * D2R, c[1] * D2R, c[0] * D2R);
        const Vec3 a = angles(q);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(deg(a[(size_t)k]), c[(size_t)k], 1e-9) << c[0] << " " << c[1] << " " << c[2];
    }
    // qZ(90°) turns x into y; qX(90°) turns y into z; qY(90°) turns z into x; products apply right first.
    const Vec3 zx = quat_rotate(quat_z(PI / 2), {1, 0, 0});
    const Vec3 xy = quat_rotate(quat_x(PI / 2), {0, 1, 0});
    const Vec3 yz = quat_rotate(quat_y(PI / 2), {0, 0, 1});
    const Vec3 both = quat_rotate(quat_mul(quat_z(PI / 2), quat_x(PI / 2)), {0, 1, 0});
    const Vec3 expected[] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}};
    const Vec3 got[] = {zx, xy, yz, both};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i][(size_t)k], expected[i][(size_t)k], 1e-15) << i;
}

// ---- Fixture: a project with its graph ---------------------------------------------------------------------

class App_Gizmos : public ::testing::Test {
protected:
    void SetUp() override {
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        project = new_project_with_graph();
        graph = project->graph;
        saved_mode = gz::manip_mode;
        gz::manip_items.clear();
        gz::scene_items.clear();
        gz::manip_mode = Manip_Mode::Move;
        gz::terrain_offset = {-40.96, -40.96, -40.96};
    }
    void TearDown() override {
        delete_project(project);
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        gz::manip_items.clear();
        gz::scene_items.clear();
        gz::manip_mode = saved_mode;
        gz::terrain_offset = {};
    }

    template <class T>
    T* add(bool select = true) {
        T* n = graph::new_node<T>(&registry);
        const u64 selected = graph->active_node_id;
        graph::add_node_without_selecting(graph, &n->node.node);  // it does select the node
        graph->active_node_id = select ? n->node.node.id : selected;
        return n;
    }

    nodes::Node_Camera* add_camera(Vec3 position, f64 yaw, f64 pitch, f64 roll, bool select = true) {
        auto* c = add<nodes::Node_Camera>(select);
        c->exposed.position = position;
        c->exposed.yaw = yaw;
        c->exposed.pitch = pitch;
        c->exposed.roll = roll;
        c->node.node.vtable->update(&c->node.node);
        return c;
    }

    // One frame of step 12 with the current camera of the project.
    void frame() {
        const nodes::Node_Camera* current = gizmo_current_camera(project);
        update_manipulators(graph, current ? current->node.node.id : 0);
    }

    graph::Registry registry;
    Project* project = nullptr;
    graph::Graph_Context* graph = nullptr;
    Manip_Mode saved_mode = Manip_Mode::Move;
};

// ---- The gizmo camera --------------------------------------------------------------------------------------------

TEST_F(App_Gizmos, CameraMatricesAndRecordMatchAnIndependentComputation) {
    nodes::Node_Camera* other = add_camera({10, -20, 30}, 35, -15, 5, false);
    struct Case {
        const char* what;
        nodes::Node_Camera* camera;
        bool is_default;
        nodes::Camera_Projection projection;
        f64 fov, ortho_width, display_width;
        std::array<i32, 2> viewport;
        f64 scale;  // the display scale the case expects
        f64 aspect;
    };
    const Case cases[] = {
        {"default camera, 60 degrees, 2:1", project->default_camera, true, nodes::Camera_Projection::Perspective, 60,
         0, 1920, {200, 100}, 1, 2},
        {"another camera shown at 1920 in 960 pixels", other, false, nodes::Camera_Projection::Perspective, 60, 0,
         1920.9, {960, 540}, 0.5, 960.0 / 540},
        {"the default camera ignores its display resolution", project->default_camera, true,
         nodes::Camera_Projection::Perspective, 45, 0, 1920, {960, 540}, 1, 960.0 / 540},
        {"a display width below 1 gives the scale 1", other, false, nodes::Camera_Projection::Perspective, 50, 0,
         0.5, {300, 200}, 1, 1.5},
        {"orthographic default camera, width 1000", project->default_camera, true,
         nodes::Camera_Projection::Orthographic, 60, 1000, 0, {400, 200}, 1, 2},
        {"orthographic camera shown at 800 in 400 pixels", other, false, nodes::Camera_Projection::Orthographic, 60,
         1000, 800, {400, 300}, 0.5, 4.0 / 3},
        {"a viewport of height 0", project->default_camera, true, nodes::Camera_Projection::Perspective, 60, 0, 0,
         {300, 0}, 1, 300},
        {"a viewport of 0 x 0", other, false, nodes::Camera_Projection::Perspective, 60, 0, 1920, {0, 0}, 1.0 / 1920,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nodes::Node_Camera& cam = *c.camera;
        cam.exposed.projection = c.projection;
        cam.exposed.field_of_view = c.fov;
        cam.exposed.orthographic_width = c.ortho_width;
        cam.display_resolution.v[0].value = c.display_width;
        cam.moved_by_input = c.is_default;
        cam.node.node.vtable->update(&cam.node.node);

        const Gizmo_View v = gizmo_view(cam, c.is_default, c.viewport);
        const Vec3 e = cam.position, f = cam.forward, r = cam.right, u = cam.up;

        // The view matrix takes the camera to the origin, its right, up and forward to +x, +y and −z.
        const std::array<f64, 4> expected_view[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, -1, 1}};
        const Vec3 points[] = {e, plus(e, r), plus(e, u), plus(e, f)};
        for (int i = 0; i < 4; ++i) {
            const std::array<f64, 4> got = apply(v.view, points[i]);
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[(size_t)k], expected_view[i][(size_t)k], 1e-12) << i << k;
        }

        const f64 a = c.aspect, s = c.scale;
        const f64 t = std::tan(c.fov * D2R / 2) * s;
        EXPECT_NEAR(v.camera.aspect, a, 1e-12);
        // A world point at view coordinates (X, Y, Z), clip and normalised coordinates of it.
        auto world = [&](f64 X, f64 Y, f64 Z) { return plus(plus(plus(e, r, X), u, Y), f, -Z); };
        auto ndc = [&](const Vec3& p) {
            const std::array<f64, 4> clip = apply(v.view_projection, p);
            return std::array<f64, 3>{clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
        };
        for (f64 x : v.view_projection) EXPECT_TRUE(std::isfinite(x));
        if (c.projection == nodes::Camera_Projection::Perspective) {
            // The edges of the view: x = ±a·t·depth, y = ±t·depth; near plane 0.1, far plane 10000.
            const f64 depth = 7;
            const auto right_edge = ndc(world(a * t * depth, 0, -depth));
            const auto top_edge = ndc(world(0, t * depth, -depth));
            EXPECT_NEAR(right_edge[0], 1, 1e-9);
            EXPECT_NEAR(top_edge[1], 1, 1e-9);
            EXPECT_NEAR(ndc(world(0, 0, -0.1))[2], -1, 1e-9);
            EXPECT_NEAR(ndc(world(0, 0, -10000))[2], 1, 1e-6);
            EXPECT_NEAR(v.camera.fov, deg(2 * std::atan(a * t)), 1e-9);
            EXPECT_EQ(v.camera.screen_scale, (gz::Vec2{1, 1}));
            EXPECT_FALSE(v.camera.orthographic);
        } else {
            // x within ±h, y within ±h/a, depth within ±1000 view units.
            const f64 h = c.ortho_width * 0.01 * s;
            EXPECT_NEAR(ndc(world(h, 0, -3))[0], 1, 1e-12);
            EXPECT_NEAR(ndc(world(0, -h / a, -3))[1], -1, 1e-12);
            EXPECT_NEAR(ndc(world(0, 0, -1000))[2], 1, 1e-12);
            EXPECT_NEAR(v.camera.screen_scale[0], 0.01 * s, 1e-15);
            EXPECT_NEAR(v.camera.screen_scale[1], 0.01 * s / a, 1e-15);
            EXPECT_TRUE(v.camera.orthographic);
        }
        EXPECT_EQ(v.camera.position, e);
        EXPECT_EQ(v.camera.forward, f);
        EXPECT_EQ(v.camera.right, r);
        EXPECT_EQ(v.camera.up, u);
        EXPECT_EQ(v.camera.moved_by_input, c.is_default);
        EXPECT_EQ(v.camera.orthographic_width, c.ortho_width);
        EXPECT_EQ(v.camera.viewport_width, (f64)c.viewport[0]);
    }
    // The worked value: 60 degrees seen through a 2:1 viewport is about 98.2 degrees wide.
    project->default_camera->exposed.projection = nodes::Camera_Projection::Perspective;
    project->default_camera->exposed.field_of_view = 60;
    project->default_camera->node.node.vtable->update(&project->default_camera->node.node);
    EXPECT_NEAR(gizmo_view(*project->default_camera, true, {200, 100}).camera.fov, 98.213, 1e-3);
}

TEST_F(App_Gizmos, TheCurrentCameraIsChosenRefreshedAndHandedToTheGizmoModule) {
    nodes::Node_Camera* viewed = add_camera({1, 2, 3}, 0, 0, 0, false);
    nodes::Node_Camera* selected = add_camera({4, 5, 6}, 0, 0, 0);
    auto* renderer = add<nodes::Node_Renderer>(false);

    const struct {
        i64 current_id;
        nodes::Node_Camera* expected;
        const char* what;
    } cases[] = {
        {(i64)viewed->node.node.id, viewed, "the current camera node"},
        {(i64)renderer->node.node.id, project->default_camera, "a node that is no camera"},
        {12345, project->default_camera, "an id no node has"},
    };
    for (const auto& c : cases) {
        project->current_camera = c.current_id;
        EXPECT_EQ(gizmo_current_camera(project), c.expected) << c.what;
    }

    // The current camera and the selected camera are refreshed before anything is read from them.
    project->current_camera = (i64)viewed->node.node.id;
    viewed->exposed.position = {7, 8, 9};
    selected->exposed.position = {-1, -2, -3};
    EXPECT_EQ(gizmo_camera_setup(project, {640, 480}, 150, {4096, 4096, 4096}), viewed);
    EXPECT_EQ(viewed->position, (Vec3{7, 8, 9}));
    EXPECT_EQ(selected->position, (Vec3{-1, -2, -3}));
    EXPECT_EQ(gz::gizmo_camera.position, (Vec3{7, 8, 9}));
    EXPECT_EQ(gz::view_projection, gizmo_view(*viewed, false, {640, 480}).view_projection);
    EXPECT_DOUBLE_EQ(gz::gizmo_size, 150 * 0.01 * 0.8);
    for (f64 o : gz::terrain_offset) EXPECT_DOUBLE_EQ(o, -40.96);
    EXPECT_EQ(gizmo_camera_setup(nullptr, {640, 480}, 100, {1, 1, 1}), nullptr);
}

// ---- Manipulator items ----------------------------------------------------------------------------------------------

class App_Gizmos_Patterns : public App_Gizmos {
public:
    // Adds and selects a node of the type and sets its placement; returns pointers to its fields.
    struct Fields {
        f64* position;
        f64* rotation;
        f64* pivot;
    };
    template <class T>
    Fields place(std::array<f64, 2> position, f64 rotation, std::array<f64, 2> pivot) {
        T* n = add<T>();
        n->position[0] = position[0];
        n->position[1] = position[1];
        n->rotation = rotation;
        n->rotation_pivot[0] = pivot[0];
        n->rotation_pivot[1] = pivot[1];
        return {&n->position[0], &n->rotation, &n->rotation_pivot[0]};
    }
    using Placer = Fields (App_Gizmos_Patterns::*)(std::array<f64, 2>, f64, std::array<f64, 2>);
};

// Every 2D-pattern node type with the sign its pivot maps with.
struct Pattern_Case {
    const char* name;
    App_Gizmos_Patterns::Placer place;
    f64 sigma;
};

const Pattern_Case PATTERN_TYPES[] = {
    {"Heightmap_Base", &App_Gizmos_Patterns::place<nodes::Node_Heightmap_Base>, -1},
    {"Heightmap_Noise", &App_Gizmos_Patterns::place<nodes::Node_Heightmap_Noise>, -1},
    {"Import_Height_Texture", &App_Gizmos_Patterns::place<nodes::Node_Import_Height_Texture>, -1},
    {"Mask_Transform", &App_Gizmos_Patterns::place<nodes::Node_Mask_Transform>, -1},
    {"Heightmap_Transform", &App_Gizmos_Patterns::place<nodes::Node_Heightmap_Transform>, -1},
    {"Warp_Noise", &App_Gizmos_Patterns::place<nodes::Node_Warp_Noise>, -1},
    {"Warp_Shape", &App_Gizmos_Patterns::place<nodes::Node_Warp_Shape>, -1},
    {"Mask_Noise", &App_Gizmos_Patterns::place<nodes::Node_Mask_Noise>, -1},
    {"Mask_Shape", &App_Gizmos_Patterns::place<nodes::Node_Mask_Shape>, 1},
    {"Heightmap_Shape", &App_Gizmos_Patterns::place<nodes::Node_Heightmap_Shape>, 1},
};

TEST_F(App_Gizmos_Patterns, EveryPatternTypeGetsItsItemsAndWritingThemBackChangesNothing) {
    const Vec3 o = gz::terrain_offset;
    for (const Pattern_Case& type : PATTERN_TYPES) {
        SCOPED_TRACE(type.name);
        const Fields n = (this->*type.place)({12.5, -30.25}, 90, {-6, 14});

        // Move mode: one item at R(qZ(−90°)) · (position ⊘ offset).
        gz::manip_mode = Manip_Mode::Move;
        frame();
        ASSERT_EQ(gz::manip_items.size(), 1u);
        const gz::Manip& m = gz::manip_items[0];
        const std::array<f64, 2> expected = turn({12.5 / o[0], -30.25 / o[1]}, -90);
        EXPECT_NEAR(m.position[0], expected[0], 1e-12);
        EXPECT_NEAR(m.position[1], expected[1], 1e-12);
        EXPECT_EQ(m.kind, Manip_Kind::Move_2D);
        EXPECT_EQ(m.scale_ratio, (gz::Vec3{1, 1, 1}));
        EXPECT_EQ(m.drag_start_position, m.position);
        EXPECT_NEAR(deg(angles(m.orientation)[2]), -90, 1e-9);
        EXPECT_TRUE(gz::scene_items.empty());
        EXPECT_DOUBLE_EQ(n.position[0], 12.5);
        EXPECT_DOUBLE_EQ(n.position[1], -30.25);

        // Rotate mode: two items on the pivot, σ · pivot ⊘ offset: the ring first, the move handles second.
        gz::manip_mode = Manip_Mode::Rotate;
        frame();
        ASSERT_EQ(gz::manip_items.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(gz::manip_items[i].position[0], type.sigma * -6 / o[0], 1e-15) << i;
            EXPECT_NEAR(gz::manip_items[i].position[1], type.sigma * 14 / o[1], 1e-15) << i;
        }
        EXPECT_EQ(gz::manip_items[0].kind, Manip_Kind::Rotate_2D);
        EXPECT_EQ(gz::manip_items[1].kind, Manip_Kind::Move_2D);
        for (const gz::Manip& item : gz::manip_items) EXPECT_EQ(item.scale_ratio, (gz::Vec3{1, 1, 1}));
        EXPECT_NEAR(n.pivot[0], -6, 1e-12);
        EXPECT_NEAR(n.pivot[1], 14, 1e-12);
        EXPECT_NEAR(*n.rotation, 90, 1e-9);
        EXPECT_NEAR(n.position[0], 12.5, 1e-12);
        EXPECT_NEAR(n.position[1], -30.25, 1e-12);

        // Scale and None: no item, nothing written.
        for (Manip_Mode mode : {Manip_Mode::Scale, Manip_Mode::None}) {
            gz::manip_mode = mode;
            *n.rotation = 33;
            frame();
            EXPECT_TRUE(gz::manip_items.empty());
            EXPECT_EQ(*n.rotation, 33);
        }
    }
}

TEST_F(App_Gizmos_Patterns, AMoveDragIsWrittenBackAlsoAlongOneAxis) {
    const Vec3 o = gz::terrain_offset;
    const Fields n = place<nodes::Node_Heightmap_Noise>({10, 20}, 30, {0, 0});
    gz::manip_mode = Manip_Mode::Move;
    const struct {
        std::array<f64, 2> to;  // the node position the drag should give
        bool stored;
        const char* what;
    } steps[] = {
        {{-15, 42}, true, "both coordinates"},
        {{-15, 50}, true, "y alone"},
        {{3, 50}, true, "x alone"},
        {{3.00005, 50}, false, "less than the tolerance"},
    };
    for (const auto& s : steps) {
        generate_manip(graph, 0);
        ASSERT_EQ(gz::manip_items.size(), 1u);
        // The drag puts the item where the wanted position is seen from: R(qZ(−θ)) · (p ⊘ offset).
        const std::array<f64, 2> w = turn({s.to[0] / o[0], s.to[1] / o[1]}, -30);
        gz::manip_items[0].position = {w[0], w[1], 0};
        gz::manip_items[0].dragging = true;
        const std::array<f64, 2> before{n.position[0], n.position[1]};
        apply_manip(graph);
        gz::manip_items[0].dragging = false;
        if (s.stored) {
            EXPECT_NEAR(n.position[0], s.to[0], 1e-9) << s.what;
            EXPECT_NEAR(n.position[1], s.to[1], 1e-9) << s.what;
        } else {
            EXPECT_EQ(n.position[0], before[0]) << s.what;
            EXPECT_EQ(n.position[1], before[1]) << s.what;
        }
    }
}

// A drag moves the item along one world axis from where the node put it. Only the coordinates it moved
// are written, and none is written as a negative zero: a pattern at y = 0 dragged along X showed
// "-0 meters" for its y. A coordinate the drag left keeps its exact bits.
TEST_F(App_Gizmos_Patterns, AMoveDragWritesOnlyWhatItMovedAndNoNegativeZero) {
    const struct {
        const char* what;
        std::array<f64, 2> position;
        f64 rotation;
        usize axis;  // of the world, moved by 0.5
    } cases[] = {
        {"y = 0, along X", {10, 0}, 0, 0},
        {"x = 0, along Y", {0, 10}, 0, 1},
        {"at the origin, along X", {0, 0}, 0, 0},
        {"y kept exactly", {10, 7.3}, 0, 0},
        {"x kept exactly", {-3.1, 7.3}, 0, 1},
        {"turned by 90, along X", {0, 0}, 90, 0},
    };
    gz::manip_mode = Manip_Mode::Move;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Fields n = place<nodes::Node_Heightmap_Noise>(c.position, c.rotation, {0, 0});
        generate_manip(graph, 0);
        ASSERT_EQ(gz::manip_items.size(), 1u);
        gz::manip_items[0].dragging = true;
        gz::manip_items[0].position[c.axis] += 0.5;
        apply_manip(graph);
        gz::manip_items[0].dragging = false;
        // The node coordinate the world axis maps to (turned by 90, world X is the node's y).
        const usize moved = c.rotation == 90 ? 1 - c.axis : c.axis;
        const usize kept = 1 - moved;
        EXPECT_GT(std::abs(n.position[moved] - c.position[moved]), 1) << "the drag moved it";
        EXPECT_EQ(std::bit_cast<u64>(n.position[kept]), std::bit_cast<u64>(c.position[kept]))
            << n.position[kept] << " instead of " << c.position[kept];
        for (usize k = 0; k < 2; ++k) EXPECT_FALSE(n.position[k] == 0 && std::signbit(n.position[k])) << k;
        gz::manip_items.clear();
    }
}

// Rotate mode writes pivot, rotation and position every frame: a pattern at zero keeps unsigned zeros.
TEST_F(App_Gizmos_Patterns, RotateWriteBackKeepsZerosUnsigned) {
    for (const Pattern_Case& type : PATTERN_TYPES) {
        SCOPED_TRACE(type.name);
        const Fields n = (this->*type.place)({0, 0}, 0, {0, 0});
        gz::manip_mode = Manip_Mode::Rotate;
        frame();
        for (const f64* v : {&n.position[0], &n.position[1], n.rotation, &n.pivot[0], &n.pivot[1]}) {
            EXPECT_EQ(*v, 0);
            EXPECT_FALSE(std::signbit(*v));
        }
        gz::manip_items.clear();
    }
}

TEST_F(App_Gizmos_Patterns, ARotateDragMovesThePivotTurnsThePatternAndKeepsItInPlace) {
    const Vec3 o = gz::terrain_offset;
    const struct {
        const Pattern_Case* type;
        f64 rotation;
        std::array<f64, 2> pivot, new_pivot;
        f64 turn_by;  // degrees the ring is dragged by
    } cases[] = {
        {&PATTERN_TYPES[1], 40, {5, -8}, {12, 3}, 25},
        {&PATTERN_TYPES[8], -70, {-20, 6}, {-2, -9}, -10},
        {&PATTERN_TYPES[3], 0, {1, 2}, {30, -40}, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type->name);
        const f64 sigma = c.type->sigma;
        const std::array<f64, 2> position{100, -50};
        const Fields n = (this->*c.type->place)(position, c.rotation, c.pivot);
        gz::manip_mode = Manip_Mode::Rotate;
        generate_manip(graph, 0);
        ASSERT_EQ(gz::manip_items.size(), 2u);
        // The drag: the pivot item moved onto the new pivot, the ring item turned about z.
        gz::manip_items[1].position = {sigma * c.new_pivot[0] / o[0], sigma * c.new_pivot[1] / o[1], 0};
        gz::manip_items[0].dragged_orientation = quat_mul(quat_z(c.turn_by * D2R), gz::manip_items[0].orientation);
        apply_manip(graph);

        EXPECT_NEAR(n.pivot[0], c.new_pivot[0], 1e-9);
        EXPECT_NEAR(n.pivot[1], c.new_pivot[1], 1e-9);
        // The ring turned the items' −θ by the drag: the node's rotation turns the other way.
        EXPECT_NEAR(*n.rotation, c.rotation - c.turn_by, 1e-9);
        // d = (R(θ0)·(−p_new) + p_new) − (R(θ0)·(−p_old) + p_old), added with σ.
        const std::array<f64, 2> a = turn({-c.new_pivot[0], -c.new_pivot[1]}, c.rotation);
        const std::array<f64, 2> b = turn({-c.pivot[0], -c.pivot[1]}, c.rotation);
        const f64 dx = (a[0] + c.new_pivot[0]) - (b[0] + c.pivot[0]);
        const f64 dy = (a[1] + c.new_pivot[1]) - (b[1] + c.pivot[1]);
        EXPECT_NEAR(n.position[0], position[0] + sigma * dx, 1e-9);
        EXPECT_NEAR(n.position[1], position[1] + sigma * dy, 1e-9);
        if (c.rotation == 0) {
            EXPECT_NEAR(n.position[0], position[0], 1e-9) << "no rotation: the pattern does not move";
            EXPECT_NEAR(n.position[1], position[1], 1e-9);
        }
        gz::manip_items.clear();
    }
}

TEST_F(App_Gizmos_Patterns, ADraggedItemIsNotRegenerated) {
    const Vec3 o = gz::terrain_offset;
    const Fields n = place<nodes::Node_Mask_Shape>({4, 4}, 10, {2, 2});
    gz::manip_mode = Manip_Mode::Rotate;
    generate_manip(graph, 0);
    ASSERT_EQ(gz::manip_items.size(), 2u);
    gz::manip_items[1].dragging = true;
    gz::manip_items[1].position = {9, 9, 0};
    gz::manip_items[1].move_offset = {1, 1, 0};
    n.pivot[0] = 7;
    generate_manip(graph, 0);
    EXPECT_EQ(gz::manip_items[1].position, (Vec3{9, 9, 0})) << "the drag owns it";
    EXPECT_EQ(gz::manip_items[1].move_offset, (Vec3{1, 1, 0}));
    EXPECT_NEAR(gz::manip_items[0].position[0], 7 / o[0], 1e-15) << "the other item follows the node";

    gz::manip_mode = Manip_Mode::Move;
    gz::manip_items.clear();
    generate_manip(graph, 0);
    gz::manip_items[0].dragging = true;
    gz::manip_items[0].position = {-3, 5, 0};
    generate_manip(graph, 0);
    EXPECT_EQ(gz::manip_items[0].position, (Vec3{-3, 5, 0}));
}

TEST_F(App_Gizmos_Patterns, WithoutATerrainSizeThereIsNoManipulatorAndNothingNonFiniteIsWritten) {
    const Fields n = place<nodes::Node_Heightmap_Shape>({4, -4}, 15, {1, 1});
    for (Manip_Mode mode : {Manip_Mode::Move, Manip_Mode::Rotate}) {
        gz::manip_mode = mode;
        // A terrain size of 0 gives a zero offset: no world position for the pattern.
        gz::terrain_offset = {-0.0, -0.0, -0.0};
        frame();
        EXPECT_TRUE(gz::manip_items.empty());
        EXPECT_EQ(n.position[0], 4);
        EXPECT_EQ(n.pivot[0], 1);
        EXPECT_EQ(*n.rotation, 15);

        // Items holding non-finite values (left from a frame with a usable offset) are not stored.
        gz::terrain_offset = {-40.96, -40.96, -40.96};
        generate_manip(graph, 0);
        const f64 nan = std::numeric_limits<f64>::quiet_NaN(), inf = std::numeric_limits<f64>::infinity();
        for (gz::Manip& m : gz::manip_items) {
            m.position = {nan, inf, 0};
            m.dragged_orientation = {nan, 0, nan, 1};
        }
        apply_manip(graph);
        for (f64 v : {n.position[0], n.position[1], n.pivot[0], n.pivot[1], *n.rotation}) EXPECT_TRUE(std::isfinite(v));
        EXPECT_EQ(n.position[0], 4);
        EXPECT_EQ(*n.rotation, 15);
    }
}

// ---- Camera nodes ---------------------------------------------------------------------------------------------------

TEST_F(App_Gizmos, ACameraNodeRoundTripsAndTakesAMoveOrARotateDrag) {
    nodes::Node_Camera* cam = add_camera({10, -20, 30}, 35, -15, 5);
    for (Manip_Mode mode : {Manip_Mode::Move, Manip_Mode::Rotate}) {
        gz::manip_mode = mode;
        frame();
        ASSERT_EQ(gz::manip_items.size(), 1u);
        const gz::Manip& m = gz::manip_items[0];
        EXPECT_EQ(m.kind, Manip_Kind::Camera);
        EXPECT_EQ(m.position, (Vec3{10, -20, 30}));
        EXPECT_NEAR(m.yaw, 35 * D2R, 1e-15);
        const Vec3 a = angles(m.orientation);
        EXPECT_NEAR(deg(a[0]), 5, 1e-9);
        EXPECT_NEAR(deg(a[1]), -15, 1e-9);
        EXPECT_NEAR(deg(a[2]), 35, 1e-9);
        EXPECT_EQ(cam->exposed.position, (Vec3{10, -20, 30}));
        EXPECT_NEAR(cam->exposed.yaw, 35, 1e-9);
        EXPECT_NEAR(cam->exposed.pitch, -15, 1e-9);
        EXPECT_NEAR(cam->exposed.roll, 5, 1e-9);
    }

    // Rotate drag: the ring turns the item; pitch, roll and yaw follow, the position stays.
    gz::manip_mode = Manip_Mode::Rotate;
    generate_manip(graph, 0);
    gz::manip_items[0].dragging = true;
    gz::manip_items[0].dragged_orientation = euler(-120 * D2R, 40 * D2R, -25 * D2R);
    apply_manip(graph);
    EXPECT_NEAR(cam->exposed.yaw, -120, 1e-9);
    EXPECT_NEAR(cam->exposed.pitch, 40, 1e-9);
    EXPECT_NEAR(cam->exposed.roll, -25, 1e-9);
    EXPECT_EQ(cam->exposed.position, (Vec3{10, -20, 30}));

    // While the X ring is held the item keeps its yaw; without the hover flag the yaw follows the node.
    cam->yaw = 80;
    gz::manip_items[0].hover_x = true;
    gz::manip_items[0].yaw = 0.25;
    generate_manip(graph, 0);
    EXPECT_EQ(gz::manip_items[0].yaw, 0.25);
    gz::manip_items[0].hover_x = false;
    generate_manip(graph, 0);
    EXPECT_NEAR(gz::manip_items[0].yaw, 80 * D2R, 1e-15);
    EXPECT_NEAR(deg(angles(gz::manip_items[0].dragged_orientation)[2]), -120, 1e-9) << "the drag owns the rest";

    // Move drag.
    gz::manip_mode = Manip_Mode::Move;
    gz::manip_items.clear();
    generate_manip(graph, 0);
    gz::manip_items[0].position = {1, 2, 3};
    apply_manip(graph);
    EXPECT_EQ(cam->exposed.position, (Vec3{1, 2, 3}));
    gz::manip_items[0].position = {std::numeric_limits<f64>::quiet_NaN(), 0, 0};
    apply_manip(graph);
    EXPECT_EQ(cam->exposed.position, (Vec3{1, 2, 3})) << "nothing non-finite is written";
}

// A drag belongs to the node record its items were made for. When the selected node is another record in
// the middle of a drag (another camera selected, or the camera replaced by a new record with its id, as an
// undo does), the items are made afresh from that node and the drag's position is not written into it.
TEST_F(App_Gizmos, ADragEndsWhenTheSelectedNodeIsAnotherRecord) {
    for (const bool same_id : {false, true}) {
        SCOPED_TRACE(same_id ? "replaced with the same id" : "another camera selected");
        gz::manip_mode = Manip_Mode::Move;
        nodes::Node_Camera* dragged = add_camera({10, -20, 30}, 35, -15, 5);
        frame();
        ASSERT_EQ(gz::manip_items.size(), 1u);
        gz::manip_items[0].dragging = true;
        gz::manip_items[0].position = {1, 2, 3};
        frame();
        ASSERT_EQ(dragged->exposed.position, (Vec3{1, 2, 3})) << "the drag is written into its own node";
        gz::manip_items[0].position = {4, 5, 6};

        nodes::Node_Camera* other = nullptr;
        if (same_id) {
            const u64 id = dragged->node.node.id;
            graph::remove_node(graph, &dragged->node.node);
            other = add_camera({-7, 8, 9}, 0, 0, 0);
            other->node.node.id = id;
            graph->active_node_id = id;
        } else {
            other = add_camera({-7, 8, 9}, 0, 0, 0);
        }
        frame();
        EXPECT_EQ(other->exposed.position, (Vec3{-7, 8, 9}));
        ASSERT_EQ(gz::manip_items.size(), 1u);
        EXPECT_FALSE(gz::manip_items[0].dragging);
        EXPECT_EQ(gz::manip_items[0].position, (Vec3{-7, 8, 9}));
        if (!same_id) {
            EXPECT_EQ(dragged->exposed.position, (Vec3{1, 2, 3})) << "nothing more is written into the first";
        }
    }
}

TEST_F(App_Gizmos, TheCameraLookedThroughHasNoManipulatorButItsSceneItem) {
    nodes::Node_Camera* cam = add_camera({3, 4, 5}, 30, -10, 7);
    cam->exposed.field_of_view = 50;
    cam->distance = 20;
    cam->node.node.vtable->update(&cam->node.node);
    project->current_camera = (i64)cam->node.node.id;
    gz::manip_mode = Manip_Mode::Move;
    gz::manip_items.resize(1);  // left from an earlier frame
    frame();
    EXPECT_TRUE(gz::manip_items.empty());
    ASSERT_EQ(gz::scene_items.size(), 1u);
    const gz::Manip& s = gz::scene_items[0];
    EXPECT_EQ(s.kind, Manip_Kind::Camera);
    EXPECT_EQ(s.position, cam->position);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(s.focus_point[k], cam->position[k] + 20 * cam->forward[k], 1e-12);
    EXPECT_EQ(s.focus_point_start, s.focus_point);
    EXPECT_NEAR(s.rotate_angle, 50 * D2R, 1e-15);
    // qZ(yaw) · qX(pitch): the roll is not used.
    const Vec3 a = angles(s.orientation);
    EXPECT_NEAR(deg(a[0]), -10, 1e-9);
    EXPECT_NEAR(deg(a[1]), 0, 1e-9);
    EXPECT_NEAR(deg(a[2]), 30, 1e-9);

    // Nothing selected: both lists are emptied and nothing is written.
    graph->active_node_id = 0;
    cam->exposed.yaw = 11;
    frame();
    EXPECT_TRUE(gz::manip_items.empty());
    EXPECT_TRUE(gz::scene_items.empty());
    EXPECT_EQ(cam->exposed.yaw, 11);
}

// ---- The frame's steps 11 to 13 -----------------------------------------------------------------------------------

TEST_F(App_Gizmos, TheFrameHooksRunTheStepsOnTheApplicationsState) {
    App_Hooks hooks;
    install_gizmo_hooks(hooks);
    ASSERT_NE(hooks.gizmo_camera, nullptr);
    ASSERT_NE(hooks.manipulators, nullptr);
    ASSERT_NE(hooks.gizmo_render, nullptr);
    EXPECT_EQ(hooks.gizmo_fini, &gz::fini) << "shutdown releases the gizmo module";
    ASSERT_NE(hooks.gizmo_init, nullptr);
    {
        // Without a render context the start-up fails whole: nothing of the module is left.
        qri::Context* const saved_ctx = application().qri_ctx;
        application().qri_ctx = nullptr;
        hooks.gizmo_init({64, 32});
        application().qri_ctx = saved_ctx;
        const gz::Gizmo_Render_State& s = gz::gizmo_render_state();
        EXPECT_EQ(s.gizmo_context, nullptr);
        EXPECT_EQ(s.b_vertices, nullptr);
        EXPECT_EQ(s.mesh_ranges[26].count, 0) << "the failure path zeroes the ranges the meshes filled";
    }

    App& app = application();
    const std::array<i32, 2> saved_viewport = app.viewport_size;
    const f64 saved_scale = app.settings.manip_scale;
    terrain::Terrain_Context* const saved_terrain = terrain::terrain_ctx;
    terrain::terrain_ctx = nullptr;
    current_project() = project;
    app.viewport_size = {320, 160};
    app.settings.manip_scale = 50;
    nodes::Node_Camera* cam = add_camera({2, 3, 4}, 10, 0, 0);
    auto* noise = add<nodes::Node_Heightmap_Noise>(false);

    hooks.gizmo_camera(nullptr);
    EXPECT_DOUBLE_EQ(gz::gizmo_size, 0.4);
    EXPECT_EQ(gz::view_projection, gizmo_view(*project->default_camera, true, {320, 160}).view_projection);
    EXPECT_EQ(gz::gizmo_camera.viewport_width, 320);
    hooks.manipulators(nullptr);
    ASSERT_EQ(gz::manip_items.size(), 1u);
    EXPECT_EQ(gz::manip_items[0].position, cam->exposed.position);
    EXPECT_EQ(gz::manip_items[0].scale_ratio, (gz::Vec3{1, 1, 1}));
    ASSERT_EQ(gz::scene_items.size(), 1u);
    EXPECT_EQ(gz::scene_items[0].scale_ratio, (gz::Vec3{1, 1, 1}));
    // Without a terrain engine the terrain size is 0: a selected pattern has no manipulator.
    graph->active_node_id = noise->node.node.id;
    hooks.manipulators(nullptr);
    EXPECT_TRUE(gz::manip_items.empty());
    EXPECT_TRUE(gz::scene_items.empty());
    hooks.gizmo_render(nullptr);  // the gizmo module is not started: nothing to draw

    current_project() = nullptr;
    terrain::terrain_ctx = saved_terrain;
    app.viewport_size = saved_viewport;
    app.settings.manip_scale = saved_scale;
}

}  // namespace

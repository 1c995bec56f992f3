// Step 12 with the gizmo module's picking and dragging, fed from the UI toolkit's input as the frame hands
// it over: a Camera node in front of the project's default camera is hovered on its X arrow, pressed and
// dragged, and the moved position is written back into the node.
#include <gtest/gtest.h>

#include <cmath>

#include "graph/graph.h"
#include "qrf/gizmos/gizmos.h"
#include "relvyn/app/gizmos.h"
#include "relvyn/app/loop.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
namespace gz = qrf::gizmos;

constexpr u64 VIEW = 4242;
constexpr std::array<i32, 2> SIZE{640, 480};
constexpr std::array<i32, 2> ORIGIN{20, 30};

class App_Gizmo_Drag : public ::testing::Test {
protected:
    void SetUp() override {
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        project = new_project_with_graph();
        saved_mode = gz::manip_mode;
        gz::manip_mode = gz::Manip_Mode::Move;
        gz::manip_items.clear();
        gz::scene_items.clear();
        gz::manip_has_mouse = false;
    }
    void TearDown() override {
        delete_project(project);
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        gz::manip_items.clear();
        gz::scene_items.clear();
        gz::manip_mode = saved_mode;
        gz::manip_has_mouse = false;
    }

    // One UI frame running steps 11 and 12 with the view hovered (or not).
    void frame(bool view_hovered = true) {
        ui.raw_frame([&](qui::Context& ctx) {
            ctx.hover_id = view_hovered ? VIEW : 0;
            ctx.updated_hover = view_hovered;
            if (!view_hovered) ctx.active_id = 0;
            const nodes::Node_Camera* current = gizmo_camera_setup(project, SIZE, 100, {4096, 4096, 4096});
            const Manip_Pointer pointer{VIEW, ORIGIN, SIZE, gizmo_pointer_input(ctx)};
            update_manipulators(project->graph, current ? current->node.node.id : 0, &pointer);
        });
    }

    // The window pixel of a world point.
    static std::array<f64, 2> pixel(const Vec3& p) {
        const Mat4& m = gz::view_projection;
        std::array<f64, 4> c{};
        for (int r = 0; r < 4; ++r)
            c[(size_t)r] = m[(size_t)r] * p[0] + m[(size_t)(4 + r)] * p[1] + m[(size_t)(8 + r)] * p[2] + m[(size_t)(12 + r)];
        return {ORIGIN[0] + (c[0] / c[3] * 0.5 + 0.5) * SIZE[0], ORIGIN[1] + SIZE[1] - (c[1] / c[3] * 0.5 + 0.5) * SIZE[1]};
    }

    void move_to(std::array<f64, 2> p) { ui.move((i32)std::lround(p[0]), (i32)std::lround(p[1])); }

    test_support::Ui_Harness ui{{800, 600}, false};
    graph::Registry registry;
    Project* project = nullptr;
    gz::Manip_Mode saved_mode{};
};

TEST_F(App_Gizmo_Drag, ACameraNodesXArrowIsHoveredDraggedAndWrittenBack) {
    auto* cam = graph::new_node<nodes::Node_Camera>(&registry);
    graph::add_node_without_selecting(project->graph, &cam->node.node);
    project->graph->active_node_id = cam->node.node.id;
    frame();
    // Put the node 20 units ahead of the viewing camera.
    const gz::Gizmo_Camera view = gz::gizmo_camera;
    const Vec3 start{view.position[0] + 20 * view.forward[0], view.position[1] + 20 * view.forward[1],
                     view.position[2] + 20 * view.forward[2]};
    cam->exposed.position = start;
    cam->node.node.vtable->update(&cam->node.node);
    frame();
    ASSERT_EQ(gz::manip_items.size(), 1u);
    const gz::Manip& m = gz::manip_items[0];
    ASSERT_GT(m.scale, 0);

    const std::array<f64, 2> p0 = pixel(start), px = pixel({start[0] + m.scale, start[1], start[2]});
    const f64 ux = px[0] - p0[0], uy = px[1] - p0[1], ul = std::hypot(ux, uy);
    ASSERT_GT(ul, 20) << "the X axis is seen across the view";
    // On the shaft, 0.75 of the way out.
    const std::array<f64, 2> grab{p0[0] + 0.75 * ux, p0[1] + 0.75 * uy};
    move_to(grab);
    frame();
    ASSERT_TRUE(m.hover_x && !m.hover_y && !m.hover_z && !m.center_hovered);
    EXPECT_TRUE(gz::manip_has_mouse);

    // Elsewhere in the UI: the flag clears and nothing moves.
    frame(false);
    EXPECT_FALSE(m.hover_x);
    frame();
    ASSERT_TRUE(m.hover_x);

    ui.press();
    frame();
    ASSERT_TRUE(m.dragging);
    for (int step = 1; step <= 4; ++step) {
        ui.move((i32)std::lround(grab[0]) + 10 * step, (i32)std::lround(grab[1]));
        frame();
    }
    frame();
    ASSERT_TRUE(m.dragging);
    // The node's position moved along X only, and its point on screen by the 40 pixels' share along the
    // axis's screen direction.
    const Vec3 moved = cam->exposed.position;
    // The target is the 40 pixels' motion projected onto the axis's line in normalised device coordinates
    // (x and y scaled apart in a view that is not square); the item's point on screen lands on it.
    const f64 nx = 2 * 40.0 / SIZE[0], ux_n = ux * 2 / SIZE[0], uy_n = -uy * 2 / SIZE[1];
    const f64 k = nx * ux_n / (ux_n * ux_n + uy_n * uy_n);
    const std::array<f64, 2> want{p0[0] + k * ux_n * SIZE[0] / 2, p0[1] - k * uy_n * SIZE[1] / 2};
    const std::array<f64, 2> p1 = pixel(moved);
    EXPECT_NEAR(p1[0], want[0], 1e-6);
    EXPECT_NEAR(p1[1], want[1], 1e-6);
    EXPECT_GT(moved[0], start[0] + 0.5) << "a visible move along +X";

    ui.release();
    frame();
    EXPECT_FALSE(m.dragging);
    frame();
    EXPECT_EQ(cam->exposed.position, moved) << "the item is rebuilt from the node where the drag left it";
}

}  // namespace

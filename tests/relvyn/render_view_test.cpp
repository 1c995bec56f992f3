// The view record of the viewport render step for a known camera: the matrices (a point in front of
// the camera lands on the view's negative z axis; the perspective terms for the aspect ratio), each
// matrix times its inverse is the identity, the previous frame's camera, the motion test (a field of
// view change restarts the accumulation, a NaN compares as equal), a 0 x 0 viewport with aspect 1;
// and the camera chosen from the project.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "graph/graph.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain.h"

namespace {

using namespace relvyn;
using relvyn::terrain::Render_View;
using relvyn::terrain::Terrain_Context;

// Looks along +y from (100, -50, 30), z up; the vectors are not unit length.
std::unique_ptr<nodes::Node_Camera> known_camera() {
    auto camera = std::make_unique<nodes::Node_Camera>();
    nodes::Node_Camera& c = *camera;
    c.position = {100.0, -50.0, 30.0};
    c.forward = {0.0, 2.0, 0.0};
    c.right = {3.0, 0.0, 0.0};
    c.up = {0.0, 0.0, 0.5};
    c.field_of_view = 60.0;
    return camera;
}

std::array<f64, 4> apply(const Mat4& m, std::array<f64, 4> v) {
    std::array<f64, 4> r{};
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 4; ++k) r[(usize)row] += (f64)m[(usize)(4 * k + row)] * v[(usize)k];
    return r;
}

void expect_identity(const Mat4& m, f64 tolerance, const char* what) {
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_NEAR(m[(usize)(4 * col + row)], row == col ? 1.0 : 0.0, tolerance) << what << " " << row << "," << col;
}

class RenderView : public testing::Test {
protected:
    std::unique_ptr<Terrain_Context> tc = std::make_unique<Terrain_Context>();
};

TEST_F(RenderView, MatricesOfAKnownCamera) {
    const Render_View v = update_render_camera(tc.get(), *known_camera(), {5, 6, 200, 100}, {0, 0}, true);
    EXPECT_EQ(v.viewport_size, (std::array<i32, 2>{200, 100}));
    EXPECT_EQ(v.second_extent, (std::array<i32, 2>{0, 0}));
    EXPECT_TRUE(v.preview_2d);
    EXPECT_EQ(v.reserved, Mat4{});

    // The render camera: position as given, vectors normalised, field of view in radians.
    EXPECT_EQ(tc->camera.position, (std::array<f32, 3>{100, -50, 30}));
    EXPECT_EQ(tc->camera.forward, (std::array<f32, 3>{0, 1, 0}));
    EXPECT_EQ(tc->camera.right, (std::array<f32, 3>{1, 0, 0}));
    EXPECT_EQ(tc->camera.up, (std::array<f32, 3>{0, 0, 1}));
    EXPECT_FLOAT_EQ(tc->camera.field_of_view, 60.0f * 0.017453292f);

    // A point 10 m ahead lies on the view's -z axis; one 4 m to the right on +x, 2 m up on +y.
    const auto ahead = apply(v.view, {100, -40, 30, 1});
    EXPECT_NEAR(ahead[0], 0, 1e-4);
    EXPECT_NEAR(ahead[1], 0, 1e-4);
    EXPECT_NEAR(ahead[2], -10, 1e-4);
    const auto side = apply(v.view, {104, -40, 32, 1});
    EXPECT_NEAR(side[0], 4, 1e-4);
    EXPECT_NEAR(side[1], 2, 1e-4);

    // Horizontal field of view 60 degrees at aspect 2: the vertical half-angle's tangent is tan(30) / 2.
    const f64 t = std::tan(30.0 * 3.14159265358979 / 180.0) / 2.0;
    EXPECT_NEAR(v.projection[0], 1.0 / (2.0 * t), 1e-5);
    EXPECT_NEAR(v.projection[5], 1.0 / t, 1e-5);
    EXPECT_NEAR(v.projection[10], -(100000.0 + 0.1) / (100000.0 - 0.1), 1e-6);
    EXPECT_EQ(v.projection[11], -1.0f);
    EXPECT_NEAR(v.projection[14], -2.0 * 100000.0 * 0.1 / (100000.0 - 0.1), 1e-6);
    EXPECT_EQ(v.projection[15], 0.0f);
    // The near plane maps to clip depth -1, the far plane to +1.
    for (const auto& [distance, ndc] : {std::pair{0.1, -1.0}, std::pair{100000.0, 1.0}}) {
        const auto clip = apply(v.projection, {0, 0, -distance, 1});
        EXPECT_NEAR(clip[2] / clip[3], ndc, 1e-3) << distance;
    }

    // view_projection is projection x view; each inverse undoes its matrix.
    const auto direct = apply(v.view_projection, {104, -40, 32, 1});
    const auto chained = apply(v.projection, apply(v.view, {104, -40, 32, 1}));
    for (usize i = 0; i < 4; ++i) EXPECT_NEAR(direct[i], chained[i], 1e-3);
    expect_identity(mat4_multiply(v.view, v.inverse_view), 1e-5, "view");
    expect_identity(mat4_multiply(v.projection, v.inverse_projection), 1e-5, "projection");
    expect_identity(mat4_multiply(v.view_projection, v.inverse_view_projection), 1e-3, "view_projection");
}

TEST_F(RenderView, MotionRestartsOnlyTheFirstAccumulationCounter) {
    struct Case {
        const char* what;
        void (*change)(nodes::Node_Camera& c);
        bool restarts;
    };
    const Case cases[] = {
        {"nothing", [](nodes::Node_Camera&) {}, false},
        {"field of view", [](nodes::Node_Camera& c) { c.field_of_view = 61.0; }, true},
        {"position", [](nodes::Node_Camera& c) { c.position[2] += 0.5; }, true},
        {"turn", [](nodes::Node_Camera& c) { c.forward = {0.0, 1.0, 0.1}; }, true},
        {"length of a vector only", [](nodes::Node_Camera& c) { c.up = {0.0, 0.0, 7.0}; }, false},
    };
    for (const Case& c : cases) {
        const auto owned = known_camera();
        nodes::Node_Camera& camera = *owned;
        update_render_camera(tc.get(), camera, {0, 0, 64, 48}, {0, 0}, false);
        const auto before = tc->camera;
        tc->accumulation_index = 5;
        tc->accumulation_count = 7;
        c.change(camera);
        update_render_camera(tc.get(), camera, {0, 0, 64, 48}, {0, 0}, false);
        EXPECT_EQ(tc->accumulation_index, c.restarts ? 0 : 5) << c.what;
        EXPECT_EQ(tc->accumulation_count, 7) << c.what;
        // The previous frame's copy is the camera of the call before.
        EXPECT_EQ(tc->camera_previous.position, before.position) << c.what;
        EXPECT_EQ(tc->camera_previous.field_of_view, before.field_of_view) << c.what;
    }
}

TEST_F(RenderView, NanComponentComparesAsEqual) {
    const auto owned = known_camera();
    nodes::Node_Camera& camera = *owned;
    camera.position[0] = std::nan("");
    update_render_camera(tc.get(), camera, {0, 0, 64, 48}, {0, 0}, false);
    tc->accumulation_index = 5;
    update_render_camera(tc.get(), camera, {0, 0, 64, 48}, {0, 0}, false);
    EXPECT_EQ(tc->accumulation_index, 5) << "NaN against NaN";
    camera.position[0] = 100.0;
    update_render_camera(tc.get(), camera, {0, 0, 64, 48}, {0, 0}, false);
    EXPECT_EQ(tc->accumulation_index, 5) << "a number against the previous NaN";
}

TEST_F(RenderView, EmptyViewportHasAspectOne) {
    const Render_View empty = update_render_camera(tc.get(), *known_camera(), {0, 0, 0, 0}, {0, 0}, false);
    EXPECT_EQ(empty.viewport_size, (std::array<i32, 2>{0, 0}));
    EXPECT_FLOAT_EQ(empty.projection[0], empty.projection[5]);
    // Both sides raised to 1 each: a 1 x 1 viewport gives the same projection.
    const Render_View one = update_render_camera(tc.get(), *known_camera(), {0, 0, 1, 1}, {0, 0}, false);
    EXPECT_EQ(empty.projection, one.projection);
    // A tall viewport: aspect below 1.
    const Render_View tall = update_render_camera(tc.get(), *known_camera(), {0, 0, 0, 4}, {0, 0}, false);
    EXPECT_NEAR(tall.projection[5] / tall.projection[0], 0.25, 1e-5);
}

TEST(ViewportCamera, CurrentCameraOfTheGraphElseTheProjectsOwn) {
    graph::Registry registry;
    nodes::register_node_types(&registry);
    project_environment() = Project_Environment{};
    project_environment().registry = &registry;
    Project* project = new_project_with_graph();
    auto* camera = graph::new_node<nodes::Node_Camera>(&registry);
    ASSERT_NE(camera, nullptr);
    graph::add_node_without_selecting(project->graph, &camera->node.node);

    project->current_camera = (i64)camera->node.node.id;
    EXPECT_EQ(viewport_camera(project), camera);
    project->current_camera = (i64)camera->node.node.id + 1000;
    EXPECT_EQ(viewport_camera(project), project->default_camera);
    EXPECT_EQ(viewport_camera(nullptr), nullptr);

    delete_project(project);
    project_environment() = Project_Environment{};
    graph::registry_fini(&registry);
}

}  // namespace

// The 3D view's camera controller through the headless UI harness, with real Camera and Renderer nodes
// and their updates: the three mouse mappings, zoom by wheel and by drag, precision mode, the
// inversions, fly mode, the manipulator flag, a controlled or locked camera, the sun drag, the pointer
// warp; then the camera procedures on their own, and the projection of world points through a camera.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "ini/ini.h"
#include "qrf/gizmos/gizmos.h"
#include "qui/context.h"
#include "qui/shortcuts.h"
#include "relvyn/app/app.h"
#include "relvyn/app/gizmos.h"
#include "relvyn/config/settings.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_camera_look_at.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/viewport/camera.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using nodes::Camera_Projection;
using nodes::Camera_Vector;
using nodes::Node_Camera;
using qui::Key;
using qui::Mouse_Button;

constexpr f64 PI = 3.14159265358979323846;
constexpr f64 EPS = 1e-9;

Camera_Vector plus(const Camera_Vector& a, const Camera_Vector& b, f64 s = 1) {
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
f64 length(const Camera_Vector& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
Camera_Vector pivot(const Node_Camera* c) { return plus(c->position, c->forward, c->distance); }

#define EXPECT_VEC_NEAR(a, b, eps)                                                                     \
    do {                                                                                               \
        const Camera_Vector a_ = (a), b_ = (b);                                                       \
        for (int k_ = 0; k_ < 3; ++k_) EXPECT_NEAR(a_[(size_t)k_], b_[(size_t)k_], eps) << "component " << k_; \
    } while (0)

void run_update(Node_Camera* c) { c->node.node.vtable->update(&c->node.node); }

// ---- Fixture: a project whose current camera is a Camera node, and a 3D view over the whole window ----

class Camera_Controller : public ::testing::Test {
protected:
    void SetUp() override {
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        project = new_project_with_graph();
        application().settings = Application_Settings{};
        application().status_items.items.clear();
        camera_controls = Camera_Controls{};
        qrf::gizmos::manip_has_mouse = false;
        view_id = ui.id("3d view");
        camera = add<Node_Camera>();
        // At (0, −100, 0) looking along +y at the origin, 100 away; right is +x, up is +z.
        set_camera(camera, {0, -100, 0}, 0, 0);
        project->current_camera = (i64)camera->node.node.id;
    }
    void TearDown() override {
        delete_project(project);
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        application().settings = Application_Settings{};
        application().status_items.items.clear();
        camera_controls = Camera_Controls{};
        qrf::gizmos::manip_has_mouse = false;
    }

    template <class T>
    T* add() {
        T* n = graph::new_node<T>(&registry);
        graph::add_node_without_selecting(project->graph, &n->node.node);
        return n;
    }
    static void set_camera(Node_Camera* c, Camera_Vector position, f64 yaw, f64 pitch, f64 distance = 100) {
        c->exposed.projection = Camera_Projection::Perspective;
        c->exposed.position = position;
        c->exposed.yaw = yaw;
        c->exposed.pitch = pitch;
        c->exposed.roll = 0;
        c->exposed.field_of_view = 60;
        c->distance = distance;
        run_update(c);
    }

    // One frame of the 3D view: its widget's behaviour (the left button makes it active), then the
    // controller. `before` runs first inside the frame (commands performed this frame).
    void frame(const std::function<void(qui::Context&)>& before = nullptr) {
        ui.frame([&](qui::Context& ctx) {
            if (before) before(ctx);
            qui::update_control(ctx, view_id, {0, 0, 800, 600});
            update_camera_controls(ctx, project, view_id);
        });
    }
    // Holds the modifiers and buttons at the view's centre (after a frame of hovering) for one frame, then moves the pointer by
    // (dx, dy) for a second frame.
    void drag(std::vector<Key> keys, std::vector<Mouse_Button> buttons, i32 dx, i32 dy) {
        hover();
        for (Key k : keys) ui.key_press(k);
        for (Mouse_Button b : buttons) ui.press(b);
        frame();
        ui.move(400 + dx, 300 + dy);
        frame();
    }
    // The pointer comes to rest over the view's centre (a frame without buttons: the view is hovered).
    void hover() {
        ui.move(400, 300);
        frame();  // the test window becomes the hover window
        frame();  // the view becomes the hovered widget
    }
    void release_all(std::vector<Key> keys, std::vector<Mouse_Button> buttons) {
        for (Mouse_Button b : buttons) ui.release(b);
        for (Key k : keys) ui.key_release(k);
        frame();
    }

    graph::Registry registry;
    Project* project = nullptr;
    test_support::Ui_Harness ui;
    u64 view_id = 0;
    Node_Camera* camera = nullptr;
};

// What one drag did to the camera.
enum class Did { Nothing, Orbit, Pan, Zoom };

// The working values of a camera at one moment (the node itself cannot be copied).
struct Snapshot {
    Camera_Vector position, forward, right, up;
    f64 yaw, pitch, distance;
};
Snapshot snapshot(const Node_Camera* c) {
    return {c->position, c->forward, c->right, c->up, c->yaw, c->pitch, c->distance};
}

Did classify(const Snapshot& before, const Node_Camera& after) {
    const bool turned = std::abs(after.yaw - before.yaw) > EPS || std::abs(after.pitch - before.pitch) > EPS;
    const bool zoomed = std::abs(after.distance - before.distance) > EPS;
    const bool shifted = length(plus(after.position, before.position, -1)) > EPS;
    if (turned) return Did::Orbit;
    if (zoomed) return Did::Zoom;
    if (shifted) return Did::Pan;
    return Did::Nothing;
}

const char* name(Did d) {
    switch (d) {
    case Did::Nothing: return "nothing";
    case Did::Orbit: return "orbit";
    case Did::Pan: return "pan";
    case Did::Zoom: return "zoom";
    }
    return "?";
}

TEST_F(Camera_Controller, EachMappingTurnsItsGesturesIntoOrbitPanZoomOrNothing) {
    using K = Camera_Control_Kind;
    const Key ctrl = Key::Left_Ctrl, shift = Key::Left_Shift, alt = Key::Left_Alt;
    const Mouse_Button L = Mouse_Button::Left, M = Mouse_Button::Middle, R = Mouse_Button::Right;
    struct Case {
        K kind;
        std::vector<Key> keys;
        std::vector<Mouse_Button> buttons;
        bool dragging;  // a manipulator handle has the mouse
        bool emulation; // Alt + left is a middle click
        Did expected;
    };
    const Case cases[] = {
        {K::Default, {}, {L}, false, false, Did::Orbit},
        {K::Default, {shift}, {L}, false, false, Did::Orbit},
        {K::Default, {ctrl}, {L}, false, false, Did::Zoom},
        {K::Default, {}, {M}, false, false, Did::Pan},
        {K::Default, {}, {L, M}, false, false, Did::Orbit},
        {K::Default, {}, {R}, false, false, Did::Nothing},
        {K::Default, {ctrl}, {R}, false, false, Did::Nothing},
        {K::Default, {}, {L}, true, false, Did::Nothing},
        {K::Default, {}, {M}, true, false, Did::Nothing},
        {K::Default, {ctrl}, {L}, true, false, Did::Zoom},
        {K::Blender, {}, {M}, false, false, Did::Orbit},
        {K::Blender, {shift}, {M}, false, false, Did::Pan},
        {K::Blender, {ctrl}, {M}, false, false, Did::Zoom},
        {K::Blender, {ctrl, shift}, {M}, false, false, Did::Zoom},
        {K::Blender, {alt}, {M}, false, false, Did::Nothing},
        {K::Blender, {}, {L}, false, false, Did::Nothing},
        {K::Blender, {}, {R}, false, false, Did::Nothing},
        {K::Blender, {}, {M}, true, false, Did::Nothing},
        {K::Blender, {shift}, {M}, true, false, Did::Nothing},
        {K::Blender, {ctrl}, {M}, true, false, Did::Zoom},
        {K::Industry_Compatible, {alt}, {L}, false, false, Did::Orbit},
        {K::Industry_Compatible, {alt}, {L}, false, true, Did::Orbit},  // the emulated middle counts as left
        {K::Industry_Compatible, {alt}, {M}, false, false, Did::Pan},
        {K::Industry_Compatible, {alt}, {M, L}, false, false, Did::Orbit},
        {K::Industry_Compatible, {alt}, {R}, false, false, Did::Zoom},
        {K::Industry_Compatible, {alt}, {R, M}, false, false, Did::Pan},
        {K::Industry_Compatible, {}, {L}, false, false, Did::Nothing},
        {K::Industry_Compatible, {}, {M}, false, false, Did::Nothing},
        {K::Industry_Compatible, {}, {R}, false, false, Did::Nothing},
        {K::Industry_Compatible, {alt}, {L}, true, true, Did::Nothing},  // the handle moves, not the camera
        {K::Industry_Compatible, {alt}, {M}, true, false, Did::Nothing},
        {K::Industry_Compatible, {alt}, {R}, true, false, Did::Nothing},
    };
    for (const Case& c : cases) {
        set_camera(camera, {0, -100, 0}, 0, 0);
        application().settings.control_kind = c.kind;
        ui.ctx().io.use_middle_click_emulation = c.emulation;
        qrf::gizmos::manip_has_mouse = c.dragging;
        const Snapshot before = snapshot(camera);
        drag(c.keys, c.buttons, 10, 5);
        const Did did = classify(before, *camera);
        EXPECT_EQ(name(did), std::string(name(c.expected)))
            << "mapping " << (int)c.kind << ", case " << (&c - cases);
        EXPECT_EQ(camera->moved_by_input, c.expected != Did::Nothing) << (&c - cases);
        if (did == Did::Orbit) EXPECT_VEC_NEAR(pivot(camera), (Camera_Vector{0, 0, 0}), 1e-9);
        release_all(c.keys, c.buttons);
        EXPECT_FALSE(camera->moved_by_input) << "cleared by the next frame without a gesture, case " << (&c - cases);
    }
}

TEST_F(Camera_Controller, OrbitPanAndZoomDragMoveByTheSettingsAndTurnWithEveryMouseInversion) {
    Application_Settings& s = application().settings;
    struct Case {
        bool invert_mouse;
        bool invert_y;
        Camera_Zoom_Axis axis;
    };
    for (const Case c : {Case{false, false, Camera_Zoom_Axis::Vertical}, Case{true, false, Camera_Zoom_Axis::Vertical},
                         Case{false, true, Camera_Zoom_Axis::Horizontal}, Case{true, true, Camera_Zoom_Axis::Horizontal}}) {
        SCOPED_TRACE(testing::Message() << "invert mouse " << c.invert_mouse << ", invert y " << c.invert_y);
        s.zoom_invert_direction_mouse = c.invert_mouse;
        s.orbit_invert_y = c.invert_y;
        s.zoom_axis = c.axis;
        const f64 m = c.invert_mouse ? -1 : 1;
        const f64 my = m * (c.invert_y ? -1 : 1);

        // Orbit: 0.4° per pixel, yaw −dx, pitch −dy; the pivot stays.
        set_camera(camera, {0, -100, 0}, 0, 0);
        drag({}, {Mouse_Button::Left}, 10, 5);
        EXPECT_NEAR(camera->yaw, -4 * m, 1e-9);
        EXPECT_NEAR(camera->pitch, -2 * my, 1e-9);
        EXPECT_VEC_NEAR(pivot(camera), (Camera_Vector{0, 0, 0}), 1e-9);
        release_all({}, {Mouse_Button::Left});

        // Pan: the scene follows the mouse at speed 0.1 (the vertical inversion is the orbit's only).
        set_camera(camera, {0, -100, 0}, 0, 0);
        drag({}, {Mouse_Button::Middle}, 10, 5);
        EXPECT_VEC_NEAR(camera->position, (Camera_Vector{-1 * m, -100, 0.5 * m}), 1e-9);
        release_all({}, {Mouse_Button::Middle});

        // Zoom drag: steps −dy / 20 (vertical) or dx / 20 (horizontal).
        set_camera(camera, {0, -100, 0}, 0, 0);
        drag({Key::Left_Ctrl}, {Mouse_Button::Left}, 10, 5);
        const f64 steps = (c.axis == Camera_Zoom_Axis::Vertical ? -5.0 / 20 : 10.0 / 20) * m;
        EXPECT_NEAR(camera->distance, 100 * std::pow(0.95, steps), 1e-9);
        EXPECT_VEC_NEAR(pivot(camera), (Camera_Vector{0, 0, 0}), 1e-9);
        release_all({Key::Left_Ctrl}, {Mouse_Button::Left});
    }
    // The orbit sensitivity is the settings'.
    s = Application_Settings{};
    s.orbit_sensitivity_degrees = 2;
    set_camera(camera, {0, -100, 0}, 0, 0);
    drag({}, {Mouse_Button::Left}, 3, 0);
    EXPECT_NEAR(camera->yaw, -6, 1e-9);
}

TEST_F(Camera_Controller, PrecisionModeSlowsThePanOnlyWithTheDefaultMappingAndShift) {
    using K = Camera_Control_Kind;
    struct Case {
        K kind;
        std::vector<Key> keys;
        std::vector<Mouse_Button> buttons;
        f64 speed;
    };
    const Case cases[] = {
        {K::Default, {}, {Mouse_Button::Middle}, 0.1},
        {K::Default, {Key::Left_Shift}, {Mouse_Button::Middle}, 0.02},
        {K::Blender, {Key::Left_Shift}, {Mouse_Button::Middle}, 0.1},
        {K::Industry_Compatible, {Key::Left_Alt, Key::Left_Shift}, {Mouse_Button::Middle}, 0.1},
    };
    for (const Case& c : cases) {
        application().settings.control_kind = c.kind;
        set_camera(camera, {0, -100, 0}, 0, 0);
        drag(c.keys, c.buttons, 10, 0);
        EXPECT_NEAR(camera->position[0], -10 * c.speed, 1e-12) << (&c - cases);
        EXPECT_DOUBLE_EQ(camera_controls.camera_speed, c.speed) << (&c - cases);
        release_all(c.keys, c.buttons);
    }
}

TEST_F(Camera_Controller, TheWheelZoomsByTwoStepsANotchAtScaleOneAndThreeAtOneAndAHalf) {
    struct Case {
        f32 scale;
        bool shift_horizontal;  // Shift held, the vertical wheel read as horizontal and used
        bool invert;
        f64 steps;
    };
    const Case cases[] = {{1, false, false, 2}, {1.5f, false, false, 3}, {1, false, true, -2}, {1, true, false, 2}};
    for (const Case& c : cases) {
        set_camera(camera, {0, -100, 0}, 0, 0);
        ui.ctx().style.scale = c.scale;
        application().settings.zoom_invert_direction_wheel = c.invert;
        ui.move(400, 300);
        if (c.shift_horizontal) ui.key_press(Key::Left_Shift);
        ui.scroll(0, 1);
        frame();
        EXPECT_NEAR(camera->distance, 100 * std::pow(0.95, c.steps), 1e-9) << (&c - cases);
        EXPECT_VEC_NEAR(pivot(camera), (Camera_Vector{0, 0, 0}), 1e-9);
        EXPECT_TRUE(camera->moved_by_input);
        // Hovered, not active: the pointer is neither hidden nor warped.
        EXPECT_EQ(ui.ctx().io.mouse_cursor, qui::Mouse_Cursor::Default);
        EXPECT_TRUE(ui.pointer_warps.empty());
        if (c.shift_horizontal) ui.key_release(Key::Left_Shift);
        frame();
        EXPECT_FALSE(camera->moved_by_input);
    }
    ui.ctx().style.scale = 1;
}

TEST_F(Camera_Controller, AZoomDragWhileTheWheelTurnsLeavesOnlyTheWheelZoom) {
    hover();
    ui.key_press(Key::Left_Ctrl);
    ui.press();
    frame();
    ui.move(400, 340);  // a drag of −2 steps
    ui.scroll(0, 1);    // and +2 steps of wheel
    frame();
    EXPECT_NEAR(camera->distance, 90.25, 1e-9);

    // Without motion and without wheel the held zoom drag still counts as a gesture.
    ui.move(400, 300);
    frame();
    frame();
    EXPECT_NEAR(camera->distance, 90.25, 1e-9);
    EXPECT_TRUE(camera->moved_by_input);
}

TEST_F(Camera_Controller, AHeldButtonWithoutMotionHidesTheCursorAndWarpsThePointerBack) {
    hover();
    ui.press();
    frame();
    EXPECT_TRUE(camera->moved_by_input);
    EXPECT_EQ(ui.ctx().io.mouse_cursor, qui::Mouse_Cursor::None);
    ASSERT_EQ(ui.pointer_warps.size(), 1u);
    EXPECT_EQ(ui.pointer_warps[0], (qui::Int2{400, 300}));

    // A drag goes on without limit: the pointer returns to where the button went down.
    ui.move(450, 320);
    frame();
    ASSERT_EQ(ui.pointer_warps.size(), 2u);
    EXPECT_EQ(ui.pointer_warps[1], (qui::Int2{400, 300}));
    EXPECT_EQ(ui.ctx().io.mouse_pos, (qui::Int2{400, 300}));
    EXPECT_NEAR(camera->yaw, -20, 1e-9);

    // A platform that cannot warp leaves the toolkit's pointer where it is.
    ui.pointer_warp_moves = false;
    ui.move(410, 300);
    frame();
    EXPECT_EQ(ui.ctx().io.mouse_pos, (qui::Int2{410, 300}));
    EXPECT_EQ(ui.pointer_warps.size(), 3u);

    // In mouse compatibility mode neither happens.
    ui.ctx().io.use_mouse_compatibility_mode = true;
    ui.move(420, 300);
    frame();
    EXPECT_EQ(ui.pointer_warps.size(), 3u);
    EXPECT_EQ(ui.ctx().io.mouse_cursor, qui::Mouse_Cursor::Default);
    EXPECT_TRUE(camera->moved_by_input);
}

TEST_F(Camera_Controller, AChangeEndsTheProjectsCameraTransition) {
    project->camera_transition.active = true;
    ui.move(400, 300);
    frame();  // hovering only: nothing changes
    EXPECT_TRUE(project->camera_transition.active);
    ui.scroll(0, -1);
    frame();
    EXPECT_FALSE(project->camera_transition.active);
}

TEST_F(Camera_Controller, FlyModeKeysMoveAFixedLengthAndTheLeftButtonLooks) {
    camera_controls.fly_mode = true;
    struct Case {
        Camera_Control_Kind kind;
        std::vector<Key> keys;
        Camera_Vector direction;  // in (right, forward, world z)
        f64 length;
    };
    using K = Camera_Control_Kind;
    const f64 r = std::sqrt(0.5);
    const Case cases[] = {
        {K::Default, {Key::W}, {0, 1, 0}, 0.02},
        {K::Default, {Key::Left_Shift, Key::W}, {0, 1, 0}, 0.1},
        {K::Default, {Key::W, Key::A}, {-r, r, 0}, 0.02},
        {K::Default, {Key::S, Key::D}, {r, -r, 0}, 0.02},
        {K::Default, {Key::W, Key::S}, {0, 0, 0}, 0},
        {K::Default, {Key::E}, {0, 0, 1}, 0.02},
        {K::Default, {Key::Q}, {0, 0, -1}, 0.02},
        {K::Blender, {Key::W}, {0, 1, 0}, 0.1},
        {K::Blender, {Key::Left_Shift, Key::W}, {0, 1, 0}, 0.1},
        {K::Industry_Compatible, {Key::D}, {1, 0, 0}, 0.1},
    };
    for (const Case& c : cases) {
        application().settings.control_kind = c.kind;
        // Pitched down 30°: Q and E still move along the world's z axis.
        set_camera(camera, {0, -100, 50}, 0, -30);
        const Snapshot before = snapshot(camera);
        ui.move(400, 300);
        for (Key k : c.keys) ui.key_press(k);
        frame();
        const Camera_Vector moved = plus(camera->position, before.position, -1);
        Camera_Vector expected = plus(plus(Camera_Vector{}, before.right, c.direction[0] * c.length), before.forward,
                                      c.direction[1] * c.length);
        expected[2] += c.direction[2] * c.length;
        EXPECT_VEC_NEAR(moved, expected, 1e-12);
        EXPECT_NEAR(length(moved), c.length, 1e-12) << (&c - cases);
        EXPECT_EQ(camera->moved_by_input, c.length != 0) << (&c - cases);
        for (Key k : c.keys) ui.key_release(k);
        frame();
    }

    // The left button turns the camera in place (inversions included) and lets the move commands act.
    application().settings = Application_Settings{};
    for (const bool invert : {false, true}) {
        application().settings.zoom_invert_direction_mouse = invert;
        set_camera(camera, {0, -100, 0}, 0, 0);
        drag({}, {Mouse_Button::Left}, 10, 5);
        EXPECT_NEAR(camera->yaw, invert ? 4 : -4, 1e-9);
        EXPECT_NEAR(camera->pitch, invert ? 2 : -2, 1e-9);
        // Precision speed (no Shift in fly mode): 0.02 per performed command.
        EXPECT_VEC_NEAR(camera->position, (Camera_Vector{0, -100, 0}), 1e-12);
        const Snapshot before = snapshot(camera);
        frame([](qui::Context& ctx) {
            qui::perform_shortcut(ctx, "camera_move_forward");
            qui::perform_shortcut(ctx, "camera_move_up");
        });
        EXPECT_VEC_NEAR(camera->position, plus(plus(before.position, before.forward, 0.02), before.up, 0.02), 1e-12);
        release_all({}, {Mouse_Button::Left});
    }
    // Fly mode takes no orbit: the middle button does nothing there.
    set_camera(camera, {0, -100, 0}, 0, 0);
    drag({}, {Mouse_Button::Middle}, 10, 5);
    EXPECT_VEC_NEAR(camera->position, (Camera_Vector{0, -100, 0}), 0);
    EXPECT_FALSE(camera->moved_by_input);
}

TEST_F(Camera_Controller, ReadingTheCameraSettingsEndsFlyModeAndKeepsTheValuesInRange) {
    camera_controls.fly_mode = true;
    ini::Ini_Section section{{"control_kind", "Sideways"},
                             {"pan_sensitivity", "1000"},
                             {"orbit_sensitivity_degrees", "0"},
                             {"zoom_axis", "Horizontal"}};
    Application_Settings& s = application().settings;
    read_camera_section(section, s);
    EXPECT_FALSE(camera_controls.fly_mode);
    EXPECT_EQ(s.control_kind, Camera_Control_Kind::Default);
    EXPECT_EQ(s.pan_sensitivity, 100);
    EXPECT_EQ(s.orbit_sensitivity_degrees, 0.001);
    EXPECT_EQ(s.zoom_axis, Camera_Zoom_Axis::Horizontal);
}

TEST_F(Camera_Controller, AControlledCameraShowsTheMessageEachFrameAndALockedOneDoesNothing) {
    auto* look = add<nodes::Node_Camera_Utility_Look_At>();
    ASSERT_TRUE(graph::link_pin(&registry, look->node.node.outputs[0], camera->node.node.inputs[0]).ok);
    run_update(camera);
    const Camera_Vector position = camera->position;
    const f64 distance = camera->distance;
    drag({}, {Mouse_Button::Left}, 10, 5);
    ui.scroll(0, 1);
    frame();
    const auto& items = application().status_items.items;
    ASSERT_EQ(items.size(), 5u);  // one per frame (the bar was not drawn in between)
    for (const auto& item : items) {
        EXPECT_EQ(item.input, "Camera Control is Overridded");
        EXPECT_EQ(item.action, "");
    }
    EXPECT_VEC_NEAR(camera->position, position, 0);
    EXPECT_EQ(camera->distance, distance);
    EXPECT_FALSE(camera->moved_by_input);
    release_all({}, {Mouse_Button::Left});

    // Locked, even with the link: nothing at all, no message.
    application().status_items.items.clear();
    camera->locked = true;
    camera->moved_by_input = true;
    drag({}, {Mouse_Button::Left}, 10, 5);
    EXPECT_TRUE(application().status_items.items.empty());
    EXPECT_TRUE(ui.pointer_warps.empty());
    EXPECT_TRUE(camera->moved_by_input);  // not even cleared
    EXPECT_VEC_NEAR(camera->position, position, 0);
}

TEST_F(Camera_Controller, ACurrentCameraIdOfAnotherKindOfNodeMovesTheDefaultCamera) {
    auto* renderer = add<nodes::Node_Renderer>();
    project->current_camera = (i64)renderer->node.node.id;
    Node_Camera* dflt = project->default_camera;
    set_camera(dflt, {0, -100, 0}, 0, 0);
    const f64 azimuth = renderer->azimuth;
    ui.move(400, 300);
    ui.scroll(0, 1);
    frame();
    EXPECT_NEAR(dflt->distance, 90.25, 1e-9);
    EXPECT_EQ(renderer->azimuth, azimuth);
    EXPECT_EQ(camera->distance, 100);
}

TEST_F(Camera_Controller, TheSunFollowsAPlainRightDragOfTheSingleEnabledRenderer) {
    auto* sun = add<nodes::Node_Renderer>();
    sun->azimuth = 10;
    sun->elevation = 20;
    drag({}, {Mouse_Button::Right}, 7, 3);
    EXPECT_EQ(sun->azimuth, 17);
    EXPECT_EQ(sun->elevation, 17);
    release_all({}, {Mouse_Button::Right});

    // With a modifier: no drag, but the angles are kept in range.
    sun->azimuth = 500;
    sun->elevation = -120;
    drag({Key::Left_Ctrl}, {Mouse_Button::Right}, 7, 3);
    EXPECT_EQ(sun->azimuth, 360);
    EXPECT_EQ(sun->elevation, -89);
    release_all({Key::Left_Ctrl}, {Mouse_Button::Right});

    // A second Renderer that is switched off or disabled does not count.
    auto* other = add<nodes::Node_Renderer>();
    other->node.node.disabled = true;
    sun->azimuth = 0;
    sun->elevation = 0;
    drag({}, {Mouse_Button::Right}, 5, 5);
    EXPECT_EQ(sun->azimuth, 5);
    EXPECT_EQ(sun->elevation, -5);
    release_all({}, {Mouse_Button::Right});

    // Two enabled Renderers: no drag and no clamping.
    other->node.node.disabled = false;
    other->node.node.on = true;
    sun->azimuth = 500;
    other->elevation = 95;
    drag({}, {Mouse_Button::Right}, 5, 5);
    EXPECT_EQ(sun->azimuth, 500);
    EXPECT_EQ(other->elevation, 95);
}

// ---- The camera procedures -----------------------------------------------------------------------------

class Camera_Procedures : public Camera_Controller {};

TEST_F(Camera_Procedures, PerspectiveZoomKeepsThePivotAndTheDistanceInRange) {
    EXPECT_TRUE(camera_zoom(camera, 2));
    run_update(camera);
    EXPECT_NEAR(camera->distance, 90.25, 1e-12);
    EXPECT_VEC_NEAR(camera->position, (Camera_Vector{0, -90.25, 0}), 1e-12);
    EXPECT_VEC_NEAR(pivot(camera), (Camera_Vector{0, 0, 0}), 1e-12);

    struct Case {
        f64 distance;
        f64 steps;
        f64 expected;
    };
    const f64 inf = std::numeric_limits<f64>::infinity(), nan = std::numeric_limits<f64>::quiet_NaN();
    const Case cases[] = {
        {10000, -1, 10000}, {0.001, 5, 0.001}, {1, 1e6, 0.001},
        // A distance read from a file is made usable before the pivot is formed.
        {nan, -1, 0.001 / 0.95}, {inf, 1, 9500}, {-5, -1, 0.001 / 0.95}, {1e9, 0, 1e9},
    };
    for (const Case& c : cases) {
        set_camera(camera, {0, -100, 0}, 0, 0, c.distance);
        const bool acted = camera_zoom(camera, c.steps);
        EXPECT_EQ(acted, c.steps != 0);
        run_update(camera);
        EXPECT_NEAR(camera->distance, c.expected, 1e-9 * c.expected) << (&c - cases);
        for (f64 v : camera->position) EXPECT_TRUE(std::isfinite(v)) << (&c - cases);
    }
}

TEST_F(Camera_Procedures, OrthographicZoomChangesOnlyTheWidthAndKeepsItPositive) {
    struct Case {
        f64 width;
        f64 steps;
        f64 expected;
    };
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const Case cases[] = {{100, 2, 94}, {100, -1, 103}, {2, 1, 0.001}, {0, -1, 3}, {nan, 1, 0.001}, {-50, 1, 0.001}};
    for (const Case& c : cases) {
        set_camera(camera, {0, -100, 0}, 0, 0, 100);
        camera->exposed.projection = Camera_Projection::Orthographic;
        camera->exposed.orthographic_width = c.width;
        run_update(camera);
        EXPECT_TRUE(camera_zoom(camera, c.steps));
        EXPECT_NEAR(camera->exposed.orthographic_width, c.expected, 1e-12) << (&c - cases);
        EXPECT_EQ(camera->distance, 100);
        EXPECT_VEC_NEAR(camera->exposed.position, (Camera_Vector{0, -100, 0}), 0);
    }
}

TEST_F(Camera_Procedures, LockedCamerasAndEmptyZoomsReturnFalseWithoutEffect) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    EXPECT_FALSE(camera_zoom(camera, 0));
    EXPECT_FALSE(camera_zoom(camera, nan));
    EXPECT_TRUE(camera_pan(camera, 0, 0));
    EXPECT_TRUE(camera_orbit(camera, 0, 0));
    camera->locked = true;
    const nodes::Camera_Exposed exposed = camera->exposed;
    EXPECT_FALSE(camera_zoom(camera, 2));
    EXPECT_FALSE(camera_pan(camera, 5, 5));
    EXPECT_FALSE(camera_orbit(camera, 5, 5));
    EXPECT_EQ(camera->distance, 100);
    EXPECT_EQ(camera->exposed.position, exposed.position);
    EXPECT_EQ(camera->exposed.yaw, exposed.yaw);
    EXPECT_FALSE(camera_zoom(nullptr, 1));
}

TEST_F(Camera_Procedures, OrbitTurnsAroundThePivotWithoutWritingANaN) {
    // Half a turn of yaw in 450 pixels: the camera ends on the far side of the pivot.
    set_camera(camera, {0, -100, 0}, 0, 0);
    EXPECT_TRUE(camera_orbit(camera, 450, 0));
    run_update(camera);
    EXPECT_NEAR(std::abs(camera->yaw), 180, 1e-9);
    EXPECT_VEC_NEAR(camera->position, (Camera_Vector{0, 100, 0}), 1e-9);
    // A pivot distance that is not a number is made usable first.
    set_camera(camera, {0, -100, 0}, 0, 0, std::numeric_limits<f64>::quiet_NaN());
    EXPECT_TRUE(camera_orbit(camera, 10, 10));
    run_update(camera);
    for (f64 v : camera->position) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(camera->distance, 0.001);
}

// ---- The projection ------------------------------------------------------------------------------------

// An independent computation: the point in the camera's frame (right, up, forward), then the pinhole
// with the horizontal half-angle of the field of view.
std::array<f64, 2> pinhole(const Node_Camera& c, Camera_Vector point, f64 x, f64 y, f64 w, f64 h) {
    const Camera_Vector d = plus(point, c.position, -1);
    auto dot = [](const Camera_Vector& a, const Camera_Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    const f64 along = dot(d, c.forward), side = dot(d, c.right), height = dot(d, c.up);
    const f64 half_w = std::tan(c.field_of_view * PI / 360) * along;  // half the visible width at that depth
    const f64 half_h = half_w * std::max(h, 1.0) / std::max(w, 1.0);
    return {x + w / 2 + side / half_w * w / 2, y + h / 2 - height / half_h * h / 2};
}

TEST_F(Camera_Procedures, PointsProjectLikeAPinholeWithTheHorizontalFieldOfView) {
    struct Case {
        Camera_Vector position;
        f64 yaw, pitch, roll, fov;
        Camera_Vector point;
        i32 x, y, w, h;
    };
    const Case cases[] = {
        {{0, -100, 0}, 0, 0, 0, 60, {0, 0, 0}, 0, 0, 800, 600},
        {{0, -100, 0}, 0, 0, 0, 60, {10, 0, -5}, 10, 20, 800, 600},
        {{5, 5, 30}, 45, -30, 0, 90, {-20, 40, 0}, 0, 0, 320, 240},
        {{100, -50, 80}, -120, -45, 10, 35, {80, -40, 0}, 100, 50, 640, 360},
        {{0, 0, 10}, 200, 20, -30, 75, {-30, -60, 25}, 0, 0, 200, 400},
    };
    for (const Case& c : cases) {
        set_camera(camera, c.position, c.yaw, c.pitch);
        camera->exposed.roll = c.roll;
        camera->exposed.field_of_view = c.fov;
        const Camera_Screen_Point s = camera_view_projection(camera, c.x, c.y, c.w, c.h, c.point, false);
        const std::array<f64, 2> e = pinhole(*camera, c.point, c.x, c.y, c.w, c.h);
        ASSERT_TRUE(s.visible) << (&c - cases);
        EXPECT_NEAR(s.x, e[0], 1e-9 * c.w) << (&c - cases);
        EXPECT_NEAR(s.y, e[1], 1e-9 * c.h) << (&c - cases);
    }
}

TEST_F(Camera_Procedures, TheLineOfSightTheRightEdgeAFlatViewAndPointsBehind) {
    set_camera(camera, {3, -40, 7}, 30, -20);
    camera->exposed.field_of_view = 50;
    run_update(camera);
    const f64 d = 25, t = std::tan(50 * PI / 360);
    // On the line of sight: the centre.
    Camera_Screen_Point s = camera_view_projection(camera, 10, 20, 300, 200, plus(camera->position, camera->forward, d), false);
    EXPECT_TRUE(s.visible);
    EXPECT_NEAR(s.x, 10 + 150, 1e-9);
    EXPECT_NEAR(s.y, 20 + 100, 1e-9);
    // d along forward and t·d along right: the right edge.
    s = camera_view_projection(camera, 10, 20, 300, 200, plus(plus(camera->position, camera->forward, d), camera->right, t * d), false);
    EXPECT_NEAR(s.x, 10 + 300, 1e-9);
    EXPECT_NEAR(s.y, 20 + 100, 1e-9);
    // A view of height 0: aspect w / 1, finite.
    s = camera_view_projection(camera, 0, 0, 300, 0, plus(plus(camera->position, camera->forward, d), camera->up, 1), false);
    EXPECT_TRUE(s.visible);
    EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y));
    EXPECT_NEAR(s.x, 150, 1e-9);
    // At the camera, behind it, or not a number: not visible.
    for (const Camera_Vector& p : {camera->position, plus(camera->position, camera->forward, -5),
                                   Camera_Vector{std::numeric_limits<f64>::quiet_NaN(), 0, 0}})
        EXPECT_FALSE(camera_view_projection(camera, 0, 0, 300, 200, p, false).visible);
    // The projection runs the camera's update first: edited values count at once.
    camera->exposed.position = {0, 0, 0};
    camera->exposed.yaw = 0;
    camera->exposed.pitch = 0;
    s = camera_view_projection(camera, 0, 0, 300, 200, {0, 10, 0}, false);
    EXPECT_NEAR(s.x, 150, 1e-9);
    EXPECT_NEAR(s.y, 100, 1e-9);
}

TEST_F(Camera_Procedures, AnOrthographicCameraIsProjectedAsTheGizmosProjectIt) {
    set_camera(camera, {0, -100, 0}, 0, 0);
    camera->exposed.projection = Camera_Projection::Orthographic;
    camera->exposed.orthographic_width = 1000;  // half-width 10 m on screen
    run_update(camera);
    for (const bool is_default : {true, false}) {
        // Independently: half the view's width spans orthographic_width / 100 × the display scale.
        const f64 scale = is_default ? 1 : 400.0 / camera->display_resolution.v[0].value;
        const f64 half = 1000 * 0.01 * scale;
        for (const f64 depth : {10.0, 1000.0}) {
            const Camera_Screen_Point s = camera_view_projection(camera, 0, 0, 400, 200, {5, -100 + depth, 2}, is_default);
            ASSERT_TRUE(s.visible);
            EXPECT_NEAR(s.x, 200 + 5 / half * 200, 1e-9) << is_default;
            EXPECT_NEAR(s.y, 100 - 2 / (half / 2) * 100, 1e-9) << is_default;  // aspect 2
        }
        // The same matrix as the gizmos'.
        const Gizmo_View g = gizmo_view(*camera, is_default, {400, 200});
        const Camera_Screen_Point s = camera_view_projection(camera, 0, 0, 400, 200, {3, 0, -4}, is_default);
        const Mat4 m = g.view_projection;
        const f64 cx = m[0] * 3 + m[4] * 0 + m[8] * -4 + m[12], cy = m[1] * 3 + m[5] * 0 + m[9] * -4 + m[13],
                  cw = m[3] * 3 + m[7] * 0 + m[11] * -4 + m[15];
        EXPECT_NEAR(s.x, (cx / cw + 1) * 200, 1e-9);
        EXPECT_NEAR(s.y, (1 - cy / cw) * 100, 1e-9);
    }
}

}  // namespace

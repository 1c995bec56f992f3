// The 3D view through the headless UI harness with a driven clock, real Camera nodes and their updates:
// the camera commands and their transitions, the focus on the active node, the controller ending a
// transition, automatic keying, the letterbox and the selected camera's frustum as exact pixels, the
// published rectangle and id, and the camera gizmo (disc places, click, drag, a locked camera).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "qrf/gizmos/gizmos.h"
#include "qui/context.h"
#include "qui/graph/node_ui.h"
#include "qui/shortcuts.h"
#include "relvyn/app/app.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/config/settings.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_camera_look_at.h"
#include "relvyn/nodes/node_heightmap_shape.h"
#include "relvyn/nodes/node_import_model.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/viewport/camera.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/nodes.h"
#include "relvyn/ui/shortcuts.h"
#include "relvyn/ui/viewport/viewport_camera.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using nodes::Camera_Vector;
using nodes::Node_Camera;
using qui::Mouse_Button;
using qui::renderer::Prim_Kind;

// The view starts at the origin, so its centre is pixel (400, 300) and its half-width 400; the
// pixel values worked out in the tests below rest on these numbers.
constexpr f64 EPS = 1e-9;
constexpr qui::Rect VIEW{0, 0, 800, 600};

// Returns a + s * b, so a negative s steps backwards along b.
Camera_Vector plus(const Camera_Vector& a, const Camera_Vector& b, f64 s = 1) {
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
// The point the camera turns about. It is built from the node's own position and forward, not from
// the exposed angles, so those have to be brought up to date by the node's update first, as
// set_camera does.
Camera_Vector pivot(const Node_Camera* c) { return plus(c->position, c->forward, c->distance); }
// Calls the node type's update directly, without evaluating the graph around it.
void run_update(Node_Camera* c) { c->node.node.vtable->update(&c->node.node); }

// Each argument is evaluated once into a local, and the do/while makes the macro a single
// statement. A braced vector passed as an argument has to sit inside parentheses, or the
// preprocessor splits it at its commas.
#define EXPECT_VEC_NEAR(a, b, eps)                                                                               \
    do {                                                                                                         \
        const Camera_Vector a_ = (a), b_ = (b);                                                                 \
        for (int k_ = 0; k_ < 3; ++k_) EXPECT_NEAR(a_[(size_t)k_], b_[(size_t)k_], eps) << "component " << k_; \
    } while (0)

// The view works on process-wide state (environment, current project, settings, camera controls,
// command state, gizmo drag distance). The fixture resets it before and after each test, so that
// neither a changed setting nor a half-finished drag reaches the next one.
class Viewport_Camera : public ::testing::Test {
protected:
    // The order matters: the node types are registered before anything is made from the registry,
    // and the camera comes last because add needs both the registry and the project's graph.
    void SetUp() override {
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        project = new_project_with_graph();
        current_project() = project;
        application().settings = Application_Settings{};
        application().viewport_widget_id = 0;
        camera_controls = Camera_Controls{};
        command_state() = Command_State{};
        qrf::gizmos::manip_has_mouse = false;
        gizmo_drag_distance = 0;
        init_ui_node_registry();
        camera = add<Node_Camera>();
        set_camera(camera, {0, -100, 0}, 0, 0);
        // The project refers to its camera by node id; 0 stands for the project's own default
        // camera, which one of the letterbox tests switches to.
        project->current_camera = (i64)camera->node.node.id;
    }
    // The global pointer is cleared before the project it points to is deleted, and the registry
    // is torn down only after the nodes made from it are gone.
    void TearDown() override {
        current_project() = nullptr;
        delete_project(project);
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        application().settings = Application_Settings{};
        application().viewport_widget_id = 0;
        camera_controls = Camera_Controls{};
        command_state() = Command_State{};
        gizmo_drag_distance = 0;
    }

    // Adds the node without making it the active one, so a test that needs an active node sets
    // active_node_id itself, and the focus test can begin with none.
    template <class T>
    T* add() {
        T* n = graph::new_node<T>(&registry);
        graph::add_node_without_selecting(project->graph, &n->node.node);
        return n;
    }
    // Writes the exposed parameters and then runs the update, so that position and forward match
    // them on return. The field of view of 90 makes the visible half-width equal to the depth,
    // which keeps the projections easy to work by hand.
    static void set_camera(Node_Camera* c, Camera_Vector position, f64 yaw, f64 pitch, f64 distance = 100,
                           f64 roll = 0) {
        c->exposed.projection = nodes::Camera_Projection::Perspective;
        c->exposed.position = position;
        c->exposed.yaw = yaw;
        c->exposed.pitch = pitch;
        c->exposed.roll = roll;
        c->exposed.field_of_view = 90;
        c->distance = distance;
        run_update(c);
    }

    // One frame of the view over VIEW; `before` runs first inside the frame (commands performed).
    qui::Widget_Result frame(const std::function<void(qui::Context&)>& before = nullptr) {
        // `before` shares the frame with the view and runs ahead of it, so a command performed
        // there can be taken by the view in that same frame. last_rect and last_id are read right
        // after the view returns, and so show what it leaves behind as the last widget.
        Viewport_Camera_Result r;
        ui.frame([&](qui::Context& ctx) {
            if (before) before(ctx);
            qui::layout_queue_rect(ctx, VIEW);
            r = ui_viewport_camera(ctx);
            last_rect = ctx.last_rect;
            last_id = ctx.last_id;
        });
        return r.result;
    }
    // Takes one frame and leaves the clock where it is; a transition it starts moves on only when
    // a test calls advance.
    void command(std::string_view name) {
        frame([&](qui::Context& ctx) { qui::perform_shortcut(ctx, name); });
    }
    // Frames until the running transition ends, the clock moving on by `step`.
    void finish(f64 step = 0.05) {
        // Twenty steps of 0.05 cover a second, well beyond the 0.3 seconds of a transition. The
        // bound turns a transition that does not end into a failed expectation instead of an
        // endless loop.
        for (int i = 0; i < 20 && project->camera_transition.active; ++i) {
            ui.advance(step);
            frame();
        }
    }
    // Keeps the order of drawing, which the gizmo and frustum tests rely on when they index the
    // result.
    std::vector<test_support::Decoded_Primitive> prims(Prim_Kind kind) {
        std::vector<test_support::Decoded_Primitive> out;
        for (const auto& p : ui.decode().primitives)
            if (p.kind == kind) out.push_back(p);
        return out;
    }

    graph::Registry registry;
    Project* project = nullptr;
    test_support::Ui_Harness ui;
    Node_Camera* camera = nullptr;
    qui::Rect last_rect;
    u64 last_id = 0;
};

// ---- Commands ------------------------------------------------------------------------------------------------

struct Command_Case {
    std::string_view command;
    f64 pitch, yaw, roll;  // expected exposed angles at the end
    bool one_frame;        // lands on the target in the frame of the command
};

TEST_F(Viewport_Camera, EveryTransitionCommandEndsOnItsAnglesAboutTheSamePivot) {
    // Start: yaw 30, pitch -20, roll 10, 50 from the pivot.
    const Command_Case cases[] = {
        {"camera-front", 0, 180, 0, false},
        {"camera-right", 0, 90, 0, false},
        {"camera-top", -90, 0, 0, false},
        {"camera-roll-right", -20, -150, 10, false},  // 30 + 180 lies 180 away: -150
        {"camera-orbit-left", -20, 15, 10, true},
        {"camera-orbit-right", -20, 45, 10, true},
        {"camera-orbit-up", -35, 30, 10, true},
        {"camera-orbit-down", -5, 30, 10, true},
        {"camera-roll-ccw", -20, 30, -5, true},
        {"camera-roll-cw", -20, 30, 25, true},
    };
    // Each case starts from the same oblique pose with no transition running, so the result of one
    // command cannot feed into the next. The angles are all non-zero, so an angle that should be
    // kept differs from one that was reset to 0.
    for (const Command_Case& c : cases) {
        SCOPED_TRACE(std::string(c.command));
        set_camera(camera, {10, -40, 20}, 30, -20, 50, 10);
        project->camera_transition = {};
        const Camera_Vector before = pivot(camera);
        command(c.command);
        // Orbit and roll steps of 15 degrees have already landed when command returns, so no
        // transition is active; the named views and camera-roll-right are still on their way.
        EXPECT_EQ(project->camera_transition.active, !c.one_frame);
        finish();
        EXPECT_FALSE(project->camera_transition.active);
        EXPECT_NEAR(camera->exposed.pitch, c.pitch, 1e-9);
        EXPECT_NEAR(camera->exposed.yaw, c.yaw, 1e-9);
        EXPECT_NEAR(camera->exposed.roll, c.roll, 1e-9);
        EXPECT_NEAR(camera->distance, 50, 1e-9);
        EXPECT_VEC_NEAR(pivot(camera), before, 1e-6);
        // The pivot check reads the node's own position. This one reads the exposed position,
        // which has to agree with it: 50 back from the pivot along the new forward.
        EXPECT_VEC_NEAR(camera->exposed.position, plus(before, camera->forward, -50), 1e-9);
    }
}

TEST_F(Viewport_Camera, ZoomAndPanStepsMoveThePositionAtOnce) {
    // Zooming in multiplies the distance by 0.95 and zooming out divides by it, so the two undo
    // each other: 100 becomes 95 or about 105.26, and the position moves by the difference along
    // the view direction, which keeps the pivot. A pan step is a tenth of the distance: 10 at 100,
    // while 0.0005 at 0.005 is raised to 0.001.
    struct Case {
        std::string_view command;
        f64 distance;       // before
        Camera_Vector move;  // expected change of the position
        f64 new_distance;
    };
    // Looking along +y: right is +x, up is +z.
    const Case cases[] = {
        {"camera-zoom-in", 100, {0, 5, 0}, 95},
        {"camera-zoom-out", 100, {0, 100 - 100 / 0.95, 0}, 100 / 0.95},
        {"camera-pan-left", 100, {-10, 0, 0}, 100},
        {"camera-pan-right", 100, {10, 0, 0}, 100},
        {"camera-pan-up", 100, {0, 0, 10}, 100},
        {"camera-pan-down", 100, {0, 0, -10}, 100},
        {"camera-pan-left", 0.005, {-0.001, 0, 0}, 0.005},  // the step is never below 0.001
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command));
        set_camera(camera, {0, -100, 0}, 0, 0, c.distance);
        command(c.command);
        EXPECT_FALSE(project->camera_transition.active);
        EXPECT_VEC_NEAR(camera->exposed.position, plus({0, -100, 0}, c.move), 1e-9);
        EXPECT_NEAR(camera->distance, c.new_distance, 1e-9);
    }
}

TEST_F(Viewport_Camera, OnlyTheFirstPerformedCommandOfTheTableIsCarriedOut) {
    set_camera(camera, {0, -100, 0}, 0, 0);
    // The pan is performed first, yet the orbit is carried out: the order of the command table
    // decides, not the order of the calls.
    frame([](qui::Context& ctx) {
        qui::perform_shortcut(ctx, "camera-pan-up");
        qui::perform_shortcut(ctx, "camera-orbit-left");
    });
    EXPECT_NEAR(camera->exposed.yaw, -15, EPS);
    // This would hold after a pan as well, since a pan carries the pivot along with the camera;
    // the height checked next is what tells the two apart.
    EXPECT_VEC_NEAR(camera->exposed.position, plus(pivot(camera), camera->forward, -100), 1e-9);
    EXPECT_NEAR(camera->exposed.position[2], 0, 1e-9) << "the pan was not carried out";
}

// The front view is yaw 180, which from -170 is reached the short way by going down to -180. The
// end value stays at -180 and is not rewritten as 180, so the exposed yaw makes no jump.
TEST_F(Viewport_Camera, FrontFromMinus170TurnsTenDegreesThroughMinus180) {
    set_camera(camera, {0, -100, 0}, -170, 0);
    command("camera-front");
    // Half of the 0.3 seconds a transition lasts; the second half below brings it exactly to its
    // end.
    ui.advance(0.15);
    frame();
    EXPECT_NEAR(camera->exposed.yaw, -175, 1e-9);  // s = 0.5 at half time
    ui.advance(0.15);
    frame();
    EXPECT_FALSE(project->camera_transition.active);
    EXPECT_NEAR(camera->exposed.yaw, -180, 1e-9);
}

TEST_F(Viewport_Camera, TheTransitionEasesWithSmoothstep) {
    set_camera(camera, {0, -100, 0}, 0, 0);
    command("camera-right");  // yaw 0 -> 90
    ui.advance(0.075);        // t = 0.25: s = (3 - 0.5) / 16
    frame();
    // Smoothstep is 3t² - 2t³, which at t = 0.25 gives 3/16 - 2/64 = 2.5/16, so the yaw stands at
    // 14.0625 rather than at the 22.5 of a linear turn.
    EXPECT_NEAR(camera->exposed.yaw, 90 * 2.5 / 16, 1e-9);
    EXPECT_TRUE(project->camera_transition.active);
}

// Here the pitch turns by 180 along with the yaw and is left beyond -90 instead of being folded
// back. From the pitch of -20 in the table of commands the same command leaves the pitch alone, so
// both starting points need a case.
TEST_F(Viewport_Camera, RollRightFromPitch80EndsAtMinus100AndMinus150) {
    set_camera(camera, {0, -100, 0}, 30, 80);
    command("camera-roll-right");
    finish();
    EXPECT_NEAR(camera->exposed.pitch, -100, 1e-9);
    EXPECT_NEAR(camera->exposed.yaw, -150, 1e-9);
}

TEST_F(Viewport_Camera, ADragWithinTheTransitionEndsItWhereTheDragLeavesTheCamera) {
    set_camera(camera, {0, -100, 0}, 0, 0);
    ui.move(400, 300);
    frame();
    frame();
    command("camera-top");
    // Together with the two steps of 0.02 below, 0.14 of the 0.3 seconds pass before the check, so
    // it is the drag and not the clock that ends the transition.
    ui.advance(0.1);
    frame();
    ASSERT_TRUE(project->camera_transition.active);
    ui.press();
    ui.advance(0.02);
    frame();
    ui.move(420, 300);
    ui.advance(0.02);
    frame();
    EXPECT_FALSE(project->camera_transition.active);
    const f64 pitch = camera->exposed.pitch, yaw = camera->exposed.yaw;
    ui.release();
    // Long enough for the transition to have finished had it only been paused. The exact
    // comparisons show that nothing moves the camera any more, and the pitch above -90 that it
    // stopped short of the top view.
    ui.advance(0.5);
    frame();
    frame();
    EXPECT_EQ(camera->exposed.pitch, pitch);
    EXPECT_EQ(camera->exposed.yaw, yaw);
    EXPECT_GT(pitch, -90);
}

// Goes through the key binding instead of performing the command by name, and so covers the step
// from key to command as well as the view that results.
TEST_F(Viewport_Camera, TheKeypadKeyOfTheDefaultTableStartsTheTopView) {
    register_default_shortcuts(ui.ctx());
    frame();
    ui.tap(qui::Key::Kp_7);
    frame();
    ASSERT_TRUE(project->camera_transition.active);
    finish();
    EXPECT_NEAR(camera->exposed.pitch, -90, EPS);
    EXPECT_NEAR(camera->exposed.yaw, 0, EPS);
}

TEST_F(Viewport_Camera, NoCommandActsOnALockedOrControlledCameraOrWhileTheViewIsActive) {
    // A command nobody takes expires after the two following frames.
    const auto expire = [&] {
        frame();
        frame();
        frame();
    };
    // Locked.
    camera->locked = true;
    command("camera-orbit-left");
    // The command has to expire while the camera is still locked. Left pending, it could be taken
    // once the lock is lifted and turn the yaw to -15 in the next part of the test.
    expire();
    EXPECT_NEAR(camera->exposed.yaw, 0, EPS);
    camera->locked = false;
    // The view held by the left button.
    ui.move(400, 300);
    frame();
    frame();
    ui.press();
    frame();
    command("camera-orbit-left");
    expire();
    EXPECT_NEAR(camera->exposed.yaw, 0, EPS);
    ui.release();
    frame();
    EXPECT_NEAR(camera->exposed.yaw, 0, EPS);
    // The same command works once the button is up, which shows that it was the held view that
    // kept it from acting before.
    command("camera-orbit-left");
    EXPECT_NEAR(camera->exposed.yaw, -15, EPS);
    // Driven through its "Control" input.
    auto* look = add<nodes::Node_Camera_Utility_Look_At>();
    ASSERT_TRUE(graph::link_pin(&registry, look->node.node.outputs[0], camera->node.node.inputs[0]).ok);
    EXPECT_TRUE(camera_control_linked(camera));
    // Taken after linking, so the comparison is with whatever yaw the camera holds at that point,
    // and it can be exact because nothing may write to it.
    const f64 yaw = camera->exposed.yaw;
    command("camera-pan-left");
    command("camera-orbit-left");
    expire();
    EXPECT_EQ(camera->exposed.yaw, yaw);
    EXPECT_FALSE(project->camera_transition.active);
}

TEST_F(Viewport_Camera, AnAngleFromAProjectFileThatIsHugeOrNotFiniteNeverHangsTheFrame) {
    set_camera(camera, {0, -100, 0}, 0, 0);
    // At this size neighbouring doubles lie far more than 360 apart, so adding or subtracting a
    // turn changes nothing, and a loop that reduces the angle turn by turn would not end. The
    // start is accepted all the same, and a single late step ends the transition on a finite yaw.
    camera->exposed.yaw = 1e300;  // as a project file may hold it
    EXPECT_TRUE(start_camera_transition(project, camera, 0, 0, 0, 180, 0));
    step_camera_transition(project, camera, 1);
    EXPECT_FALSE(project->camera_transition.active);
    EXPECT_TRUE(std::isfinite(camera->exposed.yaw));

    project->camera_transition = {};
    // Not-a-number in the camera and an infinite argument are both refused with false, and no
    // transition is left active after the first of them.
    camera->exposed.pitch = std::numeric_limits<f64>::quiet_NaN();
    EXPECT_FALSE(start_camera_transition(project, camera, 0, 0, 0, 180, 0));
    EXPECT_FALSE(project->camera_transition.active);
    camera->exposed.pitch = 0;
    EXPECT_FALSE(start_camera_transition(project, camera, 0, 0, std::numeric_limits<f64>::infinity(), 0, 0));
}

// ---- Focus -----------------------------------------------------------------------------------------------------

TEST_F(Viewport_Camera, FocusTurnsInPlaceTowardsTheFirstOfTheFiveNamedParameters) {
    auto* model = add<nodes::Node_Import_Model>();
    graph::Node* node = &model->node.node;
    project->graph->active_node_id = node->id;
    // From the camera at (0, -100, 0) the offset is (100, 0, 0). Yaw grows to the left, so looking
    // there is -90.
    model->position = {100, -100, 0};   // 90 degrees to the right, level
    model->rotation = {0, 0, 100};      // straight above the camera... by 100 in front and 100 up
    // The test edits the name table that the node's type info holds. Each alias is taken out and
    // "position" put back before the next round, because every round begins by erasing "position"
    // and the part after the loop needs it.
    auto& map = node->info->parameter_name_map;
    const i64 position_index = map.at("position"), rotation_index = map.at("rotation");
    // Each name in turn names the position parameter; "position" itself stays in place for the last.
    for (std::string_view name : {"curr_xform.position", "light_position", "light_source_position", "ambient_position"}) {
        SCOPED_TRACE(std::string(name));
        map.erase("position");
        map[std::string(name)] = position_index;
        set_camera(camera, {0, -100, 0}, 0, 0, 40, 5);
        command("focus-camera-on-active");
        // Checked straight after the one frame of the command, without finish: focusing turns the
        // camera at once instead of starting a transition.
        EXPECT_NEAR(camera->exposed.yaw, -90, 1e-9);
        EXPECT_NEAR(camera->exposed.pitch, 0, 1e-9);
        EXPECT_NEAR(camera->exposed.roll, 5, 1e-9);
        // The tolerance is 0 because turning in place must not touch the position at all; roll and
        // distance keep their values too.
        EXPECT_VEC_NEAR(camera->exposed.position, Camera_Vector({0, -100, 0}), 0);
        EXPECT_EQ(camera->distance, 40);
        map.erase(std::string(name));
        map["position"] = position_index;
    }
    // "position", and an earlier name before it.
    set_camera(camera, {0, -100, 0}, 0, 0);
    command("focus-camera-on-active");
    EXPECT_NEAR(camera->exposed.yaw, -90, 1e-9);
    // Now both names exist and point at different parameters. Following "position" would give yaw
    // -90 again; the rotation, used here merely as three numbers, gives the offset (0, 100, 100),
    // which is yaw 0 and pitch 45.
    map["light_position"] = rotation_index;  // (0, 0, 100): 100 ahead and 100 up
    set_camera(camera, {0, -100, 0}, 0, 0);
    model->rotation = {0, 0, 100};
    command("focus-camera-on-active");
    map.erase("light_position");
    EXPECT_NEAR(camera->exposed.yaw, 0, 1e-9);
    EXPECT_NEAR(camera->exposed.pitch, 45, 1e-9);
}

TEST_F(Viewport_Camera, FocusDoesNothingWithoutAnActiveNodeAThreeNumberPositionOrADirection) {
    // The angles start away from 0, so a focus that falls back to zero angles would be noticed as
    // well as one that turns.
    set_camera(camera, {0, -100, 0}, 10, -5);
    command("focus-camera-on-active");  // no active node
    EXPECT_NEAR(camera->exposed.yaw, 10, EPS);
    auto* shape = add<nodes::Node_Heightmap_Shape>();  // a two-number position
    shape->position[0] = 500;
    shape->position[1] = 500;
    // Taken as a point, (500, 500) would swing the camera well away from yaw 10, so the unchanged
    // angles show that a position of two numbers is passed over.
    project->graph->active_node_id = shape->node.node.id;
    command("focus-camera-on-active");
    EXPECT_NEAR(camera->exposed.yaw, 10, EPS);
    EXPECT_NEAR(camera->exposed.pitch, -5, EPS);
    auto* model = add<nodes::Node_Import_Model>();  // a target at the camera's own position
    // The offset to the target has length zero, so there is no direction to turn to, and the
    // angles have to stay as they are.
    model->position = {0, -100, 0};
    project->graph->active_node_id = model->node.node.id;
    command("focus-camera-on-active");
    EXPECT_NEAR(camera->exposed.yaw, 10, 1e-9);
    EXPECT_NEAR(camera->exposed.pitch, -5, 1e-9);
}

// ---- Automatic keying ---------------------------------------------------------------------------------------

TEST_F(Viewport_Camera, AutokeyWritesKeysOnlyForEnabledAutomationsWhilePaused) {
    graph::Node* node = &camera->node.node;
    auto& map = node->info->parameter_name_map;
    const i64 yaw = map.at("exposed.yaw"), pitch = map.at("exposed.pitch"), roll = map.at("exposed.roll");
    // The three angles cover the three states: yaw has an enabled automation, pitch a disabled
    // one, and roll none at all.
    node->parameter_automation[yaw] = graph::Automation{};
    node->parameter_automation[pitch] = graph::Automation{};
    node->parameter_automation[pitch].disabled = true;
    project->time = 2.5;
    // Frees the old keys and then puts an empty automation back, so the parameter still counts as
    // automated.
    const auto clear_keys = [&](i64 index) {
        graph::delete_automation(&node->parameter_automation[index]);
        node->parameter_automation[index] = graph::Automation{};
    };
    // Returns -1 when the parameter has no automation and 0 when it has one without keys, so a
    // test can tell "not written" from "automation wrongly created".
    const auto keys = [&](i64 index) {
        const auto it = node->parameter_automation.find(index);
        return it == node->parameter_automation.end() ? -1 : i64(it->second.lanes[0].keys.size());
    };
    // Playing: a drag writes nothing.
    project->playing = true;
    ui.move(400, 300);
    frame();
    frame();
    ui.press();
    frame();
    ui.move(410, 300);
    frame();
    EXPECT_EQ(keys(yaw), 0);
    ui.release();
    frame();
    // Paused: the yaw gets its key at the project's time, the disabled pitch and the roll none.
    project->playing = false;
    ui.move(400, 300);
    frame();
    ui.press();
    frame();
    ui.move(420, 300);
    frame();
    ui.release();
    frame();
    // The drag spans several frames, but the project's time stands at 2.5 throughout, so they
    // share one key instead of adding one per frame.
    ASSERT_EQ(keys(yaw), 1);
    EXPECT_NEAR(node->parameter_automation[yaw].lanes[0].keys[0]->position, 2.5, EPS);
    EXPECT_EQ(keys(pitch), 0);
    // Still -1: automatic keying fills automations that exist and does not create one for a
    // parameter without.
    EXPECT_EQ(keys(roll), -1);
    // Merely hovering writes nothing; a wheel step over the view does.
    clear_keys(yaw);
    frame();
    EXPECT_EQ(keys(yaw), 0);
    ui.scroll(0, 1);
    frame();
    EXPECT_EQ(keys(yaw), 1);
    // Autokey off.
    clear_keys(yaw);
    application().settings.timeline_autokey = false;
    ui.scroll(0, 1);
    frame();
    EXPECT_EQ(keys(yaw), 0);
}

// ---- Letterbox and frustum ----------------------------------------------------------------------------------

graph::Image_Dimensions dims(f64 w, f64 h) { return {{graph::Integer{w}, graph::Integer{h}}}; }

// The image takes the largest centred area of its own aspect, and the bars split what is left. A
// square image in 400 x 200 is 200 wide and leaves 100 on either side; 1920 x 1080 in 640 x 480 is
// 360 high and leaves 60 above and below. The first bar is the left or upper one, the second the
// right or lower one.
TEST(Viewport_Letterbox, BarsForWorkedCasesAndOutOfRangeResolutions) {
    struct Case {
        qui::Rect view;
        f64 w, h;
        qui::Rect a, b;
    };
    const Case cases[] = {
        {{10, 20, 400, 200}, 256, 256, {10, 20, 100, 200}, {310, 20, 100, 200}},  // wider view: columns
        {{10, 20, 401, 200}, 256, 256, {10, 20, 100, 200}, {310, 20, 101, 200}},  // the odd pixel on the right
        {{0, 0, 300, 500}, 300, 100, {0, 0, 300, 200}, {0, 300, 300, 200}},       // taller view: rows
        {{0, 0, 640, 480}, 1920, 1080, {0, 0, 640, 60}, {0, 420, 640, 60}},
        {{0, 0, 400, 200}, 0, 0, {0, 0, 100, 200}, {300, 0, 100, 200}},          // a zero resolution is 1 x 1
        {{0, 0, 400, 200}, 1e300, 1, {0, 0, 400, 100}, {0, 100, 400, 100}},       // huge: clamped, no overflow
        {{0, 0, 400, 200}, 1, 1e300, {0, 0, 200, 200}, {200, 0, 200, 200}},
        {{0, 0, 400, 0}, 16, 9, {0, 0, 200, 0}, {200, 0, 200, 0}},                // an empty view
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view.w << "x" << c.view.h << " for " << c.w << "x" << c.h);
        const Letterbox l = viewport_letterbox(c.view, dims(c.w, c.h));
        EXPECT_EQ(l.bars[0], c.a);
        EXPECT_EQ(l.bars[1], c.b);
    }
}

TEST_F(Viewport_Camera, TheViewDrawsBarsForACameraNodeAndNoneForTheDefaultCamera) {
    // A square image in the 800 x 600 view is 600 wide, which leaves two columns of 100.
    camera->display_resolution = dims(256, 256);
    frame();
    std::vector<qui::Rect> bars;
    for (const auto& p : prims(Prim_Kind::Rect))
        if (p.color == qui::Color{0, 0, 0, 128}) bars.push_back({i32(p.x), i32(p.y), i32(p.w), i32(p.h)});
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0], (qui::Rect{0, 0, 100, 600}));
    EXPECT_EQ(bars[1], (qui::Rect{700, 0, 100, 600}));

    project->current_camera = 0;  // the project's own camera
    frame();
    for (const auto& p : prims(Prim_Kind::Rect)) EXPECT_NE(p.color, (qui::Color{0, 0, 0, 128}));
}

TEST_F(Viewport_Camera, TheSelectedCamerasFrustumIsEightLinesOfExactPixels) {
    // The current camera 100 behind the origin looking along +y (field of view 90 in an 800 x 600 view); the
    // selected one at the origin looking the same way: corners at (+-8, 4, +-8), the apex at the centre.
    auto* sel = add<Node_Camera>();
    set_camera(sel, {0, 0, 0}, 0, 0);
    sel->display_resolution = dims(256, 256);
    // set_camera ran the update before the resolution was changed, so it has to run again for the
    // node to take the new one into account.
    run_update(sel);
    const auto lines = camera_frustum_lines(camera, false, sel, VIEW);
    ASSERT_TRUE(lines);
    using L = std::array<qui::Int2, 2>;
    // The corners lie 104 in front of the current camera, and 8 / 104 x 400 is 30.77. That gives
    // 430.77 and 369.23 across and 330.77 and 269.23 down, cut to whole pixels. Both directions
    // scale by the half-width 400, so the field of view spans the width. The corners run round
    // from the lower left.
    const std::array<qui::Int2, 4> corners{{{369, 330}, {430, 330}, {430, 269}, {369, 269}}};
    for (usize k = 0; k < 4; ++k) {
        EXPECT_TRUE(lines->shown[k]);
        EXPECT_EQ(lines->lines[k], (L{qui::Int2{400, 300}, corners[k]})) << k;
        EXPECT_EQ(lines->lines[4 + k], (L{corners[k], corners[(k + 1) % 4]})) << k;
    }

    // Drawn in the Camera type's colour while the node is selected.
    project->graph->active_node_id = sel->node.node.id;
    frame();
    const qui::Color color =
        ui.ctx().style.color(qui::graph::node_ui_color(node_ui_registry, core::type_of<Node_Camera>()));
    // The type's colour is what separates these lines from the gizmo's axis lines, which are of
    // the same primitive kind.
    std::vector<test_support::Decoded_Primitive> drawn;
    for (const auto& p : prims(Prim_Kind::Line_AA))
        if (p.color == color) drawn.push_back(p);
    ASSERT_EQ(drawn.size(), 8u);
    EXPECT_EQ(drawn[0].x, 400);
    EXPECT_EQ(drawn[0].y, 300);
    EXPECT_EQ(drawn[0].x1, 369);
    EXPECT_EQ(drawn[0].y1, 330);
}

TEST_F(Viewport_Camera, NoFrustumForTheCurrentCameraItselfABehindCameraOrAnUnusableFieldOfView) {
    EXPECT_FALSE(camera_frustum_lines(camera, false, camera, VIEW));
    auto* sel = add<Node_Camera>();
    set_camera(sel, {0, -100.05, 0}, 0, 0);  // inside the 0.1 in front of the current camera
    // The corners, 4 further along, have a depth of 3.95 and could be drawn, but the place of the
    // apex alone is enough to give no lines.
    EXPECT_FALSE(camera_frustum_lines(camera, false, sel, VIEW));
    for (f64 fov : {0.0, 180.0, -10.0, std::numeric_limits<f64>::quiet_NaN()}) {
        set_camera(sel, {0, 0, 0}, 0, 0);
        // Set on the node after set_camera has run the update, and not followed by another, so the
        // value reaches the frustum code exactly as written.
        sel->field_of_view = fov;
        EXPECT_FALSE(camera_frustum_lines(camera, false, sel, VIEW)) << fov;
    }
    // The current camera selected in the view draws no lines in its colour.
    project->graph->active_node_id = camera->node.node.id;
    frame();
    EXPECT_TRUE(prims(Prim_Kind::Line_AA).size() <= 3u) << "only the gizmo's three axis lines";
}

TEST_F(Viewport_Camera, FrustumLinesReachingBehindTheCurrentCameraAreCutAtItsNearPlane) {
    // One metre in front, looking back at the current camera: the corners lie 3 behind it.
    auto* sel = add<Node_Camera>();
    set_camera(sel, {0, -99, 0}, 180, 0);
    sel->display_resolution = dims(256, 256);
    run_update(sel);
    const auto lines = camera_frustum_lines(camera, false, sel, VIEW);
    ASSERT_TRUE(lines);
    // The apex line to corner (-1, -1) leaves the screen at the near plane: 0.1 in front, at 8 x 0.9 / 4 = 1.8
    // to the right and below, which the field of view of 90 puts 1.8 / 0.1 half-widths from the centre.
    for (usize k = 0; k < 4; ++k) {
        EXPECT_TRUE(lines->shown[k]) << k;
        EXPECT_EQ(lines->lines[k][0], (qui::Int2{400, 300}));
        EXPECT_FALSE(lines->shown[4 + k]) << "the corner-to-corner lines lie wholly behind";
    }
    // This comes to pixel 7600 across and 7500 down, far outside the view: the lines are cut at
    // the near plane only and not at the edges of the view. The tolerance allows for the cut to
    // whole pixels.
    EXPECT_NEAR(lines->lines[0][1][0], 400 + 18 * 400, 2);
    EXPECT_NEAR(lines->lines[0][1][1], 300 + 18 * 400, 2);
}

TEST_F(Viewport_Camera, FrustumPixelsSaturateInsteadOfOverflowing) {
    auto* sel = add<Node_Camera>();
    set_camera(sel, {0, 0, 0}, 0, 0);
    sel->display_resolution = dims(1e300, 1e-300);  // sides rounded, at least 1: an aspect of 1e18
    run_update(sel);
    const auto lines = camera_frustum_lines(camera, false, sel, VIEW);
    ASSERT_TRUE(lines);
    // With that aspect the corners lie about 8e18 to either side, which projects to some 3e19
    // pixels, far beyond what an i32 holds. Corner 0 is on the left and ends at the minimum,
    // corner 1 on the right and ends at the maximum.
    EXPECT_EQ(lines->lines[0][1][0], std::numeric_limits<i32>::min());
    EXPECT_EQ(lines->lines[1][1][0], std::numeric_limits<i32>::max());
    EXPECT_EQ(lines->lines[0][1][1], 300 + 30);  // the height is unchanged: trunc(300 + 8 / 104 x 400)
}

// ---- The view's rectangle and id -----------------------------------------------------------------------------

TEST_F(Viewport_Camera, TheViewPublishesItsRectangleAndIdAndIsTheLastWidgetAfterItsOverlays) {
    // The lock makes the view draw its text over the picture, so there is an overlay that could
    // have replaced the view as the last widget.
    camera->locked = true;
    frame();
    EXPECT_EQ(viewport_panel_state().rect, VIEW);
    EXPECT_EQ(application().viewport_widget_id, ui.id("viewport"));
    EXPECT_EQ(last_id, ui.id("viewport"));
    EXPECT_EQ(last_rect, VIEW);
    // "Camera Locked" is text in the bottom-right cell of 105 x 30.
    bool text_in_cell = false;
    for (const auto& p : ui.decode().primitives)
        if (p.kind == Prim_Kind::Rect_Textured && p.x >= 800 - 105 && p.y >= 600 - 30) text_in_cell = true;
    EXPECT_TRUE(text_in_cell);
}

// ---- The gizmo -------------------------------------------------------------------------------------------------

TEST_F(Viewport_Camera, GizmoDiscsForTheFrontAndTopViews) {
    const i32 s = camera_gizmo_unit(ui.ctx());
    EXPECT_EQ(s, 7);  // 12 x 0.6 rounded
    // The centre lies six units in from the left and lower edges: 6 x 7 = 42, and 600 - 42 = 558.
    const auto centre = camera_gizmo_centre(ui.ctx(), VIEW);
    EXPECT_EQ(centre[0], 42);
    EXPECT_EQ(centre[1], 558);
    struct Case {
        f64 pitch, yaw;
        // Screen y grows downwards, so an axis pointing up in the view is (0, -1), and one
        // pointing at the viewer is (0, 0).
        std::array<std::array<f64, 2>, 3> xyz;  // screen directions of X, Y and Z
        i32 nearest;
    };
    const Case cases[] = {
        {0, 180, {{{-1, 0}, {0, 0}, {0, -1}}}, 1},  // front: Y at the centre, X left, Z up
        {-90, 0, {{{1, 0}, {0, -1}, {0, 0}}}, 2},   // top: Z at the centre, X right, Y up
    };
    for (const Case& c : cases) {
        set_camera(camera, {0, 0, 50}, c.yaw, c.pitch);
        const auto axes = camera_gizmo_axes(*camera);
        ASSERT_TRUE(axes);
        // The axes come sorted from farthest to nearest. Indices 0 to 2 are X, Y and Z, and adding
        // 3 gives the negative of the same axis.
        EXPECT_EQ((*axes)[5].axis, c.nearest);
        EXPECT_EQ((*axes)[0].axis, c.nearest + 3) << "its negative is the farthest";
        for (const Gizmo_Axis& a : *axes) {
            if (a.axis > 2) continue;
            EXPECT_NEAR(a.direction[0], c.xyz[usize(a.axis)][0], 1e-9) << a.axis;
            EXPECT_NEAR(a.direction[1], c.xyz[usize(a.axis)][1], 1e-9) << a.axis;
        }
    }
    // In the front view the discs are drawn at those places: farthest first, the Y disc last.
    set_camera(camera, {0, 0, 50}, 180, 0);
    frame();
    std::vector<test_support::Decoded_Primitive> discs;
    for (const auto& p : prims(Prim_Kind::Circle))
        if (p.outer_radius == f32(s)) discs.push_back(p);
    ASSERT_EQ(discs.size(), 6u);
    EXPECT_EQ(discs[5].x, 42);
    EXPECT_EQ(discs[5].y, 558);
    EXPECT_EQ(discs[5].color, (qui::Color{0, 229, 0, 255}));  // "Y": 0.9 x 255 truncated
    EXPECT_EQ(discs[0].color.a, 215);                        // -Y behind it, at half value
    EXPECT_EQ(discs[0].color, (qui::Color{0, 114, 0, 215}));
}

TEST_F(Viewport_Camera, AClickOnZStartsTheTopTransitionAndATenPixelDragOrbitsInstead) {
    set_camera(camera, {0, -100, 0}, 180, 0);
    const i32 s = camera_gizmo_unit(ui.ctx());
    // In the front view Z points straight up, and its disc sits four units above the centre, at
    // (42, 530).
    const qui::Int2 z{42, 558 - 4 * s};
    ui.move(z[0], z[1]);
    frame();
    frame();
    ui.press();
    frame();
    ui.release();
    // The clock moves between the release and the frame that handles it, so the start time
    // compared below has to be that of this frame and not of the press.
    ui.advance(0.01);
    frame();
    ASSERT_TRUE(project->camera_transition.active);
    EXPECT_EQ(project->camera_transition.to.pitch, -90);
    EXPECT_EQ(project->camera_transition.to.yaw, 0);
    EXPECT_EQ(project->camera_transition.to.roll, 0);
    EXPECT_NEAR(project->camera_transition.start_time, ui.time, EPS);
    finish();
    EXPECT_NEAR(camera->exposed.pitch, -90, EPS);

    // A drag of 10 pixels: the camera orbits with it and no transition starts.
    set_camera(camera, {0, -100, 0}, 180, 0);
    project->camera_transition = {};
    ui.move(z[0], z[1]);
    frame();
    frame();
    ui.press();
    frame();
    ui.move(z[0] + 10, z[1]);
    frame();
    EXPECT_NEAR(gizmo_drag_distance, 10, EPS);
    // Dragging to the right lowers the yaw, by the sensitivity setting for each pixel. The pointer
    // is sent back to where it was pressed, so the travel has to be read from gizmo_drag_distance
    // and not from where the pointer ends up.
    EXPECT_NEAR(camera->exposed.yaw, 180 - 10 * application().settings.orbit_sensitivity_degrees, 1e-9);
    ASSERT_FALSE(ui.pointer_warps.empty());
    EXPECT_EQ(ui.pointer_warps.back(), z) << "the pointer goes back to where the button was pressed";
    ui.release();
    frame();
    EXPECT_FALSE(project->camera_transition.active);
    // The distance goes back to 0 on release, so the next press starts counting afresh.
    EXPECT_EQ(gizmo_drag_distance, 0);
}

TEST_F(Viewport_Camera, ALockedCamerasGizmoLightsUpButTakesNoInput) {
    set_camera(camera, {0, -100, 0}, 180, 0);
    camera->locked = true;
    const i32 s = camera_gizmo_unit(ui.ctx());
    // Looks for the large translucent circle that appears only while the pointer is over the
    // gizmo: 5.5 x 7 = 38.5 pixels in radius.
    const auto background = [&] {
        for (const auto& p : prims(Prim_Kind::Circle))
            if (p.outer_radius == 5.5f * f32(s) && p.color == qui::Color{255, 255, 255, 100}) return true;
        return false;
    };
    frame();
    EXPECT_FALSE(background());
    ui.move(42, 558 - 4 * s);
    frame();
    frame();
    EXPECT_TRUE(background());
    ui.press();
    frame();
    // An 18 pixel drag from the Z disc would orbit an unlocked camera, and a plain click there
    // would start the top view; neither may happen here.
    ui.move(60, 558 - 4 * s);
    frame();
    ui.release();
    frame();
    EXPECT_FALSE(project->camera_transition.active);
    EXPECT_NEAR(camera->exposed.yaw, 180, EPS);
}

TEST_F(Viewport_Camera, AGizmoForACameraWithoutAnOrientationDrawsOnlyItsBackground) {
    // The vectors are written straight into the node without an update, which would derive them
    // anew from the angles.
    camera->forward = {0, 0, 0};
    EXPECT_FALSE(camera_gizmo_axes(*camera));
    camera->forward = {0, 0, 1};
    // Neither vector is zero now, but they are parallel, so no sideways direction can be derived
    // from them.
    camera->up = {0, 0, 2};
    EXPECT_FALSE(camera_gizmo_axes(*camera));
    ui.move(42, 558);
    // The gizmo is called directly inside a plain widget instead of through the whole view. The
    // same frame runs twice so that the pointer counts as over the gizmo by the second one, which
    // is the one examined.
    ui.frame([&](qui::Context& ctx) {
        qui::layout_queue_rect(ctx, VIEW);
        const qui::Begin_Widget_Result w = qui::begin_widget(ctx, "view");
        ui_camera_gizmo(ctx, project, camera, w.rect);
    });
    ui.frame([&](qui::Context& ctx) {
        qui::layout_queue_rect(ctx, VIEW);
        const qui::Begin_Widget_Result w = qui::begin_widget(ctx, "view");
        ui_camera_gizmo(ctx, project, camera, w.rect);
    });
    const auto circles = prims(Prim_Kind::Circle);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0].color, (qui::Color{255, 255, 255, 100}));
    // Dividing by the length of a zero vector would show up here as coordinates that are not
    // numbers.
    for (const auto& p : ui.decode().primitives) EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y));
}

}  // namespace

// The viewport panel's body through the headless UI harness: the strip's header widths and places, the
// camera header's labels, the graph-error notice that replaces the view, the manipulator commands (also
// one performed during the notice), the switcher's highlight, the statistics box's busy countdown, the
// framerate ring and the used-memory sum.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "qri/context.h"
#include "qrf/gizmos/gizmos.h"
#include "qui/context.h"
#include "qui/popup.h"
#include "qui/renderer/font.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/config/settings.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_heightmap_dent.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/viewport_camera.h"
#include "relvyn/ui/viewport_panel.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using qrf::gizmos::Manip_Mode;

constexpr qui::Rect MENUS{0, 0, 800, 24};

class Viewport_Panel : public ::testing::Test {
protected:
    void SetUp() override {
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        project = new_project_with_graph();
        current_project() = project;
        application().settings = Application_Settings{};
        application().viewport_widget_id = 0;
        command_state() = Command_State{};
        qrf::gizmos::manip_mode = Manip_Mode::Move;
        qrf::gizmos::manip_items.clear();
        viewport_panel_globals() = Viewport_Panel_Globals{};
    }
    void TearDown() override {
        terrain::terrain_ctx = nullptr;
        current_project() = nullptr;
        delete_project(project);
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        application().settings = Application_Settings{};
        application().viewport_widget_id = 0;
        qrf::gizmos::manip_mode = Manip_Mode::Move;
        qrf::gizmos::manip_items.clear();
        viewport_panel_globals() = Viewport_Panel_Globals{};
    }
    template <class T>
    T* add() {
        T* n = graph::new_node<T>(&registry);
        graph::add_node_without_selecting(project->graph, &n->node.node);
        return n;
    }
    // One frame of the panel body under the strip; `before` runs first (commands performed).
    void frame(const std::function<void(qui::Context&)>& before = nullptr) {
        ui.frame([&](qui::Context& ctx) {
            application().viewport_widget_id = 0;
            if (before) before(ctx);
            qui::layout_queue_rect(ctx, {0, 24, 800, 576});
            ui_viewport(ctx, MENUS);
        });
    }
    void perform(std::string_view command) {
        frame([&](qui::Context& ctx) { qui::perform_shortcut(ctx, command); });
    }

    graph::Registry registry;
    Project* project = nullptr;
    test_support::Ui_Harness ui;
};

TEST_F(Viewport_Panel, HeaderWidthsAtScaleOneAndOneAndAHalf) {
    for (f64 scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        qui::set_ui_scale(ui.ctx(), scale);
        const qui::Style& s = ui.ctx().style;
        const i32 text = qui::renderer::text_width("View", *s.font(qui::Font_Id::Font_Small));
        const i32 p = s.size(qui::Size_Id::Padding_X);
        EXPECT_EQ(viewport_menu_button_width(ui.ctx(), "View"), text + 2 * p + (p * 3) / 2 + s.size(qui::Size_Id::Height));
    }
}

TEST_F(Viewport_Panel, HeadersArePlacedFromTheRightWithoutGapsAndCutByTheStrip) {
    // The last header drawn is "#Cameras", the leftmost: its rectangle starts where the widths of all five,
    // taken off the right end, end.
    project->settings.planet_resolution = 3000;
    for (i32 strip_w : {800, 200}) {
        SCOPED_TRACE(strip_w);
        qui::Rect last;
        ui.frame([&](qui::Context& ctx) {
            qui::layout_queue_rect(ctx, {0, 0, strip_w, 24});
            ui_viewport_dropdown_menus(ctx);
            last = ctx.last_rect;
        });
        const qui::Context& ctx = ui.ctx();
        qui::renderer::Font& regular = *ctx.style.font(qui::Font_Id::Font);
        const i32 quality_w = qui::renderer::text_width("Low / Raymarching", regular) + 2 * ctx.style.size(qui::Size_Id::Padding_X);
        const i32 total = viewport_menu_button_width(ctx, "3000x3000 pixels ") + viewport_menu_button_width(ctx, "0x0 pixels") +
                          quality_w + viewport_menu_button_width(ctx, "View") + viewport_menu_button_width(ctx, "Default");
        EXPECT_EQ(last.x, strip_w - total);
        EXPECT_EQ(last.w, viewport_menu_button_width(ctx, "Default"));
        EXPECT_EQ(last.h, 24);
    }
}

TEST_F(Viewport_Panel, CameraHeaderLabels) {
    EXPECT_EQ(viewport_camera_label(project, project->default_camera), "Default");
    auto* a = add<nodes::Node_Camera>();
    auto* disabled = add<nodes::Node_Camera>();
    auto* b = add<nodes::Node_Camera>();
    auto* named = add<nodes::Node_Camera>();
    disabled->node.node.disabled = true;
    named->node.node.label = "Sunset";
    EXPECT_EQ(viewport_camera_label(project, a), "Camera 1");
    EXPECT_EQ(viewport_camera_label(project, b), "Camera 2") << "the disabled camera takes no number";
    EXPECT_EQ(viewport_camera_label(project, named), "Sunset");
    EXPECT_EQ(viewport_camera_label(project, disabled), "Camera 0");
}

TEST_F(Viewport_Panel, ADentWithoutWarpShowsTheNoticeInsteadOfTheView) {
    EXPECT_EQ(viewport_notice_heading(1), "For the simulation to render the following step needs to be taken:");
    EXPECT_EQ(viewport_notice_heading(2), "For the simulation to render the following steps needs to be taken:");
    frame();
    EXPECT_NE(application().viewport_widget_id, 0u) << "a graph without errors shows the view";
    add<nodes::Node_Heightmap_Dent>();
    frame();
    EXPECT_EQ(application().viewport_widget_id, 0u);
}

TEST_F(Viewport_Panel, ManipulatorCommandsOnAManipulableActiveNode) {
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    project->graph->active_node_id = 0;
    perform("switch-to-manipulator-rotate");
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Move) << "no active node";
    auto* renderer = add<nodes::Node_Renderer>();  // not a manipulable type
    project->graph->active_node_id = renderer->node.node.id;
    perform("switch-to-manipulator-rotate");
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Move) << "a Renderer node";
    project->graph->active_node_id = noise->node.node.id;
    perform("switch-to-manipulator-rotate");
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Rotate);
    perform("switch-to-manipulator-scale");
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Scale);
    perform("switch-to-manipulator-move");
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Move);
    // "shift+q" twice: hidden, then the mode before.
    perform("switch-to-manipulator-rotate");
    perform("toggle-viewport-manipulators");
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::None);
    perform("toggle-viewport-manipulators");
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Rotate);
    // The first performed one of a frame wins; the other waits for the next frame.
    frame([](qui::Context& ctx) {
        qui::perform_shortcut(ctx, "toggle-viewport-manipulators");
        qui::perform_shortcut(ctx, "switch-to-manipulator-move");
    });
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Move);
    frame();
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::None);
}

TEST_F(Viewport_Panel, ACommandDuringTheNoticeIsTakenByTheFirstFrameWithoutIt) {
    auto* noise = add<nodes::Node_Heightmap_Noise>();
    project->graph->active_node_id = noise->node.node.id;
    auto* dent = add<nodes::Node_Heightmap_Dent>();
    project->graph->active_node_id = noise->node.node.id;
    perform("switch-to-manipulator-rotate");
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Move);
    graph::remove_node(project->graph, &dent->node.node);
    frame();
    EXPECT_EQ(qrf::gizmos::manip_mode, Manip_Mode::Rotate);
}

TEST_F(Viewport_Panel, TheUpdateQueueLineStaysForTenFramesAfterTheWork) {
    auto tc = std::make_unique<terrain::Terrain_Context>();
    terrain::terrain_ctx = tc.get();
    tc->work_pending = true;
    frame();
    EXPECT_EQ(tc->progress_display_frames, 10);
    tc->work_pending = false;
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(tc->progress_display_frames, 0);
    qui::Window* right = qui::get_window(ui.ctx(), "##floating-right");
    const i64 shown = right->last_update_frame;
    frame();
    EXPECT_EQ(tc->progress_display_frames, -1);
    EXPECT_EQ(right->last_update_frame, shown) << "idle and hidden: the window is not begun";
}

TEST_F(Viewport_Panel, FramerateOfThirtyTwoIntervalsAndAfterAGap) {
    EXPECT_EQ(viewport_framerate_reading(1000), 0) << "the first reading only records the clock";
    f64 t = 1000, rate = 0;
    for (int i = 0; i < 32; ++i) rate = viewport_framerate_reading(t += 1.0 / 60);
    EXPECT_NEAR(rate, 60, 1e-6);
    rate = viewport_framerate_reading(t += 5);
    EXPECT_NEAR(rate, 1 / ((31.0 / 60 + 5) / 32), 1e-6);
    for (int i = 0; i < 32; ++i) rate = viewport_framerate_reading(t += 1.0 / 60);
    EXPECT_NEAR(rate, 60, 1e-6);
}

TEST_F(Viewport_Panel, UsedVramSumsTexturesTargetsAndHeapsButNotBuffers) {
    auto q = std::make_unique<qri::Context>();
    auto tc = std::make_unique<terrain::Terrain_Context>();
    tc->qri_ctx = q.get();
    terrain::terrain_ctx = tc.get();
    for (int k = 0; k < qri::TEXTURE_KIND_COUNT; ++k) q->texture_bytes[k][0] = u64(1000) << k;
    q->target_bytes[0] = 70000;
    q->heap_bytes[0] = 500000;
    q->buffer_bytes[0] = 1 << 30;
    EXPECT_EQ(viewport_used_vram(), 1000u + 2000 + 4000 + 8000 + 70000 + 500000);
}

}  // namespace

// The node details panel of the main window drawn through the GL back end (the harness has no icon atlas,
// so icons are the toolkit's placeholder), saved as PNG for review: the active Noise node's rows, and the
// same panel without an active node; a failed export's notice at the window's default size. Checked where
// the frame is certain: the node's rows put far more lit text into the panel than the notice for no node
// does; the failure's red text stands on two lines inside the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "graph/graph.h"
#include "qui/context.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/nodes/node_export.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/export.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/graph/graph.h"
#include "relvyn/ui/main.h"
#include "relvyn/ui/panel_frames.h"
#include "relvyn/ui/parameters/parameters.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using qui::Rect;
using test_support::Harness_Backend;
using test_support::Ui_Harness;

constexpr qui::Int2 SIZE{1280, 720};

class Parameters_Section_Picture : public ::testing::Test {
protected:
    Application_Settings saved_settings;
    Main_Window_Slots saved_slots;
    Panel_Editor_Slots saved_editors;
    graph::Registry registry;
    Project* project = nullptr;
    Project* saved_project = nullptr;

    void SetUp() override {
        saved_settings = application().settings;
        saved_slots = main_window_slots();
        saved_editors = panel_editor_slots();
        saved_project = current_project();
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        project = new_project_with_graph();
        current_project() = project;
        reset();
    }
    void TearDown() override {
        reset();
        current_project() = saved_project;
        if (project) delete_project(project);
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        application().settings = saved_settings;
        main_window_slots() = saved_slots;
        panel_editor_slots() = saved_editors;
        core::free_all_temp();
    }
    static void reset() {
        App& app = application();
        app.settings = Application_Settings();
        app.settings.show_floating_viewport = false;
        app.settings.show_timeline = true;
        app.panel_tree = Panel_Tree();
        app.live_layout = {};
        app.fullscreen_panel = Fullscreen_Panel::None;
        app.status_items.items.clear();
        app.tour_rects.rects.clear();
        app.show_home_screen = app.show_debug_panel = app.show_guided_tours = false;
        app.window_to_open.clear();
        main_window_slots() = Main_Window_Slots{};
        panel_editor_slots() = Panel_Editor_Slots{};
        main_window_slots().ui_parameters_section = ui_parameters_section;
        command_state() = Command_State{};
        parameters_section_state() = Parameters_Section_State{};
        qui::graph::parameters::parameter_search_query.clear();
        graph_selected_node_ids().clear();
        init_default_panel_layout();
    }
    static void frames(Ui_Harness& ui, int n) {
        for (int i = 0; i < n; ++i) {
            ui.raw_frame([](qui::Context& c) { ui_main(c); });
            core::free_all_temp();
            ui.advance(0.1);
        }
    }
    // Pixels of the rect clearly brighter than the panel's dark backgrounds: text and value fields.
    static int lit_pixels(const test_support::Rgba_Image& p, Rect r) {
        int n = 0;
        for (int y = std::max(0, r.y); y < std::min(p.height, r.y + r.h); ++y)
            for (int x = std::max(0, r.x); x < std::min(p.width, r.x + r.w); ++x) {
                const auto c = p.at(x, y);
                n += (c[0] + c[1] + c[2]) / 3 > 140;
            }
        return n;
    }
};

TEST_F(Parameters_Section_Picture, ActiveNoiseNodeAndNoNode) {
    Ui_Harness ui(SIZE, true, Harness_Backend::Gl);
    if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
    graph::Node* noise = graph::new_node(&registry, core::type_of<nodes::Node_Heightmap_Noise>());
    graph::add_node_without_selecting(project->graph, noise);
    project->graph->active_node_id = 0;  // adding made it the active node

    frames(ui, 3);
    ASSERT_TRUE(ui.save_png("parameters_section_no_node"));
    const auto& rects = application().tour_rects.rects;
    ASSERT_TRUE(rects.contains(std::string(PANEL_PARAMETERS)));
    const Rect cell = rects.at(std::string(PANEL_PARAMETERS));
    ASSERT_GT(cell.w, 0);
    const int without = lit_pixels(ui.picture(), cell);

    project->graph->active_node_id = noise->id;
    frames(ui, 3);
    ASSERT_TRUE(ui.save_png("parameters_section_noise"));
    const int with = lit_pixels(ui.picture(), cell);
    EXPECT_GT(with, 2 * without + 500) << "the node's rows are drawn in the panel";
    EXPECT_TRUE(ui.assertions.empty());
}

TEST_F(Parameters_Section_Picture, AFailedExportsNoticeAtTheDefaultWindowSize) {
    const std::array<i32, 2> size = platform_options(runtime_services(), application()).window_size;
    Ui_Harness ui({size[0], size[1]}, true, Harness_Backend::Gl);
    if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
    graph::Node* e = graph::new_node(&registry, core::type_of<nodes::Node_Export_Heightmap>());
    graph::add_node_without_selecting(project->graph, e);
    graph_selected_node_ids() = {e->id};
    project->graph->active_node_id = e->id;
    Export_Item_Image item;
    item.variant = Export_Variant::Image;
    nodes::finish_export(e, export_failure_notice(&item, "write failed: no space left on the device"));

    frames(ui, 3);
    ASSERT_TRUE(ui.save_png("parameters_section_export_failure"));
    const Rect panel = application().tour_rects.rects.at(std::string(PANEL_PARAMETERS));
    ASSERT_GT(panel.w, 0);
    // The rows of the picture that hold the error colour's text, and how far right it reaches.
    const auto& p = ui.picture();
    std::vector<int> red_rows;
    int right = 0, outside = 0;
    for (int y = 0; y < p.height; ++y) {
        bool red = false;
        for (int x = 0; x < p.width; ++x) {
            const auto c = p.at(x, y);
            if (!(c[0] > 150 && c[0] - c[1] > 70 && c[0] - c[2] > 70)) continue;
            const bool in_panel = x >= panel.x && x < panel.x + panel.w && y >= panel.y && y < panel.y + panel.h;
            if (!in_panel) {
                ++outside;
                continue;
            }
            red = true;
            right = std::max(right, x);
        }
        if (red) red_rows.push_back(y);
    }
    EXPECT_EQ(outside, 0);
    // Two lines of text: red rows in two runs with a gap between them.
    int runs = red_rows.empty() ? 0 : 1;
    for (usize i = 1; i < red_rows.size(); ++i) runs += red_rows[i] > red_rows[i - 1] + 1;
    EXPECT_EQ(runs, 2) << "the reason is not on two lines";
    EXPECT_LT(right, panel.x + panel.w);
    EXPECT_TRUE(ui.assertions.empty());
}

}  // namespace

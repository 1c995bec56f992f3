// The graph panel in the main window, in the headless harness at 1280 x 720: the header's icons per
// setting and fullscreen state, the command each button performs, full window on and off, the search
// command focusing the box in its frame, randomize, the current camera chosen with a node's toggle, the
// exports the editor's export commands start, and the panel drawn without a tree (no tour target, the
// drag handle inert).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/context.h"
#include "graph/graph.h"
#include "graph/random.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/widget_fixture.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_export.h"
#include "relvyn/nodes/node_export_heightmap.h"
#include "relvyn/nodes/node_export_mask.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/graph/graph.h"
#include "relvyn/ui/main.h"
#include "relvyn/ui/panel_frames.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using qui::Rect;
using test_support::Ui_Harness;

constexpr qui::Int2 SIZE{1280, 720};

// The icons the tests look for, in the order `fake_icons` enters them (a drawn icon tells its index).
constexpr std::string_view ICONS[] = {
    "section_drag", "search",     "graph_tree",  "graph_tree_active",     "minimap",      "minimap_active",
    "randomize",    "center_view", "center_view_selection", "default_zoom", "enter_fullscreen", "exit_fullscreen",
    "camera_view_on", "camera_view_off",
};

u64 half_bits() { return u64(1) << 63; }

class Graph_Panel : public ::testing::Test {
protected:
    Application_Settings saved_settings;
    Main_Window_Slots saved_slots;
    Panel_Editor_Slots saved_editors;
    graph::Registry registry;
    Project* project = nullptr;
    Project* saved_project = nullptr;
    std::unique_ptr<Ui_Harness> ui;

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
        ui = std::make_unique<Ui_Harness>(SIZE);
        widget_test::fake_icons(ui->ctx(), {ICONS[0], ICONS[1], ICONS[2], ICONS[3], ICONS[4], ICONS[5], ICONS[6],
                                            ICONS[7], ICONS[8], ICONS[9], ICONS[10], ICONS[11], ICONS[12], ICONS[13]});
    }
    void TearDown() override {
        ui.reset();
        reset();
        current_project() = saved_project;
        if (project) delete_project(project);
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        application().settings = saved_settings;
        main_window_slots() = saved_slots;
        panel_editor_slots() = saved_editors;
        graph_search_text().clear();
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
        command_state() = Command_State{};
        panel_frames_state() = Panel_Frames_State{};
        main_window_slots().ui_graph = ui_graph::ui_graph;
        init_default_panel_layout();
    }

    void frame() {
        ui->raw_frame([](qui::Context& c) { ui_main(c); });
        core::free_all_temp();
    }
    void frame_with(const std::function<void(qui::Context&)>& before) {
        ui->raw_frame([&](qui::Context& c) {
            before(c);
            ui_main(c);
        });
        core::free_all_temp();
    }
    // Pointer to the spot, press and release in frames of their own (the release frame is the last).
    void click_at(i32 x, i32 y) {
        ui->move(x, y);
        frame();
        frame();
        ui->press();
        frame();
        ui->release();
        frame();
        ui->advance(0.5);
    }
    static Rect rect_of(std::string_view name) {
        const auto& r = application().tour_rects.rects;
        auto it = r.find(std::string(name));
        return it == r.end() ? Rect{-1, -1, -1, -1} : it->second;
    }
    i32 units(i32 n) { return qui::resolve_unit(ui->ctx(), qui::Unit(n)); }
    // The main area a fullscreen panel fills: below the menu bar, above the status bar.
    Rect area() {
        const i32 d = ui->ctx().style.size(qui::Size_Id::Divider);
        return {0, units(38) + d, SIZE[0], SIZE[1] - units(38) - d - units(24)};
    }
    // The centre of header button i of the seven.
    qui::Int2 header_button(Rect cell, i32 i) {
        return {cell.x + cell.w - units(4) - units(20) * (7 - i) + units(10), cell.y + units(12)};
    }
    // The icons of the last frame inside the header strip of the cell, left to right.
    std::vector<std::string> header_icons(Rect cell) {
        std::vector<std::pair<f32, std::string>> found;
        for (const auto& p : widget_test::icon_prims(*ui)) {
            const int i = widget_test::icon_index(p);
            if (i < 0 || i >= int(std::size(ICONS))) continue;
            if (p.x >= f32(cell.x) && p.x < f32(cell.x + cell.w) && p.y >= f32(cell.y) && p.y < f32(cell.y + units(24)))
                found.emplace_back(p.x, std::string(ICONS[i]));
        }
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& f : found) out.push_back(f.second);
        return out;
    }
    // The centre of the first drawn icon of the name, or (-1, -1).
    qui::Int2 icon_centre(std::string_view name) {
        for (const auto& p : widget_test::icon_prims(*ui)) {
            const int i = widget_test::icon_index(p);
            if (i >= 0 && i < int(std::size(ICONS)) && ICONS[i] == name) return {i32(p.x + p.w / 2), i32(p.y + p.h / 2)};
        }
        return {-1, -1};
    }
    bool performed(std::string_view command) { return qui::was_command_performed(ui->ctx(), command); }

    graph::Node* add_node(core::Type type, std::array<f64, 2> pos = {0, 0}) {
        graph::Node* n = graph::new_node(&registry, type);
        n->pos = pos;
        graph::add_node_without_selecting(project->graph, n);
        return n;
    }
};

using Icons = std::vector<std::string>;

TEST_F(Graph_Panel, HeaderIconsFollowTheSettingsAndTheFullscreenState) {
    struct Case {
        bool tree, minimap, fullscreen;
        std::string_view tree_icon, minimap_icon, fullscreen_icon;
    };
    const Case cases[] = {
        {false, false, false, "graph_tree", "minimap", "enter_fullscreen"},
        {true, false, false, "graph_tree_active", "minimap", "enter_fullscreen"},
        {false, true, true, "graph_tree", "minimap_active", "exit_fullscreen"},
        {true, true, true, "graph_tree_active", "minimap_active", "exit_fullscreen"},
    };
    App& app = application();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tree << c.minimap << c.fullscreen);
        app.settings.show_graph_tree = c.tree;
        app.settings.show_minimap = c.minimap;
        app.fullscreen_panel = c.fullscreen ? Fullscreen_Panel::Graph : Fullscreen_Panel::None;
        frame();
        const Rect cell = c.fullscreen ? area() : rect_of(PANEL_GRAPH);
        ASSERT_GT(cell.w, 0);
        EXPECT_EQ(header_icons(cell),
                  (Icons{"section_drag", "search", std::string(c.tree_icon), std::string(c.minimap_icon), "randomize",
                         "center_view", "center_view_selection", "default_zoom", std::string(c.fullscreen_icon)}));
    }
    const std::array<qui::Section_Button, 7> tips = ui_graph::graph_header_buttons(false, false, false);
    const std::string_view want[] = {"Toggle graph tree", "Toggle graph minimap", "Randomize all seed parameter values",
                                     "Move view to center of nodes", "Move view to center of selected nodes",
                                     "Reset zoom to default", "Toggle panel fullscreen"};
    for (usize i = 0; i < tips.size(); ++i) EXPECT_EQ(tips[i].tooltip, want[i]) << i;
}

// Without a project the editor does not run, so the commands the buttons perform stay pending for the
// test to see; each click performs its own command and no other.
TEST_F(Graph_Panel, ButtonsPerformTheirCommands) {
    current_project() = nullptr;
    const std::string_view commands[] = {"toggle-node-graph-tree", "toggle-node-graph-minimap", "", "center-graph",
                                         "center-graph-on-selection", "reset-graph-zoom"};
    frame();
    const Rect cell = rect_of(PANEL_GRAPH);
    ASSERT_GT(cell.w, 0);
    for (i32 b = 0; b < i32(std::size(commands)); ++b) {
        if (commands[b].empty()) continue;
        SCOPED_TRACE(commands[b]);
        const qui::Int2 p = header_button(cell, b);
        click_at(p[0], p[1]);
        for (std::string_view other : commands)
            if (!other.empty()) { EXPECT_EQ(performed(other), other == commands[b]) << other; }
        frame();
    }
    EXPECT_EQ(application().fullscreen_panel, Fullscreen_Panel::None);
}

// With the dispatcher the tree button's command flips the setting at the end of the click's frame; the
// icon shows it from the next frame, and the editor then shows the tree.
TEST_F(Graph_Panel, TreeIconChangesOnTheFrameAfterTheClick) {
    main_window_slots().command_dispatcher = command_dispatcher;
    App& app = application();
    frame();
    const Rect cell = rect_of(PANEL_GRAPH);
    const qui::Int2 p = header_button(cell, 0);
    click_at(p[0], p[1]);
    EXPECT_TRUE(app.settings.show_graph_tree);
    EXPECT_EQ(header_icons(cell)[2], "graph_tree");
    frame();
    EXPECT_EQ(header_icons(cell)[2], "graph_tree_active");
    click_at(p[0], p[1]);
    frame();
    EXPECT_FALSE(app.settings.show_graph_tree);
    EXPECT_EQ(header_icons(cell)[2], "graph_tree");
}

TEST_F(Graph_Panel, FullscreenButtonTogglesTheGraphPanelAlone) {
    App& app = application();
    frame();
    qui::Int2 p = header_button(rect_of(PANEL_GRAPH), 6);
    click_at(p[0], p[1]);
    EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::Graph);
    app.tour_rects.rects.clear();
    frame();
    EXPECT_EQ(header_icons(area())[8], "exit_fullscreen");
    EXPECT_EQ(rect_of(PANEL_GRAPH), (Rect{-1, -1, -1, -1})) << "no tree: no tour target";
    p = header_button(area(), 6);
    click_at(p[0], p[1]);
    EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::None);
    frame();
    EXPECT_GT(rect_of(PANEL_GRAPH).w, 0);
    EXPECT_EQ(header_icons(rect_of(PANEL_GRAPH))[8], "enter_fullscreen");
}

// "search-node-graph" opens the box with the focus in its own frame; typed text then reaches the editor
// as an active search, which selects the matching node.
TEST_F(Graph_Panel, SearchCommandFocusesTheBoxInTheSameFrame) {
    graph::Node* noise = add_node(core::type_of<nodes::Node_Heightmap_Noise>(), {0, 0});
    add_node(core::type_of<nodes::Node_Camera>(), {300, 0});
    frame();
    const u64 before = ui->ctx().active_id;
    frame_with([](qui::Context& c) { qui::perform_shortcut(c, "search-node-graph"); });
    EXPECT_FALSE(performed("search-section")) << "the header took it";
    EXPECT_NE(ui->ctx().active_id, 0u);
    EXPECT_NE(ui->ctx().active_id, before);
    ui->type("Noise");
    frame();
    frame();
    EXPECT_EQ(graph_search_text(), "Noise");
    EXPECT_EQ(graph_selected_node_ids(), std::vector<u64>{noise->id});
}

TEST_F(Graph_Panel, RandomizeChangesExactlyTheRandomizedParameters) {
    const graph::Random_Source saved_source = graph::set_random_source(half_bits);
    graph::Node* a = add_node(core::type_of<nodes::Node_Heightmap_Noise>(), {0, 0});
    graph::Node* b = add_node(core::type_of<nodes::Node_Heightmap_Noise>(), {0, 300});
    const auto index = [&](const char* name) { return a->info->parameter_name_map.at(name); };
    const i64 seed = index("seed"), amplitude = index("amplitude"), scale = index("scale");
    const auto ranges = [](f64 low, f64 high) {
        graph::Component_Ranges r;
        r.fill({low, high});
        return r;
    };
    a->parameter_randomization[seed] = ranges(0.2, 0.4);
    b->parameter_randomization[amplitude] = ranges(0.6, 1.0);
    // A pair read from a damaged file: used as the whole range, never as NaN.
    b->parameter_randomization[seed] = ranges(std::nan(""), 0.5);
    const auto value = [](graph::Node* n, i64 i) { return graph::get_component_as_normalized_f64(n, i, 0); };
    const f64 a_scale = value(a, scale), a_amplitude = value(a, amplitude), b_scale = value(b, scale);

    frame();
    const Rect cell = rect_of(PANEL_GRAPH);
    ASSERT_GT(cell.w, 0);
    const f64 b_amplitude = value(b, amplitude);
    const qui::Int2 p = header_button(cell, 2);
    ui->move(p[0], p[1]);
    frame();
    frame();
    EXPECT_EQ(value(b, amplitude), b_amplitude) << "nothing is drawn without the click";
    ui->press();
    frame();
    ui->release();
    frame();
    graph::set_random_source(saved_source);
    EXPECT_NEAR(value(a, seed), 0.3, 1e-9);
    EXPECT_NEAR(value(b, amplitude), 0.8, 1e-9);
    EXPECT_NEAR(value(b, seed), 0.5, 1e-9);
    EXPECT_TRUE(std::isfinite(reinterpret_cast<nodes::Node_Heightmap_Noise*>(b)->seed));
    EXPECT_EQ(value(a, scale), a_scale);
    EXPECT_EQ(value(a, amplitude), a_amplitude);
    EXPECT_EQ(value(b, scale), b_scale);
}

TEST_F(Graph_Panel, NodeTogglesChooseTheCurrentCamera) {
    graph::Node* one = add_node(core::type_of<nodes::Node_Camera>(), {0, 0});
    graph::Node* two = add_node(core::type_of<nodes::Node_Camera>(), {0, 200});
    const i64 default_id = i64(project->default_camera->node.node.id);
    project->current_camera = i64(one->id);
    frame();
    frame();
    // The current camera's toggle is the one shown on.
    const qui::Int2 on = icon_centre("camera_view_on");
    ASSERT_GE(on[0], 0);
    project->camera_transition.active = true;
    click_at(on[0], on[1]);
    EXPECT_EQ(project->current_camera, default_id) << "turned off: the default camera";
    EXPECT_FALSE(project->camera_transition.active);
    frame();
    EXPECT_EQ(icon_centre("camera_view_on")[0], -1) << "no camera of the graph is current";

    // Both toggles are off now; the lower one is the second camera's.
    qui::Int2 lower{-1, -1};
    for (const auto& prim : widget_test::icon_prims(*ui))
        if (ICONS[widget_test::icon_index(prim)] == "camera_view_off" && i32(prim.y) > lower[1])
            lower = {i32(prim.x + prim.w / 2), i32(prim.y + prim.h / 2)};
    ASSERT_GE(lower[0], 0);
    project->camera_transition.active = true;
    click_at(lower[0], lower[1]);
    EXPECT_EQ(project->current_camera, i64(two->id));
    EXPECT_FALSE(project->camera_transition.active);
    frame();
    EXPECT_EQ(icon_centre("camera_view_on")[1], lower[1]);
}

// A current camera id naming a node that is not a camera gives the default camera: the toggles show no
// camera of the graph as current, and a request of another node type leaves the project alone.
TEST_F(Graph_Panel, CurrentCameraNamingAnotherNodeGivesTheDefaultCamera) {
    graph::Node* noise = add_node(core::type_of<nodes::Node_Heightmap_Noise>(), {0, 0});
    add_node(core::type_of<nodes::Node_Camera>(), {0, 200});
    project->current_camera = i64(noise->id);
    frame();
    frame();
    EXPECT_EQ(icon_centre("camera_view_on")[0], -1);
    EXPECT_NE(icon_centre("camera_view_off")[0], -1);

    qui::graph::Graph_Editor_Context ec;
    graph::Node* list[1] = {noise};
    ec.request_kind = 4;
    ec.request_type = core::type_of<nodes::Node_Heightmap_Noise>();
    ec.request_nodes = list;
    ec.request_count = 1;
    project->camera_transition.active = true;
    ui_graph::apply_current_camera_request(project, ec);
    EXPECT_EQ(project->current_camera, i64(noise->id));
    EXPECT_TRUE(project->camera_transition.active);
    ec.request_type = core::type_of<nodes::Node_Camera>();
    ec.request_kind = 3;
    ui_graph::apply_current_camera_request(project, ec);
    EXPECT_TRUE(project->camera_transition.active) << "only kind 4 chooses a camera";
}

// The export commands of the editor start exports: "export-all" (and "export-selected", which the
// parameter panel's Export button performs) hands every listed export node to the pipeline as the node's
// own Export button would, except a node whose export still runs.
TEST_F(Graph_Panel, ExportCommandsStartTheListedExports) {
    static std::vector<u64> started;
    started.clear();
    const nodes::Export_Start_Proc previous = nodes::set_export_start_proc(
        [](void*, const nodes::Export_Request& r) {
            started.push_back(r.node_id);
            return true;
        },
        nullptr);
    add_node(core::type_of<nodes::Node_Heightmap_Noise>(), {0, 0});
    graph::Node* height = add_node(core::type_of<nodes::Node_Export_Heightmap>(), {0, 200});
    graph::Node* mask = add_node(core::type_of<nodes::Node_Export_Mask>(), {0, 400});
    graph::node_as<nodes::Node_Export_Mask>(mask)->exporting = true;
    frame();
    frame_with([](qui::Context& c) { qui::perform_shortcut(c, "export-all"); });
    frame();
    EXPECT_EQ(started, std::vector<u64>{height->id});
    EXPECT_TRUE(nodes::is_exporting(height));

    // A request of another kind starts nothing; a listed node already exporting is left to finish.
    started.clear();
    nodes::finish_export(height);
    qui::graph::Graph_Editor_Context ec;
    graph::Node* list[2] = {mask, height};
    ec.request_kind = 4;
    ec.request_nodes = list;
    ec.request_count = 2;
    ui_graph::apply_export_request(ec);
    EXPECT_TRUE(started.empty());
    ec.request_kind = 1;
    ui_graph::apply_export_request(ec);
    EXPECT_EQ(started, std::vector<u64>{height->id});
    nodes::set_export_start_proc(previous, nullptr);
}

// In the tree a press on the header's drag handle starts docking the panel; drawn alone (full window) the
// same press does nothing, and no tour target is recorded.
TEST_F(Graph_Panel, DragHandleDocksOnlyInsideTheTree) {
    App& app = application();
    frame();
    Rect cell = rect_of(PANEL_GRAPH);
    ui->move(cell.x + units(9), cell.y + units(12));
    frame();
    frame();
    ui->press();
    frame();
    EXPECT_NE(app.panel_tree.dragging, 0);
    ui->release();
    frame();
    frame();
    EXPECT_EQ(app.panel_tree.dragging, 0);

    app.fullscreen_panel = Fullscreen_Panel::Graph;
    app.tour_rects.rects.clear();
    frame();
    cell = area();
    ui->move(cell.x + units(9), cell.y + units(12));
    frame();
    frame();
    ui->press();
    frame();
    EXPECT_EQ(app.panel_tree.dragging, 0);
    EXPECT_FALSE(app.tour_rects.rects.contains(std::string(PANEL_GRAPH)));
    ui->release();
    frame();
    EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::Graph);
}

}  // namespace

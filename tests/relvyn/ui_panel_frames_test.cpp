// The viewport and timeline panel frames and the floating viewport in the main window, in the headless
// harness at 1280 x 720: the header buttons per state and the commands they perform, the drag handle,
// forced tabs, the capture cell, the preview caption and its close button, the tour targets, and the
// floating viewport's rectangle and close button.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/context.h"
#include "graph/graph.h"
#include "qui/renderer/font.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/app/loop.h"
#include "relvyn/ui/main.h"
#include "relvyn/ui/nodes.h"
#include "relvyn/ui/panel_frames.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using qui::Rect;
using test_support::Ui_Harness;

constexpr qui::Int2 SIZE{1280, 720};

class Panel_Frames : public ::testing::Test {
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
        viewport_panel_state() = Viewport_Panel_State{};
        install_panel_frames();
        main_window_slots().viewport_export = nullptr;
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
    // The centre of button i of n in the section header of a panel cell.
    qui::Int2 header_button(Rect cell, i32 i, i32 n) {
        return {cell.x + cell.w - units(4) - units(20) * (n - i) + units(10), cell.y + units(12)};
    }
    bool performed(std::string_view command) { return qui::was_command_performed(ui->ctx(), command); }

    graph::Node* add_node(core::Type type) {
        graph::Node* n = graph::new_node(&registry, type);
        graph::add_node_without_selecting(project->graph, n);
        return n;
    }
};

TEST_F(Panel_Frames, TimelineHeaderButtonsPerformTheirCommands) {
    struct Case {
        i32 button;
        std::vector<qui::Key> held;
        std::string_view command;
    };
    const Case cases[] = {
        {0, {}, "fit-timeline-view-to-all"},
        {1, {}, "fit-timeline-view-to-selected"},
        {2, {}, "reset-curve-editor-zoom"},
        {2, {qui::Key::Left_Shift}, "reset-timeline-zoom"},
        {2, {qui::Key::Left_Shift, qui::Key::Left_Ctrl}, "reset-curve-editor-zoom"},
        {2, {qui::Key::Left_Ctrl}, "reset-curve-editor-zoom"},
    };
    frame();
    const Rect cell = rect_of(PANEL_TIMELINE);
    ASSERT_GT(cell.w, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " " << c.command << " " << c.held.size());
        for (qui::Key k : c.held) ui->key_press(k);
        const qui::Int2 p = header_button(cell, c.button, 4);
        click_at(p[0], p[1]);
        for (qui::Key k : c.held) ui->key_release(k);
        EXPECT_TRUE(performed(c.command));
        for (std::string_view other : {"fit-timeline-view-to-all", "fit-timeline-view-to-selected", "reset-curve-editor-zoom",
                                       "reset-timeline-zoom"})
            EXPECT_FALSE(performed(other)) << other;
        frame();
    }
    // The timeline editor runs in the body, below the header.
    static Rect body;
    panel_editor_slots().ui_timeline = [](qui::Context& c) { body = c.layout_stack.back().body; };
    frame();
    EXPECT_EQ(body.x, cell.x);
    EXPECT_GT(body.y, cell.y + units(24) - 1);
    EXPECT_EQ(body.y + body.h, cell.y + cell.h);
}

// The fullscreen button: twice back to None, from either panel; the icon follows the state.
TEST_F(Panel_Frames, FullscreenButtonsToggle) {
    App& app = application();
    frame();
    // A fullscreen panel fills the main area: below the menu bar, above the status bar.
    const i32 d = ui->ctx().style.size(qui::Size_Id::Divider);
    const Rect area{0, units(38) + d, SIZE[0], SIZE[1] - units(38) - d - units(24)};
    qui::Int2 p = header_button(rect_of(PANEL_TIMELINE), 3, 4);
    click_at(p[0], p[1]);
    EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::Timeline);
    p = header_button(area, 3, 4);
    click_at(p[0], p[1]);
    EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::None);

    frame();
    p = header_button(rect_of(PANEL_VIEWPORT), 0, 1);
    click_at(p[0], p[1]);
    EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::Viewport);
    frame();
    EXPECT_EQ(rect_of(PANEL_VIEWPORT), (Rect{-1, -1, -1, -1}));  // alone: no tree, no cell looked up
    p = header_button(area, 0, 1);
    click_at(p[0], p[1]);
    EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::None);
}

// The drag handle of either header starts docking its panel.
TEST_F(Panel_Frames, DragHandleStartsDocking) {
    for (std::string_view panel : {PANEL_VIEWPORT, PANEL_TIMELINE}) {
        SCOPED_TRACE(panel);
        App& app = application();
        app.panel_tree.dragging = 0;
        frame();
        const Rect cell = rect_of(panel);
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
        EXPECT_TRUE(qui::panel_tree::panel_tree_is_valid(app.panel_tree));
    }
}

// The zoom-reset button only while the previous frame's tab was the 2D view and the active node is a
// camera node; it performs "render-preview-default-zoom".
TEST_F(Panel_Frames, ViewportHeaderButtonsFollowTabAndActiveNode) {
    App& app = application();
    graph::Node* camera = add_node(core::type_of<nodes::Node_Camera>());
    graph::Node* noise = add_node(core::type_of<nodes::Node_Heightmap_Noise>());
    struct Case {
        std::string_view tab;  // the command that selects the tab
        graph::Node* active;
        bool zoom;
    };
    const Case cases[] = {
        {"switch-tab-to-viewport", camera, false},
        {"switch-tab-to-render", noise, false},
        {"switch-tab-to-render", nullptr, false},
        {"switch-tab-to-render", camera, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tab << " " << (c.active ? c.active->info->label : "none"));
        project->graph->active_node_id = c.active ? c.active->id : 0;
        frame_with([&](qui::Context& ctx) { qui::perform_shortcut(ctx, c.tab); });
        frame();
        const Rect cell = rect_of(PANEL_VIEWPORT);
        const qui::Int2 first = header_button(cell, 0, c.zoom ? 2 : 1);
        click_at(first[0], first[1]);
        if (c.zoom) {
            EXPECT_TRUE(performed("render-preview-default-zoom"));
            EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::None);
            const qui::Int2 second = header_button(rect_of(PANEL_VIEWPORT), 1, 2);
            click_at(second[0], second[1]);
        } else {
            EXPECT_FALSE(performed("render-preview-default-zoom"));
        }
        EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::Viewport);
        app.fullscreen_panel = Fullscreen_Panel::None;
        frame();
    }
}

// Forced tabs: tested in order, the first performed wins and the others stay performed; the export tab
// stops playback; the tab reaches the project and the dispatcher's state in normal mode only.
TEST_F(Panel_Frames, ForcedTabs) {
    frame_with([](qui::Context& c) {
        qui::perform_shortcut(c, "switch-tab-to-export");
        qui::perform_shortcut(c, "switch-tab-to-render");
        qui::perform_shortcut(c, "switch-tab-to-viewport");
    });
    EXPECT_EQ(command_state().viewport_tab, 0);
    EXPECT_TRUE(performed("switch-tab-to-render"));
    EXPECT_TRUE(performed("switch-tab-to-export"));

    frame_with([](qui::Context& c) {
        qui::perform_shortcut(c, "switch-tab-to-export");
        qui::perform_shortcut(c, "switch-tab-to-render");
    });
    EXPECT_EQ(command_state().viewport_tab, 1);
    EXPECT_EQ(project->view_mode, 1);
    EXPECT_TRUE(performed("switch-tab-to-export"));

    project->playing = true;
    frame_with([](qui::Context& c) { qui::perform_shortcut(c, "switch-tab-to-export"); });
    EXPECT_EQ(command_state().viewport_tab, 2);
    EXPECT_FALSE(project->playing);
    // Staying on tab 2 does not stop playback again.
    project->playing = true;
    frame();
    EXPECT_EQ(command_state().viewport_tab, 2);
    EXPECT_TRUE(project->playing);

    // Capture mode does not copy the tab.
    command_state().capture_mode = true;
    frame_with([](qui::Context& c) { qui::perform_shortcut(c, "switch-tab-to-viewport"); });
    EXPECT_EQ(command_state().viewport_tab, 2);
    command_state().capture_mode = false;
    frame();
    EXPECT_EQ(command_state().viewport_tab, 0);
}

// The view cell: the whole body normally; in capture mode exactly capture_width x capture_height at the
// body's top left, whatever the panel's size, with the menus' area moved right by 170 pixels.
TEST_F(Panel_Frames, ViewCellAndCaptureMode) {
    static Rect menus, view;
    panel_editor_slots().ui_viewport = [](qui::Context& c, Rect r) {
        menus = r;
        view = qui::layout_next(c);
    };
    for (f64 scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        qui::set_ui_scale(ui->ctx(), scale);
        command_state().capture_mode = false;
        frame();
        frame();
        const Rect cell = rect_of(PANEL_VIEWPORT);
        const Rect normal_view = view, normal_menus = menus;
        EXPECT_EQ(normal_view.x, cell.x);
        EXPECT_EQ(normal_view.w, cell.w);
        EXPECT_EQ(normal_view.y + normal_view.h, cell.y + cell.h);
        EXPECT_EQ(viewport_panel_state().rect, normal_view);
        // The header's content area begins after the 18-unit drag handle.
        EXPECT_EQ(normal_menus.x, cell.x + units(18) + units(112) + ui->ctx().style.size(qui::Size_Id::Spacing_X));
        EXPECT_EQ(normal_menus.y, cell.y);

        struct Size_Case {
            i64 w, h, want_w, want_h;
        };
        const Size_Case sizes[] = {{512, 512, 512, 512}, {300, 200, 300, 200}, {1200, 900, 1200, 900},
                                   {0, -5, 1, 1},        {100000, 16385, 16384, 16384}};
        command_state().capture_mode = true;
        for (const Size_Case& s : sizes) {
            panel_frames_state().capture_width = s.w;
            panel_frames_state().capture_height = s.h;
            frame();
            EXPECT_EQ(panel_frames_state().capture_width, s.want_w);
            EXPECT_EQ(panel_frames_state().capture_height, s.want_h);
            frame();
            EXPECT_EQ(view, (Rect{normal_view.x, normal_view.y, i32(s.want_w), i32(s.want_h)}));
            EXPECT_EQ(viewport_panel_state().rect, view);
            EXPECT_EQ(menus.x, normal_menus.x + 170);
            EXPECT_EQ(menus.w, normal_menus.w - 170);
        }
    }
    panel_frames_state() = Panel_Frames_State{};
}

// The tour targets of the tabs and the menus at the top of the panel's cell, in UI units.
TEST_F(Panel_Frames, TourTargets) {
    for (f64 scale : {1.0, 1.5}) {
        qui::set_ui_scale(ui->ctx(), scale);
        frame();
        frame();
        const Rect c = rect_of(PANEL_VIEWPORT);
        EXPECT_EQ(rect_of("viewport/tabs"), (Rect{c.x, c.y, units(220), units(26)}));
        EXPECT_EQ(rect_of("viewport/dropdown_menus"), (Rect{c.x + units(220), c.y, units(184), units(26)}));
    }
}

// One frame of the main window with every panel installed (the viewport's drawing left out: it needs the
// terrain renderer), a project open, a node active with one parameter on the timeline and the curve editor
// shown: every name the panels record for the guided tours. The "first_" names keep the first widget drawn
// in the frame: the parameter rows' at the top of the panel, and the upper lane's eye once a second lane is
// drawn below it.
TEST_F(Panel_Frames, TourTargetsOfAFullFrame) {
    App_Hooks hooks;
    install_main_window(hooks);
    panel_editor_slots().ui_viewport = nullptr;
    main_window_slots().ui_debug = nullptr;
    main_window_slots().profiler_window = nullptr;
    main_window_slots().resource_inspector = nullptr;
    init_ui_node_registry();
    graph::Node* noise = add_node(core::type_of<nodes::Node_Heightmap_Noise>());
    graph::set_active_node(project->graph, noise);
    const auto& names = noise->info->parameter_name_map;
    ASSERT_TRUE(names.contains("rotation") && names.contains("seed"));
    const i64 rotation = names.at("rotation"), seed = names.at("seed");
    ASSERT_LT(rotation, seed) << "the timeline lists the lanes by parameter index";
    graph::add_parameter_automation(noise, rotation);
    frame();
    frame();
    // The curve editor, turned on through its header button, brings the keys area.
    const Rect curves = rect_of("timeline/toggle_curve_editor");
    ASSERT_GT(curves.w, 0);
    EXPECT_EQ(rect_of("timeline/keys_body"), (Rect{-1, -1, -1, -1})) << "no keys area without the curve editor";
    click_at(curves.x + curves.w / 2, curves.y + curves.h / 2);
    frame();

    const char* all_names[] = {
        "timeline", "graph", "viewport", "parameters", "viewport/tabs", "viewport/dropdown_menus",
        "timeline/transport_controls", "timeline/reset", "timeline/play_pause", "timeline/play_position",
        "timeline/toggle_curve_editor", "timeline/keys_body", "timeline/first_visible_toggle",
        "node_details/first_cycle_button", "node_details/first_parameter_name", "node_details/first_reset_icon"};
    for (std::string_view name : all_names) {
        const Rect r = rect_of(name);
        EXPECT_GT(r.w, 0) << name;
        EXPECT_GT(r.h, 0) << name;
    }
    const auto inside = [](Rect r, Rect outer) {
        return r.x >= outer.x && r.y >= outer.y && r.x + r.w <= outer.x + outer.w && r.y + r.h <= outer.y + outer.h;
    };
    const Rect timeline = rect_of(PANEL_TIMELINE), parameters = rect_of(PANEL_PARAMETERS);
    for (const char* name : {"timeline/keys_body", "timeline/first_visible_toggle", "timeline/play_pause"})
        EXPECT_TRUE(inside(rect_of(name), timeline)) << name;

    // The parameter rows, as the panel records them: the three "first_" widgets lie in the top one, not in
    // any row drawn after it.
    std::vector<Rect> rows;
    for (const auto& [name, r] : application().tour_rects.rects)
        if (name.starts_with("node_details/parameters/") && name.find('#') == std::string::npos && r.h > 0)
            rows.push_back(r);
    ASSERT_GE(rows.size(), 3u);
    std::sort(rows.begin(), rows.end(), [](Rect a, Rect b) { return a.y < b.y; });
    const Rect top = rows.front();
    for (const char* name :
         {"node_details/first_cycle_button", "node_details/first_parameter_name", "node_details/first_reset_icon"}) {
        const Rect r = rect_of(name);
        EXPECT_TRUE(inside(r, parameters)) << name;
        EXPECT_GE(r.y, top.y) << name;
        EXPECT_LE(r.y + r.h, top.y + top.h) << name << " lies below the first row";
        EXPECT_LT(r.y + r.h, rows.back().y + 1) << name << " is the last row's";
    }
    const Rect name_cell = rect_of("node_details/first_parameter_name");
    const Rect cycler = rect_of("node_details/first_cycle_button"), reset = rect_of("node_details/first_reset_icon");
    EXPECT_LT(cycler.x, name_cell.x) << "the cycler stands left of its name";
    EXPECT_GT(reset.x, name_cell.x) << "the reset icon stands right of the name";

    // A second lane in the row below the first, which the panel still shows: the eye recorded is still the
    // upper lane's.
    const Rect first_toggle = rect_of("timeline/first_visible_toggle");
    ASSERT_LE(first_toggle.y + 2 * first_toggle.h, timeline.y + timeline.h) << "the second lane would be off the panel";
    graph::add_parameter_automation(noise, seed);
    frame();
    frame();
    EXPECT_EQ(rect_of("timeline/first_visible_toggle"), first_toggle);
    EXPECT_GT(rect_of("timeline/keys_body").h, 0);
    EXPECT_TRUE(ui->assertions.empty()) << ui->assertions[0];
    main_window_slots() = Main_Window_Slots{};
    node_ui_registry = qui::graph::Node_UI_Registry{};
}

// The caption of a previewed output: "<node> / <pin>" in bold on a black pill (alpha 0xAA) centred at the
// top of the view; its close button goes back to the final render. No caption for an index past the
// node's outputs or an unknown node.
TEST_F(Panel_Frames, PreviewCaption) {
    graph::Node* noise = add_node(core::type_of<nodes::Node_Heightmap_Noise>());
    ASSERT_FALSE(noise->outputs.empty());
    const qui::Color pill_color{0, 0, 0, 0xAA};
    auto pills = [&]() {
        std::vector<test_support::Decoded_Primitive> out;
        for (const auto& p : ui->decode().primitives)
            if (p.color == pill_color) out.push_back(p);
        return out;
    };
    static Rect view;
    panel_editor_slots().ui_viewport = [](qui::Context& c, Rect) { view = qui::layout_next(c); };

    struct Case {
        u64 node;
        u64 output;
        bool shown;
        std::string label;
    };
    const Case cases[] = {
        {noise->id, 0, true, ""},
        {noise->id, 0, true, "Ridge Line"},
        {noise->id, noise->outputs.size(), false, ""},
        {noise->id + 1, 0, false, ""},
        {0, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.node << " " << c.output << " " << c.label);
        noise->label = c.label;
        project->viewed_node = c.node;
        project->viewed_node_output = c.output;
        frame();
        frame();
        const std::vector<test_support::Decoded_Primitive> found = pills();
        if (!c.shown) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        const qui::Style& st = ui->ctx().style;
        const std::string text = fmt::format("{} / {}", c.label.empty() ? noise->info->label : c.label,
                                             noise->outputs[0]->info->label);
        const i32 h = st.size(qui::Size_Id::Height);
        const i32 w = qui::renderer::text_width(text, *st.font(qui::Font_Id::Font_Bold)) + st.size(qui::Size_Id::Padding_X) + h;
        const auto& p = found[0];
        EXPECT_EQ(i32(p.w), w);
        EXPECT_EQ(i32(p.h), h);
        EXPECT_EQ(i32(p.x), view.x + (view.w - w) / 2);
        EXPECT_EQ(i32(p.y), view.y + st.size(qui::Size_Id::Content_Padding_Y));
    }
    // The close button at the pill's right end.
    noise->label.clear();
    project->viewed_node = noise->id;
    project->viewed_node_output = 0;
    frame();
    const auto p = pills().at(0);
    const i32 h = ui->ctx().style.size(qui::Size_Id::Height);
    click_at(i32(p.x + p.w) - h / 2, i32(p.y) + h / 2);
    EXPECT_EQ(project->viewed_node, 0u);
    EXPECT_EQ(project->viewed_node_output, 0u);
    frame();
    EXPECT_TRUE(pills().empty());
}

// The floating viewport: only beside a fullscreen graph, node details or timeline panel, 400 x 300 units
// at the top right, 84 units down; the menus' row 24 high above the 3D view; the close button turns the
// setting off, which stays on while the window is not shown.
TEST_F(Panel_Frames, FloatingViewport) {
    App& app = application();
    static Rect menus_cell, camera_cell;
    panel_editor_slots().ui_viewport_dropdown_menus = [](qui::Context& c) { menus_cell = qui::layout_next(c); };
    panel_editor_slots().ui_viewport_camera = [](qui::Context& c) { camera_cell = qui::layout_next(c); };
    auto window = [&]() { return qui::get_window(ui->ctx(), "Viewport"); };

    app.settings.show_floating_viewport = true;
    for (Fullscreen_Panel f : {Fullscreen_Panel::None, Fullscreen_Panel::Viewport}) {
        app.fullscreen_panel = f;
        menus_cell = camera_cell = Rect{-1, -1, -1, -1};
        frame();
        EXPECT_EQ(menus_cell, (Rect{-1, -1, -1, -1}));
        EXPECT_TRUE(app.settings.show_floating_viewport);
    }
    for (Fullscreen_Panel f : {Fullscreen_Panel::Graph, Fullscreen_Panel::Node_Details, Fullscreen_Panel::Timeline}) {
        app.fullscreen_panel = f;
        frame();
        frame();
        const i32 pad = ui->ctx().style.size(qui::Size_Id::Content_Padding_X);
        const Rect expected{SIZE[0] - 400 - pad, 84, 400, 300};
        EXPECT_EQ(floating_viewport_rect(ui->ctx(), SIZE), expected);
        EXPECT_EQ(window()->rect, expected);
        EXPECT_EQ(menus_cell.h, 24);
        EXPECT_EQ(menus_cell.w, 400);
        EXPECT_EQ(camera_cell.y, menus_cell.y + 24);
        EXPECT_EQ(camera_cell.y + camera_cell.h, expected.y + expected.h);
    }
    // The title bar's close button.
    const Rect r = window()->rect;
    const i32 title = ui->ctx().style.size(qui::Size_Id::Title_Height);
    click_at(r.x + r.w - title / 2, r.y + title / 2);
    EXPECT_FALSE(app.settings.show_floating_viewport);
    EXPECT_FALSE(window()->open);
}

}  // namespace

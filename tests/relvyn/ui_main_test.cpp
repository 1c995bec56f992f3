// The main window's frame in the headless harness at 1280 x 720: the cells of the four splits at two UI
// scales, the status bar, the order of the slots, the open-window request, the layout check of the first
// frame, docking by a header drag on every side of every panel, and the fullscreen panel under the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/context.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/main.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using qui::Rect;
using test_support::Ui_Harness;
namespace pt = qui::panel_tree;

constexpr qui::Int2 SIZE{1280, 720};

class Main_Window : public ::testing::Test {
protected:
    Application_Settings saved_settings;
    Main_Window_Slots saved_slots;
    void SetUp() override {
        saved_settings = application().settings;
        saved_slots = main_window_slots();
        reset();
    }
    void TearDown() override {
        reset();
        application().settings = saved_settings;
        main_window_slots() = saved_slots;
        core::free_all_temp();
    }
    static void reset() {
        App& app = application();
        app.settings = Application_Settings();
        app.settings.show_floating_viewport = false;
        app.panel_tree = Panel_Tree();
        app.live_layout = {};
        app.fullscreen_panel = Fullscreen_Panel::None;
        app.status_items.items.clear();
        app.tour_rects.rects.clear();
        app.show_home_screen = app.show_debug_panel = app.show_guided_tours = false;
        app.window_to_open.clear();
        main_window_slots() = Main_Window_Slots{};
    }
    static void frame(Ui_Harness& ui) { ui.raw_frame([](qui::Context& c) { ui_main(c); }); }
    static Rect rect_of(std::string_view panel) {
        const auto& r = application().tour_rects.rects;
        auto it = r.find(std::string(panel));
        return it == r.end() ? Rect{-1, -1, -1, -1} : it->second;
    }
};

i32 units(f64 scale, i32 n) { return i32(qui::round_half_away(n * scale)); }

// The splits' cells and the panels' cells of the default trees, at scales 1 and 1.5, with and without the
// timeline, the debug panel and the guided tours.
TEST_F(Main_Window, SplitsAndPanelCells) {
    for (f64 scale : {1.0, 1.5}) {
        for (bool timeline : {false, true}) {
            for (bool debug : {false, true}) {
                for (bool tours : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "scale " << scale << " timeline " << timeline << " debug " << debug
                                                    << " tours " << tours);
                    reset();
                    App& app = application();
                    app.settings.show_timeline = timeline;
                    app.show_debug_panel = debug;
                    app.show_guided_tours = tours;
                    init_default_panel_layout();
                    Ui_Harness ui(SIZE);
                    qui::set_ui_scale(ui.ctx(), scale);
                    std::vector<Rect> cells;
                    main_window_slots().ui_menu_bar_dropdown_items = [](qui::Context& c) {
                        application().tour_rects.rects["#menu"] = qui::layout_next(c);
                    };
                    main_window_slots().ui_debug = [](qui::Context& c) {
                        application().tour_rects.rects["#debug"] = qui::layout_next(c);
                    };
                    main_window_slots().guided_tours_panel = [](qui::Context& c) {
                        application().tour_rects.rects["#tours"] = qui::layout_next(c);
                    };
                    frame(ui);
                    frame(ui);
                    const i32 d = ui.ctx().style.size(qui::Size_Id::Divider);
                    const i32 m = units(scale, 38), s = units(scale, 24);
                    EXPECT_EQ(rect_of("#menu"), (Rect{0, 0, SIZE[0], m}));
                    // The application area beside the debug panel: 0.8 of the width, less the divider.
                    const i32 aw = debug ? i32(0.8 * SIZE[0]) - d : SIZE[0];
                    if (debug) {
                        EXPECT_EQ(rect_of("#debug"), (Rect{aw + d, m + d, SIZE[0] - aw - d, SIZE[1] - m - d}));
                    }
                    const i32 top = m + d, total = SIZE[1] - m - d;
                    const i32 main_h = total - s;
                    const i32 mw = tours ? i32(0.8 * aw) - d : aw;
                    if (tours) {
                        EXPECT_EQ(rect_of("#tours"), (Rect{mw + d, top, aw - mw - d, main_h}));
                    }
                    // The tree in the main area: viewport (over the timeline) at the left, graph over
                    // parameters at the right, every split at one half.
                    const i32 lw = i32(0.5 * mw) - d;
                    const i32 th = i32(0.5 * main_h) - d;
                    const Rect left{0, top, lw, main_h}, right{lw + d, top, mw - lw - d, main_h};
                    EXPECT_EQ(rect_of("graph"), (Rect{right.x, top, right.w, th}));
                    EXPECT_EQ(rect_of("parameters"), (Rect{right.x, top + th + d, right.w, main_h - th - d}));
                    if (timeline) {
                        EXPECT_EQ(rect_of("viewport"), (Rect{0, top, lw, th}));
                        EXPECT_EQ(rect_of("timeline"), (Rect{0, top + th + d, lw, main_h - th - d}));
                    } else {
                        EXPECT_EQ(rect_of("viewport"), left);
                        EXPECT_EQ(rect_of("timeline"), (Rect{-1, -1, -1, -1}));
                    }
                    EXPECT_TRUE(ui.assertions.empty());
                }
            }
        }
    }
}

// The status bar: inputs in Text_Dim, actions in Dimmer, a 12-unit gap after each item, the version at the
// right end; the list is emptied when drawn, and kept while the home screen hides the bar.
TEST_F(Main_Window, StatusBar) {
    for (f64 scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        reset();
        init_default_panel_layout();
        Ui_Harness ui(SIZE);
        qui::set_ui_scale(ui.ctx(), scale);
        App& app = application();
        qui::status_bar::add_item(&app.status_items, "Shift+Click", "Move Horizontally");
        qui::status_bar::add_item(&app.status_items, "Ctrl+Click", "");
        frame(ui);
        EXPECT_TRUE(app.status_items.items.empty());
        const qui::Color dim = ui.ctx().style.color(qui::Color_Id::Text_Dim);
        const qui::Color dimmer = ui.ctx().style.color(qui::Color_Id::Dimmer);
        const i32 bar_top = SIZE[1] - units(scale, 24);
        struct Run {
            qui::Color color;
            f32 x0, x1;
        };
        std::vector<Run> runs;
        for (const auto& p : ui.decode().primitives) {
            if (p.y < f32(bar_top) || (p.color != dim && p.color != dimmer)) continue;
            if (runs.empty() || runs.back().color != p.color || p.x - runs.back().x1 > f32(units(scale, 8)))
                runs.push_back({p.color, p.x, p.x + p.w});
            else
                runs.back().x1 = std::max(runs.back().x1, p.x + p.w);
        }
        ASSERT_EQ(runs.size(), 4u);
        EXPECT_EQ(runs[0].color, dim);     // "Shift+Click"
        EXPECT_EQ(runs[1].color, dimmer);  // "Move Horizontally"
        EXPECT_EQ(runs[2].color, dim);     // "Ctrl+Click"
        EXPECT_EQ(runs[3].color, dimmer);  // the version
        const i32 pad = ui.ctx().style.size(qui::Size_Id::Padding_X);
        EXPECT_GE(runs[0].x0, f32(pad));
        EXPECT_GE(runs[2].x0 - runs[1].x1, f32(units(scale, 12)));
        EXPECT_LE(runs[3].x1, f32(SIZE[0] - pad));
        EXPECT_GT(runs[3].x1, f32(SIZE[0] - pad - units(scale, 6)));
        EXPECT_EQ(status_bar_version(), "0.1.3-alpha");

        // The home screen: no status bar, the list stays.
        app.show_home_screen = true;
        qui::status_bar::add_item(&app.status_items, "Esc", "Close");
        frame(ui);
        EXPECT_EQ(app.status_items.items.size(), 1u);
    }
}

// The slots are called in frame order; unset ones take their cells; the home screen replaces the project
// area; the floating viewport only with its setting.
TEST_F(Main_Window, SlotsInFrameOrder) {
    static std::vector<std::string> calls;
    auto& s = main_window_slots();
#define RECORD(field) s.field = [](qui::Context&) { calls.push_back(#field); }
#define RECORD_CELL(field) s.field = [](qui::Context& c) { calls.push_back(#field); qui::layout_next(c); }
#define RECORD_PANEL(field) \
    s.field = [](qui::Context& c, Panel_Tree* t) { calls.push_back(std::string(#field) + (t ? "" : " alone")); qui::layout_next(c); }
    RECORD(tour_input_gate);
    RECORD_CELL(ui_menu_bar_dropdown_items);
    RECORD_CELL(home_screen);
    RECORD(clear_home_screen_caches);
    RECORD_PANEL(ui_viewport_panel);
    RECORD_PANEL(ui_timeline_panel);
    RECORD_PANEL(ui_graph);
    RECORD_PANEL(ui_parameters_section);
    RECORD_CELL(guided_tours_panel);
    RECORD_CELL(ui_debug);
    RECORD(input_overlays);
    RECORD(tour_step);
    RECORD(floating_viewport);
    RECORD(floating_parameter_windows);
    RECORD(ui_preferences);
    RECORD(ui_project_settings);
    RECORD(information_windows);
    RECORD(palettes);
    RECORD(resource_inspector);
    RECORD(profiler_window);
    RECORD(viewport_export);
    RECORD(command_dispatcher);
#undef RECORD
#undef RECORD_CELL
#undef RECORD_PANEL
    App& app = application();
    app.settings.show_timeline = true;
    app.show_debug_panel = app.show_guided_tours = true;
    app.settings.show_floating_viewport = true;
    init_default_panel_layout();
    Ui_Harness ui(SIZE);
    calls.clear();
    frame(ui);
    const std::vector<std::string> project{
        "tour_input_gate", "ui_menu_bar_dropdown_items", "clear_home_screen_caches", "ui_viewport_panel",
        "ui_timeline_panel", "ui_graph", "ui_parameters_section", "guided_tours_panel", "ui_debug", "input_overlays",
        "tour_step", "floating_viewport", "floating_parameter_windows", "ui_preferences", "ui_project_settings",
        "information_windows", "palettes", "resource_inspector", "profiler_window", "viewport_export",
        "command_dispatcher"};
    EXPECT_EQ(calls, project);

    calls.clear();
    app.show_home_screen = true;
    app.settings.show_floating_viewport = false;
    app.show_debug_panel = false;
    frame(ui);
    const std::vector<std::string> home{"tour_input_gate", "ui_menu_bar_dropdown_items", "home_screen", "input_overlays",
                                        "tour_step", "floating_parameter_windows", "ui_preferences",
                                        "ui_project_settings", "information_windows", "palettes", "resource_inspector",
                                        "profiler_window", "viewport_export", "command_dispatcher"};
    EXPECT_EQ(calls, home);

    // A fullscreen timeline is shown even with the timeline setting off, alone.
    calls.clear();
    app.show_home_screen = false;
    app.settings.show_timeline = false;
    app.fullscreen_panel = Fullscreen_Panel::Timeline;
    frame(ui);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ui_timeline_panel alone"), calls.end());
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("ui_") && c.ends_with("panel") ; }), 0);
}

// The open-window request: handled at step 16; the last request before it wins; one made after it
// (the dispatcher) opens its window in the next frame.
TEST_F(Main_Window, OpenWindowRequest) {
    init_default_panel_layout();
    Ui_Harness ui(SIZE);
    App& app = application();
    main_window_slots().ui_menu_bar_dropdown_items = [](qui::Context& c) {
        application().window_to_open = "First";
        qui::layout_next(c);
    };
    main_window_slots().information_windows = [](qui::Context&) {};
    main_window_slots().ui_graph = [](qui::Context& c, Panel_Tree*) {
        application().window_to_open = "About";
        qui::layout_next(c);
    };
    main_window_slots().command_dispatcher = [](qui::Context&) { application().window_to_open = "Profiler"; };
    app.window_to_open = "Release Notes";
    frame(ui);
    qui::Context& c = ui.ctx();
    auto window = [&](std::string_view title) -> qui::Window* {
        auto it = c.window_state.find(qui::get_id(c, title));
        return it == c.window_state.end() ? nullptr : it->second;
    };
    EXPECT_EQ(window("Release Notes"), nullptr);
    EXPECT_EQ(window("First"), nullptr);
    qui::Window* about = window("About");
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->open);
    EXPECT_TRUE(about->pending_position);
    EXPECT_EQ(about->pending_anchor, qui::Anchor::Center);
    EXPECT_EQ(about->rect, (Rect{}));
    EXPECT_EQ(about->z_index, c.top_z_index);
    EXPECT_EQ(window("Profiler"), nullptr);
    EXPECT_EQ(app.window_to_open, "Profiler");

    // The next frame opens the dispatcher's window above everything; the request is emptied.
    main_window_slots().ui_menu_bar_dropdown_items = nullptr;
    main_window_slots().ui_graph = nullptr;
    main_window_slots().command_dispatcher = nullptr;
    about->rect = {10, 10, 300, 200};
    about->panel.content_size = {300, 400};
    frame(ui);
    qui::Window* profiler = window("Profiler");
    ASSERT_NE(profiler, nullptr);
    EXPECT_GT(profiler->z_index, about->z_index);
    EXPECT_TRUE(app.window_to_open.empty());
    // A second request for an open window resets its rectangle and content size.
    app.window_to_open = "About";
    frame(ui);
    EXPECT_EQ(about->rect, (Rect{}));
    EXPECT_EQ(about->panel.content_size, (qui::Int2{0, 0}));
    EXPECT_EQ(about->z_index, c.top_z_index);
}

// The first frame keeps a stored layout that agrees with `show_timeline` and rebuilds one that does not.
TEST_F(Main_Window, FirstFrameLayoutCheck) {
    struct Case {
        bool show_timeline;
        std::string_view stored;
        std::string_view after;
    };
    const std::string_view off = "AQAAAAAAAwIAOAEFBAA4Asdp+vwDTeYORgN/LT38Aw==";
    const Case cases[] = {
        {true, PANEL_LAYOUT_PRESETS[1].text, PANEL_LAYOUT_PRESETS[1].text},  // kept: its timeline leaf is reachable
        {true, PANEL_LAYOUT_PRESETS[2].text, PANEL_LAYOUT_PRESETS[2].text},
        {true, off, PANEL_LAYOUT_PRESETS[0].text},                            // no timeline: the default
        {false, PANEL_LAYOUT_PRESETS[1].text, off},
        {false, off, off},
    };
    for (const Case& k : cases) {
        reset();
        App& app = application();
        app.settings.show_timeline = k.show_timeline;
        ASSERT_TRUE(load_panel_layout_text(app.panel_tree, k.stored, false));
        Ui_Harness ui(SIZE);
        frame(ui);
        frame(ui);
        EXPECT_EQ(panel_layout_text(app.panel_tree), k.after) << k.show_timeline << " " << k.stored;
    }
}

// A docking drag by a panel's header, dropped near each side of each other panel: the panel moves to that
// side of the target, the tree stays sound and keeps its number of nodes.
TEST_F(Main_Window, HeaderDragDroppedOnEverySide) {
    const std::string_view names[] = {PANEL_VIEWPORT, PANEL_TIMELINE, PANEL_GRAPH, PANEL_PARAMETERS};
    for (f64 scale : {1.0, 1.5}) {
        Ui_Harness ui(SIZE);
        qui::set_ui_scale(ui.ctx(), scale);
        const i32 d = ui.ctx().style.size(qui::Size_Id::Divider);
        for (std::string_view dragged : names) {
            for (std::string_view target : names) {
                if (target == dragged) continue;
                for (i32 side = 0; side < 4; ++side) {
                    SCOPED_TRACE(testing::Message() << scale << " " << dragged << " onto " << target << " side " << side);
                    App& app = application();
                    app.settings.show_timeline = true;
                    init_default_panel_layout();
                    frame(ui);
                    const Rect from = rect_of(dragged), to = rect_of(target);
                    ui.move(from.x + from.w / 2, from.y + 4);
                    frame(ui);
                    ui.press();
                    frame(ui);
                    ui.move(from.x + from.w / 2 + 20, from.y + 30);
                    frame(ui);
                    ASSERT_NE(app.panel_tree.dragging, 0);
                    const i32 cx = to.x + to.w / 2, cy = to.y + to.h / 2;
                    const qui::Int2 at[4] = {{to.x + 3, cy}, {cx, to.y + 3}, {to.x + to.w - 4, cy}, {cx, to.y + to.h - 4}};
                    ui.move(at[side][0], at[side][1]);
                    frame(ui);
                    EXPECT_NE(app.panel_tree.dragging, 0);
                    EXPECT_EQ(panel_layout_text(app.panel_tree), PANEL_LAYOUT_PRESETS[0].text);  // nothing yet
                    ui.release();
                    frame(ui);
                    EXPECT_EQ(app.panel_tree.dragging, 0);
                    frame(ui);
                    EXPECT_TRUE(pt::panel_tree_is_valid(app.panel_tree));
                    i32 used = 0;
                    for (const pt::Node& n : app.panel_tree.nodes) used += n.tag != pt::Node_Tag::Empty;
                    EXPECT_EQ(used, 7);
                    const Rect a = rect_of(dragged), b = rect_of(target);
                    switch (side) {
                        case 0: EXPECT_EQ(a.x + a.w + d, b.x); EXPECT_EQ(a.y, b.y); EXPECT_EQ(a.h, b.h); break;
                        case 1: EXPECT_EQ(a.y + a.h + d, b.y); EXPECT_EQ(a.x, b.x); EXPECT_EQ(a.w, b.w); break;
                        case 2: EXPECT_EQ(b.x + b.w + d, a.x); EXPECT_EQ(a.y, b.y); EXPECT_EQ(a.h, b.h); break;
                        default: EXPECT_EQ(b.y + b.h + d, a.y); EXPECT_EQ(a.x, b.x); EXPECT_EQ(a.w, b.w); break;
                    }
                    ui.move(0, 0);
                    frame(ui);
                }
            }
        }
        EXPECT_TRUE(ui.assertions.empty());
    }
}

// The drop examples: "viewport" on the right edge of "graph" in the tree without timeline; the node details
// onto the left half of the viewport in the default tree; a second button drops at once.
TEST_F(Main_Window, DropExamplesByteForByte) {
    App& app = application();
    Ui_Harness ui(SIZE);
    auto drag = [&](std::string_view dragged, qui::Int2 to, bool second_button) {
        frame(ui);
        const Rect from = rect_of(dragged);
        ui.move(from.x + 40, from.y + 4);
        frame(ui);
        ui.press();
        frame(ui);
        ui.move(to[0], to[1]);
        frame(ui);
        if (second_button) {
            ui.press(qui::Mouse_Button::Right);
        } else {
            ui.release();
        }
        frame(ui);
        if (second_button) {
            ui.release(qui::Mouse_Button::Right);
            ui.release();
        }
        frame(ui);
    };
    init_default_panel_layout();
    frame(ui);
    const Rect graph = rect_of("graph");
    drag("viewport", {graph.x + graph.w - 5, graph.y + graph.h / 2}, false);
    auto bytes = pt::panel_tree_to_bytes(app.panel_tree);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(app.panel_tree.nodes[1], pt::make_split(pt::Node_Tag::Vertical_Split, 5, 4, core::f16{0x3800}));
    EXPECT_EQ(app.panel_tree.nodes[5], pt::make_split(pt::Node_Tag::Horizontal_Split, 7, 6, core::f16{0x3800}));
    EXPECT_EQ(app.panel_tree.nodes[4], pt::make_leaf(pt::panel_id("parameters")));
    EXPECT_EQ(app.panel_tree.nodes[6], pt::make_leaf(pt::panel_id("viewport")));
    EXPECT_EQ(app.panel_tree.nodes[7], pt::make_leaf(pt::panel_id("graph")));
    EXPECT_EQ(app.panel_tree.nodes[2], pt::Node{});
    EXPECT_EQ(app.panel_tree.nodes[3], pt::Node{});

    app.settings.show_timeline = true;
    init_default_panel_layout();
    frame(ui);
    const Rect viewport = rect_of("viewport");
    drag("parameters", {viewport.x + 10, viewport.y + viewport.h / 2}, false);
    const Rect p = rect_of("parameters"), v = rect_of("viewport"), t = rect_of("timeline"), g = rect_of("graph");
    EXPECT_LT(p.x, v.x);
    EXPECT_EQ(p.y, v.y);
    EXPECT_LT(v.y + v.h, t.y);
    EXPECT_EQ(t.x, p.x);
    EXPECT_EQ(g.h, t.y + t.h - g.y);  // the graph alone on the right, over the whole height
    EXPECT_GT(g.x, v.x + v.w);

    // A second button while dragging drops at once.
    init_default_panel_layout();
    frame(ui);
    const Rect graph2 = rect_of("graph");
    drag("timeline", {graph2.x + 5, graph2.y + graph2.h / 2}, true);
    EXPECT_NE(panel_layout_text(app.panel_tree), PANEL_LAYOUT_PRESETS[0].text);
    EXPECT_EQ(app.panel_tree.dragging, 0);
}

// "toggle-fullscreen-under-mouse": the panel under the pointer fills the main area, the tree's maps keep the
// last pass; the command anywhere returns to the tree. A tree replaced during a drag ends the drag.
TEST_F(Main_Window, FullscreenUnderTheMouse) {
    App& app = application();
    app.settings.show_timeline = true;
    init_default_panel_layout();
    Ui_Harness ui(SIZE);
    frame(ui);
    const Rect graph = rect_of("graph");
    const auto rects = app.panel_tree.rects;
    const Rect main_area{0, rect_of("viewport").y, SIZE[0], rect_of("timeline").y + rect_of("timeline").h - rect_of("viewport").y};
    ui.move(graph.x + 30, graph.y + 30);
    qui::perform_shortcut(ui.ctx(), "toggle-fullscreen-under-mouse");
    frame(ui);
    EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::Graph);
    EXPECT_FALSE(qui::was_command_performed(ui.ctx(), "toggle-fullscreen-under-mouse"));  // consumed
    static Rect alone;
    main_window_slots().ui_graph = [](qui::Context& c, Panel_Tree* t) {
        EXPECT_EQ(t, nullptr);
        panel_fullscreen_toggle(c, Fullscreen_Panel::Graph);
        alone = qui::layout_next(c);
    };
    frame(ui);
    EXPECT_EQ(alone, main_area);
    EXPECT_EQ(app.panel_tree.rects, rects);
    ui.move(5, 5);  // anywhere
    qui::perform_shortcut(ui.ctx(), "toggle-fullscreen-under-mouse");
    frame(ui);
    EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::None);

    // The pointer over the viewport toggles the viewport; not over any panel, nothing.
    main_window_slots().ui_graph = nullptr;
    const Rect vp = rect_of("viewport");
    ui.move(vp.x + 20, vp.y + 40);
    qui::perform_shortcut(ui.ctx(), "toggle-fullscreen-under-mouse");
    frame(ui);
    EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::Viewport);
    ui.move(vp.x + 20, vp.y + 40);
    qui::perform_shortcut(ui.ctx(), "toggle-fullscreen-under-mouse");
    frame(ui);
    EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::None);
    ui.move(SIZE[0] / 2, 10);  // the menu bar
    qui::perform_shortcut(ui.ctx(), "toggle-fullscreen-under-mouse");
    frame(ui);
    EXPECT_EQ(app.fullscreen_panel, Fullscreen_Panel::None);

    // A slot switch during a drag ends it; the new tree is not changed by the release.
    frame(ui);
    const Rect tl = rect_of("timeline");
    ui.move(tl.x + 40, tl.y + 4);
    frame(ui);
    ui.press();
    frame(ui);
    ui.move(tl.x + 80, tl.y + 40);
    frame(ui);
    ASSERT_NE(app.panel_tree.dragging, 0);
    ui_switch_layout(1);
    EXPECT_EQ(app.panel_tree.dragging, 0);
    const std::string before = panel_layout_text(app.panel_tree);
    ui.move(rect_of("graph").x + 5, rect_of("graph").y + 50);
    frame(ui);
    ui.release();
    frame(ui);
    EXPECT_EQ(panel_layout_text(app.panel_tree), before);
}

}  // namespace

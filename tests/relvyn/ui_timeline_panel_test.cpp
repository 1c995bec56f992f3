// The timeline panel through the headless UI harness: the command each transport button performs (reset
// with Shift alone, with Ctrl+Shift and without), play/pause inert on the viewport's third tab, the alternate
// unit's texts and its click, the loop menu's check icon, "search-timeline" focusing the search box, the
// toggles flipping their flags without performing their commands, the lane sort at the end of the frame, and
// the fresh view (time 0 Padding_X pixels into the ruler, 140 pixels per second).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "project_fixture.h"
#include "qui/context.h"
#include "qui/layout.h"
#include "qui/onboarding/rect_registry.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/widget_fixture.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/config/settings.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/timeline/timeline.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using qui::Key;
using qui::Rect;

// The icons the panel draws, in the order `fake_icons` enters them (a drawn icon tells its index).
constexpr std::string_view icon_names[] = {
    "reset_timeline", "timeline_prev_key", "play_timeline",      "pause_timeline",  "timeline_next_key",
    "move_forward",   "loop_timeline",     "loop_timeline_active", "scroll_down",   "check_button",
    "blank",          "curves_mode",       "curves_mode_active", "autokey_off",     "autokey_on",
    "sync_sim",       "sync_sim_active",   "follow_playhead",    "follow_playhead_active",
};

// The commands the panel may perform.
constexpr std::string_view watched_commands[] = {
    "reset",       "hard-reset",          "go-to-previous-key",   "pause",
    "go-to-next-key", "step-once",        "toggle-timeline-frame-units", "toggle-loop",
    "toggle-curve-editor", "toggle-timeline-autokey", "toggle-timeline-sync", "toggle-follow-playhead",
};

class Timeline_Panel : public project_test::Project_Fixture {
protected:
    test_support::Ui_Harness ui{{1000, 300}};
    Timeline_State* state = nullptr;
    std::vector<std::string> performed;    // commands performed since the last `clear`
    std::vector<std::string> to_perform;   // performed at the start of the next frame
    bool with_body = false;                // whether the body (and the lane sort) sees the graph
    u64 search_id = 0;

    void SetUp() override {
        Project_Fixture::SetUp();
        application().settings = Application_Settings{};
        command_state() = Command_State{};
        current_project() = new_project_with_graph();
        ASSERT_NE(current_project(), nullptr);
        ui.window_rect = {0, 0, 1000, 300};
        widget_test::fake_icons(ui.ctx(), {icon_names[0], icon_names[1], icon_names[2], icon_names[3], icon_names[4],
                                           icon_names[5], icon_names[6], icon_names[7], icon_names[8], icon_names[9],
                                           icon_names[10], icon_names[11], icon_names[12], icon_names[13],
                                           icon_names[14], icon_names[15], icon_names[16], icon_names[17],
                                           icon_names[18]});
        frame();
    }
    void TearDown() override {
        application().settings = Application_Settings{};
        command_state() = Command_State{};
        qui::onboarding::clear_rects(application().tour_rects);
        Project_Fixture::TearDown();
    }
    Project& project() { return *current_project(); }

    void frame() {
        ui.frame([&](qui::Context& ctx) {
            for (const std::string& c : to_perform) qui::perform_shortcut(ctx, c);
            to_perform.clear();
            qui::onboarding::clear_rects(application().tour_rects);
            qui::layout_row(ctx, {qui::Unit(0)}, {qui::Unit(0)}, true);
            // The panel alone: without a graph the body only takes its cell, so the commands the panel's
            // buttons perform are left for this check rather than carried out by the body.
            Project* p = current_project();
            graph::Graph_Context* graph = p ? p->graph : nullptr;
            if (p && !with_body) p->graph = nullptr;
            ui_timeline(ctx);
            if (p) p->graph = graph;
            state = &timeline_state(ctx);
            const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(&state->search);
            search_id = qui::get_id_bytes(ctx, &address, sizeof address);
            for (std::string_view c : watched_commands)
                if (qui::was_command_performed(ctx, c)) performed.emplace_back(c);
        });
        ui.advance(0.05);
    }
    Rect target(std::string_view name) {
        const Rect* r = qui::onboarding::find_rect(application().tour_rects, name);
        EXPECT_NE(r, nullptr) << name;
        return r ? *r : Rect{};
    }
    // The five transport buttons: equal parts of the 126-pixel cell with a divider between them.
    Rect transport_button(int i) {
        const Rect cell = target(TOUR_TIMELINE_TRANSPORT);
        const i32 d = ui.ctx().style.size(qui::Size_Id::Divider);
        const i32 part = (cell.w - 4 * d) / 5;
        return {cell.x + i * (part + d), cell.y, part, cell.h};
    }
    // The four toggles of row 2, the first being the curve-editor toggle.
    Rect toggle(int i) {
        const Rect first = target(TOUR_TIMELINE_CURVE_EDITOR);
        const i32 d = ui.ctx().style.size(qui::Size_Id::Divider);
        return {first.x + i * (first.w + d), first.y, first.w, first.h};
    }
    // The loop toggle and the loop-settings arrow follow the transport cell in row 1.
    Rect loop_toggle() {
        const Rect t = target(TOUR_TIMELINE_TRANSPORT);
        const i32 s = ui.ctx().style.size(qui::Size_Id::Spacing_X);
        return {t.x + t.w + s, t.y, 25, t.h};
    }
    Rect loop_arrow() {
        const Rect l = loop_toggle();
        const i32 s = ui.ctx().style.size(qui::Size_Id::Spacing_X);
        return {l.x + l.w + s, l.y, 6, l.h};
    }
    // The alternate unit: the play-position target less its 60 extra pixels.
    Rect alternate_unit() {
        const Rect r = target(TOUR_TIMELINE_PLAY_POSITION);
        return {r.x, r.y, r.w - 60, r.h};
    }

    void click(Rect r, qui::Modifier_Set mods = {}, qui::Mouse_Button button = qui::Mouse_Button::Left) {
        // Two frames: the window under the pointer is known from the frame before.
        ui.move(r.x + r.w / 2, r.y + r.h / 2);
        frame();
        frame();
        if (mods.has(qui::Modifier_Key::Ctrl)) ui.key_press(Key::Left_Ctrl);
        if (mods.has(qui::Modifier_Key::Shift)) ui.key_press(Key::Left_Shift);
        ui.press(button);
        frame();
        ui.release(button);
        frame();
        if (mods.has(qui::Modifier_Key::Ctrl)) ui.key_release(Key::Left_Ctrl);
        if (mods.has(qui::Modifier_Key::Shift)) ui.key_release(Key::Left_Shift);
        frame();
    }
    // The names of the faked icons drawn in the last frame.
    std::multiset<std::string> drawn_icons() {
        std::multiset<std::string> out;
        for (const auto& p : widget_test::icon_prims(ui)) {
            const int i = widget_test::icon_index(p);
            if (i >= 0 && i < int(std::size(icon_names))) out.emplace(icon_names[i]);
        }
        return out;
    }
    bool window_shown(std::string_view name) {
        const qui::Window* w = widget_test::window_in_root(ui, name);
        return w && w->open && w->last_update_frame == ui.ctx().current_frame;
    }
};

TEST_F(Timeline_Panel, EachTransportButtonPerformsItsCommand) {
    using M = qui::Modifier_Key;
    const struct {
        const char* name;
        int button;
        qui::Modifier_Set mods;
        const char* command;
    } cases[] = {
        {"reset", 0, {}, "reset"},
        {"reset with Shift", 0, {M::Shift}, "hard-reset"},
        {"reset with Ctrl+Shift", 0, {M::Ctrl, M::Shift}, "reset"},
        {"previous key", 1, {}, "go-to-previous-key"},
        {"play/pause", 2, {}, "pause"},
        {"next key", 3, {}, "go-to-next-key"},
        {"step", 4, {}, "step-once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        performed.clear();
        click(transport_button(c.button), c.mods);
        EXPECT_EQ(performed, std::vector<std::string>{c.command});
    }
    // The tour's targets: the whole cell, the reset and the play/pause buttons.
    EXPECT_EQ(target(TOUR_TIMELINE_TRANSPORT).w, 126);
    EXPECT_EQ(target(TOUR_TIMELINE_RESET), transport_button(0));
    EXPECT_EQ(target(TOUR_TIMELINE_PLAY_PAUSE), transport_button(2));
    // The buttons only perform commands: the time and the play state are the handlers' business.
    EXPECT_EQ(project().time, 0);
    EXPECT_FALSE(project().playing);
}

TEST_F(Timeline_Panel, PlayPauseShowsThePlayStateAndIsInertOnTheThirdViewportTab) {
    EXPECT_EQ(drawn_icons().count("play_timeline"), 1u);
    EXPECT_EQ(drawn_icons().count("pause_timeline"), 0u);
    project().playing = true;
    frame();
    EXPECT_EQ(drawn_icons().count("play_timeline"), 0u);
    EXPECT_EQ(drawn_icons().count("pause_timeline"), 1u);

    command_state().viewport_tab = 2;
    performed.clear();
    click(transport_button(2));
    EXPECT_TRUE(performed.empty());
    EXPECT_EQ(drawn_icons().count("pause_timeline"), 1u);  // still shown
    // The other buttons still work there.
    click(transport_button(4));
    EXPECT_EQ(performed, std::vector<std::string>{"step-once"});

    command_state().viewport_tab = 1;
    performed.clear();
    click(transport_button(2));
    EXPECT_EQ(performed, std::vector<std::string>{"pause"});
}

TEST(Timeline_Alternate_Unit, ShowsTheOtherUnit) {
    const struct {
        f64 time;
        bool frame_units;
        const char* value;
        const char* unit;
    } cases[] = {
        {1.25, true, "1.25", "s"},   {1.25, false, "75", "f"},     {0.0123, true, "0.0123", "s"},
        {0.0123, false, "1", "f"},   {2.5 / 60, false, "3", "f"},  {0, true, "0", "s"},
        {0, false, "0", "f"},        {1.0 / 60, true, "0.016666666666666666", "s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << (c.frame_units ? " in frames" : " in seconds"));
        const Timeline_Alternate_Unit t = timeline_alternate_unit(c.time, c.frame_units);
        EXPECT_EQ(t.value, c.value);
        EXPECT_EQ(t.unit, c.unit);
    }
}

TEST_F(Timeline_Panel, TheAlternateUnitSwapsTheUnitsAndItsMenuNamesTheOther) {
    const Rect alt = alternate_unit();
    // Widened by two spacings, its tour target lengthened by 60 pixels.
    EXPECT_EQ(alt.w, 48 + 2 * ui.ctx().style.size(qui::Size_Id::Spacing_X));
    performed.clear();
    click(alt);
    EXPECT_EQ(performed, std::vector<std::string>{"toggle-timeline-frame-units"});

    // A right click opens the context menu, whose one row performs the same command.
    performed.clear();
    EXPECT_FALSE(window_shown("#numberbox_context"));
    click(alt, {}, qui::Mouse_Button::Right);
    EXPECT_TRUE(window_shown("#numberbox_context"));
    EXPECT_TRUE(performed.empty());
    const qui::Window* menu = widget_test::window_in_root(ui, "#numberbox_context");
    ASSERT_NE(menu, nullptr);
    click({menu->rect.x + 4, menu->rect.y + 4, menu->rect.w - 8, 16});
    EXPECT_EQ(performed, std::vector<std::string>{"toggle-timeline-frame-units"});
    EXPECT_FALSE(window_shown("#numberbox_context"));
}

TEST_F(Timeline_Panel, ARightPressOnThePlayPositionOpensTheUnitMenu) {
    // The play-position box follows the alternate unit, which runs on under its left edge.
    const Rect alt = alternate_unit();
    const i32 spacing = ui.ctx().style.size(qui::Size_Id::Spacing_X);
    const Rect box{alt.x + alt.w, alt.y, 64 - spacing, alt.h};
    performed.clear();
    click(box, {}, qui::Mouse_Button::Right);
    EXPECT_TRUE(window_shown("#numberbox_context"));
    EXPECT_TRUE(performed.empty());
    EXPECT_EQ(project().time, 0);
    // A left click elsewhere closes it again without a change of units.
    click({900, 250, 4, 4});
    EXPECT_FALSE(window_shown("#numberbox_context"));
    EXPECT_TRUE(performed.empty());
}

TEST_F(Timeline_Panel, TheLoopMenuChecksLoopExactlyWhenTheLoopIsOn) {
    for (bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "loop on" : "loop off");
        project().settings.loop = loop;
        click(loop_arrow());
        ASSERT_TRUE(window_shown("#loop_settings"));
        const auto icons = drawn_icons();
        EXPECT_EQ(icons.count("check_button"), loop ? 1u : 0u);
        EXPECT_EQ(icons.count("blank"), loop ? 0u : 1u);
        // Choosing "Loop" flips it and closes the menu.
        const qui::Window* menu = widget_test::window_in_root(ui, "#loop_settings");
        ASSERT_NE(menu, nullptr);
        const auto rows = widget_test::icon_prims(ui);
        const auto row = std::find_if(rows.begin(), rows.end(), [](const auto& p) {
            const int i = widget_test::icon_index(p);
            return i >= 0 && i < int(std::size(icon_names)) && (icon_names[i] == "check_button" || icon_names[i] == "blank");
        });
        ASSERT_NE(row, rows.end());
        click({i32(row->x), i32(row->y), i32(row->w), i32(row->h)});
        EXPECT_EQ(project().settings.loop, !loop);
        EXPECT_FALSE(window_shown("#loop_settings"));
    }
    // The loop toggle flips the loop directly; its command only names its tooltip.
    performed.clear();
    const bool before = project().settings.loop;
    click(loop_toggle());
    EXPECT_EQ(project().settings.loop, !before);
    EXPECT_TRUE(performed.empty());
    EXPECT_EQ(drawn_icons().count(project().settings.loop ? "loop_timeline_active" : "loop_timeline"), 1u);
}

TEST_F(Timeline_Panel, SearchTimelineFocusesTheSearchBox) {
    ui.move(900, 250);  // the pointer far from the box
    frame();
    EXPECT_NE(ui.ctx().active_id, search_id);
    to_perform.push_back("search-timeline");
    frame();
    EXPECT_EQ(ui.ctx().active_id, search_id);
    frame();
    ui.type("ero");
    frame();
    EXPECT_EQ(state->search, "ero");  // updated as it is typed
}

TEST_F(Timeline_Panel, TogglesFlipTheirFlagsDirectly) {
    App& app = application();
    const struct {
        const char* name;
        bool* flag;
        const char* off_icon;
        const char* on_icon;
    } cases[] = {
        {"curve editor", &state->show_curve_editor, "curves_mode", "curves_mode_active"},
        {"autokey", &app.settings.timeline_autokey, "autokey_off", "autokey_on"},
        {"sync", &app.settings.sync_timeline_to_sim, "sync_sim", "sync_sim_active"},
        {"follow", &command_state().follow_playhead, "follow_playhead", "follow_playhead_active"},
    };
    // Their starting values: the curve editor and follow off, autokey and sync on.
    EXPECT_FALSE(state->show_curve_editor);
    EXPECT_TRUE(app.settings.timeline_autokey);
    EXPECT_TRUE(app.settings.sync_timeline_to_sim);
    EXPECT_FALSE(command_state().follow_playhead);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        const bool before = *cases[i].flag;
        EXPECT_EQ(drawn_icons().count(before ? cases[i].on_icon : cases[i].off_icon), 1u);
        performed.clear();
        click(toggle(i));
        EXPECT_EQ(*cases[i].flag, !before);
        EXPECT_TRUE(performed.empty());  // the command is only the tooltip's and the shortcut's
        EXPECT_EQ(drawn_icons().count(before ? cases[i].off_icon : cases[i].on_icon), 1u);
        for (int j = 0; j < 4; ++j)
            if (j != i) {
                EXPECT_EQ(drawn_icons().count(cases[j].on_icon) + drawn_icons().count(cases[j].off_icon), 1u);
            }
    }
}

TEST_F(Timeline_Panel, LanesAreInTimeOrderByTheEndOfTheFrame) {
    std::vector<curve::Key> store(4);
    const f64 positions[] = {2, 0.5, 1, 3};
    for (size_t i = 0; i < store.size(); ++i) store[i].position = positions[i];
    graph::Node node;
    graph::Automation& a = node.parameter_automation[0];
    a.lanes[0].keys = {&store[0], &store[1], &store[2]};
    a.lanes[1].keys = {&store[3]};
    project().graph->nodes.push_back(&node);
    with_body = true;
    frame();
    std::vector<f64> order;
    for (const curve::Key* k : a.lanes[0].keys) order.push_back(k->position);
    EXPECT_EQ(order, (std::vector<f64>{0.5, 1, 2}));
    EXPECT_EQ(a.lanes[1].keys.size(), 1u);
    // A key moved past its neighbours during a frame is back in order when the frame ends.
    store[1].position = 5;
    frame();
    order.clear();
    for (const curve::Key* k : a.lanes[0].keys) order.push_back(k->position);
    EXPECT_EQ(order, (std::vector<f64>{1, 2, 5}));
    project().graph->nodes.pop_back();
}

TEST_F(Timeline_Panel, AFreshViewShowsTimeZeroPaddingIntoTheRulerAt140PixelsPerSecond) {
    application().settings.use_frame_units = false;
    frame();
    EXPECT_EQ(state->zoom, 140);
    const qui::Style& style = ui.ctx().style;
    const i32 padding = style.size(qui::Size_Id::Padding_X), divider = style.size(qui::Size_Id::Divider);
    // The ruler starts Padding_X right of the ruler area, which starts after the 316-pixel controls column.
    const i32 ruler_x = 316 + divider + padding;
    const qui::Color dim = style.color(qui::Color_Id::Text_Dim);
    std::set<i32> ticks;
    for (const auto& p : widget_test::prims(ui, qui::renderer::Prim_Kind::Rect))
        if (p.color == dim && p.w == 1 && p.h >= 5 && p.y < 68) ticks.insert(i32(p.x));
    EXPECT_TRUE(ticks.contains(ruler_x + padding)) << "time 0";
    EXPECT_TRUE(ticks.contains(ruler_x + padding + 140)) << "1 s";
    EXPECT_FALSE(ticks.contains(ruler_x + padding - 140));
    EXPECT_TRUE(ui.assertions.empty()) << ui.assertions.front();
}

TEST_F(Timeline_Panel, WithoutAProjectItOnlyTakesItsCell) {
    delete_project(current_project());
    current_project() = nullptr;
    frame();
    EXPECT_TRUE(widget_test::icon_prims(ui).empty());
    EXPECT_TRUE(ui.assertions.empty());
}

}  // namespace

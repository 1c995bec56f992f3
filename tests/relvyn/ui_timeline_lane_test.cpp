// Timeline keys and lanes through the harness: a key's click moving the play position, its popup's rows for
// one and for several keys, "Align" and "Fit View", the forced tooltip, the command rows; a lane's key
// creation by double click and Shift-click, its loop mode, the Shift-click solo of its eye, the curve-editor
// mode, "Select All Keys" and the two broken preconditions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "curve/curve.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/layout.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/timeline/timeline.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using namespace graph_test;

// Each test starts from a real graph with one Wave node whose seed parameter is automated but has
// no keys yet. A test then draws either keys alone through key_frame or whole lane rows through
// lane_frame. Both write into the same Timeline_State, so the selection carries over from one
// frame to the next.
class Timeline_Lane_Test : public Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        g = graph::new_context(&registry);
        w = make<Node_Wave>();
        n = &w->node;
        release(n);
        graph::add_node_without_selecting(g, n);
        // With these bounds a key value v stands for a seed of 10 * v. A key at 0.8 drives the
        // seed to 8, and a seed of 4 gives a key of 0.4.
        n->bounds_overrides[P_SEED] = {0, 10};
        graph::add_parameter_automation(n, P_SEED);
        project.graph = g;
        // current_project() hands out the global pointer itself, so the previous project is kept
        // for TearDown to put back.
        saved = current_project();
        current_project() = &project;
        // At this zoom one unit of time is 100 pixels wide. x_of_time and the tolerances in the
        // tests build on it.
        state.zoom = 100;
        state.scroll = 0;
        state.value_zoom = 1;
        // The popup's command rows are checked by these command names, so the names must match
        // those asked for in TheCommandRowsPerformTheirCommands.
        qui::add_shortcut(&ui.ctx().io.shortcuts, "ctrl+x", "cut");
        qui::add_shortcut(&ui.ctx().io.shortcuts, "ctrl+c", "copy");
        qui::add_shortcut(&ui.ctx().io.shortcuts, "delete", "delete");
    }
    // The global project pointer goes back before the graph is deleted, so it is never left
    // pointing at a project whose graph is gone. The base class is torn down last, in reverse of
    // SetUp.
    void TearDown() override {
        current_project() = saved;
        project.graph = nullptr;
        graph::delete_context(g);
        Graph_Test::TearDown();
    }

    // The parameter must already have been given to add_parameter_automation. Neither the
    // parameter nor the component is checked here.
    graph::Lane& lane(i64 param = P_SEED, i64 component = 0) {
        return n->parameter_automation[param].lanes[usize(component)];
    }
    // Inserts the key, then finds it again by its exact position and value. Exact comparison works
    // because the same two numbers were just stored. If an equal key already exists, the first
    // match is returned, and null if there is none.
    curve::Key* add_key(f64 position, f64 value, i64 param = P_SEED, i64 component = 0) {
        curve::add_key_to_array(&lane(param, component).keys, false, position, value);
        for (curve::Key* k : lane(param, component).keys)
            if (k->position == position && k->value == value) return k;
        return nullptr;
    }

    // ---- Keys drawn alone, 16 pixels square, 40 pixels apart from (100, 100).
    void key_frame(const std::vector<curve::Key*>& keys, qui::Rect fit = {}) {
        // The key and lane lists are rebuilt every frame, while the selection is left alone. The
        // probe runs after end_items but still inside the window, so the ids it pushes resolve in
        // the same scope as the keys.
        ui.frame([&](qui::Context& ctx) {
            state.keys.clear();
            state.selected_lanes.clear();
            qui::begin_items(ctx, state.selection);
            for (usize i = 0; i < keys.size(); ++i) {
                // The rectangle is fixed by index and not by the key's time, so a key at position
                // -1 can be clicked like any other.
                qui::layout_queue_rect(ctx, key_rect(i));
                ui_timeline_key_extra(ctx, state, n, P_SEED, 0, keys[i], fit, core::context().temp_allocator);
            }
            qui::end_items(ctx, state.selection);
            if (probe) probe(ctx);
        });
        ui.advance(0.05);
    }
    // Key 0 covers x 100 to 116 and key 1 covers 140 to 156, so (108, 108) is the middle of key 0.
    static qui::Rect key_rect(usize i) { return {100 + 40 * i32(i), 100, 16, 16}; }
    // Two frames pass after the move so that the hover is settled before the press. Press and
    // release each get their own frame, so neither edge is missed. The frame callback decides
    // whether keys or lanes are drawn.
    void click_at(i32 x, i32 y, const std::function<void()>& frame, qui::Mouse_Button b = qui::Mouse_Button::Left) {
        ui.move(x, y);
        frame();
        frame();
        ui.press(b);
        frame();
        ui.release(b);
        frame();
    }
    // The key popup's window (scoped by the key's address), when it exists.
    qui::Window* popup_of(qui::Context& ctx, const curve::Key* key, std::string_view sub = {}) {
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(key);
        // Lookups run between frames, when no window scope is open, so the id stack is rebuilt by
        // hand: the test window first, then the key's address. The order must match the one used
        // in drawing, or another id results. Both pushes are popped again below.
        qui::push_id(ctx, ui.window_name);
        qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &address, sizeof address));
        qui::Window* w = qui::get_window(ctx, "#edit_value", qui::Widget_Opt::Closed);
        // A sub-menu belongs to the popup's own scope, so it needs one more level on the stack.
        if (!sub.empty()) {
            qui::push_id(ctx, "#edit_value");
            w = qui::get_window(ctx, sub, qui::Widget_Opt::Closed);
            qui::pop_id(ctx);
        }
        qui::pop_id(ctx);
        qui::pop_id(ctx);
        return w;
    }
    // Reaches only the keys of the seed lane's first component. Callers draw a few frames
    // afterwards so that the closed state has taken effect before the next popup opens.
    void close_key_popups() {
        for (const curve::Key* k : lane().keys)
            if (qui::Window* w = popup_of(ui.ctx(), k)) w->open = false;
    }
    i32 row_h() { return ui.ctx().style.size(qui::Size_Id::Menu_Item_Height); }
    // Right-clicks key i and returns the popup's rectangle after it settled.
    qui::Rect open_popup(const std::vector<curve::Key*>& keys, usize i, qui::Rect fit = {}) {
        // Returns an empty rectangle when the popup did not open, so callers assert a width other
        // than 0 before they compute positions from it.
        const qui::Rect r = key_rect(i);
        click_at(r.x + 8, r.y + 8, [&] { key_frame(keys, fit); }, qui::Mouse_Button::Right);
        key_frame(keys, fit);
        key_frame(keys, fit);
        const qui::Window* w = popup_of(ui.ctx(), keys[i]);
        return w && w->open ? w->rect : qui::Rect{};
    }
    // Integer division drops padding as long as it adds up to less than one row: eight rows and a
    // few pixels still give 8. A closed popup gives -1, which no expected count equals.
    i32 popup_rows(const curve::Key* key) {
        const qui::Window* w = popup_of(ui.ctx(), key);
        return w && w->open ? w->panel.content_size[1] / row_h() : -1;
    }

    // ---- Lanes: rows of 24 pixels in a left column 316 pixels wide, from (0, 0).
    struct Row {
        i64 param, component;
    };
    void lane_frame(const std::vector<Row>& rows) {
        ui.frame([&](qui::Context& ctx) {
            // The lanes list their keys and curves anew in each frame, so after the call both
            // lists describe this frame alone.
            state.keys.clear();
            state.curves.clear();
            qui::begin_items(ctx, state.selection);
            // One layout row serves every lane: lane r lies at y 24 * r to 24 * r + 24, and tests
            // aim at its middle, 24 * r + 12.
            qui::layout_row(ctx, {316}, {24}, true);
            for (const Row& r : rows)
                ui_timeline_lane(ctx, state, n, r.param, r.component, {}, {}, core::context().temp_allocator);
            qui::end_items(ctx, state.selection);
        });
        // Time moves by 0.05 per frame. The double clicks in these tests have their presses two or
        // three frames apart, so 0.1 to 0.15.
        ui.advance(0.05);
    }
    // The pixel of a time, to the right of the 316-pixel column. With zoom 100 and scroll 0, time
    // 1.5 lies at 466; with scroll -100, time -0.5 lies at 366.
    i32 x_of_time(f64 t) const { return 316 + i32(std::trunc(t * state.zoom - state.scroll)); }

    test_support::Ui_Harness ui;
    graph::Graph_Context* g = nullptr;
    Project project;
    Project* saved = nullptr;
    Timeline_State state;
    Node_Wave* w = nullptr;
    graph::Node* n = nullptr;
    // Called by key_frame whenever it is set. Tests capture their locals by reference, so they
    // reset it before those locals go out of scope.
    std::function<void(qui::Context&)> probe;
};

// ---- Key editor ----------------------------------------------------------------------------------------

TEST_F(Timeline_Lane_Test, AClickOnAKeyMovesThePlayPositionAndEvaluatesTheGraph) {
    // Time starts at 7 in each case. A key before the origin takes it to 0 and not to -1, and a
    // playing project keeps its 7.
    struct Case {
        f64 position;
        bool playing;
        f64 expected_time;
    } const cases[] = {{2, false, 2}, {-1, false, 0}, {2, true, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        lane().keys.clear();
        curve::Key* k = add_key(c.position, 0.8);
        project.time = 7;
        project.playing = c.playing;
        // 3 is a value the curve does not give, so finding 8 afterwards shows that the graph was
        // evaluated, and finding 3 shows that it was not.
        w->seed.value = 3;
        const std::vector<curve::Key*> keys{k};
        click_at(108, 108, [&] { key_frame(keys); });
        EXPECT_EQ(project.time, c.expected_time);
        EXPECT_EQ(w->seed.value, c.playing ? 3 : 8);  // evaluated at once: the automation's 0.8 of [0, 10]
        curve::clear_keys_array(&lane().keys);
    }
}

// The counts add up as 1 + 1 + 3 + 3 = 8 rows for one key, 3 + 1 + 3 = 7 for two, and 8 again once
// "Fit View" joins them.
TEST_F(Timeline_Lane_Test, ThePopupShowsValueAndTimeForOneKeyAndAlignAndFitForSeveral) {
    curve::Key* a = add_key(1, 0.2);
    curve::Key* b = add_key(2, 0.6);
    const std::vector<curve::Key*> keys{a, b};
    // One key: the value box, the time field, the three rows of the curve key menu, the three commands.
    ASSERT_NE(open_popup(keys, 0).w, 0);
    EXPECT_EQ(state.selection.selected.size(), 1u);
    EXPECT_EQ(popup_rows(a), 8);
    close_key_popups();
    for (int i = 0; i < 3; ++i) key_frame(keys);

    // Two: no value box or time, "Align", and "Fit View" only with a fit rectangle.
    qui::select(state.selection, a);
    qui::select(state.selection, b);
    ASSERT_NE(open_popup(keys, 1).w, 0);
    // The right-click fell on a key that was already selected, so it kept the pair instead of
    // reducing it to one.
    EXPECT_EQ(state.selection.selected.size(), 2u);
    EXPECT_EQ(popup_rows(b), 7);
    close_key_popups();
    for (int i = 0; i < 3; ++i) key_frame(keys);
    ASSERT_NE(open_popup(keys, 1, {0, 0, 400, 200}).w, 0);
    EXPECT_EQ(popup_rows(b), 8);
}

// The keys stand at 2, 1 and 3, so "Left" must bring all of them to 1, the earliest. Only the
// first pass clicks; the second counts the sub-menu's rows in the curve editor.
TEST_F(Timeline_Lane_Test, AlignMovesEverySelectedKeyAndOffersTopAndBottomOnlyInTheCurveEditor) {
    curve::Key* a = add_key(2, 0.2);
    curve::Key* b = add_key(1, 0.5);
    curve::Key* c = add_key(3, 0.9);
    const std::vector<curve::Key*> keys{a, b, c};
    for (curve::Key* k : keys) qui::select(state.selection, k);
    for (const bool curves : {false, true}) {
        SCOPED_TRACE(curves);
        state.show_curve_editor = curves;
        const qui::Rect p = open_popup(keys, 0);
        ASSERT_NE(p.w, 0);
        // "Align" is the fourth row; resting on it opens the sub-menu beside it.
        const i32 y = p.y + 3 * row_h() + row_h() / 2;
        ui.move(p.x + p.w / 2, y);
        for (int i = 0; i < 4; ++i) key_frame(keys);
        const qui::Window* sub = popup_of(ui.ctx(), a, "Align");
        ASSERT_TRUE(sub && sub->open);
        EXPECT_EQ(sub->panel.content_size[1] / row_h(), curves ? 4 : 2);
        if (!curves) {
            // "Left", the first row without "Top".
            ui.move(sub->rect.x + 10, y);
            key_frame(keys);
            ui.move(sub->rect.x + sub->rect.w / 2, sub->rect.y + row_h() / 2);
            key_frame(keys);
            key_frame(keys);
            ui.press();
            key_frame(keys);
            ui.release();
            key_frame(keys);
            for (const curve::Key* k : keys) EXPECT_EQ(k->position, 1);
        }
        close_key_popups();
        for (int i = 0; i < 3; ++i) key_frame(keys);
    }
}

// In the first case times 2 to 6 share the usable width, so zoom is that width / 4, and the scroll
// leaves half a widget's height before the first key. Values 0.2 to 0.7 give a value zoom of 1 /
// 0.5 = 2 and an offset of 1 - 0.7 = 0.3.
TEST_F(Timeline_Lane_Test, FitViewFitsTheKeysAndLeavesADegenerateAxisAlone) {
    const qui::Context& ctx = ui.ctx();
    const i32 half = ctx.style.size(qui::Size_Id::Height) / 2;
    const i32 bar = ctx.style.size(qui::Size_Id::Scrollbar_Size);
    const i32 pad = ctx.style.size(qui::Size_Id::Padding_X);
    struct Case {
        std::vector<std::array<f64, 2>> keys;  // position, value
        i32 width;
        f64 zoom, scroll, value_offset, value_zoom;
    };
    const i32 w400 = 400;
    // The usable width is the rectangle less the scrollbar and one half height at each side; the
    // 4.0 is the time span 6 - 2.
    const f64 fitted = f64(w400 - bar - 2 * half) / 4.0;
    const Case cases[] = {
        {{{2, 0.2}, {6, 0.7}}, w400, fitted, fitted * 2 - half, 0.3, 2},
        // One time and one value: nothing to fit (the view stays as it was).
        {{{3, 0.5}, {3, 0.5}}, w400, 100, 0, 0, 1},
        // A rectangle narrower than its margins: the zoom stays at its floor; values 1e-6 apart: zoom 1000.
        {{{0, 0.5}, {4, 0.500001}}, 10, 1, f64(-pad), 1 - 0.500001, 1000},
        // A key alone is no extent.
        {{{5, 0.1}}, w400, 100, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.size());
        // A fresh view per case, with the values that the degenerate cases expect to find
        // unchanged: zoom 100, scroll 0, offset 0, value zoom 1.
        Timeline_State s;
        s.zoom = 100;
        s.scroll = 0;
        s.value_offset = 0;
        s.value_zoom = 1;
        Timeline_Key_Extent e;
        for (const auto& [p, v] : c.keys) e.add(p, v);
        fit_timeline_view_horizontally(ctx, s, e, {0, 0, c.width, 200});
        fit_timeline_view_vertically(s, e);
        EXPECT_DOUBLE_EQ(s.zoom, c.zoom);
        EXPECT_DOUBLE_EQ(s.scroll, c.scroll);
        EXPECT_NEAR(s.value_offset, c.value_offset, 1e-12);
        EXPECT_NEAR(s.value_zoom, c.value_zoom, 1e-9);
    }
}

TEST_F(Timeline_Lane_Test, FitViewBothFitsTheSelectedKeysFromThePopup) {
    curve::Key* a = add_key(2, 0.25);
    curve::Key* b = add_key(4, 0.75);
    const std::vector<curve::Key*> keys{a, b};
    qui::select(state.selection, a);
    qui::select(state.selection, b);
    state.show_curve_editor = true;
    const qui::Rect fit{0, 0, 500, 300};
    const qui::Rect p = open_popup(keys, 0, fit);
    ASSERT_NE(p.w, 0);
    // Rows: Interpolation Mode, Handle Type, Reset Handle, Align, Fit View.
    const i32 y = p.y + 4 * row_h() + row_h() / 2;
    ui.move(p.x + p.w / 2, y);
    for (int i = 0; i < 4; ++i) key_frame(keys, fit);
    const qui::Window* sub = popup_of(ui.ctx(), a, "Fit View");
    ASSERT_TRUE(sub && sub->open);
    ui.move(sub->rect.x + 10, y);
    key_frame(keys, fit);
    ui.move(sub->rect.x + sub->rect.w / 2, sub->rect.y + 2 * row_h() + row_h() / 2);  // "Both"
    key_frame(keys, fit);
    key_frame(keys, fit);
    ui.press();
    key_frame(keys, fit);
    ui.release();
    key_frame(keys, fit);
    // Values 0.25 to 0.75 span 0.5, which gives a zoom of 2, and the offset is 1 - 0.75 = 0.25.
    EXPECT_DOUBLE_EQ(state.value_zoom, 2);
    EXPECT_DOUBLE_EQ(state.value_offset, 0.25);
    const qui::Context& ctx = ui.ctx();
    // Halving before doubling is deliberate integer arithmetic: an odd height of 25 counts as 24,
    // the same as two margins of 12. The final 2 is the time span 4 - 2.
    const f64 zoom = f64(500 - ctx.style.size(qui::Size_Id::Scrollbar_Size) - ctx.style.size(qui::Size_Id::Height) / 2 * 2) / 2;
    EXPECT_DOUBLE_EQ(state.zoom, zoom);
}

TEST_F(Timeline_Lane_Test, TheTooltipIsForcedWhileTheOnlySelectedKeyIsDragged) {
    curve::Key* a = add_key(1, 0.2);
    curve::Key* b = add_key(2, 0.4);
    const std::vector<curve::Key*> keys{a, b};
    bool shown = false;
    probe = [&](qui::Context& ctx) {
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(a);
        qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &address, sizeof address));  // inside the test window
        const qui::Window* t = qui::get_window(ctx, "#tooltip", qui::Widget_Opt::Closed);
        qui::pop_id(ctx);
        // Overwritten in every frame, so after key_frame it tells about the frame just drawn.
        shown = t && t->open;
    };
    for (const bool two : {false, true}) {
        SCOPED_TRACE(two);
        state.selection.selected.clear();
        if (two) qui::select(state.selection, b);
        ui.move(108, 108);
        key_frame(keys);
        key_frame(keys);
        ui.press();
        key_frame(keys);
        key_frame(keys);  // held, before the hover delay
        // A plain press on an unselected key selects it alone; Ctrl adds it to b.
        if (two) {
            EXPECT_EQ(state.selection.selected.size(), 1u);
        }
        // The press has left only a selected, so b is added by hand while the button is still
        // down. With two keys selected, the next frame must no longer show the tooltip.
        if (two) qui::select(state.selection, b);
        key_frame(keys);
        EXPECT_EQ(shown, !two);
        ui.release();
        key_frame(keys);
    }
    probe = nullptr;
}

TEST_F(Timeline_Lane_Test, TheCommandRowsPerformTheirCommands) {
    curve::Key* a = add_key(1, 0.2);
    const std::vector<curve::Key*> keys{a};
    // One key's popup has the value in row 0, the time in row 1 and the curve menu in rows 2 to 4,
    // so the commands start at row 5.
    for (const auto& [row, command] : {std::pair{5, "cut"}, {6, "copy"}, {7, "delete"}}) {
        SCOPED_TRACE(command);
        const qui::Rect p = open_popup(keys, 0);
        ASSERT_NE(p.w, 0);
        bool performed = false;
        // The result is latched over several frames, so a command reported in just one of them
        // still counts. The name is copied into the capture because lambdas could not capture
        // structured bindings directly before C++20.
        probe = [&, command = command](qui::Context& ctx) { performed = performed || qui::was_command_performed(ctx, command); };
        ui.move(p.x + p.w / 2, p.y + row * row_h() + row_h() / 2);
        key_frame(keys);
        key_frame(keys);
        ui.press();
        key_frame(keys);
        ui.release();
        key_frame(keys);
        key_frame(keys);
        EXPECT_TRUE(performed);
        probe = nullptr;
        close_key_popups();
        for (int i = 0; i < 3; ++i) key_frame(keys);
    }
}

// ---- Lane ----------------------------------------------------------------------------------------------

TEST_F(Timeline_Lane_Test, ADoubleClickOrShiftClickAddsAKeyWithTheCurvesValue) {
    struct Case {
        const char* name;
        f64 time;        // where the pointer is
        int clicks;      // 1 or 2
        bool shift;
        bool adds;
        f64 key_time;
    } const cases[] = {
        {"double click", 1.5, 2, false, true, 1.5},
        {"shift click", 1.5, 1, true, true, 1.5},
        {"plain click", 1.5, 1, false, false, 0},
        {"left of the origin", -0.5, 2, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        curve::clear_keys_array(&lane().keys);
        // Both keys hold 0.25, so the curve's value is the same between them and before the first,
        // and the new key's value does not depend on the exact pixel.
        add_key(1, 0.25);
        add_key(2, 0.25);
        // For a negative time the view is scrolled so that the origin lies at pixel 416. Time -0.5
        // then falls on 366, still to the right of the left column.
        state.scroll = c.time < 0 ? -100 : 0;
        const std::vector<Row> rows{{P_SEED, 0}};
        const i32 x = x_of_time(c.time);
        ui.move(x, 12);
        lane_frame(rows);
        if (c.shift) ui.key_press(qui::Key::Left_Shift);
        for (int i = 0; i < c.clicks; ++i) {
            lane_frame(rows);
            ui.press();
            lane_frame(rows);
            ui.release();
            lane_frame(rows);
        }
        if (c.shift) ui.key_release(qui::Key::Left_Shift);
        lane_frame(rows);
        ASSERT_EQ(lane().keys.size(), c.adds ? 3u : 2u);
        if (c.adds) {
            // Keys are ordered by position: one at 0 comes before the key at 1, and one at 1.5
            // lands between the two.
            const curve::Key* added = c.key_time < 1 ? lane().keys[0] : lane().keys[1];
            // One pixel is 0.01 at zoom 100, so the tolerance allows for just over a pixel of
            // rounding.
            EXPECT_NEAR(added->position, c.key_time, 0.011);
            EXPECT_NEAR(added->value, 0.25, 1e-9);
        }
    }
}

TEST_F(Timeline_Lane_Test, TheFirstKeyOfAnEmptyLaneTakesTheParameterAndShowsTheLane) {
    w->seed.value = 4;
    const std::vector<Row> rows{{P_SEED, 0}};
    ui.move(x_of_time(1), 12);
    lane_frame(rows);
    for (int i = 0; i < 2; ++i) {
        ui.press();
        lane_frame(rows);
        ui.release();
        lane_frame(rows);
    }
    ASSERT_EQ(lane().keys.size(), 1u);
    // The empty lane has no curve to sample, so the value comes from the parameter: 4 within [0,
    // 10] is 0.4.
    EXPECT_NEAR(lane().keys[0]->value, 0.4, 1e-12);
    EXPECT_TRUE(lane().visible);
    // The curve list is refilled per frame, so one more frame is drawn now that the lane is
    // visible.
    lane_frame(rows);
    ASSERT_EQ(state.curves.size(), 1u);
    EXPECT_EQ(state.curves[0].lane, &lane());
}

TEST_F(Timeline_Lane_Test, ChoosingPingPongStoresTwo) {
    const std::vector<Row> rows{{P_SEED, 0}};
    // Counted back from the column's right edge: 316 - 120 = 196 is the button's right side, and
    // 12 less is its middle, 184.
    const i32 button_x = 316 - 20 - 20 - 80 - 12;  // the 24-pixel loop-mode column
    click_at(button_x, 12, [&] { lane_frame(rows); });
    lane_frame(rows);
    ui.move(button_x, 24 + 2 * row_h() + row_h() / 2);  // the third row of the drop-down below the button
    lane_frame(rows);
    lane_frame(rows);
    ui.press();
    lane_frame(rows);
    ui.release();
    lane_frame(rows);
    // Compared as a number because the stored value itself matters here, not just the name of the
    // mode.
    EXPECT_EQ(u8(lane().loop_mode), 2);
}

TEST_F(Timeline_Lane_Test, AShiftClickOnTheEyeSolosOrHidesEveryLane) {
    graph::add_parameter_automation(n, P_TINT);
    add_key(1, 0.5, P_TINT, 1);
    // The second node is in the graph but not among the drawn rows, so it shows that the solo
    // reaches lanes beyond those on screen.
    Node_Wave* other = make<Node_Wave>();
    release(&other->node);
    graph::add_node_without_selecting(g, &other->node);
    graph::add_parameter_automation(&other->node, P_FREQUENCY);
    graph::Lane& elsewhere = other->node.parameter_automation[P_FREQUENCY].lanes[0];
    lane(P_TINT, 1).visible = true;
    elsewhere.visible = true;
    const std::vector<Row> rows{{P_SEED, 0}, {P_TINT, 0}, {P_TINT, 1}};
    const i32 eye_x = 316 - 10;
    // Shift stays down through the whole click and is let go only afterwards; a final frame lets
    // the release take effect.
    const auto shift_click = [&](i32 row) {
        ui.key_press(qui::Key::Left_Shift);
        click_at(eye_x, row * 24 + 12, [&] { lane_frame(rows); });
        ui.key_release(qui::Key::Left_Shift);
        lane_frame(rows);
    };
    shift_click(0);  // the hidden seed lane: it alone is visible
    EXPECT_TRUE(lane(P_SEED, 0).visible);
    EXPECT_FALSE(lane(P_TINT, 1).visible);
    EXPECT_FALSE(lane(P_TINT, 0).visible);
    EXPECT_FALSE(elsewhere.visible);
    shift_click(0);  // now visible: every lane hides
    EXPECT_FALSE(lane(P_SEED, 0).visible);
    EXPECT_FALSE(elsewhere.visible);
}

TEST_F(Timeline_Lane_Test, InTheCurveEditorTheLaneDrawsNoKeysButStillListsItsCurve) {
    curve::Key* k = add_key(1, 0.5);
    // The curve is listed only for a visible lane, so visibility is set here by hand.
    lane().visible = true;
    state.show_curve_editor = true;
    const std::vector<Row> rows{{P_SEED, 0}};
    ui.move(x_of_time(1.5), 12);
    lane_frame(rows);
    // The same double click at time 1.5 adds a key in the ordinary mode, so the unchanged count
    // below is due to the curve editor.
    for (int i = 0; i < 2; ++i) {
        ui.press();
        lane_frame(rows);
        ui.release();
        lane_frame(rows);
    }
    EXPECT_EQ(lane().keys.size(), 1u);
    EXPECT_TRUE(state.keys.empty());
    ASSERT_EQ(state.curves.size(), 1u);
    state.show_curve_editor = false;
    lane_frame(rows);
    ASSERT_EQ(state.keys.size(), 1u);
    EXPECT_EQ(state.keys[0], k);
}

TEST_F(Timeline_Lane_Test, SelectAllKeysAddsAComponentsKeysWithoutEmptyingTheSelection) {
    graph::add_parameter_automation(n, P_TINT);
    curve::Key* seed_key = add_key(1, 0.5);
    curve::Key* t1 = add_key(1, 0.5, P_TINT, 1);
    curve::Key* t2 = add_key(2, 0.5, P_TINT, 1);
    // A key on a component that is not clicked. It must stay unselected, which is why the final
    // count is 3 and not 4.
    add_key(1, 0.5, P_TINT, 0);
    const std::vector<Row> rows{{P_SEED, 0}, {P_TINT, 1}};
    qui::select(state.selection, seed_key);
    // A one-component parameter has no lane menu.
    click_at(40, 12, [&] { lane_frame(rows); }, qui::Mouse_Button::Right);
    lane_frame(rows);
    click_at(40, 36 + 2 + row_h() / 2, [&] { lane_frame(rows); });
    EXPECT_EQ(state.selection.selected.size(), 1u);
    // The tint's second component: its menu's one row.
    click_at(40, 36, [&] { lane_frame(rows); }, qui::Mouse_Button::Right);
    lane_frame(rows);
    click_at(42, 38 + row_h() / 2, [&] { lane_frame(rows); });
    EXPECT_TRUE(state.selection.selected.contains(seed_key));
    EXPECT_TRUE(state.selection.selected.contains(t1));
    EXPECT_TRUE(state.selection.selected.contains(t2));
    EXPECT_EQ(state.selection.selected.size(), 3u);
}

TEST_F(Timeline_Lane_Test, ABrokenPreconditionIsReportedAndTheLaneDrawsNothingMore) {
    struct Case {
        i64 param, component;
        std::string message;
    } const cases[] = {
        {P_SEED, 3, "Component index (3) out of bounds for node's parameter (3) on Wave:Seed"},
        {P_SEED, -1, "Component index (-1) out of bounds for node's parameter (3) on Wave:Seed"},
        {P_FREQUENCY, 0, "Tried to get keys for parameter with no automation: 'Wave:Frequency'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case starts with an empty list, so exactly one message must come from its own
        // frame.
        assertions().clear();
        lane_frame({{c.param, c.component}});
        ASSERT_EQ(assertions().size(), 1u);
        EXPECT_EQ(assertions()[0], c.message);
        EXPECT_TRUE(state.curves.empty());
        // Looked up with find, since indexing a map with [] would create the very entry whose
        // absence is checked.
        EXPECT_TRUE(n->parameter_automation.find(P_FREQUENCY) == n->parameter_automation.end());
    }
    // Takes the last expected message out of the list before TearDown runs.
    assertions().clear();
}

}  // namespace

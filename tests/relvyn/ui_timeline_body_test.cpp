// The timeline body and its key clipboard through the harness: copy, cut, paste and delete of keys (records,
// malformed payloads, deleted nodes), node blocks (disabled, searched, reordered), zoom about the mouse, key
// dragging and scaling, the commands, fitting, the scrubber, and keys freed between frames (undo in the middle
// of a drag, "Remove From Timeline" with the curve editor shown) never read again; the automatic handles
// after keys were deleted, dragged or retimed, in the lanes and in the curve editor, and their undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "curve/curve.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/clipboard.h"
#include "qui/context.h"
#include "qui/layout.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/ui/timeline/timeline.h"
#include "relvyn/ui/timeline/timeline_curve_editor.h"
#include "support/reusing_allocator.h"
#include "support/ui_harness.h"
#include "undo/undo.h"

namespace {

using namespace relvyn;
using namespace graph_test;

class Timeline_Body : public Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        g = graph::new_context(&registry);
        w = add_wave();
        n = &w->node;
        graph::add_parameter_automation(n, P_SEED);
        project.graph = g;
        saved = current_project();
        current_project() = &project;
        state.zoom = 100;
        state.scroll = 0;
        state.value_zoom = 1;
        qui::Io& io = ui.ctx().io;
        io.udata = &clipboard;
        io.set_clipboard = [](void* u, std::string_view t) { *static_cast<std::string*>(u) = std::string(t); };
        io.get_clipboard = [](void* u) { return *static_cast<std::string*>(u); };
    }
    void TearDown() override {
        current_project() = saved;
        project.graph = nullptr;
        graph::delete_context(g);
        Graph_Test::TearDown();
    }
    Node_Wave* add_wave() {
        Node_Wave* x = make<Node_Wave>();
        release(&x->node);
        graph::add_node_without_selecting(g, &x->node);
        return x;
    }

    graph::Lane& lane(graph::Node* node, i64 param = P_SEED, i64 component = 0) {
        return node->parameter_automation[param].lanes[usize(component)];
    }
    graph::Lane& lane() { return lane(n); }
    curve::Key* add_key(graph::Lane& l, f64 position, f64 value) {
        curve::add_key_to_array(&l.keys, false, position, value);
        for (curve::Key* k : l.keys)
            if (k->position == position && k->value == value) return k;
        return nullptr;
    }
    std::vector<f64> positions(const graph::Lane& l) const {
        std::vector<f64> out;
        for (const curve::Key* k : l.keys) out.push_back(k->position);
        return out;
    }

    // Clipboard procedures run inside a frame (they need the context).
    void in_frame(const std::function<void(qui::Context&)>& f) {
        ui.frame(f);
        ui.advance(0.05);
    }
    void copy() { in_frame([&](qui::Context& ctx) { copy_selected_keys(ctx, state, core::context().temp_allocator); }); }
    void paste(f64 t) { in_frame([&](qui::Context& ctx) { paste_keys(ctx, state, t); }); }
    void put_payload(std::span<const u8> bytes) {
        in_frame([&](qui::Context& ctx) { qui::set_clipboard(ctx, copied_keys_kind, bytes); });
    }

    // The body over the whole window.
    void frame(const std::function<void(qui::Context&)>& before = {}) {
        ui.frame([&](qui::Context& ctx) {
            if (before) before(ctx);
            qui::layout_row(ctx, {0}, {0}, true);
            ui_timeline_main(ctx, state);
        });
        ui.advance(0.05);
    }
    i32 area_x() { return 316 + ui.ctx().style.size(qui::Size_Id::Divider); }
    i32 key_x(f64 t) { return 316 + i32(std::trunc(t * state.zoom - state.scroll)); }
    // The first parameter row lies below the node's header.
    i32 seed_row_y() { return ui.ctx().style.size(qui::Size_Id::Height) * 3 / 2; }
    // A right click at (x, y) after the pointer rested there, and the frames its menu needs to open.
    void right_click(i32 x, i32 y) {
        ui.move(x, y);
        frame();
        frame();
        ui.press(qui::Mouse_Button::Right);
        frame();
        ui.release(qui::Mouse_Button::Right);
        frame();
        frame();
    }

    test_support::Ui_Harness ui;
    std::string clipboard;
    graph::Graph_Context* g = nullptr;
    Project project;
    Project* saved = nullptr;
    Timeline_State state;
    Node_Wave* w = nullptr;
    graph::Node* n = nullptr;
};

// ---- Clipboard -----------------------------------------------------------------------------------------------

TEST_F(Timeline_Body, PastedKeysKeepTheirSpacingFromTheTimeAndAreTheOnlySelectedOnes) {
    for (const f64 t : {2.0, 3.0, 5.0}) qui::select(state.selection, add_key(lane(), t, t / 10));
    curve::Key* other = add_key(lane(n, P_SEED, 0), 20, 0.5);
    copy();
    state.selection.selected.clear();
    qui::select(state.selection, other);
    paste(10);
    EXPECT_EQ(positions(lane()), (std::vector<f64>{2, 3, 5, 10, 11, 13, 20}));
    ASSERT_EQ(state.selection.selected.size(), 3u);
    for (const curve::Key* k : lane().keys)
        EXPECT_EQ(state.selection.selected.contains(const_cast<curve::Key*>(k)), k->position >= 10 && k->position < 20);
    // Left of time 0 the earliest key lands at 0.
    paste(-4);
    EXPECT_EQ(positions(lane()), (std::vector<f64>{0, 1, 2, 3, 3, 5, 10, 11, 13, 20}));
}

TEST_F(Timeline_Body, CutThenPasteRestoresValuesAndTangents) {
    curve::Key* a = add_key(lane(), 1, 0.2);
    curve::Key* b = add_key(lane(), 2, 0.9);
    b->tangents[1] = {curve::Tangent_Mode::Linear, 0.5, -0.25};
    b->handle_type = curve::Tangent_Handle_Type::Free;
    const curve::Key before_a = *a, before_b = *b;
    qui::select(state.selection, a);
    qui::select(state.selection, b);
    state.last_selection[a] = true;
    lane().visible = true;
    in_frame([&](qui::Context& ctx) {
        copy_selected_keys(ctx, state, core::context().temp_allocator);
        delete_selected_keys(state, core::context().temp_allocator);
    });
    EXPECT_TRUE(lane().keys.empty());
    EXPECT_FALSE(lane().visible);  // an emptied lane leaves the curve editor
    EXPECT_TRUE(state.selection.selected.empty());
    EXPECT_TRUE(state.last_selection.empty());
    paste(1);
    ASSERT_EQ(lane().keys.size(), 2u);
    const curve::Key& pa = *lane().keys[0];
    const curve::Key& pb = *lane().keys[1];
    EXPECT_EQ(pa.value, before_a.value);
    EXPECT_EQ(pa.position, 1);
    EXPECT_EQ(pb.value, before_b.value);
    EXPECT_EQ(pb.position, 2);
    EXPECT_EQ(pb.tangents[1].mode, curve::Tangent_Mode::Linear);
    EXPECT_EQ(pb.handle_type, curve::Tangent_Handle_Type::Free);
    EXPECT_EQ(pb.tangents[1].delta_time, 0.5);
    EXPECT_EQ(pb.tangents[1].delta_value, -0.25);
}

TEST_F(Timeline_Body, RecordsOfADeletedNodeAreSkipped) {
    Node_Wave* other = add_wave();
    graph::add_parameter_automation(&other->node, P_SEED);
    qui::select(state.selection, add_key(lane(), 1, 0.1));
    qui::select(state.selection, add_key(lane(&other->node), 2, 0.2));
    copy();
    state.selection.selected.clear();
    graph::remove_node(g, &other->node);
    paste(4);
    EXPECT_EQ(positions(lane()), (std::vector<f64>{1, 4}));
    EXPECT_EQ(state.selection.selected.size(), 1u);
}

TEST_F(Timeline_Body, ARecordHasItsExactBytes) {
    Copied_Key c;
    c.node_id = 0x0102030405060708ull;
    c.param_idx = 3;
    c.component = 2;
    c.key.tangents[0] = {curve::Tangent_Mode::Smooth, -1.5, 0.25};
    c.key.tangents[1] = {curve::Tangent_Mode::Constant, 2.0, -0.5};
    c.key.handle_type = curve::Tangent_Handle_Type::Auto_Vectored;
    c.key.value = 0.75;
    c.key.position = 12.5;
    const std::vector<u8> bytes = encode_copied_keys(std::span<const Copied_Key>(&c, 1));
    ASSERT_EQ(bytes.size(), 96u);
    const auto u64_at = [&](usize o) {
        u64 v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[o + usize(i)];
        return v;
    };
    const auto f64_at = [&](usize o) {
        const u64 b = u64_at(o);
        f64 v;
        std::memcpy(&v, &b, 8);
        return v;
    };
    EXPECT_EQ(bytes[0], 0x08);
    EXPECT_EQ(bytes[7], 0x01);
    EXPECT_EQ(u64_at(8), 3u);
    EXPECT_EQ(u64_at(16), 2u);
    EXPECT_EQ(u64_at(24), 1u);  // mode Smooth and 4 bytes of zero padding
    EXPECT_EQ(f64_at(32), -1.5);
    EXPECT_EQ(f64_at(40), 0.25);
    EXPECT_EQ(u64_at(48), 3u);
    EXPECT_EQ(f64_at(56), 2.0);
    EXPECT_EQ(f64_at(64), -0.5);
    EXPECT_EQ(u64_at(72), 3u);
    EXPECT_EQ(f64_at(80), 0.75);
    EXPECT_EQ(f64_at(88), 12.5);
    // A negative index is written in two's complement and read back.
    c.component = -1;
    const std::vector<Copied_Key> back = decode_copied_keys(encode_copied_keys(std::span<const Copied_Key>(&c, 1)));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].component, -1);
    EXPECT_EQ(back[0].node_id, c.node_id);
}

TEST_F(Timeline_Body, MalformedPayloadsPasteNothingOrOnlyTheGoodRecords) {
    graph::add_parameter_automation(n, P_TINT);
    const auto record = [&](i64 param, i64 component, f64 position) {
        Copied_Key c;
        c.node_id = n->id;
        c.param_idx = param;
        c.component = component;
        c.key.value = 0.5;
        c.key.position = position;
        return c;
    };
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        usize pasted;  // keys added to the graph
    };
    const auto encode = [](std::vector<Copied_Key> keys) { return encode_copied_keys(keys); };
    std::vector<u8> mode9 = encode({record(P_SEED, 0, 1)});
    mode9[24] = 9;
    std::vector<u8> handle9 = encode({record(P_SEED, 0, 1)});
    handle9[72] = 9;
    std::vector<u8> good_and_mode9 = encode({record(P_SEED, 0, 1), record(P_SEED, 0, 2)});
    good_and_mode9[48] = 9;  // the first record's right tangent
    std::vector<u8> short_by_one = encode({record(P_SEED, 0, 1)});
    short_by_one.pop_back();
    std::vector<u8> long_by_one = encode({record(P_SEED, 0, 1)});
    long_by_one.push_back(0);
    std::vector<Case> cases = {
        {"length 95", short_by_one, 0},
        {"length 97", long_by_one, 0},
        {"component 4", encode({record(P_SEED, 0, 1), record(P_TINT, 4, 1)}), 1},
        {"component -1", encode({record(P_TINT, -1, 1), record(P_TINT, 2, 1)}), 1},
        {"component beyond a one-component parameter", encode({record(P_SEED, 1, 1)}), 0},
        {"a parameter without automation", encode({record(P_FREQUENCY, 0, 1), record(P_SEED, 0, 3)}), 1},
        {"a mode of 9", mode9, 0},
        {"a handle type of 9", handle9, 0},
        {"a bad record beside a good one", good_and_mode9, 1},
        {"a NaN position", encode({record(P_SEED, 0, nan), record(P_SEED, 0, 2)}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = [&] {
            usize total = 0;
            for (const auto& [i, a] : n->parameter_automation)
                for (const graph::Lane& l : a.lanes) total += l.keys.size();
            return total;
        };
        const usize before = count();
        put_payload(c.bytes);
        paste(5);
        EXPECT_EQ(count() - before, c.pasted);
        for (const auto& [i, a] : n->parameter_automation)
            for (const graph::Lane& l : a.lanes)
                for (const curve::Key* k : l.keys) {
                    EXPECT_TRUE(std::isfinite(k->position));
                    EXPECT_GE(k->value, 0);
                    EXPECT_LE(k->value, 1);
                }
    }
    // Text on the clipboard pastes nothing.
    clipboard = "hello";
    const usize keys = lane().keys.size();
    paste(5);
    EXPECT_EQ(lane().keys.size(), keys);
}

// ---- Body ----------------------------------------------------------------------------------------------------

TEST_F(Timeline_Body, KeysDrawnInTheirLanesAndADisabledOrUnmatchedNodeShowsNothing) {
    for (const f64 t : {1.0, 2.0, 3.0}) add_key(lane(), t, 0.5);
    frame();
    EXPECT_EQ(state.keys.size(), 3u);
    n->disabled = true;
    frame();
    EXPECT_TRUE(state.keys.empty());
    n->disabled = false;
    state.search = "nothing like it";
    frame();
    EXPECT_TRUE(state.keys.empty());
    state.search = "see";  // "Seed"
    frame();
    EXPECT_EQ(state.keys.size(), 3u);
}

TEST_F(Timeline_Body, CtrlWheelZoomsAboutTheMouseAndAFastWheelStopsAtTheFloor) {
    frame();
    const i32 x = area_x() + 200;
    ui.move(x, 300);
    frame();
    const f64 time_before = (f64(x - area_x()) + state.scroll) / state.zoom;
    ui.key_press(qui::Key::Left_Ctrl);
    ui.scroll(0, 3);  // 120 pixels: 1.4 times
    frame();
    EXPECT_NEAR(state.zoom, 140, 1e-9);
    EXPECT_NEAR((f64(x - area_x()) + state.scroll) / state.zoom, time_before, 1e-9);
    ui.scroll(0, -20);  // 800 pixels the other way: the zoom would turn negative
    frame();
    ui.key_release(qui::Key::Left_Ctrl);
    frame();
    EXPECT_EQ(state.zoom, 1);
    EXPECT_GE(state.scroll, -f64(ui.ctx().style.size(qui::Size_Id::Padding_X)));
    EXPECT_TRUE(std::isfinite(state.scroll));
}

TEST_F(Timeline_Body, DraggingKeysStopsAtTimeZeroAndKeepsTheirDistances) {
    curve::Key* a = add_key(lane(), 1, 0.5);
    curve::Key* b = add_key(lane(), 2, 0.5);
    qui::select(state.selection, a);
    qui::select(state.selection, b);
    frame();
    const i32 y = seed_row_y();
    ui.move(key_x(1) + 1, y);
    frame();
    frame();
    ui.press();
    frame();
    for (int i = 0; i < 10; ++i) {
        ui.move(key_x(1) + 1 - 30 * (i + 1), y);
        frame();
    }
    ui.release();
    frame();
    EXPECT_EQ(a->position, 0);
    EXPECT_NEAR(b->position, 1, 1e-9);
}

TEST_F(Timeline_Body, ShiftAltScalesAboutTheEarliestKeyAndCtrlShiftKeepsTimes) {
    curve::Key* a = add_key(lane(), 1, 0.5);
    curve::Key* b = add_key(lane(), 2, 0.5);
    qui::select(state.selection, a);
    qui::select(state.selection, b);
    frame();
    const i32 y = seed_row_y();
    const auto drag = [&](std::vector<qui::Key> mods, i32 from, std::vector<i32> to) {
        ui.move(from, y);
        frame();
        frame();
        for (qui::Key k : mods) ui.key_press(k);
        ui.press();
        frame();
        for (i32 x : to) {
            ui.move(x, y);
            frame();
        }
        ui.release();
        frame();
        for (qui::Key k : mods) ui.key_release(k);
        frame();
    };
    // Ctrl+Shift: the times stay.
    drag({qui::Key::Left_Ctrl, qui::Key::Left_Shift}, key_x(2) + 1, {key_x(2) + 20, key_x(2) + 60});
    EXPECT_EQ(a->position, 1);
    EXPECT_EQ(b->position, 2);
    // Shift+Alt from b (100 pixels from a): the drag begins past the drag threshold, 110 pixels from a, and
    // ends 200 pixels from it, so b's distance from a grows by 200 / 110.
    drag({qui::Key::Left_Shift, qui::Key::Left_Alt}, key_x(2) + 1, {key_x(2) + 11, key_x(2) + 41, key_x(2) + 101});
    EXPECT_EQ(a->position, 1);
    EXPECT_NEAR(b->position, 1 + 200.0 / 110.0, 0.02);
    // Within 60 pixels of a the step uses 60 pixels; a step as long as that distance is skipped, never
    // dividing by zero or flipping keys before a.
    drag({qui::Key::Left_Shift, qui::Key::Left_Alt}, key_x(b->position) + 1,
         {key_x(b->position) - 9, key_x(1) + 30, key_x(1) - 200, key_x(1) + 10});
    EXPECT_EQ(a->position, 1);
    EXPECT_GE(b->position, 1);
    EXPECT_TRUE(std::isfinite(b->position));
    EXPECT_FALSE(state.scaling);
}

TEST_F(Timeline_Body, TheCommandsActOnTheTimeline) {
    add_key(lane(), 1, 0.2);
    add_key(lane(), 3, 0.8);
    frame();
    // A press over the body makes it the active panel.
    ui.move(area_x() + 300, 500);
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    const auto perform = [&](std::string_view c) { frame([&](qui::Context& ctx) { qui::perform_shortcut(ctx, c); }); };
    perform("select-all");
    EXPECT_EQ(state.selection.selected.size(), 2u);
    perform("fit-timeline-view-to-selected");
    const qui::Style& style = ui.ctx().style;
    const f64 expected = f64(800 - area_x() - style.size(qui::Size_Id::Scrollbar_Size) -
                             2 * (style.size(qui::Size_Id::Height) / 2)) /
                         2;
    EXPECT_NEAR(state.zoom, expected, 1e-9);
    perform("reset-timeline-zoom");
    EXPECT_EQ(state.zoom, 140);
    EXPECT_EQ(state.scroll, 0);
    project.time = 0.5;
    perform("go-to-next-key");
    EXPECT_EQ(project.time, 1);
    perform("go-to-next-key");
    EXPECT_EQ(project.time, 3);
    perform("go-to-next-key");  // past the last key: unchanged
    EXPECT_EQ(project.time, 3);
    perform("go-to-previous-key");
    EXPECT_EQ(project.time, 1);
    perform("toggle-curve-editor");
    EXPECT_TRUE(state.show_curve_editor);
    perform("toggle-curve-editor");
    perform("toggle-loop");
    EXPECT_TRUE(project.settings.loop);
    perform("select-all");  // the keys not drawn while the curve editor was shown left the selection
    EXPECT_EQ(state.selection.selected.size(), 2u);
    perform("delete");
    EXPECT_TRUE(lane().keys.empty());
    EXPECT_TRUE(state.selection.selected.empty());
}

TEST_F(Timeline_Body, TheScrubberPausesFollowsTheMouseAndRestoresPlaying) {
    project.playing = true;
    frame();
    ui.move(area_x() + 250, 300);
    frame();
    ui.press();
    state.scrub_requested = true;
    frame();
    EXPECT_FALSE(project.playing);
    EXPECT_NEAR(project.time, 2.5, 0.011);
    ui.move(area_x() - 50, 300);  // left of the area: time 0, and the view scrolls left
    frame();
    EXPECT_EQ(project.time, 0);
    ui.release();
    frame();
    EXPECT_TRUE(project.playing);
}

// Keys freed in the middle of a drag and a new key made, as an undo does between frames: with the heap's
// allocator (under ASan a read of a freed key is reported), and with one that hands the new key a freed key's
// block, as a release build's allocator may. The new key is not a selected one, so the drag moves nothing.
TEST_F(Timeline_Body, KeysFreedInTheMiddleOfADragAreNeverRead) {
    for (const bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "the freed block reused" : "the heap");
        std::optional<test_support::Reusing_Allocator_Scope> scope;
        if (reuse) scope.emplace();
        curve::Key* a = add_key(lane(), 1, 0.5);
        curve::Key* b = add_key(lane(), 2, 0.5);
        qui::select(state.selection, a);
        qui::select(state.selection, b);
        frame();
        const i32 y = seed_row_y();
        ui.move(key_x(1) + 1, y);
        frame();
        frame();
        ui.press();
        frame();
        ui.move(key_x(1) + 20, y);
        frame();
        // As an undo does between frames: the keys are replaced by new records.
        curve::clear_keys_array(&lane().keys);
        const curve::Key* made = add_key(lane(), 5, 0.5);
        if (reuse) { ASSERT_TRUE(made == a || made == b) << "the new key is made at a freed key's address"; }
        for (int i = 0; i < 3; ++i) {
            ui.move(key_x(1) + 40 + 10 * i, y);
            frame();  // ASan reports a read of a freed key here
        }
        ui.release();
        frame();
        EXPECT_EQ(positions(lane()), (std::vector<f64>{5}));
        EXPECT_TRUE(state.selection.selected.empty());
        EXPECT_TRUE(state.last_selection.empty());
        curve::clear_keys_array(&lane().keys);
        frame();
    }
}

TEST_F(Timeline_Body, RemoveFromTimelineWithTheCurveEditorShownForgetsTheLane) {
    add_key(lane(), 1, 0.5);
    lane().visible = true;
    state.show_curve_editor = true;
    frame();
    ASSERT_EQ(state.curves.size(), 1u);
    // The seed row's menu: a right click on its label, then its last row.
    const i32 y = seed_row_y();
    right_click(60, y);
    const i32 row = ui.ctx().style.size(qui::Size_Id::Menu_Item_Height);
    ui.move(70, y + 3 * row + row / 2);  // "Select All Keys", "Set Bounds", "Show Parameter", "Remove From Timeline"
    frame();
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_FALSE(n->parameter_automation.contains(P_SEED));
    EXPECT_TRUE(state.curves.empty());
    frame();
    EXPECT_TRUE(state.keys.empty());
}

TEST_F(Timeline_Body, DraggingTheThirdBlockAboveTheFirstMovesItsNodeToIndexZero) {
    add_key(lane(), 1, 0.5);
    Node_Wave* second = add_wave();
    Node_Wave* third = add_wave();
    for (Node_Wave* x : {second, third}) {
        graph::add_parameter_automation(&x->node, P_SEED);
        add_key(lane(&x->node), 1, 0.5);
    }
    frame();
    const i32 h = ui.ctx().style.size(qui::Size_Id::Height);
    // Each block is its header and its seed row.
    ui.move(150, 4 * h + h / 2);
    frame();
    frame();
    ui.press();
    frame();
    for (const i32 y : {3 * h, 2 * h, h, 2}) {
        ui.move(150, y);
        frame();
    }
    ui.release();
    frame();
    ASSERT_EQ(g->nodes.size(), 3u);
    EXPECT_EQ(g->nodes[0], &third->node);
    EXPECT_EQ(g->nodes[1], n);
    EXPECT_EQ(g->nodes[2], &second->node);
}

TEST_F(Timeline_Body, FollowingKeepsThePlayheadInTheMiddleWhilePlaying) {
    command_state().follow_playhead = true;
    project.playing = true;
    project.time = 10;
    frame();
    const i32 w = 800 - area_x();
    EXPECT_EQ(state.scroll, 10 * state.zoom - f64(w / 2));
    state.scroll = 0;  // a manual scroll is overridden in the next frame
    frame();
    EXPECT_EQ(state.scroll, 10 * state.zoom - f64(w / 2));
    project.playing = false;
    state.scroll = 0;
    frame();
    EXPECT_EQ(state.scroll, 0);
    command_state().follow_playhead = false;
}

TEST_F(Timeline_Body, ABoxSelectsTheKeysItTouchesAndCtrlAddsToTheSelection) {
    curve::Key* a = add_key(lane(), 1, 0.5);
    curve::Key* b = add_key(lane(), 2, 0.5);
    curve::Key* c = add_key(lane(), 3, 0.5);
    frame();
    const i32 h = ui.ctx().style.size(qui::Size_Id::Height);
    const auto box = [&](f64 t0, f64 t1, bool ctrl) {
        ui.move(key_x(t0), h + 2);
        frame();
        frame();
        if (ctrl) ui.key_press(qui::Key::Left_Ctrl);
        ui.press();
        frame();
        for (int i = 1; i <= 4; ++i) {
            ui.move(key_x(t0 + (t1 - t0) * i / 4), 2 * h - 2);
            frame();
        }
        ui.release();
        frame();
        if (ctrl) ui.key_release(qui::Key::Left_Ctrl);
        frame();
    };
    box(0.5, 2.5, false);
    EXPECT_TRUE(state.selection.selected.contains(a));
    EXPECT_TRUE(state.selection.selected.contains(b));
    EXPECT_FALSE(state.selection.selected.contains(c));
    box(2.7, 3.5, true);
    EXPECT_EQ(state.selection.selected.size(), 3u);
    EXPECT_TRUE(state.selection.selected.contains(c));
}

TEST_F(Timeline_Body, AShiftClickOnANodesEyeLeavesOnlyItsLanesVisible) {
    add_key(lane(), 1, 0.5);
    graph::add_parameter_automation(n, P_TINT);
    Node_Wave* other = add_wave();
    graph::add_parameter_automation(&other->node, P_SEED);
    add_key(lane(&other->node), 1, 0.5);
    lane(&other->node).visible = true;
    frame();
    const i32 h = ui.ctx().style.size(qui::Size_Id::Height);
    const i32 eye_x = 316 - 10, y = h / 2;
    ui.move(eye_x, y);
    frame();
    frame();
    ui.key_press(qui::Key::Left_Shift);
    ui.press();
    frame();
    ui.release();
    frame();
    ui.key_release(qui::Key::Left_Shift);
    frame();
    EXPECT_FALSE(lane(&other->node).visible);
    EXPECT_TRUE(lane(n, P_SEED, 0).visible);
    for (i64 c = 0; c < 3; ++c) EXPECT_TRUE(lane(n, P_TINT, c).visible) << c;
    EXPECT_FALSE(lane(n, P_TINT, 3).visible);  // a colour of three components has no fourth lane
}

// Two lanes of two nodes with a selected key each: each lane's value cell is a box of its own, and dragging
// the first changes the first lane's key only.
TEST_F(Timeline_Body, EachLanesValueCellEditsItsOwnSelectedKeys) {
    Node_Wave* other = add_wave();
    graph::add_parameter_automation(&other->node, P_SEED);
    curve::Key* a = add_key(lane(), 1, 0.5);
    curve::Key* b = add_key(lane(&other->node), 1, 0.5);
    qui::select(state.selection, a);
    qui::select(state.selection, b);
    frame();
    // The seed's value cell: 80 pixels left of the spacer, the eye and the row's "##disabled".
    const i32 x = 316 - 20 - 20 - 20 - 40, y = seed_row_y();
    ui.move(x, y);
    frame();
    frame();
    ui.press();
    frame();
    for (int i = 1; i <= 4; ++i) {
        ui.move(x + 10 * i, y);
        frame();
    }
    ui.release();
    frame();
    EXPECT_GT(a->value, 0.5);
    EXPECT_EQ(b->value, 0.5);
    EXPECT_EQ(state.selection.selected.size(), 2u);
}

// ---- Automatic handles after keys were removed or moved ----------------------------------------------------

// A lane keyed 0.2, 0.6, 0.3 and 0.5 at 0, 1, 2 and 3 s, compared after each edit with the same keys made
// afresh where they are now: a curve that still bends round a removed key, or round where a moved key was,
// differs from it by far more than 1e-9 (at 0.25 s about 0.28 against 0.2399 once a key added at 0.507 s is
// deleted).
class Timeline_Handles : public Timeline_Body {
protected:
    using Keys = std::vector<std::array<f64, 2>>;  // position, value
    const Keys four{{0, 0.2}, {1, 0.6}, {2, 0.3}, {3, 0.5}};

    void SetUp() override {
        Timeline_Body::SetUp();
        for (const auto& [p, v] : four) add_key(lane(), p, v);
        lane().visible = true;
        frame();
    }
    static Keys keys_of(const graph::Lane& l) {
        Keys out;
        for (const curve::Key* k : l.keys) out.push_back({k->position, k->value});
        return out;
    }
    // Every eighth of a second over the keys and past them, and the times the issue was seen at.
    static std::vector<f64> sample_times() {
        std::vector<f64> out;
        for (int i = 0; i <= 28; ++i) out.push_back(i * 0.125);
        for (const f64 t : {0.25, 0.507, 0.75, 1.5, 2.5}) out.push_back(t);
        return out;
    }
    static std::vector<f64> values(const graph::Lane& l) {
        std::vector<f64> out;
        for (const f64 t : sample_times()) out.push_back(curve::get_lane_value_at_time(l.keys, l.loop_mode, t, 0));
        return out;
    }
    // The lane against `keys` made afresh: the sample where they differ most, within 1e-9.
    void expect_curve_of(const graph::Lane& l, const Keys& keys) {
        graph::Lane fresh;
        for (const auto& [p, v] : keys) curve::add_key_to_array(&fresh.keys, false, p, v);
        const std::vector<f64> got = values(l), want = values(fresh);
        curve::clear_keys_array(&fresh.keys);
        usize worst = 0;
        for (usize i = 0; i < got.size(); ++i)
            if (!(std::abs(got[i] - want[i]) <= std::abs(got[worst] - want[worst]))) worst = i;
        EXPECT_NEAR(got[worst], want[worst], 1e-9) << "at " << sample_times()[worst] << " s";
    }

    // Where a key is pressed: its icon in the lane, or its marker in the curve editor.
    qui::Int2 key_point(const curve::Key* k) {
        if (!state.show_curve_editor) return {key_x(k->position) + 1, seed_row_y()};
        const qui::Rect a{area_x(), 0, 800 - area_x(), 600};
        const Curve_Editor_View view = curve_editor_view(ui.ctx(), state, a);
        return {area_x() + i32(std::trunc(k->position * state.zoom - state.scroll)),
                view.vy + i32(std::trunc((1 - k->value) * view.vh))};
    }
    // A press over empty space makes the body the panel that the shared commands act in.
    void activate_body() {
        ui.move(area_x() + 300, 590);
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
    }
    curve::Key* key_at(f64 position) {
        for (curve::Key* k : lane().keys)
            if (std::abs(k->position - position) < 0.02) return k;
        return nullptr;
    }
};

TEST_F(Timeline_Handles, DeletingOrCuttingAKeyLeavesTheCurveOfTheKeysLeft) {
    for (const bool editor : {false, true}) {
        for (const char* command : {"delete", "cut"}) {
            SCOPED_TRACE(std::string(editor ? "curve editor, " : "lanes, ") + command);
            state.show_curve_editor = false;
            curve::clear_keys_array(&lane().keys);
            for (const auto& [p, v] : four) add_key(lane(), p, v);
            lane().visible = true;
            frame();
            // Shift+click on the lane at 0.507 s adds a key on the curve.
            ui.move(key_x(0.507), seed_row_y());
            frame();
            ui.key_press(qui::Key::Left_Shift);
            frame();
            ui.press();
            frame();
            ui.release();
            frame();
            ui.key_release(qui::Key::Left_Shift);
            frame();
            ASSERT_EQ(lane().keys.size(), 5u);
            curve::Key* added = lane().keys[1];
            ASSERT_NEAR(added->position, 0.507, 0.011);
            state.show_curve_editor = editor;
            activate_body();
            qui::select(state.selection, added);
            frame();
            ASSERT_TRUE(state.selection.selected.contains(added));
            // Checked right after the frame that removed it: the next frame's evaluation reads this curve.
            frame([&](qui::Context& ctx) { qui::perform_shortcut(ctx, command); });
            ASSERT_EQ(keys_of(lane()), four);
            expect_curve_of(lane(), four);
            EXPECT_NEAR(curve::get_lane_value_at_time(lane().keys, lane().loop_mode, 0.25, 0), 0.2399, 1e-4);
        }
    }
}

TEST_F(Timeline_Handles, DraggedKeysGiveTheCurveOfTheKeysAtTheirNewTimes) {
    struct Case {
        const char* name;
        std::vector<f64> selected;  // the keys' times; the last is pressed
        std::vector<qui::Key> modifiers;
        f64 to;  // where the pressed key goes (moving) or the pointer ends (scaling), in seconds
    } const cases[] = {
        {"one key 1 s to 1.5 s", {1}, {}, 1.5},
        {"one key past its neighbour", {1}, {}, 2.5},
        {"two keys together", {1, 2}, {}, 1.6},
        {"two keys scaled about the first", {1, 2}, {qui::Key::Left_Shift, qui::Key::Left_Alt}, 2.6},
    };
    for (const bool editor : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(editor ? "curve editor, " : "lanes, ") + c.name);
            state.show_curve_editor = false;
            state.selection.selected.clear();
            curve::clear_keys_array(&lane().keys);
            for (const auto& [p, v] : four) add_key(lane(), p, v);
            lane().visible = true;
            state.show_curve_editor = editor;
            std::vector<curve::Key*> keys;
            for (const f64 t : c.selected) keys.push_back(key_at(t));
            for (curve::Key* k : keys) qui::select(state.selection, k);
            frame();
            const qui::Int2 from = key_point(keys.back());
            ui.move(from[0], from[1]);
            frame();
            frame();
            for (qui::Key m : c.modifiers) ui.key_press(m);
            ui.press();
            frame();
            const i32 to_x = key_x(c.to) + (from[0] - key_x(keys.back()->position));
            const i32 pressed_x = from[0];
            for (int i = 1; i <= 5; ++i) {
                ui.move(pressed_x + (to_x - pressed_x) * i / 5, from[1]);
                frame();
                // Every frame of the drag: the curve that the next frame evaluates.
                expect_curve_of(lane(), keys_of(lane()));
            }
            ui.release();
            frame();
            for (qui::Key m : c.modifiers) ui.key_release(m);
            frame();
            // The keys moved, in time order, and the curve is theirs.
            const Keys now = keys_of(lane());
            EXPECT_TRUE(std::is_sorted(now.begin(), now.end()));
            EXPECT_NE(now, four);
            expect_curve_of(lane(), now);
        }
    }
}

TEST_F(Timeline_Handles, FreeAndAlignedHandlesKeepTheirsWhenANeighbourIsDeleted) {
    curve::Key* free_key = key_at(2);
    free_key->handle_type = curve::Tangent_Handle_Type::Free;
    free_key->tangents[0] = {curve::Tangent_Mode::Bezier, -0.25, 0.1};
    free_key->tangents[1] = {curve::Tangent_Mode::Bezier, 0.4, -0.2};
    curve::Key* aligned = key_at(3);
    aligned->handle_type = curve::Tangent_Handle_Type::Aligned;
    aligned->tangents[0] = {curve::Tangent_Mode::Bezier, -0.5, 0.05};
    const curve::Key before_free = *free_key, before_aligned = *aligned;
    activate_body();
    qui::select(state.selection, key_at(1));
    frame();
    frame([&](qui::Context& ctx) { qui::perform_shortcut(ctx, "delete"); });
    ASSERT_EQ(lane().keys.size(), 3u);
    for (const auto& [k, was] : {std::pair{free_key, &before_free}, {aligned, &before_aligned}}) {
        for (int side = 0; side < 2; ++side) {
            EXPECT_EQ(k->tangents[side].delta_time, was->tangents[side].delta_time) << side;
            EXPECT_EQ(k->tangents[side].delta_value, was->tangents[side].delta_value) << side;
        }
    }
    // The first key, Auto_Clamped, takes the handles its new neighbour 2 s away gives: half that distance.
    EXPECT_EQ(lane().keys[0]->tangents[1].delta_time, 1.0);
    EXPECT_EQ(lane().keys[0]->tangents[0].delta_time, -1.0);
}

// Undo and redo give each curve back as it was before and after the edit: the snapshots hold the handles that
// the edit computed.
TEST_F(Timeline_Handles, UndoAndRedoGiveTheCurveBackAsItWas) {
    curve::add_key_to_array(&lane().keys, false, 0.507, 0.3962);
    frame();
    const std::vector<f64> with_five = values(lane());
    undo::Undo_Context store;
    undo::context_init(&store, 16);
    ASSERT_TRUE(undo::commit(&store, g));
    // Delete the key at 0.507 s, then drag the key at 2 s 50 pixels to the right.
    activate_body();
    qui::select(state.selection, key_at(0.507));
    frame();
    frame([&](qui::Context& ctx) { qui::perform_shortcut(ctx, "delete"); });
    ASSERT_TRUE(undo::commit(&store, g));
    const std::vector<f64> with_four = values(lane());
    expect_curve_of(lane(), four);
    qui::select(state.selection, key_at(2));
    frame();
    const qui::Int2 from = key_point(key_at(2));
    ui.move(from[0], from[1]);
    frame();
    frame();
    ui.press();
    frame();
    for (int i = 1; i <= 5; ++i) {
        ui.move(from[0] + 10 * i, from[1]);
        frame();
    }
    ui.release();
    frame();
    ASSERT_TRUE(undo::commit(&store, g));
    const std::vector<f64> dragged = values(lane());
    ASSERT_NE(dragged, with_four);

    // The restored graph, after a frame of the timeline over it (which forgets the keys the undo freed and
    // must leave the restored handles as they are).
    const auto restored = [&]() -> graph::Lane& {
        project.graph = g;
        n = g->nodes[0];
        frame();
        return lane();
    };
    ASSERT_TRUE(undo::_undo(&store, &g, -1));
    EXPECT_EQ(values(restored()), with_four);
    ASSERT_TRUE(undo::_undo(&store, &g, -1));
    EXPECT_EQ(values(restored()), with_five);
    ASSERT_TRUE(undo::_undo(&store, &g, +1));
    ASSERT_TRUE(undo::_undo(&store, &g, +1));
    EXPECT_EQ(values(restored()), dragged);
    undo::context_destroy(&store);
}

TEST_F(Timeline_Handles, TypingAKeysTimeInItsMenuGivesTheCurveOfTheKeysAtTheirNewTimes) {
    curve::Key* k = key_at(1);
    qui::select(state.selection, k);
    frame();
    const qui::Int2 at = key_point(k);
    right_click(at[0], at[1]);
    // The menu's second row is the time field: a click opens typed entry.
    const qui::Window* menu = nullptr;
    for (const auto& [id, w] : ui.ctx().window_state)
        if (w && w->popup && w->open && w->rect.w > 0) menu = w;
    ASSERT_NE(menu, nullptr);
    const i32 row = ui.ctx().style.size(qui::Size_Id::Menu_Item_Height);
    ui.move(menu->rect.x + 30, menu->rect.y + row + row / 2);
    frame();  // the frame after the move still hovers what lies below the menu
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    ASSERT_NE(ui.ctx().text_edit_state.id, 0u);
    ui.tap(qui::Key::End);
    frame();
    for (int i = 0; i < 12; ++i) {
        ui.tap(qui::Key::Backspace);
        frame();
    }
    ui.type(application().settings.use_frame_units ? "150" : "2.5");
    frame();
    ui.tap(qui::Key::Return);
    frame();
    const Keys moved{{0, 0.2}, {2, 0.3}, {2.5, 0.6}, {3, 0.5}};
    ASSERT_EQ(keys_of(lane()), moved);
    expect_curve_of(lane(), moved);
}

}  // namespace

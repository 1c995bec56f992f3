// The timeline body's rows and menus through the harness: a modulator node's three output rows with their
// signal sampled every third pixel (kept whatever the search, gone with the curve editor), the notice of a
// parameter type the timeline cannot key, the node's and the parameter's context menus, and the curve
// editor's band, key markers and grids before and after fitting the view to every key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "curve/curve.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/selection.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/nodes.h"
#include "relvyn/ui/parameters/parameters.h"
#include "relvyn/ui/timeline/timeline.h"
#include "relvyn/ui/timeline/timeline_curve_editor.h"
#include "support/ui_harness.h"

namespace rows_test {

// A modulator node type: its signal is X = t / 3 - 0.9, Y = 0.8 - t / 4, Z = 0.5, and every time it was
// asked for is recorded.
struct Node_Signal {
    graph::Node node;
    f64 level = 0;
};
CORE_RECORD(Node_Signal, node, level);

std::vector<f64>& signal_times() {
    static std::vector<f64> times;
    return times;
}

f64 signal_component(f64 t, int c) { return c == 0 ? t / 3 - 0.9 : c == 1 ? 0.8 - t / 4 : 0.5; }

graph::Modulator_Signal signal_output(graph::Node*, f64 t) {
    signal_times().push_back(t);
    return {signal_component(t, 0), signal_component(t, 1), signal_component(t, 2)};
}

}  // namespace rows_test

namespace {

using namespace relvyn;
using namespace graph_test;
using namespace rows_test;
using qui::Color_Id;
using qui::Int2;
using qui::Rect;
using qui::Size_Id;
using qui::renderer::Prim_Kind;
using test_support::Decoded_Primitive;

// Where a text was drawn in a frame: the first glyph's quad, found by the sequence of glyph quads (texture
// coordinates and spacing) that the same text gives when drawn alone.
struct Text_Spot {
    bool found = false;
    f32 x = 0, y = 0;
    qui::Color color;
};

std::vector<Decoded_Primitive> glyphs(const test_support::Decoded_Frame& f) {
    std::vector<Decoded_Primitive> out;
    for (const auto& p : f.primitives)
        if (p.kind == Prim_Kind::Rect_Textured && p.texture != u32(qui::Texture_Id::Icons)) out.push_back(p);
    return out;
}

class Timeline_Rows : public Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        graph::Node_Info info = simple_info("Signal", "level", {}, {pin("Signal")});
        info.base.vtable.modulator_output = signal_output;
        ASSERT_TRUE(graph::registry_add_node<Node_Signal>(&registry, keep(std::move(info))));
        g = graph::new_context(&registry);
        n = add_wave();
        graph::add_parameter_automation(n, P_SEED);
        project.graph = g;
        saved = current_project();
        current_project() = &project;
        saved_show_modulator = application().settings.show_modulator_output;
        node_ui_registry.infos[core::type_of<Node_Signal>()] = {"", Color_Id::Record};
        node_ui_registry.infos[core::type_of<Node_Wave>()] = {"", Color_Id::Record};
        saved_extra = timeline_curve_editor_key_extra;
        state.zoom = 100;
        state.scroll = 0;
        state.value_zoom = 1;
        h = ui.ctx().style.size(Size_Id::Height);
        signal_times().clear();
    }
    void TearDown() override {
        timeline_curve_editor_key_extra = saved_extra;
        node_ui_registry.infos.erase(core::type_of<Node_Signal>());
        node_ui_registry.infos.erase(core::type_of<Node_Wave>());
        application().settings.show_modulator_output = saved_show_modulator;
        graph::curve_editor_parameter = {};
        current_project() = saved;
        project.graph = nullptr;
        graph::delete_context(g);
        Graph_Test::TearDown();
    }
    graph::Node* add_wave() {
        Node_Wave* x = make<Node_Wave>();
        release(&x->node);
        graph::add_node_without_selecting(g, &x->node);
        return &x->node;
    }
    graph::Node* add_signal() {
        Node_Signal* x = make<Node_Signal>();
        release(&x->node);
        graph::add_node_without_selecting(g, &x->node);
        return &x->node;
    }
    graph::Lane& lane(graph::Node* node, i64 param = P_SEED, i64 component = 0) {
        return node->parameter_automation[param].lanes[usize(component)];
    }
    curve::Key* add_key(graph::Lane& l, f64 position, f64 value) {
        curve::add_key_to_array(&l.keys, false, position, value);
        for (curve::Key* k : l.keys)
            if (k->position == position && k->value == value) return k;
        return nullptr;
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
    void perform(std::string_view command) {
        frame([&](qui::Context& ctx) { qui::perform_shortcut(ctx, command); });
    }
    i32 area_x() { return 316 + ui.ctx().style.size(Size_Id::Divider); }
    Rect area() { return {area_x(), 0, 800 - area_x(), 600}; }

    // The glyph quads of `text` drawn alone in the regular font (a frame of its own, drawn before the body's first).
    std::vector<Decoded_Primitive> text_glyphs(std::string_view text) {
        ui.frame([&](qui::Context& ctx) {
            qui::draw_label(ctx, {0, 0, 800, h}, text, ctx.style.color(Color_Id::Text), qui::Font_Id::Font);
        });
        return glyphs(ui.decode());
    }
    static Text_Spot find_text(const test_support::Decoded_Frame& f, const std::vector<Decoded_Primitive>& text) {
        const std::vector<Decoded_Primitive> all = glyphs(f);
        if (text.empty()) return {};
        for (usize i = 0; i + text.size() <= all.size(); ++i) {
            bool same = true;
            for (usize j = 0; j < text.size() && same; ++j) {
                const Decoded_Primitive &a = all[i + j], &b = text[j];
                same = a.uv0_x == b.uv0_x && a.uv0_y == b.uv0_y && a.uv1_x == b.uv1_x && a.uv1_y == b.uv1_y &&
                       a.x - all[i].x == b.x - text[0].x && a.y - all[i].y == b.y - text[0].y;
            }
            if (same) return {true, all[i].x, all[i].y, all[i].color};
        }
        return {};
    }
    std::vector<Decoded_Primitive> lines_of(qui::Color color) {
        std::vector<Decoded_Primitive> out;
        for (const auto& p : ui.decode().primitives)
            if (p.kind == Prim_Kind::Line_AA && p.color == color) out.push_back(p);
        return out;
    }

    // A right click at `at`, then the rows of the menu it opened, found by hovering down the open popup.
    std::vector<Int2> open_menu(Int2 at) {
        ui.move(at[0], at[1]);
        frame();
        frame();
        ui.press(qui::Mouse_Button::Right);
        frame();
        ui.release(qui::Mouse_Button::Right);
        frame();
        frame();
        const qui::Window* popup = nullptr;
        for (const auto& [id, w] : ui.ctx().window_state)
            if (w && w->popup && w->open && w->rect.w > 0) popup = w;
        std::vector<Int2> rows;
        if (!popup) return rows;
        const Rect r = popup->rect;
        u64 last = 0;
        for (i32 y = r.y + 1; y < r.y + r.h; y += 3) {
            ui.move(r.x + r.w / 2, y);
            frame();
            frame();
            const u64 hovered = ui.ctx().hover_id;
            if (hovered != 0 && hovered != last) rows.push_back({r.x + r.w / 2, y + 2});
            last = hovered;
        }
        return rows;
    }
    void click(Int2 at) {
        ui.move(at[0], at[1]);
        frame();
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
        frame();
    }
    usize open_popups() {
        usize count = 0;
        for (const auto& [id, w] : ui.ctx().window_state) count += w && w->popup && w->open && w->rect.w > 0;
        return count;
    }

    test_support::Ui_Harness ui;
    graph::Graph_Context* g = nullptr;
    Project project;
    Project* saved = nullptr;
    Timeline_State state;
    graph::Node* n = nullptr;
    bool saved_show_modulator = false;
    Timeline_Key_Extra_Proc saved_extra = nullptr;
    i32 h = 0;
};

// ---- Modulator outputs -----------------------------------------------------------------------------------

TEST_F(Timeline_Rows, ModulatorOutputsDrawTheSignalEveryThirdPixelWhateverTheSearch) {
    graph::remove_parameter_automation(n, P_SEED);  // the wave shows nothing; the signal node is the only block
    graph::Node* s = add_signal();
    application().settings.show_modulator_output = true;
    const char* names[] = {"Output X", "Output Y", "Output Z"};
    std::vector<Decoded_Primitive> label[3];
    for (int c = 0; c < 3; ++c) label[c] = text_glyphs(names[c]);
    state.scroll = 30;
    state.search = "matches no parameter";
    frame();
    signal_times().clear();
    frame();
    const Rect a = area();
    const i32 row_h = qui::resolve_unit(ui.ctx(), qui::Unit(40));
    const qui::Color color = ui.ctx().style.color(Color_Id::Record);

    // One evaluation per row for every third pixel column from the area's left edge to its right edge.
    std::vector<f64> columns;
    for (i32 p = 0; p <= a.w; p += 3) columns.push_back((f64(p) + state.scroll) / state.zoom);
    ASSERT_EQ(signal_times().size(), 3 * columns.size());
    for (usize i = 0; i < signal_times().size(); ++i)
        ASSERT_DOUBLE_EQ(signal_times()[i], columns[i % columns.size()]) << i;

    const test_support::Decoded_Frame f = ui.decode();
    const std::vector<Decoded_Primitive> ls = lines_of(color);
    ASSERT_EQ(ls.size(), 3 * (columns.size() - 1));
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(names[c]);
        const i32 top = h + c * row_h;  // below the node's header
        const Text_Spot spot = find_text(f, label[c]);
        ASSERT_TRUE(spot.found);
        EXPECT_GE(spot.y, f32(top));
        EXPECT_LT(spot.y, f32(top + row_h));
        EXPECT_LT(spot.x, f32(316));
        for (usize i = 0; i + 1 < columns.size(); ++i) {
            const Decoded_Primitive& l = ls[usize(c) * (columns.size() - 1) + i];
            ASSERT_EQ(l.x, f32(a.x + 3 * i32(i)));
            ASSERT_EQ(l.x1, l.x + 3);
            const f64 v = signal_component(columns[i + 1], c);
            ASSERT_NEAR(l.y1, f64(top) + f64(row_h) * (1 - v) / 2, 1.0) << "column " << i;
        }
    }
    // The search hides the wave's rows only: a parameter of the signal node that does not match is absent.
    graph::add_parameter_automation(s, 0);
    add_key(lane(s, 0), 1, 0.5);
    frame();
    EXPECT_TRUE(state.keys.empty());
    EXPECT_EQ(lines_of(color).size(), 3 * (columns.size() - 1));
    state.search.clear();
    frame();
    EXPECT_EQ(state.keys.size(), 1u);

    // With the curve editor shown, or the setting off, the rows are gone and the signal is not evaluated.
    for (const bool editor : {true, false}) {
        state.show_curve_editor = editor;
        application().settings.show_modulator_output = editor;  // the editor with the setting on, then the setting off
        signal_times().clear();
        frame();
        EXPECT_TRUE(signal_times().empty()) << editor;
        EXPECT_FALSE(find_text(ui.decode(), label[0]).found) << editor;
    }
}

// ---- A parameter the timeline cannot key ---------------------------------------------------------------

TEST_F(Timeline_Rows, AParameterOfAnUnsupportedTypeShowsANoticeAndNoLane) {
    add_key(lane(n, P_SEED), 1, 0.5);
    graph::add_parameter_automation(n, P_TITLE);  // a text
    add_key(lane(n, P_TITLE), 2, 0.5);
    const std::vector<Decoded_Primitive> notice = text_glyphs("Unsupported type 'string'");
    frame();
    frame();
    const Text_Spot spot = find_text(ui.decode(), notice);
    ASSERT_TRUE(spot.found);
    EXPECT_EQ(spot.color, ui.ctx().style.color(Color_Id::Text));
    EXPECT_GE(spot.y, f32(2 * h));  // the row after the header and the seed's row
    EXPECT_LT(spot.y, f32(3 * h));
    // Only the seed's key is drawn; the text's lane is not.
    ASSERT_EQ(state.keys.size(), 1u);
    EXPECT_EQ(state.keys[0]->position, 1);
    // A supported parameter gives no notice.
    graph::remove_parameter_automation(n, P_TITLE);
    frame();
    EXPECT_FALSE(find_text(ui.decode(), notice).found);
}

// ---- Menus -------------------------------------------------------------------------------------------------

TEST_F(Timeline_Rows, TheNodeMenuShowsSelectsAndRemoves) {
    curve::Key* seed = add_key(lane(n, P_SEED), 1, 0.5);
    graph::add_parameter_automation(n, P_TINT);
    std::vector<curve::Key*> tint;
    for (i64 c = 0; c < 3; ++c) tint.push_back(add_key(lane(n, P_TINT, c), 2 + f64(c), 0.5));
    graph::Node* other = add_wave();
    graph::add_parameter_automation(other, P_SEED);
    curve::Key* other_key = add_key(lane(other, P_SEED), 1, 0.5);
    other->z_index = ++g->top_z_index;
    frame();
    const Int2 header{60, h / 2};

    // "Show Node Details": the node becomes active and goes on top, once.
    std::vector<Int2> rows = open_menu(header);
    ASSERT_EQ(rows.size(), 3u);
    click(rows[0]);
    EXPECT_EQ(g->active_node_id, n->id);
    EXPECT_EQ(n->z_index, g->top_z_index);
    EXPECT_GT(n->z_index, other->z_index);
    const i32 top = g->top_z_index;
    click(open_menu(header)[0]);
    EXPECT_EQ(g->top_z_index, top);  // already on top: not raised again

    // "Select All Keys": the node's keys of every parameter and component, and nothing else.
    qui::select(state.selection, other_key);
    click(open_menu(header)[1]);
    std::vector<curve::Key*> want = tint;
    want.push_back(seed);
    EXPECT_EQ(state.selection.selected.size(), want.size());
    for (curve::Key* k : want) EXPECT_TRUE(state.selection.selected.contains(k));
    EXPECT_FALSE(state.selection.selected.contains(other_key));

    // "Remove From Timeline": every automation of the node goes, the other node keeps its own.
    click(open_menu(header)[2]);
    EXPECT_TRUE(n->parameter_automation.empty());
    EXPECT_TRUE(other->parameter_automation.contains(P_SEED));
    EXPECT_TRUE(state.selection.selected.empty());
    frame();
    ASSERT_EQ(state.keys.size(), 1u);
    EXPECT_EQ(state.keys[0], other_key);
}

TEST_F(Timeline_Rows, TheParameterMenuOffersSetBoundsUnlessTheBoundsAreFixed) {
    curve::Key* seed = add_key(lane(n, P_SEED), 1, 0.5);
    graph::add_parameter_automation(n, P_TINT);
    std::vector<curve::Key*> tint;
    for (i64 c = 0; c < 3; ++c) tint.push_back(add_key(lane(n, P_TINT, c), 2 + f64(c), 0.5));
    graph::Node* other = add_wave();
    other->z_index = ++g->top_z_index;
    const std::vector<Decoded_Primitive> min_label = text_glyphs("Min:");
    frame();
    const Int2 seed_row{60, h + h / 2};
    const Int2 tint_row{60, 2 * h + h / 2};  // the colour's tree node, above its three component rows

    // "Select All Keys" of the colour: its three components only.
    qui::select(state.selection, seed);
    std::vector<Int2> rows = open_menu(tint_row);
    ASSERT_EQ(rows.size(), 4u);
    click(rows[0]);
    EXPECT_EQ(state.selection.selected.size(), 3u);
    for (curve::Key* k : tint) EXPECT_TRUE(state.selection.selected.contains(k));

    // "Set Bounds" opens the bounds window where the menu was, after the menu has closed.
    rows = open_menu(seed_row);
    ASSERT_EQ(rows.size(), 4u);
    const Rect menu = [&] {
        for (const auto& [id, w] : ui.ctx().window_state)
            if (w && w->popup && w->open && w->rect.w > 0) return w->rect;
        return Rect{};
    }();
    click(rows[1]);
    ASSERT_EQ(open_popups(), 1u);
    frame();
    const Text_Spot spot = find_text(ui.decode(), min_label);
    EXPECT_TRUE(spot.found);
    for (const auto& [id, w] : ui.ctx().window_state)
        if (w && w->popup && w->open && w->rect.w > 0) {
            EXPECT_NEAR(w->rect.x, rows[1][0], menu.w);  // at the pointer
            EXPECT_NEAR(w->rect.y, rows[1][1], 2 * h);
        }
    ui.tap(qui::Key::Escape);
    frame();
    ui.move(700, 550);
    click({700, 550});
    ASSERT_EQ(open_popups(), 0u);

    // "Show Parameter": the node active and on top, and the panel asked to show the seed.
    const f64 before = ui.time;
    click(open_menu(seed_row)[2]);
    EXPECT_EQ(g->active_node_id, n->id);
    EXPECT_EQ(n->z_index, g->top_z_index);
    const qui::graph::parameters::Parameter_Focus& request = timeline_parameter_focus_request();
    EXPECT_TRUE(request.scroll);
    EXPECT_EQ(request.param_index, P_SEED);
    EXPECT_GT(request.time, before);
    EXPECT_LE(request.time, ui.time);

    // Bounds that the value may never leave: no "Set Bounds"; the third row is "Remove From Timeline".
    wave->parameters[P_SEED].limit_mode = 1;
    rows = open_menu(seed_row);
    ASSERT_EQ(rows.size(), 3u);
    click(rows[2]);
    EXPECT_EQ(open_popups(), 0u);
    EXPECT_FALSE(n->parameter_automation.contains(P_SEED));
    EXPECT_TRUE(n->parameter_automation.contains(P_TINT));
}

// "Show Parameter" is a request to the parameter panel: the panel the application draws takes it (it
// scrolls to the row once and clears the scroll).
TEST_F(Timeline_Rows, ShowParameterReachesTheParameterPanel) {
    add_key(lane(n, P_SEED), 1, 0.5);
    frame();
    click(open_menu({60, h + h / 2})[2]);
    qui::graph::parameters::Parameter_Focus& request = timeline_parameter_focus_request();
    ASSERT_TRUE(request.scroll);
    ASSERT_EQ(request.param_index, P_SEED);
    std::vector<u64> selected{n->id};
    ui.frame([&](qui::Context& ctx) {
        qui::graph::parameters::Parameter_Panel_Context pctx = parameters_panel_context(g, &selected);
        qui::layout_row(ctx, {0}, {0}, true);
        qui::graph::parameters::parameters_node(ctx, &pctx, n, core::context().temp_allocator);
    });
    EXPECT_FALSE(request.scroll);
    EXPECT_EQ(request.param_index, P_SEED);  // the highlight keeps fading from the request's time
}

// ---- Loop modes ----------------------------------------------------------------------------------------------

// Four lanes on two nodes, one of them a parameter that both nodes animate: each lane's loop-mode button opens
// one menu below itself, and its entry changes that lane alone.
TEST_F(Timeline_Rows, EachLanesLoopModeButtonOpensItsOwnMenuAndChangesOnlyItsLane) {
    graph::Node* other = add_wave();
    for (const i64 p : {P_FREQUENCY, P_ENABLED}) graph::add_parameter_automation(n, p);
    graph::add_parameter_automation(other, P_SEED);
    struct Lane_Row {
        graph::Lane* lane;
        i32 y;  // the row's top: each block is its header and then its rows by parameter index
    };
    const Lane_Row lanes[] = {{&lane(n, P_FREQUENCY), h},
                              {&lane(n, P_SEED), 2 * h},
                              {&lane(n, P_ENABLED), 3 * h},
                              {&lane(other, P_SEED), 5 * h}};
    for (const Lane_Row& l : lanes) add_key(*l.lane, 1, 0.5);
    frame();
    // The loop-mode column: 24 pixels left of the value cell, the spacer, the eye and the row's "##disabled".
    const i32 button_x = 316 - 20 - 20 - 20 - 80 - 12;
    const i32 row_h = ui.ctx().style.size(Size_Id::Menu_Item_Height);
    const curve::Key_Loop_Mode chosen[] = {curve::Key_Loop_Mode::Loop, curve::Key_Loop_Mode::Ping_Pong,
                                           curve::Key_Loop_Mode::Loop, curve::Key_Loop_Mode::Ping_Pong};
    const auto open_menus = [&] {
        std::vector<Rect> open;
        for (const auto& [id, w] : ui.ctx().window_state)
            if (w && w->popup && w->open && w->rect.w > 0) open.push_back(w->rect);
        return open;
    };
    for (usize i = 0; i < std::size(lanes); ++i) {
        SCOPED_TRACE(i);
        click({button_x, lanes[i].y + h / 2});
        const std::vector<Rect> open = open_menus();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_GE(open[0].y, lanes[i].y + h - 2);  // the drop-down hangs below this lane's button
        EXPECT_LE(open[0].y, lanes[i].y + h + 2);
        // "Play Once", "Loop", "Ping Pong".
        const i32 entry = chosen[i] == curve::Key_Loop_Mode::Loop ? 1 : 2;
        // The pointer comes from the button: the frame after the move still hovers the rows below the menu.
        ui.move(open[0].x + open[0].w / 2, open[0].y + entry * row_h + row_h / 2);
        frame();
        click({open[0].x + open[0].w / 2, open[0].y + entry * row_h + row_h / 2});
        EXPECT_TRUE(open_menus().empty());
        for (usize j = 0; j < std::size(lanes); ++j)
            EXPECT_EQ(lanes[j].lane->loop_mode, j <= i ? chosen[j] : curve::Key_Loop_Mode::None) << "lane " << j;
    }
}

// ---- The curve editor's view fitted to every key ---------------------------------------------------------

// What the key editor was given for each key drawn in the curve editor: its marker cell.
std::vector<std::pair<curve::Key*, Rect>>& markers() {
    static std::vector<std::pair<curve::Key*, Rect>> list;
    return list;
}
void recording_key_extra(qui::Context& ctx, Timeline_State& state, graph::Node* node, i64 param, i64 component,
                         curve::Key* key, Rect fit, core::Allocator allocator) {
    const Rect cell = qui::layout_next(ctx, true);
    markers().push_back({key, cell});
    qui::layout_queue_rect(ctx, cell);
    ui_timeline_key_extra(ctx, state, node, param, component, key, fit, allocator);
}

TEST_F(Timeline_Rows, FittingEveryKeyPutsTheExtremeKeysAtTheBandsEdges) {
    timeline_curve_editor_key_extra = recording_key_extra;
    curve::Key* low = add_key(lane(n, P_SEED), 1, 0.2);
    curve::Key* mid = add_key(lane(n, P_SEED), 3, 0.7);
    graph::Node* other = add_wave();
    graph::add_parameter_automation(other, P_SEED);
    curve::Key* high = add_key(lane(other, P_SEED), 6, 0.9);
    lane(n).visible = true;
    lane(other).visible = true;
    state.show_curve_editor = true;
    state.scroll = 40;
    const Rect a = area();
    const qui::Style& style = ui.ctx().style;
    const qui::Color grid = style.color(Color_Id::Grid_Line);

    // The band's geometry, the markers and the grid lines as the frame drew them.
    struct Drawn {
        Curve_Editor_View view;
        std::map<curve::Key*, Int2> centre;
        std::vector<f32> xs, ys;
    };
    const auto drawn = [&] {
        markers().clear();
        frame();
        Drawn d;
        d.view = curve_editor_view(ui.ctx(), state, a);
        for (const auto& [k, r] : markers()) d.centre[k] = {r.x + r.w / 2, r.y + r.h / 2};
        for (const auto& p : ui.decode().primitives) {
            if (p.kind != Prim_Kind::Rect || p.color != grid) continue;
            if (p.w == 1 && p.y == f32(a.y) && p.h == f32(a.h)) d.xs.push_back(p.x);
            if (p.h == 1 && p.x == f32(a.x) && p.w == f32(a.w)) d.ys.push_back(p.y);
        }
        return d;
    };
    const auto expect_grid = [&](const Drawn& d) {
        ASSERT_EQ(d.ys.size(), 7u);
        for (i32 k = 0; k <= 6; ++k) EXPECT_EQ(d.ys[usize(k)], f32(d.view.vy + k * (d.view.vh - 1) / 6)) << k;
        const f64 step = 5 * state.zoom;
        std::vector<f32> want;
        for (f64 x = a.x - std::fmod(state.scroll, step); x <= a.x + a.w; x += step) want.push_back(f32(std::trunc(x)));
        ASSERT_EQ(d.xs.size(), want.size());
        for (usize i = 0; i < want.size(); ++i) EXPECT_NEAR(d.xs[i], want[i], 1.0f) << i;
    };

    frame();
    Drawn before = drawn();
    EXPECT_EQ(before.view.vh, 600 - h);
    EXPECT_EQ(before.view.vy, h / 2);
    ASSERT_EQ(before.centre.size(), 3u);
    for (const auto& [k, c] : before.centre) {
        EXPECT_EQ(c[0], a.x + i32(std::trunc(k->position * 100 - 40)));
        EXPECT_EQ(c[1], h / 2 + i32(std::trunc((1 - k->value) * (600 - h))));
    }
    // Time lines every 500 px: the first 40 px left of the area, out of sight, then at 460.
    EXPECT_EQ(before.xs, (std::vector<f32>{f32(a.x - 40), f32(a.x + 460)}));
    expect_grid(before);

    perform("fit-timeline-view-to-all");
    const Drawn after = drawn();
    // Values 0.2 .. 0.9 fill the band: 1 / 0.7 times as tall, shifted by 0.1 of it.
    EXPECT_NEAR(state.value_zoom, 1 / 0.7, 1e-12);
    EXPECT_NEAR(state.value_offset, 0.1, 1e-12);
    EXPECT_EQ(after.view.vh, i32(std::trunc((600 - h) / 0.7)));
    EXPECT_EQ(after.view.vy, h / 2 - i32(std::trunc(after.view.vh * 0.1)));
    ASSERT_EQ(after.centre.size(), 3u);
    // The earliest key half a row from the left edge, the latest half a row from the right edge less the
    // scrollbar's room; the highest half a row from the top, the lowest half a row from the bottom.
    const i32 half = h / 2, room = style.size(Size_Id::Scrollbar_Size);
    EXPECT_NEAR(after.centre.at(low)[0], a.x + half, 1);
    EXPECT_NEAR(after.centre.at(high)[0], a.x + a.w - room - half, 1);
    EXPECT_NEAR(after.centre.at(high)[1], a.y + half, 1);
    EXPECT_NEAR(after.centre.at(low)[1], a.y + a.h - half, 2);
    EXPECT_NEAR(after.centre.at(mid)[1], after.view.vy + (1 - 0.7) * after.view.vh, 1);
    EXPECT_GT(after.centre.at(mid)[0], after.centre.at(low)[0]);
    EXPECT_LT(after.centre.at(mid)[0], after.centre.at(high)[0]);
    expect_grid(after);
    ASSERT_GE(after.xs.size(), 1u);

    // Fitting again changes nothing; resetting the curve editor's zoom gives back the first band.
    perform("fit-timeline-view-to-all");
    const Drawn again = drawn();
    EXPECT_EQ(again.view.vh, after.view.vh);
    EXPECT_EQ(again.view.vy, after.view.vy);
    EXPECT_EQ(again.centre, after.centre);
    perform("reset-curve-editor-zoom");
    const Drawn reset = drawn();
    EXPECT_EQ(reset.view.vh, before.view.vh);
    EXPECT_EQ(reset.view.vy, before.view.vy);
}

}  // namespace

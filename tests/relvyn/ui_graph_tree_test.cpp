// The tree of the graph's nodes: rows per node and per feeding node, the search, expansion kept per row,
// the selection dot with Ctrl and Shift, the row menu ("Delete Node" applied after the list, "Select
// Parents", "Select Children"), the row backgrounds by depth, the narrow-panel tooltip and reordering
// the graph's node list by dragging rows (a row hidden by the search is no handle).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/graph/editor.h"
#include "qui/graph/tree.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
namespace qg = qui::graph;
using qui::renderer::Prim_Kind;

class Ui_Graph_Tree : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        graph = g::new_context(&registry);
        ec.current_nodes = &current;
        ec.selected_node_ids = &selected_ids;
    }
    void TearDown() override {
        g::delete_context(graph);
        core::free_all_temp();
        Graph_Test::TearDown();
    }
    template <class T>
    g::Node* add(std::string label) {
        g::Node* n = g::new_node(&registry, core::type_of<T>());
        n->label = std::move(label);
        g::add_node_without_selecting(graph, n);
        return n;
    }
    g::Node* source(std::string label) { return add<graph_test::Node_Source>(std::move(label)); }
    g::Node* sink(std::string label) { return add<graph_test::Node_Sink>(std::move(label)); }
    void link(g::Node* from, g::Node* to, usize input) {
        ASSERT_TRUE(g::link_pin(&registry, from->outputs[0], to->inputs[input]).ok);
    }
    void frame() {
        ui.frame([&](qui::Context& ctx) {
            state = qg::get_graph_editor_state(ctx);
            state->graph = graph;
            state->context = &ec;
            const u64 id = qui::get_id(ctx, "#node_graph_tree");
            qui::begin_panel_raw(ctx, qui::get_panel_by_id(ctx, id), id, panel,
                                 qui::Widget_Opts{qui::Widget_Opt::No_Round_Corners,
                                                  qui::Widget_Opt::No_Content_Padding});
            qg::graph_tree(ctx, *state, search);
            qui::end_panel(ctx);
            content_h = qui::get_panel_by_id(ctx, id)->content_size[1];
        });
    }
    void settle() {
        frame();
        frame();
    }
    i32 row_h() { return ui.ctx().style.size(qui::Size_Id::Height); }
    i64 rows() { return content_h / row_h(); }
    // A point on the label of row i (not on the dot).
    qui::Int2 row(i64 i, i32 x = 40) { return {panel.x + x, i32(panel.y + i * row_h() + row_h() / 2)}; }
    qui::Int2 dot(i64 i) { return {panel.x + panel.w - 12, row(i)[1]}; }
    void move(qui::Int2 p) {
        ui.move(p[0], p[1]);
        frame();
        frame();
    }
    void click(qui::Int2 p, qui::Mouse_Button b = qui::Mouse_Button::Left) {
        ui.advance(1);
        move(p);
        ui.press(b);
        frame();
        ui.release(b);
        frame();
    }
    bool selected(g::Node* n) const { return state->selection.selected.contains(g::Entity_Ptr(n)); }
    std::vector<g::Node*> selection() const {
        std::vector<g::Node*> out = qg::get_selected_items_of_type<g::Node>(*state);
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<g::Node*> sorted(std::vector<g::Node*> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    // The y of every full-width rect drawn in the colour.
    std::vector<i32> strips(qui::Color_Id id) {
        std::vector<i32> out;
        const qui::Color c = ui.ctx().style.color(id);
        for (const auto& p : ui.decode().primitives)
            if (p.kind == Prim_Kind::Rect && p.color == c && i32(p.w) == panel.w) out.push_back(i32(p.y));
        return out;
    }
    // The rect of the open popup window, if any.
    qui::Rect popup_rect() {
        qui::Rect r;
        i64 latest = -1;
        for (const auto& [id, w] : ui.ctx().window_state)
            if (w->popup && w->open && w->last_update_frame > latest) {
                latest = w->last_update_frame;
                r = w->rect;
            }
        return r;
    }

    test_support::Ui_Harness ui;
    qui::Rect panel{20, 30, 220, 400};
    g::Graph_Context* graph = nullptr;
    std::unordered_map<core::Type, g::Node*> current;
    std::vector<u64> selected_ids;
    qg::Graph_Editor_Context ec;
    std::string search;
    i32 content_h = 0;
    qg::Graph_Editor_State* state = nullptr;
};

TEST_F(Ui_Graph_Tree, RowsExpandIntoFeedingNodesOncePerRow) {
    frame();
    EXPECT_EQ(content_h, 0);  // an empty graph shows an empty list

    g::Node* noise = source("Big Noise");
    g::Node* mixer = sink("Mixer");
    g::Node* out1 = sink("Out one");
    g::Node* out2 = sink("Out two");
    link(noise, mixer, 0);
    link(noise, mixer, 1);  // feeds two inputs of the mixer: listed once under it
    link(mixer, out1, 0);
    link(mixer, out2, 0);
    settle();
    EXPECT_EQ(rows(), 4);

    // A source has no linked input: a click does not expand it.
    click(row(0));
    EXPECT_EQ(rows(), 4);
    // The mixer expands into the noise, once.
    click(row(1));
    EXPECT_EQ(rows(), 5);
    click(row(1));
    EXPECT_EQ(rows(), 4);
    // Out one (row 2) expands into the mixer, which expands into the noise; out two stays closed, and
    // its mixer row is another row with its own (closed) state.
    click(row(2));
    EXPECT_EQ(rows(), 5);
    click(row(3));  // the mixer under out one
    EXPECT_EQ(rows(), 6);
    click(row(6 - 1));  // out two, the last row
    EXPECT_EQ(rows(), 7);  // its mixer is listed, closed

    // The search keeps only top-level rows whose label has every word, in any case; an expanded row
    // still shows all of its inputs.
    search = "OUT one";
    settle();
    EXPECT_EQ(rows(), 3);  // out one, its mixer, the noise
    search = "noise";
    settle();
    EXPECT_EQ(rows(), 1);
    search = "nothing at all";
    settle();
    EXPECT_EQ(rows(), 0);
}

TEST_F(Ui_Graph_Tree, DotSelectsWithCtrlAndShift) {
    g::Node* a = source("A");
    g::Node* b = sink("B");
    g::Node* c = sink("C");
    link(a, b, 0);
    link(b, c, 0);
    settle();
    // A plain click on an unselected dot selects that node alone; on a selected one leaves nothing.
    click(dot(1));
    EXPECT_EQ(selection(), std::vector<g::Node*>{b});
    click(dot(1));
    EXPECT_TRUE(selection().empty());
    // Ctrl adds and removes one node.
    click(dot(0));
    ui.key_press(qui::Key::Left_Ctrl);
    click(dot(2));
    EXPECT_EQ(selection(), sorted({a, c}));
    click(dot(0));
    EXPECT_EQ(selection(), std::vector<g::Node*>{c});
    ui.key_release(qui::Key::Left_Ctrl);
    // Shift selects the node and everything upstream of it, after clearing; Ctrl+Shift without clearing.
    click(dot(0));
    ui.key_press(qui::Key::Left_Shift);
    click(dot(1));
    ui.key_release(qui::Key::Left_Shift);
    EXPECT_EQ(selection(), sorted({a, b}));
    state->selection.selected.clear();
    click(dot(2));
    click(dot(1));  // b alone now
    EXPECT_EQ(selection(), std::vector<g::Node*>{b});
    g::Node* d = source("D");
    settle();
    ui.key_press(qui::Key::Left_Ctrl);
    click(dot(3));  // d joins
    EXPECT_EQ(selection(), sorted({b, d}));
    ui.key_press(qui::Key::Left_Shift);
    click(dot(2));
    ui.key_release(qui::Key::Left_Shift);
    ui.key_release(qui::Key::Left_Ctrl);
    EXPECT_EQ(selection(), sorted({a, b, c, d})) << a << " " << b << " " << c << " " << d;
}

TEST_F(Ui_Graph_Tree, MenuDeletesAfterTheListAndSelectsParentsOrChildren) {
    g::Node* a = source("A");
    g::Node* b = sink("B");
    g::Node* c = sink("C");
    g::Node* d = source("D");
    link(a, b, 0);
    link(b, c, 0);
    settle();
    auto menu = [&](i64 r, int entry) {
        click(row(r), qui::Mouse_Button::Right);
        frame();  // the popup measures its contents first
        frame();
        const qui::Rect p = popup_rect();
        ASSERT_GT(p.w, 0);
        const i32 h = ui.ctx().style.size(qui::Size_Id::Menu_Item_Height);  // rows touch, no padding
        const i32 top = p.y;
        click({p.x + p.w / 2, top + entry * h + h / 2});
    };
    // "Select Parents" follows the links downstream, "Select Children" upstream; neither clears.
    state->selection.selected.clear();
    qui::select(state->selection, g::Entity_Ptr(d));
    menu(1, 1);
    EXPECT_EQ(selection(), sorted({b, c, d}));
    state->selection.selected.clear();
    menu(1, 2);
    EXPECT_EQ(selection(), sorted({a, b}));

    // "Delete Node" of the linked middle node: gone from the list, the selection and the links; the
    // others keep their order.
    menu(1, 0);
    EXPECT_EQ(graph->nodes, (std::vector<g::Node*>{a, c, d}));
    EXPECT_FALSE(selected(b) || std::any_of(state->selection.selected.begin(), state->selection.selected.end(),
                                            [&](const auto& e) { return e.first == g::Entity_Ptr(b); }));
    EXPECT_TRUE(a->outputs[0]->links.empty());
    EXPECT_TRUE(c->inputs[0]->links.empty());
    settle();
    EXPECT_EQ(rows(), 3);
    EXPECT_TRUE(ui.assertions.empty());
}

TEST_F(Ui_Graph_Tree, BackgroundsByDepthAndSelection) {
    g::Node* a = source("A");
    g::Node* b = sink("B");
    g::Node* c = sink("C");
    g::Node* d = sink("D");
    link(a, b, 0);
    link(b, c, 0);
    link(c, d, 0);
    settle();
    click(row(3));  // D: C at depth 1
    click(row(4));  // C: B at depth 2
    click(row(5));  // B: A at depth 3
    EXPECT_EQ(rows(), 7);
    state->selection.selected.clear();
    qui::select(state->selection, g::Entity_Ptr(d));
    move({5, 590});
    const i32 y0 = panel.y;
    EXPECT_EQ(strips(qui::Color_Id::Selected), std::vector<i32>{y0 + 3 * row_h()});
    EXPECT_EQ(strips(qui::Color_Id::Background2), std::vector<i32>{y0 + 4 * row_h()});
    EXPECT_EQ(strips(qui::Color_Id::Background3), (std::vector<i32>{y0 + 5 * row_h(), y0 + 6 * row_h()}));
}

TEST_F(Ui_Graph_Tree, TooltipOnlyInANarrowPanel) {
    source("A long name that does not fit");
    settle();
    auto tooltip_shown = [&] {
        ui.advance(1);
        move(row(0, 10));
        ui.advance(1);
        frame();
        frame();
        for (const auto& cmd : ui.decode().commands)
            if (cmd.z_index == qui::tooltip_z_index) return true;
        return false;
    };
    EXPECT_FALSE(tooltip_shown());
    move({600, 590});
    panel.w = 100;
    settle();
    EXPECT_TRUE(tooltip_shown());
}

TEST_F(Ui_Graph_Tree, DraggingRowsReordersTheNodeList) {
    g::Node* a = source("alpha");
    g::Node* b = source("beta");
    g::Node* c = source("gamma");
    g::Node* d = source("delta");
    settle();
    auto drag = [&](qui::Int2 from, qui::Int2 to) {
        ui.advance(1);
        move(from);
        ui.press();
        frame();
        ui.move(to[0], to[1]);
        frame();
        frame();
        ui.release();
        frame();
    };
    // The third row above the first: first in the graph's list, the others in their order.
    drag(row(2), {row(0)[0], row(0)[1] - row_h() / 4});
    EXPECT_EQ(graph->nodes, (std::vector<g::Node*>{c, a, b, d}));
    // Onto itself (its own index or the next) nothing moves.
    drag(row(1), {row(1)[0], row(1)[1] + 2});
    EXPECT_EQ(graph->nodes, (std::vector<g::Node*>{c, a, b, d}));
    // Below every row: the end of the list.
    drag(row(0), {row(0)[0], panel.y + 6 * row_h()});
    EXPECT_EQ(graph->nodes, (std::vector<g::Node*>{a, b, d, c}));
    // With rows hidden by the search, element indices stay those of the node list and a hidden node is
    // neither picked nor a drop place.
    search = "ta";  // beta and delta
    settle();
    EXPECT_EQ(rows(), 2);
    drag(row(1), {row(0)[0], row(0)[1] - row_h() / 4});  // delta above beta
    EXPECT_EQ(graph->nodes, (std::vector<g::Node*>{a, d, b, c}));
    search = "l";  // alpha, delta: beta and gamma hidden
    settle();
    EXPECT_EQ(rows(), 2);
    // Alpha below delta: no shown row below, so the end of the list (not before the hidden beta).
    drag(row(0), {row(1)[0], row(1)[1] + row_h()});
    EXPECT_EQ(graph->nodes, (std::vector<g::Node*>{d, b, c, a}));
}

}  // namespace

// The graph editor's canvas items through its whole frame: clicks, Ctrl-clicks and presses on a
// selection, the selection box (with Ctrl, and none with Shift), bringing a clicked node to the front,
// dragging the selection with the groups and notes around it at view scales 1 and 0.5, the selection
// following the graph's current node and the panel's search, and the current node the frame's end
// makes of a single selected node.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/graph/editor.h"
#include "qui/selection.h"
#include "qui/shortcuts.h"
#include "relvyn/ui/graph/graph.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
namespace qg = qui::graph;

class Ui_Graph_Canvas : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        graph = g::new_context(&registry);
        ec.current_nodes = &current;
        ec.selected_node_ids = &selected_ids;
        ec.grid_type = &grid;
        ec.tree_visible = &tree_visible;
        ec.tree_split = &tree_split;
        ec.tour_targets = &tours;
    }
    void TearDown() override {
        g::delete_context(graph);
        core::free_all_temp();
        Graph_Test::TearDown();
    }
    g::Node* add(std::array<f64, 2> pos, std::string label = {}) {
        g::Node* n = g::new_node(&registry, core::type_of<graph_test::Node_Source>());
        n->pos = pos;
        n->label = std::move(label);
        g::add_node_without_selecting(graph, n);
        return n;
    }
    void frame() {
        ui.frame([&](qui::Context& ctx) {
            qui::push_layout(ctx, canvas, {0, 0});
            relvyn::ui_graph::graph(ctx, graph, &ec, search, search_active);
            panel = qui::get_panel_by_id(ctx, qui::get_id(ctx, "#node_graph"));
            state = qg::get_graph_editor_state(ctx);
            qui::pop_layout(ctx);
        });
    }
    // Frames enough for the first frame's centring to settle.
    void settle() {
        frame();
        frame();
        frame();
    }
    // The pointer moved, and the hover settled (a widget hovered before gives it up in the first frame).
    void move(qui::Int2 p) {
        ui.move(p[0], p[1]);
        frame();
        frame();
    }
    void click_at(qui::Int2 p) {
        ui.advance(1);  // never a double click
        move(p);
        ui.press();
        frame();
        ui.release();
        frame();
    }
    qui::Rect rect(const void* item) const { return qg::cached_rect(*state, item); }
    qui::Int2 centre(const void* item) const {
        const qui::Rect r = rect(item);
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // The middle of a node's title: on the node's own control, away from its pins.
    qui::Int2 title(const g::Node* n) const {
        const qui::Rect r = rect(n);
        return {r.x + r.w / 2, r.y + 6};
    }
    bool selected(g::Entity_Ptr e) const { return state->selection.selected.contains(e); }
    std::vector<g::Node*> selected_nodes() const {
        std::vector<g::Node*> out = qg::get_selected_items_of_type<g::Node>(*state);
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<g::Node*> sorted(std::vector<g::Node*> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    test_support::Ui_Harness ui;
    qui::Rect canvas{50, 40, 700, 500};
    g::Graph_Context* graph = nullptr;
    std::unordered_map<core::Type, g::Node*> current;
    std::vector<u64> selected_ids;
    qg::Grid_Type grid = qg::Grid_Type::None;
    bool tree_visible = false;
    f64 tree_split = 0.2;
    std::unordered_map<std::string, qui::Rect> tours;
    qg::Graph_Editor_Context ec;
    std::string search;
    bool search_active = false;
    qui::Panel* panel = nullptr;
    qg::Graph_Editor_State* state = nullptr;
};

TEST_F(Ui_Graph_Canvas, ClicksSelectAndBringToFront) {
    g::Node* a = add({0, 0});
    g::Node* b = add({250, 0});
    g::Node* c = add({0, 200});
    settle();
    // The last node added is the graph's current node: the first frame selected it.
    EXPECT_EQ(selected_nodes(), std::vector<g::Node*>{c});

    click_at(title(a));
    EXPECT_EQ(selected_nodes(), std::vector<g::Node*>{a});
    EXPECT_EQ(graph->active_node_id, a->id);  // the frame's end made it current
    EXPECT_EQ(a->z_index, graph->top_z_index);
    EXPECT_EQ(selected_ids, std::vector<u64>{a->id});

    ui.key_press(qui::Key::Left_Ctrl);
    click_at(title(b));
    click_at(title(c));
    ui.key_release(qui::Key::Left_Ctrl);
    EXPECT_EQ(selected_nodes(), sorted({a, b, c}));
    EXPECT_EQ(graph->active_node_id, 0u);

    // A press on one of the selected nodes keeps all three, ready to be dragged together.
    click_at(title(b));
    EXPECT_EQ(selected_nodes(), sorted({a, b, c}));
    EXPECT_EQ(b->z_index, graph->top_z_index);
    // Ctrl+press on it leaves the other two.
    ui.key_press(qui::Key::Left_Ctrl);
    click_at(title(b));
    ui.key_release(qui::Key::Left_Ctrl);
    EXPECT_EQ(selected_nodes(), sorted({a, c}));
    // A right press on an unselected node selects it alone and brings it to the front too.
    ui.advance(1);
    move(title(b));
    ui.press(qui::Mouse_Button::Right);
    frame();
    ui.release(qui::Mouse_Button::Right);
    frame();
    EXPECT_EQ(selected_nodes(), std::vector<g::Node*>{b});
    // A click on empty canvas empties the selection.
    click_at({canvas.x + canvas.w - 5, canvas.y + canvas.h - 5});
    EXPECT_TRUE(state->selection.selected.empty());
    EXPECT_EQ(graph->active_node_id, 0u);
}

TEST_F(Ui_Graph_Canvas, SelectionBox) {
    g::Node* a = add({0, 0});
    g::Node* b = add({250, 0});
    g::Node* c = add({0, 200});
    g::Group* group = g::add_group(graph);
    group->pos = {-40, 320};
    group->size = {400, 200};
    settle();
    auto box = [&](qui::Int2 from, qui::Int2 to) {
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
    const qui::Rect ra = rect(a), rb = rect(b), rc = rect(c), rg = rect(group);
    // Over a and b only: exactly those.
    box({ra.x - 10, ra.y - 10}, {rb.x + 10, rb.y + 10});
    EXPECT_EQ(selected_nodes(), sorted({a, b}));
    // With Ctrl over a (selected) and c (not): a leaves, c joins, b stays.
    ui.key_press(qui::Key::Left_Ctrl);
    box({rc.x + rc.w + 30, rc.y + rc.h + 5}, {ra.x + 5, ra.y + 5});
    ui.key_release(qui::Key::Left_Ctrl);
    EXPECT_EQ(selected_nodes(), sorted({b, c}));
    // Shift at the press starts no box: the selection stays.
    ui.key_press(qui::Key::Left_Shift);
    box({ra.x - 10, ra.y - 10}, {rb.x + 10, rb.y + 10});
    ui.key_release(qui::Key::Left_Shift);
    EXPECT_EQ(selected_nodes(), sorted({b, c}));
    // A box over the group's body but not its header does not select the group; one over the header does.
    box({rg.x + 20, rg.y + rg.h - 40}, {rg.x + rg.w - 20, rg.y + rg.h - 10});
    EXPECT_FALSE(selected(g::Entity_Ptr(group)));
    box({rg.x + 20, rg.y + 2}, {rg.x + 40, rg.y + 6});
    EXPECT_TRUE(selected(g::Entity_Ptr(group)));
    EXPECT_TRUE(selected_nodes().empty());
}

TEST_F(Ui_Graph_Canvas, DragMovesTheSelectionWithGroupContents) {
    for (const f64 zoom : {1.0, 0.5}) {
        SCOPED_TRACE(zoom);
        g::delete_context(graph);
        graph = g::new_context(&registry);
        g::Node* inside = add({40, 80});
        g::Node* partly = add({300, 80});  // wider than the rest of the group
        g::Node* outside = add({700, 80});
        g::Node* lone = add({600, 350});
        g::Group* outer = g::add_group(graph);
        outer->pos = {0, 0};
        outer->size = {400, 300};
        g::Group* inner = g::add_group(graph);
        inner->pos = {20, 200};
        inner->size = {150, 80};
        g::Note* note = g::add_note(graph, "inside");
        note->pos = {200, 200};
        note->size = {100, 80};
        frame();
        state->zoom = zoom;
        qui::perform_shortcut(ui.ctx(), "center-graph");
        settle();
        // The group by its header, and the lone node with Ctrl.
        click_at({rect(outer).x + rect(outer).w - 30, rect(outer).y + 4});
        ui.key_press(qui::Key::Left_Ctrl);
        click_at(title(lone));
        ui.key_release(qui::Key::Left_Ctrl);
        const auto before = [](auto* p) { return p->pos; };
        const auto p_inside = before(inside), p_partly = before(partly), p_outside = before(outside),
                   p_lone = before(lone), p_outer = before(outer), p_inner = before(inner), p_note = before(note);
        // Drag by the group's header: 40 pixels right and 20 down, in two moves past the drag threshold.
        ui.advance(1);
        const qui::Int2 start{rect(outer).x + rect(outer).w - 30, rect(outer).y + 4};
        move(start);
        ui.press();
        frame();
        move({start[0] + 30, start[1] + 10});
        move({start[0] + 40, start[1] + 20});
        ui.release();
        frame();
        const f64 dx = 40 / zoom, dy = 20 / zoom;
        for (auto [now, was] : {std::pair{inside->pos, p_inside}, std::pair{lone->pos, p_lone},
                                std::pair{outer->pos, p_outer}, std::pair{inner->pos, p_inner},
                                std::pair{note->pos, p_note}}) {
            EXPECT_DOUBLE_EQ(now[0], was[0] + dx);
            EXPECT_DOUBLE_EQ(now[1], was[1] + dy);
        }
        EXPECT_EQ(partly->pos, p_partly);
        EXPECT_EQ(outside->pos, p_outside);
        EXPECT_FALSE(state->selection.dragging);
        EXPECT_TRUE(selected(g::Entity_Ptr(outer)));
    }
}

TEST_F(Ui_Graph_Canvas, SelectionFollowsTheCurrentNodeAndTheSearch) {
    g::Node* ridge = add({0, 0}, "Ridge");
    g::Node* river = add({250, 0}, "River");
    g::Node* plain = add({800, 600});  // shows its type's label, "Source"
    settle();
    // A change of the current node made elsewhere (the tree, a palette) selects it alone.
    graph->active_node_id = ridge->id;
    frame();
    EXPECT_EQ(selected_nodes(), std::vector<g::Node*>{ridge});
    // Several selected and the current node changed: the new one alone.
    qui::select(state->selection, g::Entity_Ptr(river));
    graph->active_node_id = plain->id;
    frame();
    EXPECT_EQ(selected_nodes(), std::vector<g::Node*>{plain});

    // While the search box is active: every matching title, case folded.
    search_active = true;
    search = "ri";
    frame();
    EXPECT_EQ(selected_nodes(), sorted({ridge, river}));
    // One match: selected alone and centred, every frame.
    search = "source";
    frame();
    frame();
    EXPECT_EQ(selected_nodes(), std::vector<g::Node*>{plain});
    const qui::Int2 c = centre(plain);
    EXPECT_NEAR(c[0], canvas.x + canvas.w / 2, 1);
    EXPECT_NEAR(c[1], canvas.y + canvas.h / 2, 1);
    search.clear();
    frame();
    EXPECT_TRUE(state->selection.selected.empty());
    // The box inactive: the current node rules again.
    search_active = false;
    graph->active_node_id = river->id;
    frame();
    EXPECT_EQ(selected_nodes(), std::vector<g::Node*>{river});
    EXPECT_EQ(graph->active_node_id, river->id);
}

TEST_F(Ui_Graph_Canvas, LinkDraggedFromPinToPinAndDroppedOnEmptyCanvas) {
    g::Node* src = add({0, 0});
    g::Node* sink = g::new_node(&registry, core::type_of<graph_test::Node_Sink>());
    sink->pos = {300, 0};
    g::add_node_without_selecting(graph, sink);
    settle();
    const qui::Rect out = rect(src->outputs[0]), in = rect(sink->inputs[0]);
    // Press on the output pin, pull past the drag threshold, rest over the input, release.
    move({out.x + out.w - 4, out.y + out.h / 2});
    ui.press();
    frame();
    move({out.x + out.w + 40, out.y + out.h / 2});
    EXPECT_EQ(state->dragged_output_pin, src->outputs[0]);
    move({in.x + 4, in.y + in.h / 2});
    ui.release();
    frame();
    ASSERT_EQ(src->outputs[0]->links.size(), 1u);
    EXPECT_EQ(src->outputs[0]->links[0], sink->inputs[0]);
    EXPECT_EQ(state->dragged_output_pin, nullptr);

    // From the input pin (a drag starts at the press) to empty canvas: the pin waits for the menu.
    const qui::Rect in2 = rect(sink->inputs[1]);
    ui.advance(1);
    move({in2.x + 4, in2.y + in2.h / 2});
    ui.press();
    frame();
    EXPECT_EQ(state->dragged_input_pin, sink->inputs[1]);
    const qui::Int2 empty{canvas.x + canvas.w - 20, canvas.y + canvas.h - 20};
    move(empty);
    ui.release();
    frame();
    EXPECT_EQ(state->dropped_input_pin, sink->inputs[1]);
    EXPECT_EQ(state->drop_point, (std::array<i32, 2>{empty[0], empty[1]}));
    EXPECT_TRUE(sink->inputs[1]->links.empty());
    frame();
    EXPECT_EQ(state->dropped_input_pin, sink->inputs[1]);
    // Any key ends it.
    ui.tap(qui::Key::Escape);
    frame();
    EXPECT_EQ(state->dropped_input_pin, nullptr);
}

}  // namespace

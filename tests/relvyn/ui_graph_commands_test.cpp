// The graph editor's named commands through its whole frame: the gate (canvas as shortcut panel, no
// placement), rename, delete and cut with the pointers they leave, select-all, duplicate restoring the
// clipboard, the export requests, centring, toggling, comments around the selection and the placement
// of comments and notes by drag, click, Escape and a press outside, at view scales 1 and 0.5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/clipboard.h"
#include "qui/context.h"
#include "qui/graph/editor.h"
#include "qui/selection.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "relvyn/ui/graph/graph.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
namespace qg = qui::graph;

// Runs the whole graph editor once per frame on a graph built from the base fixture's node types,
// so a command takes the same path as in the program. A test adds nodes, calls settle(), usually
// clicks the canvas with focus_canvas(), sets the selection with select_only() and then queues a
// command that the next frame may take. The results are read from the graph, from the editor's own
// state, from the request fields of the context and from the names still waiting in the shortcut
// set.
class Ui_Graph_Commands : public graph_test::Graph_Test {
protected:
    // The editor context holds pointers into this fixture, so what the editor writes there, such
    // as the requested window, can be read straight from the members below.
    void SetUp() override {
        Graph_Test::SetUp();
        graph = g::new_context(&registry);
        ec.current_nodes = &current;
        ec.selected_node_ids = &selected_ids;
        ec.grid_type = &grid;
        ec.tree_visible = &tree_visible;
        ec.tree_split = &tree_split;
        ec.tour_targets = &tours;
        ec.open_window_request = &window_request;
        qui::Io& io = ui.ctx().io;
        // The clipboard callbacks are captureless lambdas and reach the fixture's string through
        // udata, so copy and paste never touch the desktop's clipboard.
        io.udata = &board;
        io.set_clipboard = [](void* u, std::string_view t) { *static_cast<std::string*>(u) = std::string(t); };
        io.get_clipboard = [](void* u) { return *static_cast<std::string*>(u); };
    }
    // The graph was made with the registry, so it is deleted before the base class's teardown
    // runs.
    void TearDown() override {
        g::delete_context(graph);
        core::free_all_temp();
        Graph_Test::TearDown();
    }
    g::Node* add(std::array<f64, 2> pos, core::Type type = core::type_of<graph_test::Node_Source>()) {
        g::Node* n = g::new_node(&registry, type);
        n->pos = pos;
        g::add_node_without_selecting(graph, n);
        return n;
    }
    g::Node* add_sink(std::array<f64, 2> pos) { return add(pos, core::type_of<graph_test::Node_Sink>()); }
    // The request fields are cleared first, so after the call they show what this one frame asked
    // for and nothing left from an earlier one. The panel and the state are looked up inside the
    // frame, after the editor has run.
    void frame() {
        ec.request_kind = 0;
        ec.request_nodes = nullptr;
        ec.request_count = 0;
        ui.frame([&](qui::Context& ctx) {
            qui::push_layout(ctx, canvas, {0, 0});
            relvyn::ui_graph::graph(ctx, graph, &ec, {}, false);
            panel = qui::get_panel_by_id(ctx, qui::get_id(ctx, "#node_graph"));
            state = qg::get_graph_editor_state(ctx);
            qui::pop_layout(ctx);
        });
    }
    // A test has to run a frame before it uses state, panel or a cached rect: both pointers are
    // null until then, and a node added since the last frame has not been drawn yet.
    void settle() {
        frame();
        frame();
        frame();
    }
    void move(qui::Int2 p) {
        ui.move(p[0], p[1]);
        frame();
        frame();
    }
    // The press and the release each get a frame of their own, so the editor sees them as two
    // separate steps at the same point.
    void click_at(qui::Int2 p) {
        ui.advance(1);
        move(p);
        ui.press();
        frame();
        ui.release();
        frame();
    }
    // A click on empty canvas makes the canvas the shortcut panel (and empties the selection).
    void focus_canvas() { click_at({canvas.x + canvas.w - 5, canvas.y + canvas.h - 5}); }
    // Queues the name and runs one frame. A command the editor does not take stays in the
    // performed set, where pending() finds it.
    void command(std::string_view name) {
        qui::perform_shortcut(ui.ctx(), name);
        frame();
    }
    // True while no one has taken the command. A test that leaves one pending and goes on clears
    // the set first, or a later frame could still carry it out.
    bool pending(std::string_view name) { return ui.ctx().io.shortcuts.performed.contains(std::string(name)); }
    // Writes the selection directly instead of clicking, so it needs a state from an earlier
    // frame. Tests call it again before each command that needs a selection, because commands and
    // frames may change it.
    void select_only(std::initializer_list<g::Entity_Ptr> items) {
        state->selection.selected.clear();
        for (g::Entity_Ptr e : items) qui::select(state->selection, e);
        // A single selected node is the current one, or the next frame's start would select that instead.
        const std::vector<g::Node*> nodes = qg::get_selected_items_of_type<g::Node>(*state);
        if (nodes.size() == 1) graph->active_node_id = state->current_node_id = nodes[0]->id;
    }
    std::vector<g::Node*> selected_nodes() const {
        std::vector<g::Node*> out = qg::get_selected_items_of_type<g::Node>(*state);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The graph origin's screen position, from the cached rect of a node at (-1000, -1000).
    qui::Int2 origin(const g::Node* marker) const {
        const qui::Rect r = qg::cached_rect(*state, marker);
        const f64 s = state->view_scale;
        // The marker stands 1000 graph units left of and above the origin. At view scale 0.5 that
        // is 500 pixels, so 500 is added to each coordinate of its rect.
        return {r.x + i32(std::lround(1000 * s)), r.y + i32(std::lround(1000 * s))};
    }

    test_support::Ui_Harness ui;
    // Covers x 50 to 750 and y 40 to 540 on the screen. The offset leaves room for a press outside
    // the canvas, such as the one at (10, 10) in the placement test.
    qui::Rect canvas{50, 40, 700, 500};
    g::Graph_Context* graph = nullptr;
    std::unordered_map<core::Type, g::Node*> current;
    std::vector<u64> selected_ids;
    qg::Grid_Type grid = qg::Grid_Type::None;
    bool tree_visible = false;
    f64 tree_split = 0.2;
    std::unordered_map<std::string, qui::Rect> tours;
    std::string window_request;
    std::string board;  // the system clipboard
    qg::Graph_Editor_Context ec;
    qui::Panel* panel = nullptr;
    qg::Graph_Editor_State* state = nullptr;
};

TEST_F(Ui_Graph_Commands, CanvasCommandsWaitForTheCanvasButExportsRunAnyway) {
    source->base.exporter = true;
    g::Node* a = add({0, 0});
    settle();
    select_only({a});
    ui.ctx().io.shortcuts.active_panel = nullptr;  // the last press was elsewhere
    qui::perform_shortcut(ui.ctx(), "delete");
    qui::perform_shortcut(ui.ctx(), "export-all");
    frame();
    ASSERT_EQ(graph->nodes.size(), 1u);
    EXPECT_TRUE(pending("delete"));
    EXPECT_FALSE(pending("export-all"));
    EXPECT_EQ(ec.request_kind, 1);
    ASSERT_EQ(ec.request_count, 1);
    EXPECT_EQ(ec.request_nodes[0], a);

    // Once the canvas has the shortcuts, the pending "delete" is carried out.
    ui.ctx().io.shortcuts.active_panel = panel;
    // The "delete" from the earlier frame is still queued; selecting the node again gives it a
    // target.
    select_only({a});
    frame();
    EXPECT_TRUE(graph->nodes.empty());
    EXPECT_FALSE(pending("delete"));
}

TEST_F(Ui_Graph_Commands, NothingOnTheCanvasRunsDuringAPlacement) {
    g::Node* a = add({0, 0});
    settle();
    focus_canvas();
    command("create-note");
    ASSERT_TRUE(state->create_item_active);
    // The node is selected after the placement has begun, so "delete" has a target and the
    // placement is what holds it back.
    select_only({a});
    command("delete");
    EXPECT_EQ(graph->nodes.size(), 1u);
    EXPECT_TRUE(pending("delete"));
    ui.ctx().io.shortcuts.performed.clear();
}

TEST_F(Ui_Graph_Commands, RenameOnlyWithExactlyOneNode) {
    g::Node* a = add({0, 0});
    g::Node* b = add({300, 0});
    settle();
    focus_canvas();
    select_only({a, b});
    command("rename");
    EXPECT_TRUE(pending("rename"));
    EXPECT_FALSE(state->rename_node_requested);
    // Without this the queued "rename" would run in the next frame, where one node is selected,
    // and the second half would no longer test its own command.
    ui.ctx().io.shortcuts.performed.clear();

    select_only({a});
    frame();  // the frame's end makes a the current node
    command("rename");
    EXPECT_FALSE(pending("rename"));
    EXPECT_EQ(state->rename_node, a);
}

// The two deleted nodes are neighbours at the front of the list, so a loop that skipped the
// element after an erased one would leave b behind. The three survivors must keep their order.
TEST_F(Ui_Graph_Commands, DeleteRemovesNodesGroupsNotesAndEveryPointerToThem) {
    g::Node* a = add({0, 0});
    g::Node* b = add_sink({300, 0});
    g::Node* keep1 = add_sink({0, 300});
    g::Node* c = add_sink({600, 0});
    g::Node* keep2 = add_sink({300, 300});
    ASSERT_TRUE(g::link_pin(&registry, a->outputs[0], keep1->inputs[0]).ok);
    ASSERT_TRUE(g::link_pin(&registry, b->outputs[0], keep2->inputs[0]).ok);
    g::Group* group = g::add_group(graph);
    group->pos = {0, 600};
    g::Note* note = g::add_note(graph, "n");
    note->pos = {600, 600};
    settle();
    focus_canvas();
    select_only({a, b, group, note});
    // Three pointers of the editor are aimed at things about to be deleted: the group, node b and
    // a pin owned by b. Each must be null afterwards, or a later menu or rename would use freed
    // memory.
    state->menu_group = group;
    state->rename_node = b;
    state->menu_pin = g::Any_Pin_Ptr(b->outputs[0]);
    command("delete");
    EXPECT_EQ(graph->nodes, (std::vector<g::Node*>{keep1, c, keep2}));
    EXPECT_TRUE(graph->groups.empty());
    EXPECT_TRUE(graph->notes.empty());
    // The surviving sinks were fed by the deleted nodes, so their inputs must have dropped those
    // links too.
    EXPECT_TRUE(keep1->inputs[0]->links.empty());
    EXPECT_TRUE(keep2->inputs[0]->links.empty());
    EXPECT_EQ(state->menu_group, nullptr);
    EXPECT_EQ(state->rename_node, nullptr);
    EXPECT_EQ(state->menu_pin.pin, nullptr);
    EXPECT_TRUE(state->selection.selected.empty());
}

TEST_F(Ui_Graph_Commands, SelectAllTakesEveryItem) {
    for (int i = 0; i < 3; ++i) add({f64(i) * 300, 0});
    g::add_group(graph);
    g::add_note(graph, "x");
    g::add_note(graph, "y");
    settle();
    focus_canvas();
    select_only({graph->nodes[1]});
    command("select-all");
    // Three nodes, one group and two notes make six. One node was already selected, and it must be
    // neither counted twice nor switched off.
    EXPECT_EQ(state->selection.selected.size(), 6u);
}

TEST_F(Ui_Graph_Commands, CutRemovesOnlyWhatItCopiedAndDuplicateKeepsTheClipboard) {
    g::Node* a = add({0, 0});
    settle();
    focus_canvas();
    qui::set_clipboard(ui.ctx(), qui::clipboard_text_kind, std::span<const u8>(reinterpret_cast<const u8*>("hello"), 5));
    // With nothing selected, "cut" must leave both the graph and the text on the clipboard as they
    // were.
    state->selection.selected.clear();
    command("cut");
    EXPECT_EQ(graph->nodes.size(), 1u);
    qui::Clipboard_Value v = qui::get_clipboard(ui.ctx());
    EXPECT_EQ(std::string(v.bytes.begin(), v.bytes.end()), "hello");

    // Duplicate: one new node with a new id, the text still on the clipboard.
    select_only({a});
    command("duplicate");
    ASSERT_EQ(graph->nodes.size(), 2u);
    EXPECT_NE(graph->nodes[1]->id, a->id);
    v = qui::get_clipboard(ui.ctx());
    EXPECT_EQ(v.kind, qui::clipboard_text_kind);
    EXPECT_EQ(std::string(v.bytes.begin(), v.bytes.end()), "hello");

    // Cut with a selection: the nodes go to the clipboard and leave the graph.
    select_only({a});
    state->menu_group = nullptr;
    command("cut");
    ASSERT_EQ(graph->nodes.size(), 1u);
    // The node left is the duplicate made above; the cut took the original. The paste below then
    // brings the count back to two from the clipboard.
    EXPECT_NE(graph->nodes[0], a);
    EXPECT_EQ(qui::get_clipboard(ui.ctx()).kind, qg::copied_nodes_and_groups_kind);
    command("paste");
    EXPECT_EQ(graph->nodes.size(), 2u);
}

TEST_F(Ui_Graph_Commands, ExportRequestsNeedExportersOnly) {
    sink->base.exporter = true;
    g::Node* noise = add({0, 0});
    g::Node* e1 = add_sink({300, 0});
    g::Node* e2 = add_sink({600, 0});
    settle();
    // The first node is of a type that is not an exporter, and one such node in the selection is
    // enough to refuse the whole request. No click on the canvas is needed first, since exports do
    // not wait for it.
    select_only({noise, e1});
    command("export-selected");
    EXPECT_EQ(ec.request_kind, 0);
    select_only({e1, e2});
    command("export-selected");
    EXPECT_EQ(ec.request_kind, 1);
    ASSERT_EQ(ec.request_count, 2);
    // The order of an export of the selection is not promised here, so both lists are sorted by
    // address before they are compared. For "export-all" the graph's order is checked instead.
    std::vector<g::Node*> listed(ec.request_nodes, ec.request_nodes + 2);
    std::sort(listed.begin(), listed.end());
    std::vector<g::Node*> want{e1, e2};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listed, want);
    command("export-all");
    ASSERT_EQ(ec.request_count, 2);
    EXPECT_EQ(ec.request_nodes[0], e1);  // graph order
    EXPECT_EQ(ec.request_nodes[1], e2);
    sink->base.exporter = false;
    command("export-all");
    EXPECT_EQ(ec.request_kind, 0);
}

TEST_F(Ui_Graph_Commands, CentringConsumesItsCommandEvenWithoutNodes) {
    settle();
    // Two different values other than zero, so a command that reset the scroll instead of leaving
    // it alone would show.
    panel->scroll = {37, -12};
    command("center-graph");
    command("center-graph-on-selection");
    EXPECT_EQ(panel->scroll, (std::array<i32, 2>{37, -12}));
    EXPECT_FALSE(pending("center-graph"));
    EXPECT_FALSE(pending("center-graph-on-selection"));

    g::Node* a = add({1000, 700});
    frame();
    command("center-graph");
    // The scroll changed in the frame of the command; one more frame draws the node at its new
    // place, which the cached rect then reports. The middle of the canvas is (400, 290), with one
    // pixel allowed for integer halving.
    frame();
    const qui::Rect r = qg::cached_rect(*state, a);
    EXPECT_NEAR(r.x + r.w / 2, canvas.x + canvas.w / 2, 1);
    EXPECT_NEAR(r.y + r.h / 2, canvas.y + canvas.h / 2, 1);
}

// A mixed pair is switched on together and a pair that is already on is switched off together. The
// third node's type is not toggleable, so it stays off both times although it is selected.
TEST_F(Ui_Graph_Commands, ToggleSwitchesToggleableNodesTogether) {
    sink->base.toggleable = true;
    g::Node* t1 = add_sink({0, 0});
    g::Node* t2 = add_sink({300, 0});
    g::Node* plain = add({600, 0});
    t1->on = true;
    t2->on = false;
    plain->on = false;
    settle();
    select_only({t1, t2, plain});
    command("toggle-selected-nodes");
    EXPECT_TRUE(t1->on && t2->on);
    EXPECT_FALSE(plain->on);
    select_only({t1, t2, plain});
    command("toggle-selected-nodes");
    EXPECT_FALSE(t1->on || t2->on);
    EXPECT_FALSE(plain->on);
}

TEST_F(Ui_Graph_Commands, CommentAroundThreeSelectedNodes) {
    g::Node* a = add({0, 0});
    g::Node* b = add({300, 100});
    g::Node* c = add({100, 400});
    settle();
    focus_canvas();
    select_only({a, b, c});
    const f64 h = ui.ctx().style.size(qui::Size_Id::Height);
    command("create-comment");
    ASSERT_EQ(graph->groups.size(), 1u);
    g::Group* group = graph->groups[0];
    EXPECT_EQ(group->comment, "Comment 1");
    // Cached rects are in screen pixels while groups are placed in graph units, hence the division
    // by the view scale.
    const f64 s = state->view_scale;
    const qui::Rect rb = qg::cached_rect(*state, b), rc = qg::cached_rect(*state, c);
    EXPECT_DOUBLE_EQ(group->pos[0], -16);
    // The top edge leaves room for the comment's header of height h as well as the margin of 16;
    // the other three sides have the margin alone.
    EXPECT_DOUBLE_EQ(group->pos[1], -h - 16);
    // The right edge comes from the node that reaches furthest: with equal widths that is b, as
    // 300 is more than 100. The bottom edge comes from c, which starts at 400.
    EXPECT_DOUBLE_EQ(group->pos[0] + group->size[0], std::max(300 + rb.w / s, 100 + rc.w / s) + 16);
    EXPECT_DOUBLE_EQ(group->pos[1] + group->size[1], 400 + rc.h / s + 16);
    EXPECT_TRUE(state->selection.selected.empty());
    EXPECT_TRUE(state->rename_group_requested);
    EXPECT_EQ(state->menu_group, group);

    // Only a group selected: a placement starts instead.
    select_only({group});
    command("create-comment");
    EXPECT_TRUE(state->create_item_active);
    EXPECT_EQ(state->create_item_kind, qg::Create_Item_Kind::Group);
    EXPECT_EQ(graph->groups.size(), 1u);
}

// Reuses the fixture above, with the zoom as the parameter.
class Ui_Graph_Placement : public Ui_Graph_Commands, public ::testing::WithParamInterface<f64> {};

TEST_P(Ui_Graph_Placement, DragClickEscapeAndPressOutside) {
    const f64 zoom = GetParam();
    // Serves as the reference for origin() and lies far up and to the left, away from the drags
    // and clicks below.
    g::Node* marker = add({-1000, -1000});
    settle();
    focus_canvas();
    state->zoom = zoom;
    // The graph origin near the canvas's top-left corner, so the drags below stay on the canvas.
    panel->scroll = panel->scroll_target = {0, 0};
    frame();
    frame();
    const f64 s = state->view_scale;
    ASSERT_DOUBLE_EQ(s, zoom);

    // A note dragged from (100, 100) to (400, 300) pixels past the origin.
    command("create-note");
    ASSERT_TRUE(state->create_item_active);
    // Read after the zoom and scroll have been drawn; a value taken earlier would shift the
    // expected positions.
    const qui::Int2 o = origin(marker);
    move({o[0] + 100, o[1] + 100});
    ui.press();
    frame();
    move({o[0] + 400, o[1] + 300});
    ui.release();
    frame();
    EXPECT_FALSE(state->create_item_active);
    ASSERT_EQ(graph->notes.size(), 1u);
    g::Note* note = graph->notes[0];
    EXPECT_EQ(note->text, "Note 1");
    // Pixels become graph units: at scale 0.5 the note starts at (200, 200) and measures 600 by
    // 400, at scale 1 it starts at (100, 100) and measures 300 by 200.
    EXPECT_NEAR(note->pos[0], 100 / s, 1e-9);
    EXPECT_NEAR(note->pos[1], 100 / s, 1e-9);
    EXPECT_NEAR(note->size[0], 300 / s, 1e-9);
    EXPECT_NEAR(note->size[1], 200 / s, 1e-9);
    EXPECT_EQ(state->edit_note, note);
    EXPECT_TRUE(state->edit_note_requested);

    // A click: a comment of the minimum size at the click point, handed to its editor.
    command("create-comment");
    ASSERT_TRUE(state->create_item_active);
    click_at({o[0] + 40, o[1] + 60});
    ASSERT_EQ(graph->groups.size(), 1u);
    EXPECT_NEAR(graph->groups[0]->pos[0], 40 / s, 1e-9);
    EXPECT_NEAR(graph->groups[0]->pos[1], 60 / s, 1e-9);
    // The minimum is in graph units and so is the same at both scales, unlike the position, which
    // at 0.5 is (80, 120).
    EXPECT_EQ(graph->groups[0]->size, (std::array<f64, 2>{120, 80}));
    EXPECT_EQ(state->menu_group, graph->groups[0]);
    EXPECT_TRUE(state->rename_group_requested);

    // Escape ends it with nothing made.
    command("create-note");
    ASSERT_TRUE(state->create_item_active);
    ui.tap(qui::Key::Escape);
    frame();
    EXPECT_FALSE(state->create_item_active);
    // A placement that had survived Escape would make a second note with this click, so the count
    // must stay at one.
    click_at({o[0] + 40, o[1] + 60});
    EXPECT_EQ(graph->notes.size(), 1u);

    // So does a press outside the canvas.
    command("create-note");
    ASSERT_TRUE(state->create_item_active);
    click_at({10, 10});
    EXPECT_FALSE(state->create_item_active);
    EXPECT_EQ(graph->notes.size(), 1u);
}

// At scale 1 pixels and graph units are equal and a missing conversion would go unnoticed; the run
// at 0.5 brings it out.
INSTANTIATE_TEST_SUITE_P(Scales, Ui_Graph_Placement, ::testing::Values(1.0, 0.5));

TEST_F(Ui_Graph_Commands, ArrangeAutolinkAndUnlinkByCommand) {
    g::Node* a = add_sink({0, 0});
    g::Node* b = add_sink({400, 300});
    settle();
    focus_canvas();
    select_only({a, b});
    command("autolink");
    ASSERT_EQ(b->inputs[0]->links.size(), 1u);
    EXPECT_EQ(b->inputs[0]->links[0], a->outputs[0]);
    select_only({a, b});
    command("auto-arrange");
    EXPECT_LT(a->pos[0], b->pos[0]);
    // Neighbouring columns are 28 graph units apart, measured from the right edge of the left
    // node: if a were 100 units wide, b would start 128 to the right of it.
    EXPECT_DOUBLE_EQ(b->pos[0] - a->pos[0], qg::cached_rect(*state, a).w / state->view_scale + 28);
    select_only({a, b});
    command("unlink");
    EXPECT_TRUE(b->inputs[0]->links.empty());
}

// Three nodes form the chain a to b to c and a fourth has no links, so the selections that follow
// links can be told apart from one that takes the whole graph.
TEST_F(Ui_Graph_Commands, EditParametersSearchAndConnectedSelections) {
    g::Node* a = add({0, 0});
    g::Node* b = add_sink({300, 0});
    g::Node* c = add_sink({600, 0});
    g::Node* lone = add_sink({0, 300});
    ASSERT_TRUE(g::link_pin(&registry, a->outputs[0], b->inputs[0]).ok);
    ASSERT_TRUE(g::link_pin(&registry, b->outputs[0], c->inputs[0]).ok);
    b->label = "Middle";
    settle();
    focus_canvas();

    // No current node: nothing is asked for.
    command("edit-parameters");
    EXPECT_EQ(window_request, "");
    select_only({b});
    frame();
    command("edit-parameters");
    // The window's name joins the node's label with its id. Node c below has no label of its own,
    // so its type's label is used.
    EXPECT_EQ(window_request, "Middle###parameters:" + std::to_string(b->id));
    select_only({c});
    frame();
    command("edit-parameters");
    EXPECT_EQ(window_request, sink->base.label + "###parameters:" + std::to_string(c->id));

    command("search");
    // "search" is taken and replaced by "search-node-graph", which stays queued because nothing in
    // this frame handles it. It is cleared so that the next commands start from an empty set.
    EXPECT_FALSE(pending("search"));
    EXPECT_TRUE(pending("search-node-graph"));
    ui.ctx().io.shortcuts.performed.clear();

    select_only({c, lone});
    command("select-upstream");
    // Upstream of c are b and a; with c itself and the unlinked node, which keeps its place in the
    // selection, that makes four. Going downstream from a gives the same count.
    EXPECT_EQ(state->selection.selected.size(), 4u);
    select_only({a, lone});
    command("select-downstream");
    EXPECT_EQ(state->selection.selected.size(), 4u);
    select_only({b, lone});
    command("select-downstream");
    // Starting in the middle of the chain shows the direction: c is added and a, which feeds b, is
    // not.
    EXPECT_FALSE(state->selection.selected.contains(a));
    EXPECT_TRUE(state->selection.selected.contains(c));
}

}  // namespace

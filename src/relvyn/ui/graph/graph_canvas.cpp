// The graph canvas's node pass, the selection's end of frame and drag start, the rules that make the
// selection follow the graph's current node and the panel's search, and the pending tooltip.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "qui/common/search.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/graph/canvas_items.h"
#include "qui/layout.h"
#include "qui/selection.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "relvyn/ui/graph/graph.h"

namespace relvyn::ui_graph {

namespace {

namespace qg = qui::graph;

::graph::Node* node_with_id(::graph::Graph_Context* graph, u64 id) {
    // Id 0 means "no node", so it fails before the scan, as a null graph does. An id that no node
    // carries gives the same null.
    if (!graph || id == 0) return nullptr;
    for (::graph::Node* n : graph->nodes)
        if (n->id == id) return n;
    return nullptr;
}

// The node's own label wins over the one from its info, and a node with neither gives an empty
// view. The view points into the node or its info and must not outlive them.
std::string_view shown_title(const ::graph::Node* node) {
    if (!node->label.empty()) return node->label;
    return node->info ? std::string_view(node->info->label) : std::string_view();
}

}  // namespace

// Here the graph leads and the selection follows; frame_tail_current_node works the other way
// round.
void follow_current_node(qg::Graph_Editor_State& state) {
    ::graph::Graph_Context* graph = state.graph;
    if (!graph) return;
    const u64 current = graph->active_node_id;
    ::graph::Node* current_node = node_with_id(graph, current);
    // state.current_node_id is the id last acted on. The frame tail stores it equal to the active
    // id, so a difference here means the active node was changed elsewhere.
    if (current != state.current_node_id) {
        state.selection.selected.clear();
        if (current_node) qui::select(state.selection, ::graph::Entity_Ptr(current_node));
        state.current_node_id = current;
    }
    const std::vector<::graph::Node*> selected = qg::get_selected_items_of_type<::graph::Node>(state);
    // With node 7 active and only node 9 selected, the selection goes back to node 7. If the
    // active id is 0 or unknown it ends up empty. Selections of several nodes are left alone.
    if (selected.size() == 1 && selected.front()->id != current) {
        state.selection.selected.clear();
        if (current_node) qui::select(state.selection, ::graph::Entity_Ptr(current_node));
    }
}

void select_search_matches(qg::Graph_Editor_State& state, qui::Panel& panel, qui::Rect canvas,
                           std::string_view search_text) {
    // Clearing comes before the test for empty text, so emptying the search also drops the matches
    // it had selected.
    state.selection.selected.clear();
    if (!state.graph || search_text.empty()) return;
    ::graph::Node* only = nullptr;
    usize count = 0;
    for (::graph::Node* n : state.graph->nodes) {
        if (!qui::common::search_match(shown_title(n), search_text).matched) continue;
        qui::select(state.selection, ::graph::Entity_Ptr(n));
        only = n;
        ++count;
    }
    // The view moves only for a single match. With more, `only` holds just the last one found.
    if (count != 1) return;
    const qui::Rect r = qg::cached_rect(state, only);
    for (usize a = 0; a < 2; ++a) {
        // On one axis: canvas at 100 and 800 wide, node at 900 and 200 wide. The centre is 1000,
        // 900 into the canvas, half is 400, so the scroll grows by 500. The sums are 64-bit so
        // that nothing overflows before the clamp to i32.
        const i64 centre = a == 0 ? i64(r.x) + r.w / 2 : i64(r.y) + r.h / 2;
        const i64 origin = a == 0 ? canvas.x : canvas.y;
        const i64 half = (a == 0 ? canvas.w : canvas.h) / 2;
        panel.scroll[a] = i32(std::clamp<i64>(i64(panel.scroll[a]) + (centre - origin) - half, std::numeric_limits<i32>::min(),
                                                std::numeric_limits<i32>::max()));
    }
    panel.scroll_target = panel.scroll;
}

void nodes_pass(qui::Context& ctx, qg::Graph_Editor_State& state, std::string_view search_text) {
    // Reset even without a graph, so no pointer to a node of an earlier frame stays behind.
    state.hovered_node = nullptr;
    if (!state.graph) return;
    // Copied and sorted first: a node brought to the front changes z-indices while the pass runs.
    const std::vector<::graph::Node*> nodes = qg::nodes_in_stacking_order(*state.graph);
    for (::graph::Node* node : nodes) {
        // 1. The node's widget in its cached rect.
        const qui::Rect N = qg::cached_rect(state, node);
        qui::layout_queue_rect(ctx, N);
        const qui::Widget_Result flags = node_widget(ctx, state, node, search_text);
        // Read directly after the widget, before another call can change last_id.
        const u64 id = ctx.last_id;
        // 2. Note the node hovered.
        const bool hovered = ctx.hover_id == id;
        if (hovered) state.hovered_node = node;
        // 3. The node as a selection item.
        const ::graph::Entity_Ptr item(node);
        // The selection is updated before it is read, so the frame drawn below shows this frame's
        // change.
        qui::update_item(ctx, state.selection, item);
        // 4. Its frame, by selection, hover and disabled state.
        const bool selected = state.selection.selected.contains(item);
        qui::draw_box(ctx, N, qg::node_frame_color(ctx.style, selected, hovered, node->disabled),
                      qui::Widget_Opts{qui::Widget_Opt::Wide_Round_Corners});
        // 5. A left or right press brings the node to the front.
        if (flags.has(qui::Widget_Result::Activated) &&
            (ctx.io.mouse_pressed == qui::Mouse_Buttons{qui::Mouse_Button::Left} ||
             ctx.io.mouse_pressed == qui::Mouse_Buttons{qui::Mouse_Button::Right}))
            qg::bring_to_front(*state.graph, node);
        // 6. The node's tour target.
        if (state.context && state.context->tour_targets && node->info)
            (*state.context->tour_targets)["graph/nodes/" + node->info->label] = N;
    }
}

void end_canvas_selection(qui::Context& ctx, qg::Graph_Editor_State& state) {
    // A drag start is the change from false to true across end_items, so start_drag_set runs once
    // per drag and not in each frame of it.
    const bool was_dragging = state.selection.dragging;
    qui::end_items(ctx, state.selection);
    if (state.selection.dragging && !was_dragging) qg::start_drag_set(state);
}

void show_pending_tooltip(qui::Context& ctx, qg::Graph_Editor_State& state) {
    qg::Pending_Tooltip& t = state.pending_tooltip;
    // A request equal to the defaults means nobody asked. A single field that differs, such as an
    // icon alone, is enough to show the tooltip.
    const bool empty = t.id == 0 && t.rect == qui::Rect{} && t.text.empty() && t.icon.empty() && !t.proc;
    if (!empty) {
        // Other widgets may have run since the request, so the asking widget's id and rect are put
        // back as the last ones.
        ctx.last_id = t.id;
        ctx.last_rect = t.rect;
        if (t.proc) {
            const bool begun = qui::begin_tooltip(ctx, {}, t.show_at_once, false);
            if (begun) t.proc(ctx, t.udata);
            qui::end_tooltip(ctx, {}, begun);
        } else {
            qui::tooltip(ctx, t.text, t.icon, t.show_at_once);
        }
    }
    // The request lasts one frame; a widget that wants its tooltip kept must ask again.
    t = qg::Pending_Tooltip{};
}

void frame_tail_current_node(qg::Graph_Editor_State& state) {
    ::graph::Graph_Context* graph = state.graph;
    if (!graph) return;
    const std::vector<::graph::Node*> selected = qg::get_selected_items_of_type<::graph::Node>(state);
    if (selected.size() == 1) {
        ::graph::Node* node = selected.front();
        graph->active_node_id = node->id;
        // Skipped for a node already on top, so a lasting selection does not raise the z-indices
        // each frame.
        if (node->z_index != graph->top_z_index) qg::bring_to_front(*graph, node);
    } else {
        graph->active_node_id = 0;
    }
    // Keeps follow_current_node from taking this change for one made elsewhere.
    state.current_node_id = graph->active_node_id;
}

}  // namespace relvyn::ui_graph

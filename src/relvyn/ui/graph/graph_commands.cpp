// The command stage of the graph editor's frame, the placement of new comments and notes, and the frame
// tail that hands the current node and the selected ids on.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/context.h"
#include "qui/clipboard.h"
#include "qui/draw.h"
#include "qui/graph/arrange.h"
#include "qui/graph/canvas_items.h"
#include "qui/icons.h"
#include "qui/layout.h"
#include "qui/shortcuts.h"
#include "qui/split.h"
#include "qui/style.h"
#include "relvyn/ui/graph/graph.h"

namespace relvyn::ui_graph {

namespace qg = qui::graph;
namespace g = ::graph;
using qui::Rect;

namespace {

// This and the minimum sizes below are in graph units, so they do not depend on the zoom.
constexpr f64 COMMENT_MARGIN = 16.0;
constexpr f64 MIN_GROUP_W = 120.0, MIN_GROUP_H = 80.0;
constexpr f64 MIN_NOTE_SIZE = 60.0;

g::Node* node_by_id(g::Graph_Context* graph, u64 id) {
    if (!graph || id == 0) return nullptr;
    for (g::Node* n : graph->nodes)
        if (n->id == id) return n;
    return nullptr;
}

// Takes the item out of the editor's memory, then out of the graph, freeing it.
void remove_item(qg::Graph_Editor_State& state, g::Entity_Ptr item) {
    // The order matters: forget_item gets a pointer to an item that still exists, which would no
    // longer hold after the removal below.
    qg::forget_item(state, item);
    if (g::Node* const* n = std::get_if<g::Node*>(&item)) g::remove_node(state.graph, *n);
    else if (g::Group* const* gr = std::get_if<g::Group*>(&item)) g::remove_group(state.graph, *gr);
    else if (g::Note* const* no = std::get_if<g::Note*>(&item)) g::remove_note(state.graph, *no);
}

// A list of nodes in the frame's temporary memory, read by the graph panel after the editor returns.
void post_export_request(qg::Graph_Editor_Context* context, const std::vector<g::Node*>& nodes) {
    // With nothing to export, the request fields keep whatever they held before.
    if (!context || nodes.empty()) return;
    auto** list = static_cast<g::Node**>(
        core::mem_alloc(sizeof(g::Node*) * nodes.size(), alignof(g::Node*), core::context().temp_allocator));
    // A failed allocation posts nothing, rather than a count without a list.
    if (!list) return;
    std::copy(nodes.begin(), nodes.end(), list);
    // A later call in the same frame overwrites the earlier one: if both export commands fire, the
    // list of export-all stands, provided it is not empty.
    context->request_kind = 1;
    context->request_type = nullptr;
    context->request_nodes = list;
    context->request_count = i64(nodes.size());
    context->request_node_id = 0;
}

// Only arms the placement. The item itself is made by run_placement when the left button is
// released, from the rect that is emptied here and then drawn by the user.
void start_placement(qg::Graph_Editor_State& state, qg::Create_Item_Kind kind, Command_Results& out) {
    state.create_item_kind = kind;
    state.create_item_active = true;
    state.create_item_dragging = false;
    state.create_item_rect = Rect{};
    out.placement_started = true;
}

}  // namespace

g::Group* create_comment_around(qg::Graph_Editor_State& state, std::span<g::Node* const> nodes, f64 height) {
    // Tested before a group is added: without nodes the bounds would stay infinite, and an
    // unusable group would be left in the graph.
    if (!state.graph || nodes.empty()) return nullptr;
    g::Group* group = g::add_group(state.graph);
    // A scale of zero or less counts as 1, so the divisions below stay finite.
    const f64 s = state.view_scale > 0 ? state.view_scale : 1.0;
    std::array<f64, 2> lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
    for (g::Node* n : nodes) {
        const Rect r = qg::cached_rect(state, n);
        lo = {std::min(lo[0], n->pos[0]), std::min(lo[1], n->pos[1])};
        // Node positions are graph units already, while the cached rect is in scaled pixels. That
        // is why only the width and height are divided.
        hi = {std::max(hi[0], n->pos[0] + f64(r.w) / s), std::max(hi[1], n->pos[1] + f64(r.h) / s)};
    }
    const f64 top = lo[1] - height;
    group->pos = {lo[0] - COMMENT_MARGIN, top - COMMENT_MARGIN};
    group->size = {hi[0] - lo[0] + 2 * COMMENT_MARGIN, hi[1] - top + 2 * COMMENT_MARGIN};
    return group;
}

// Runs the commands in a fixed order against the selection as it was on entry. What cannot be
// finished here is handed on: a rename, a window or an export as a request in the state or its
// context, a new group or a started placement in the result.
Command_Results run_commands(qui::Context& ctx, qg::Graph_Editor_State& state, qui::Panel& panel, Rect canvas,
                             qui::Int2 origin) {
    Command_Results out;
    g::Graph_Context* graph = state.graph;
    const std::vector<g::Node*> nodes = qg::get_selected_items_of_type<g::Node>(state);
    const std::vector<g::Group*> groups = qg::get_selected_items_of_type<g::Group>(state);
    const std::vector<g::Note*> notes = qg::get_selected_items_of_type<g::Note>(state);
    const f64 s = state.view_scale > 0 ? state.view_scale : 1.0;
    // The pointer in graph units, where pasted items go. Mouse x 500 with origin 100 at scale 2
    // gives 200.
    const std::array<f64, 2> pointer{f64(ctx.io.mouse_pos[0] - origin[0]) / s, f64(ctx.io.mouse_pos[1] - origin[1]) / s};
    // The header height as the style has it now (unscaled), used as graph units.
    const f64 height = f64(ctx.style.size(qui::Size_Id::Height));

    // With the gate closed the commands in this block are not even tested, so they are not
    // consumed here. It is closed while another panel is active and while a comment or note is
    // being placed.
    const bool gate = graph && ctx.io.shortcuts.active_panel == &panel && !state.create_item_active;
    if (gate) {
        // 1. Not even tested unless exactly one node is selected.
        if (nodes.size() == 1 && qui::was_command_performed(ctx, "rename")) {
            // The node comes from the graph's active id and not from the selection, so it is null
            // when that id is 0 or no longer in the graph.
            state.rename_node = node_by_id(graph, graph->active_node_id);
            state.rename_node_requested = true;
        }
        // 2. Delete removes the selected items.
        if (qui::was_command_performed(ctx, "delete")) {
            for (g::Node* n : nodes) remove_item(state, n);
            for (g::Group* gr : groups) remove_item(state, gr);
            for (g::Note* no : notes) remove_item(state, no);
            // The group the menu was opened for may be among those just freed. A null menu_group
            // makes group_menu close itself.
            state.menu_group = nullptr;
            state.selection.selected.clear();
        }
        // 3. Select all.
        if (qui::was_command_performed(ctx, "select-all")) {
            // Cleared first, so the result is exactly the items now in the graph.
            state.selection.selected.clear();
            for (g::Node* n : graph->nodes) qui::select(state.selection, g::Entity_Ptr(n));
            for (g::Group* gr : graph->groups) qui::select(state.selection, g::Entity_Ptr(gr));
            for (g::Note* no : graph->notes) qui::select(state.selection, g::Entity_Ptr(no));
        }
        // 4., 5.
        if (qui::was_command_performed(ctx, "select-upstream"))
            qg::select_all_connected_nodes(state, g::Node_Traversal_Direction::Upstream, nullptr);
        if (qui::was_command_performed(ctx, "select-downstream"))
            qg::select_all_connected_nodes(state, g::Node_Traversal_Direction::Downstream, nullptr);
        // 6. Edit parameters opens the active node's window.
        if (qui::was_command_performed(ctx, "edit-parameters")) {
            g::Node* node = node_by_id(graph, graph->active_node_id);
            if (node && state.context && state.context->open_window_request) {
                // The node's id goes into the window name, so two nodes with one label get
                // different names. A node labelled "Blur" with id 42 asks for
                // "Blur###parameters:42".
                const std::string& label = node->label.empty() && node->info ? node->info->label : node->label;
                *state.context->open_window_request = label + "###parameters:" + std::to_string(node->id);
            }
        }
        // 7. Search moves to the graph's search box.
        if (qui::was_command_performed(ctx, "search")) qui::perform_shortcut(ctx, "search-node-graph");
        // 8., 9.
        if (qui::was_command_performed(ctx, "create-comment")) {
            // Without selected nodes there is nothing to wrap, so the user draws the rect.
            // Otherwise the group is made at once and returned, for frame_tail to start its
            // renaming.
            if (nodes.empty()) start_placement(state, qg::Create_Item_Kind::Group, out);
            else out.new_group = create_comment_around(state, nodes, height);
        }
        if (qui::was_command_performed(ctx, "create-note")) start_placement(state, qg::Create_Item_Kind::Note, out);
        // 10. Removes only what was copied.
        if (qui::was_command_performed(ctx, "cut") && qg::copy_selected_items(ctx, state)) {
            // The keys are copied out first, because remove_item goes through forget_item, which
            // may change the selection while it is being walked.
            std::vector<g::Entity_Ptr> items;
            for (const auto& [key, selected] : state.selection.selected) items.push_back(key);
            for (g::Entity_Ptr item : items) remove_item(state, item);
            state.menu_group = nullptr;
            state.selection.selected.clear();
        }
        // 11. to 13.
        if (qui::was_command_performed(ctx, "copy")) qg::copy_selected_items(ctx, state);
        if (qui::was_command_performed(ctx, "paste")) qg::paste_items(ctx, state, pointer);
        if (qui::was_command_performed(ctx, "duplicate")) {
            // The clipboard holds afterwards exactly what it held before.
            const qui::Clipboard_Value saved = qui::get_clipboard(ctx);
            // Duplicate is a copy and a paste at the pointer, so what copy leaves out is left out
            // here too.
            qg::copy_selected_items(ctx, state);
            qg::paste_items(ctx, state, pointer);
            qui::set_clipboard(ctx, saved.kind, saved.bytes);
        }
        // 14. to 16.
        if (qui::was_command_performed(ctx, "auto-arrange")) qg::auto_arrange(state, height);
        if (qui::was_command_performed(ctx, "autolink")) qg::autolink_nodes(state, nodes);
        if (qui::was_command_performed(ctx, "unlink")) qg::unlink_nodes(nodes);
    }

    // Rows 17 to 22, every frame. The node lists are taken afresh: the rows above may have removed nodes.
    const std::vector<g::Node*> now = qg::get_selected_items_of_type<g::Node>(state);
    if (qui::was_command_performed(ctx, "export-selected")) {
        // One node without an exporter blocks the whole command. The test for an empty list is
        // needed because all_of is true for one.
        const bool all_export = !now.empty() && std::all_of(now.begin(), now.end(), [](const g::Node* n) {
            return n->info && n->info->exporter;
        });
        if (all_export) post_export_request(state.context, now);
    }
    if (qui::was_command_performed(ctx, "export-all") && graph) {
        // Unlike export-selected, nodes that do not export are passed over here instead of
        // blocking the rest.
        std::vector<g::Node*> exporters;
        for (g::Node* n : graph->nodes)
            if (n->info && n->info->exporter) exporters.push_back(n);
        post_export_request(state.context, exporters);
    }
    if (qui::was_command_performed(ctx, "reset-graph-zoom")) qg::reset_graph_zoom(state, panel, canvas);
    // 20., 21. consume their command even when they do nothing.
    if (qui::was_command_performed(ctx, "center-graph") && graph && !graph->nodes.empty())
        qg::center_view_on_nodes(state, panel, canvas, graph->nodes);
    if (qui::was_command_performed(ctx, "center-graph-on-selection") && !now.empty())
        qg::center_view_on_nodes(state, panel, canvas, now);
    if (qui::was_command_performed(ctx, "toggle-selected-nodes")) {
        std::vector<g::Node*> toggleable;
        for (g::Node* n : now)
            if (n->info && n->info->toggleable) toggleable.push_back(n);
        if (!toggleable.empty()) {
            // A mixed set is first turned on as a whole: on, off, on becomes all on, and the next
            // command turns all off. Nodes that cannot be toggled neither change nor count.
            const bool all_on = std::all_of(toggleable.begin(), toggleable.end(), [](const g::Node* n) { return n->on; });
            for (g::Node* n : toggleable) n->on = !all_on;
        }
    }
    return out;
}

// One frame of placing a comment or note. A widget over the whole canvas has to stay active for as
// long as the placing lasts; losing that state cancels it. Only a new group is returned, while a
// new note is passed on through state.edit_note.
g::Group* run_placement(qui::Context& ctx, qg::Graph_Editor_State& state, Rect canvas, qui::Int2 origin,
                        bool started) {
    if (!state.create_item_active) return nullptr;
    g::Group* created = nullptr;
    qui::push_clip_rect(ctx, canvas, false);
    qui::layout_queue_rect(ctx, canvas);
    const qui::Begin_Widget_Result w =
        qui::begin_widget(ctx, "create_group", qui::Widget_Opts{qui::Widget_Opt::Focusable, qui::Widget_Opt::Priority});
    // In the first frame nothing has been pressed on this widget yet. Without making it active by
    // hand, the test below would end the placement at once.
    if (started) {
        ctx.active_id = w.id;
        ctx.updated_active = true;
    }
    qui::Key_Set escape_only;
    escape_only.add(qui::Key::Escape);
    // The whole key set is compared, so Escape together with another key does not cancel. Taking
    // the active state away leads into the cancel branch below.
    if (ctx.io.key_pressed == escape_only) ctx.active_id = 0;
    if (ctx.active_id != w.id) {
        // Escape, or a press outside the canvas: nothing is made.
        state.create_item_active = false;
        // The clip rect pushed above must come off on this early way out too.
        qui::pop_clip_rect(ctx);
        return nullptr;
    }
    if (ctx.hover_id == w.id) ctx.io.mouse_cursor = qui::Mouse_Cursor::Crosshair;

    // A release in the starting frame does not count, so the click that gave the command cannot
    // also finish the placement.
    if (!started && ctx.io.mouse_released.has(qui::Mouse_Button::Left) && state.graph) {
        // The rect of the frame before: this frame's release leaves it as it was.
        const Rect r = state.create_item_rect;
        const f64 s = state.view_scale > 0 ? state.view_scale : 1.0;
        const std::array<f64, 2> p{f64(r.x - origin[0]) / s, f64(r.y - origin[1]) / s};
        if (state.create_item_kind == qg::Create_Item_Kind::Group) {
            created = g::add_group(state.graph);
            created->pos = p;
            // The minimum applies after the division: 100 pixels at scale 2 are 50 units and
            // become 120. A click without a drag therefore still gives a group of 120 by 80, or a
            // note of 60 by 60.
            created->size = {std::max(MIN_GROUP_W, f64(r.w) / s), std::max(MIN_GROUP_H, f64(r.h) / s)};
        } else if (state.create_item_kind == qg::Create_Item_Kind::Note) {
            // The number is the count before the new note is added, plus one: with two notes in
            // the graph the next is "Note 3".
            g::Note* note = g::add_note(state.graph, "Note " + std::to_string(state.graph->notes.size() + 1));
            note->pos = p;
            note->size = {std::max(MIN_NOTE_SIZE, f64(r.w) / s), std::max(MIN_NOTE_SIZE, f64(r.h) / s)};
            // note_editor picks these two up to open its window on the new note and give it the
            // keyboard.
            state.edit_note = note;
            state.edit_note_requested = true;
        }
        // The placement ends here, but the shade and the rubber band below are still drawn this
        // once.
        state.create_item_active = false;
    }

    qui::Color shade = ctx.style.color(qui::Color_Id::Modal_Background);
    shade.a = u8(f64(shade.a) * 0.5);
    qui::draw_rect(ctx, w.rect, shade);

    // The rubber band sees no active widget, as the canvas's box selection does.
    const u64 saved_active = ctx.active_id;
    ctx.active_id = 0;
    qui::selection_rect(ctx, &state.create_item_rect, &state.create_item_dragging);
    // Put back because the next call compares active_id with the widget's id and would otherwise
    // cancel the placement.
    ctx.active_id = saved_active;
    qui::pop_clip_rect(ctx);
    return created;
}

void frame_tail(qui::Context& ctx, qg::Graph_Editor_State& state, Rect canvas, g::Group* new_group) {
    qg::Graph_Editor_Context* context = state.context;
    // 1. The shadow across the strip at the tree's edge.
    if (context && context->tree_visible && *context->tree_visible)
        qui::draw_image(ctx, {canvas.x, canvas.y, qui::resolve_unit(ctx, qui::Unit(28)), canvas.h},
                        qui::renderer::Texture_Id(qui::Texture_Id::Shadow), qui::Color{255, 255, 255, 0x2D}, {1, 1},
                        {0, 1});
    // 2. A new group is renamed at once.
    if (new_group) {
        state.rename_group_requested = true;
        state.menu_group = new_group;
        // Must come before the current node is worked out: with the selection empty the graph's
        // active id becomes 0, and the nodes just wrapped do not stay selected beside their new
        // group.
        state.selection.selected.clear();
    }
    // 3., 4.
    frame_tail_current_node(state);
    // A null list means the caller does not want the ids. Otherwise it is rebuilt each frame, so
    // it never keeps the id of a node that was removed or deselected.
    if (context && context->selected_node_ids) {
        context->selected_node_ids->clear();
        for (g::Node* n : qg::get_selected_items_of_type<g::Node>(state)) context->selected_node_ids->push_back(n->id);
    }
}

}  // namespace relvyn::ui_graph

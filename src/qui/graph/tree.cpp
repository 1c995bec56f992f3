// The tree of the graph's nodes.
#include "qui/graph/tree.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "qui/common/search.h"
#include "qui/draw.h"
#include "qui/graph/node_ui.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/reorderable/reorderable.h"
#include "qui/selection.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"

namespace qui::graph {

namespace g = ::graph;

namespace {

constexpr i32 NARROW_PANEL = 110;
constexpr i32 DOT_CELL = 24;
constexpr i32 RIGHT_CELL = 20;

// The handle of a row that is not shown: no width, far above anything the pointer reaches.
constexpr Rect hidden_handle{0, std::numeric_limits<i32>::min() / 2, 0, 0};

std::string_view node_label(const g::Node* node) {
    if (!node->label.empty()) return node->label;
    return node->info ? std::string_view(node->info->label) : std::string_view{};
}

bool has_linked_input(const g::Node* node) {
    for (const g::Input_Pin* pin : node->inputs)
        if (!pin->links.empty()) return true;
    return false;
}

}  // namespace

Rect graph_tree_node(Context& ctx, Graph_Editor_State& state, g::Node* node, i64 depth, std::string_view search,
                     std::vector<g::Node*>& deleted) {
    // 1.-2.
    const std::string_view label = node_label(node);
    if (!common::search_match(label, search).matched) {
        ctx.last_rect = hidden_handle;
        return hidden_handle;
    }
    // 3. The id comes from the node alone, seeded by the parent row's id.
    push_id_raw(ctx, get_id_bytes(ctx, &node->id, sizeof(node->id)));

    // 4. Is the node selected.
    const g::Entity_Ptr key(node);
    bool selected = state.selection.selected.contains(key);

    // 5. The strip: the panel's visible width at the height of the row about to be laid out.
    layout_row(ctx, {Unit(0)}, {}, true);
    const Rect strip = layout_peek_row_band(ctx);
    if (selected) draw_rect(ctx, strip, ctx.style.color(Color_Id::Selected));
    else if (depth == 1) draw_rect(ctx, strip, ctx.style.color(Color_Id::Background2));
    else if (depth >= 2) draw_rect(ctx, strip, ctx.style.color(Color_Id::Background3));

    // 6.-8.
    Widget_Opts opts{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};
    if (!has_linked_input(node)) opts = opts | Widget_Opts(Widget_Opt::No_Toggle);
    const Node_UI_Registry* registry = state.context ? state.context->node_ui_registry : nullptr;
    const std::string_view icon = registry ? node_ui_icon_name(*registry, node, false) : std::string_view{};
    const bool open = begin_tree_node(ctx, label, icon, false, {}, {}, "node-context-menu", opts);

    // 9. Every feeding node once under this row.
    if (open) {
        std::unordered_set<const g::Node*> listed;
        for (const g::Input_Pin* pin : node->inputs) {
            for (const g::Output_Pin* from : pin->inputs()) {
                g::Node* child = from->parent;
                if (!child || !listed.insert(child).second) continue;
                graph_tree_node(ctx, state, child, depth + 1, {}, deleted);
            }
        }
    }
    // 10. Close the row.
    end_tree_node(ctx, open);

    // 11. A panel too narrow to show the label shows it as a tooltip.
    const bool over = mouse_over(ctx, strip);
    if (strip.w < resolve_unit(ctx, Unit(NARROW_PANEL)) && over && ctx.io.mouse_down.empty())
        tooltip(ctx, label, icon);

    // 12. The selection dot.
    push_layout(ctx, strip, {0, 0});
    layout_row(ctx, {Unit(0), Unit(DOT_CELL)}, {Unit(-strip.h)}, true);
    layout_next(ctx);
    const bool press_inside = ctx.io.mouse_down.empty() ||
                              (ctx.io.mouse_pressed_pos[0] >= strip.x && ctx.io.mouse_pressed_pos[0] < strip.x + strip.w &&
                               ctx.io.mouse_pressed_pos[1] >= strip.y && ctx.io.mouse_pressed_pos[1] < strip.y + strip.h);
    if (selected || (over && press_inside)) {
        const Widget_Result r =
            toggle_button(ctx, "##selected", &selected, "selected_dot", "selected_dot_active", Widget_Opt::No_Frame);
        if (r.has(Widget_Result::Change)) {
            if (!ctx.io.modifiers.has(Modifier_Key::Ctrl)) state.selection.selected.clear();
            if (!selected) {
                deselect(state.selection, key);
            } else {
                select(state.selection, key);
                if (ctx.io.modifiers.has(Modifier_Key::Shift))
                    select_all_connected_nodes(state, g::Node_Traversal_Direction::Upstream, node);
            }
        }
    }
    pop_layout(ctx);

    // 13. The row's context menu.
    const bool menu = begin_popup(ctx, "node-context-menu");
    if (menu) {
        const Widget_Opts item_opts{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};
        if (menu_item(ctx, "Delete Node", {}, {}, item_opts).has(Widget_Result::Submit) &&
            std::find(deleted.begin(), deleted.end(), node) == deleted.end())
            deleted.push_back(node);
        if (menu_item(ctx, "Select Parents", {}, {}, item_opts).has(Widget_Result::Submit))
            select_all_connected_nodes(state, g::Node_Traversal_Direction::Downstream, node);
        if (menu_item(ctx, "Select Children", {}, {}, item_opts).has(Widget_Result::Submit))
            select_all_connected_nodes(state, g::Node_Traversal_Direction::Upstream, node);
    }
    end_popup(ctx, menu);

    // 14. The row is the last widget.
    ctx.last_rect = strip;
    pop_id(ctx);
    return strip;
}

void graph_tree(Context& ctx, Graph_Editor_State& state, std::string_view search_text) {
    g::Graph_Context* graph = state.graph;
    if (!graph) return;
    // 1. The tree's cell beside the right column.
    layout_row(ctx, {Unit(0), Unit(RIGHT_CELL)}, {Unit(0)}, true);
    // The cells give the rows their place; the rows themselves make the panel's contents.
    Rect cell = layout_next(ctx, false);
    layout_next(ctx, false);
    const i32 sx = ctx.style.size(Size_Id::Spacing_X);
    cell.x += sx;
    cell.w = std::max(0, cell.w - 2 * sx);
    push_layout(ctx, cell, {0, 0});
    // 2. Rows without spacing.
    push_size(ctx, Size_Id::Spacing_Y, Unit(0));
    // 3. The rows can be reordered.
    begin_reorderable(ctx, "#graph_tree_reorderable", cell);

    // 4. One element per node, so element indices are node-list indices.
    std::vector<g::Node*> deleted;
    Rect last_shown = {cell.x, cell.y, cell.w, 0};
    for (g::Node* node : graph->nodes) {
        const Rect strip = graph_tree_node(ctx, state, node, 0, search_text, deleted);
        if (strip.w > 0 || strip.h > 0) last_shown = strip;
        reorderable_item(ctx);
    }
    // 5.-6. The place below the list follows the last row shown, not a hidden one's handle.
    ctx.last_rect = last_shown;
    move_element(ctx, std::span<g::Node*>(graph->nodes));

    // 7. The rows' extent becomes the panel's, so that a long list scrolls.
    pop_size(ctx);
    const Layout rows = ctx.layout_stack.back();
    pop_layout(ctx);
    if (!ctx.layout_stack.empty()) {
        Layout& parent = ctx.layout_stack.back();
        parent.max[0] = std::max(parent.max[0], rows.max[0]);
        parent.max[1] = std::max(parent.max[1], rows.max[1]);
    }

    // The removals chosen in the menus, now that the list is no longer walked.
    for (g::Node* node : deleted) {
        if (std::find(graph->nodes.begin(), graph->nodes.end(), node) == graph->nodes.end()) continue;
        forget_item(state, g::Entity_Ptr(node));
        g::remove_node(graph, node);
    }
}

}  // namespace qui::graph

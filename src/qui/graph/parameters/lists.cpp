// Parameter lists of several nodes (favourites, timeline-driven parameters): a titled scrolling panel,
// one header per node that jumps to it, rows filtered by the panel's search, "Clear All", and the
// notices for an empty list, no search match and no node to show.
#include <algorithm>

#include <fmt/format.h>

#include "graph/graph.h"
#include "qui/button.h"
#include "qui/common/search.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/graph/node_ui.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "qui/widget_pieces.h"
#include "qui/window.h"
#include "qui/graph/parameters/parameters.h"

namespace qui::graph::parameters {

// Shared state: parameters_list filters by it, and no_search_results shows it and can clear it. An
// empty query also selects the plain empty-list notice.
std::string parameter_search_query;

namespace {

using Opt = Widget_Opt;

i32 units(const Context& ctx, i32 n) { return resolve_unit(ctx, Unit(n)); }

}  // namespace

// Returns the place for a button but draws none. One layout and the body panel stay open: the
// caller must call end_panel, then pop_layout, and only then queue the returned rect for its
// button.
Rect parameters_panel(Context& ctx, std::string_view title, std::string_view icon, Unit button_width, core::Allocator) {
    // 1. The outer layout stays for the caller; the title line sits in an inset cell at its top.
    push_layout(ctx, layout_next(ctx), {0, 0});
    const i32 pad_x = ctx.style.size(Size_Id::Content_Padding_X), pad_y = ctx.style.size(Size_Id::Padding_Y);
    // The row is the header height plus padding above and below, so the inset cell comes out
    // exactly one header high: 30 with a padding of 5 makes a row of 40 and a cell of 30.
    layout_row(ctx, {0}, {-(ctx.style.size(Size_Id::Header_Height) + 2 * pad_y)}, true);
    const Rect top = layout_next(ctx);
    // The size is held at zero or more for a panel smaller than its own padding.
    push_layout(ctx, Rect{top.x + pad_x, top.y + pad_y, std::max(0, top.w - 2 * pad_x), std::max(0, top.h - 2 * pad_y)},
                {0, 0});
    // 2. The title line.
    layout_row(ctx, {0}, {Size_Id::Header_Height}, true);
    const Rect line = layout_next(ctx, false);
    // The cell is kept and queued again, so that header_row draws in it and the button's layout
    // can be laid over the same rect.
    layout_queue_rect(ctx, line);
    header_row(ctx, title, "", icon, "");
    // 3. The button's place at the right of the title line.
    push_layout(ctx, line, {0, 0});
    // An empty row 12 high pushes the button down from the top of the line.
    layout_row(ctx, {0}, {12}, true);
    layout_next(ctx);
    layout_row(ctx, {Unit(0), button_width}, {Size_Id::Height}, true);
    layout_next(ctx);
    const Rect button_rect = layout_next(ctx);
    pop_layout(ctx);
    // 4. The body's scrolling panel.
    pop_layout(ctx);
    layout_row(ctx, {0}, {0}, true);
    const Rect body = layout_next(ctx);
    // The colour and padding overrides apply only to opening the panel and are undone before the
    // caller draws its rows.
    push_color(ctx, Color_Id::Background, ctx.style.color(Color_Id::Background3));
    push_size(ctx, Size_Id::Content_Padding_Y, 0);
    const u64 panel_id = get_id(ctx, "#parameters");
    begin_panel_raw(ctx, get_panel_by_id(ctx, panel_id), panel_id, body, Opt::No_Round_Corners);
    pop_size(ctx);
    pop_color(ctx);
    return button_rect;
}

// Draws a full-width band with a button on it and returns the button's result. The row is set back
// to the standard height on the way out, so the caller can go on with ordinary rows.
Widget_Result icon_label_button(Context& ctx, std::string_view label, std::string_view icon, std::string_view tooltip_text,
                                Widget_Opts opts, core::Allocator) {
    layout_row(ctx, {0}, {34}, true);
    const Rect cell = layout_next(ctx, false);
    // The band spans the whole visible width.
    const Rect clip = ctx.clip_stack.empty() ? cell : ctx.clip_stack.back();
    draw_rect(ctx, Rect{clip.x, cell.y, clip.w, cell.h}, ctx.style.color(Color_Id::Background2));
    const i32 shift = units(ctx, 4);
    layout_queue_rect(ctx, Rect{cell.x - shift, cell.y, cell.w, cell.h});
    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Bold));
    const Widget_Result r = button(ctx, label, icon, opts | Widget_Opts{Opt::No_Highlight, Opt::No_Frame});
    if (!tooltip_text.empty()) {
        // The tooltip sees a rect at most 200 units wide, not the whole row; the saved one goes
        // back afterwards for code that reads last_rect next.
        const Rect saved = ctx.last_rect;
        ctx.last_rect.w = std::min(ctx.last_rect.w, units(ctx, 200));
        tooltip(ctx, tooltip_text);
        ctx.last_rect = saved;
    }
    pop_font(ctx);
    layout_row(ctx, {0}, {Size_Id::Height}, true);
    return r;
}

void parameters_list_node_header(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node, core::Allocator allocator) {
    // Without a registry the name is the bare suffix, the same result as for a type that has no
    // entry.
    std::string_view icon = "_small";
    if (pctx && pctx->node_ui_registry) icon = node_ui_icon_name(*pctx->node_ui_registry, node, false, allocator);
    const std::string_view label = node->label.empty() ? std::string_view(node->info->label) : node->label;
    // Everything below runs only on a click: the node becomes active, is raised, and the
    // parameters tab is opened.
    if (!icon_label_button(ctx, label, icon, node->info->description, Opt::Hand_Cursor, allocator).has(Widget_Result::Submit))
        return;
    if (::graph::Graph_Context* g = pctx ? pctx->graph_context : nullptr) {
        g->active_node_id = node->id;
        // A node already on top is left alone, so repeated clicks do not push the counter up. With
        // a top of 7 and a node at 3, the first click sets both to 8 and the second changes
        // nothing.
        if (node->z_index != g->top_z_index) {
            g->top_z_index += 1;
            node->z_index = g->top_z_index;
        }
    }
    perform_shortcut(ctx, "switch-tab-to-parameters");
}

// Returns true when "Clear All" was clicked and clears nothing itself; that is left to the caller.
bool parameters_list(Context& ctx, Parameter_Panel_Context* pctx, std::string_view title, std::string_view icon,
                     std::span<const List_Entry> entries, std::string_view notice_icon, std::string_view notice_text,
                     core::Allocator allocator) {
    const Rect button_rect = parameters_panel(ctx, title, icon, 70, allocator);
    bool any_row = false;
    for (const List_Entry& entry : entries) {
        ::graph::Node* node = entry.node;
        if (!node || !entry.parameters || entry.parameters->empty()) continue;
        // The node's address goes into the id, which keeps rows at the same position under
        // different nodes apart.
        push_id_raw(ctx, get_id_bytes(ctx, &node, sizeof node));
        const Color_Id accent =
            pctx && pctx->node_ui_registry ? node_ui_color(*pctx->node_ui_registry, node) : Color_Id::Text;
        push_color(ctx, Color_Id::Dynamic_Accent, ctx.style.color(accent));

        struct Item {
            i64 index;
            std::vector<Text_Range> ranges;
        };
        // Matches are collected before anything is drawn, because the header may appear only if at
        // least one row follows it.
        std::vector<Item> items;
        // Walking the indices rather than the marked map gives the rows in the type's parameter
        // order.
        for (i64 p = 0; p < node->info->parameter_count; ++p) {
            auto marked = entry.parameters->find(p);
            // An entry that is present but false counts as not marked.
            if (marked == entry.parameters->end() || !marked->second) continue;
            const std::string_view label = ::graph::get_parameter_label(node, p);
            const common::Match_Result m = common::search_match(label, parameter_search_query);
            if (!m.matched) continue;
            Item item{p, {}};
            for (const common::Match_Range& r : m.ranges) item.ranges.emplace_back(r.start, r.end);
            items.push_back(std::move(item));
        }
        if (!items.empty()) {
            parameters_list_node_header(ctx, pctx, node, allocator);
            for (usize j = 0; j < items.size(); ++j) {
                const i64 key = i64(j);
                push_id_raw(ctx, get_id_bytes(ctx, &key, sizeof key));
                param_row(ctx, pctx, node, items[j].index, items[j].ranges, {}, allocator);
                pop_id(ctx);
            }
            any_row = true;
        }
        pop_color(ctx);
        pop_id(ctx);
    }
    // With a query typed, the search notice is shown even if no parameter was marked in the first
    // place.
    if (!any_row) {
        if (parameter_search_query.empty()) empty_notice(ctx, notice_icon, notice_text);
        else no_search_results(ctx, allocator);
    } else {
        layout_next(ctx);
    }
    Layout& l = ctx.layout_stack.back();
    // The extent is widened only if something was laid out; adding to the start value would make
    // it look like a real extent.
    if (l.max[1] != layout_max_start) l.max[1] += ctx.style.size(Size_Id::Spacing_Y);
    end_panel(ctx);
    pop_layout(ctx);
    // No button without rows, so parameters that the search hides cannot be cleared from here.
    if (!any_row) return false;
    // Drawn after the panel is closed, so that it lands on the title line and not in the scrolling
    // body.
    layout_queue_rect(ctx, button_rect);
    return button(ctx, "Clear All", {}, {Opt::Text_Align_Center, Opt::Hand_Cursor}).has(Widget_Result::Submit);
}

// Returns true when the notice was drawn, which includes having no graph context; false means the
// active id belongs to an existing node and the caller can show it.
bool empty_node_details(Context& ctx, Parameter_Panel_Context* pctx, core::Allocator) {
    if (::graph::Graph_Context* g = pctx ? pctx->graph_context : nullptr)
        for (const ::graph::Node* n : g->nodes)
            if (n->id == g->active_node_id) return false;
    // Clips to last_rect, so the caller's latest widget must be the area the notice belongs in.
    push_clip_rect(ctx, ctx.last_rect, true, Opt::No_Round_Corners);
    empty_notice(ctx, "empty_node_details",
                 "To view and edit parameters of a node, select a single node from the Node Graph panel.");
    pop_clip_rect(ctx);
    return true;
}

void no_search_results(Context& ctx, core::Allocator) {
    // The query is an argument, never part of the format: "%" or "{}" in it show as typed.
    empty_notice(ctx, "no_search_results",
                 fmt::format("No parameters on this node match the search term \"{}\"", parameter_search_query));
    // Relies on empty_notice leaving its block in last_rect. The button is centred under it: a
    // block at 100 that is 400 wide puts a button 90 wide at 100 + 310 / 2 = 255.
    const Rect block = ctx.last_rect;
    const i32 w = units(ctx, 90);
    layout_queue_rect(ctx, Rect{block.x + (block.w - w) / 2, block.y + block.h + ctx.style.size(Size_Id::Spacing_Y), w,
                                ctx.style.size(Size_Id::Height)});
    // parameters_list has already filtered its rows by now, so they come back on the next frame.
    if (button(ctx, "Clear Search", {}, {Opt::Text_Align_Center, Opt::Hand_Cursor}).has(Widget_Result::Submit))
        parameter_search_query.clear();
}

}  // namespace qui::graph::parameters

// The rows of the graph editor's add-node menus.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/base64.h"
#include "qui/clipboard.h"
#include "qui/common/search.h"

#include "core/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/popup.h"
#include "qui/selection.h"
#include "qui/style.h"
#include "qui/tooltip.h"
#include "relvyn/ui/graph.h"

namespace relvyn::ui_graph {

namespace qg = qui::graph;
namespace g = ::graph;
using qui::Widget_Opt;

::graph::Node* node_type_menu_entry(qui::Context& ctx, qg::Graph_Editor_State& state, g::Graph_Context* graph,
                                    qui::Int2 origin, const g::Node_Info_Base* info,
                                    std::span<const qui::Text_Range> matches, bool add_now) {
    // 1. The type's small icon (no icon: the bare suffix, which draws the placeholder).
    std::string icon;
    // The registry is optional, and a type without an entry leaves the icon name empty.
    if (state.context && state.context->node_ui_registry) {
        const auto it = state.context->node_ui_registry->infos.find(info->type);
        if (it != state.context->node_ui_registry->infos.end()) icon = it->second.icon;
    }
    icon += "_small";

    // 2.
    const g::Check_Result limit = g::check_max_instances(graph, info->type);
    const bool allowed = limit.ok;

    // 3.
    qui::Widget_Opts interact{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};
    // Two option sets are kept because the hand cursor belongs only to the interaction;
    // No_Interact must go into both when the type's limit is reached.
    qui::Widget_Opts drawing{Widget_Opt::No_Round_Corners};
    if (!allowed) {
        interact = interact | qui::Widget_Opts(Widget_Opt::No_Interact);
        drawing = drawing | qui::Widget_Opts(Widget_Opt::No_Interact);
    }
    const qui::Begin_Widget_Result w = qui::begin_widget(ctx, info->label, interact);
    const qui::Rect r = w.rect;

    // 4. to 6.
    qui::draw_rect(ctx, r,
                   ctx.style.color(ctx.hover_id == w.id ? qui::Color_Id::Selected : qui::Color_Id::Widget));
    qui::draw_widget_icon(ctx, 0, {r.x, r.y, r.h, r.h}, icon);
    // The text rectangle already starts past the square icon, so the usual padding is set to zero
    // for this one draw and restored before the frame.
    qui::push_size(ctx, qui::Size_Id::Padding_X, qui::Unit(0));
    const std::string_view no_icons[1] = {};
    qui::draw_text_with_icons(ctx, {r.x + r.h, r.y, r.w, r.h}, info->label, matches,
                              std::span<const std::string_view>(no_icons, 0), drawing);
    qui::pop_size(ctx);
    qui::draw_control_frame(ctx, w.id, r, drawing);

    // 7. A click closes the whole menu chain.
    const bool clicked = w.result.has(qui::Widget_Result::Click);
    // Runs only for a real click; a node added through add_now leaves the popups open here.
    if (clicked) qui::close_popups(ctx);

    g::Node* added = nullptr;
    if (allowed) {
        // 8.
        if (!info->description.empty()) qui::tooltip(ctx, info->description, icon, false, true);
        // add_now lets the caller add the row's type without a click. Either way the type must be
        // within its limit and a graph must be given.
        if ((add_now || clicked) && graph) {
            added = g::new_node(graph->registry, info->type);
            if (added) {
                g::add_node_without_selecting(graph, added);
                const f64 s = state.view_scale > 0 ? state.view_scale : 1.0;
                // Turns the drop point into graph coordinates by removing the origin and the zoom:
                // a drop at 500 with origin 100 and scale 2 gives 200. A scale of 0 or less counts
                // as 1.
                added->pos = {f64(state.drop_point[0] - origin[0]) / s, f64(state.drop_point[1] - origin[1]) / s};
                // The new node becomes the whole selection, which add_node_without_selecting
                // leaves to this code.
                state.selection.selected.clear();
                qui::select(state.selection, g::Entity_Ptr(added));
            }
        }
    } else if (qui::mouse_over(ctx, r)) {
        // 9. The refusal at once.
        qui::tooltip(ctx, limit.message, "attention_small", true, true);
    }
    // 10.
    ctx.last_rect = r;
    return added;
}

// Shifts a node that sits at the placement point so that the given pin lands there instead. With
// scale 1, the node at x 100 and an output pin at x 240 that is 20 wide, it moves left by 160. A
// pin at the node's left edge causes no horizontal shift.
void align_node_to_pin(qui::Context& ctx, qg::Graph_Editor_State& state, g::Graph_Context* graph, g::Node* node,
                       const g::Pin* pin) {
    // The offsets below come from cached rectangles, so the cache must be brought up to date
    // first.
    qg::update_rects_cache(ctx, state, graph);
    const qui::Rect n = qg::cached_rect(state, node);
    const qui::Rect p = qg::cached_rect(state, pin);
    // The canvas style is restored here: offsets inside the node are at the UI scale, without the zoom.
    const f64 ui = ctx.style.scale > 0 ? ctx.style.scale : 1.0;
    // An output pin: its right edge lands on the placement point.
    if (p.x > n.x) node->pos[0] -= f64(i64(p.x) - n.x + p.w) / ui;
    // The pin's vertical centre lands on the placement point.
    node->pos[1] -= f64(i64(p.h / 2) + p.y - n.y) / ui;
}

// Tells whether the clipboard text holds copied nodes and groups without decoding all of it. The
// text must start with the magic prefix, followed by base64 data.
bool clipboard_holds_graph_items(std::string_view text) {
    const std::string_view magic = qui::clipboard_magic;
    if (text.size() < magic.size() || text.substr(0, magic.size()) != magic) return false;
    // Only the kind is read: at most 16 characters, and a broken or short decode leaves the row disabled.
    const std::string_view head = text.substr(magic.size(), std::min<usize>(16, text.size() - magic.size()));
    const core::Base64_Decoded decoded = core::base64_decode(head);
    // 16 base64 characters give at most 12 bytes, enough for the 8 that hold the kind.
    if (!decoded || decoded.bytes.size() < 8) return false;
    u64 kind = 0;
    // The kind is stored lowest byte first; building it by shifts gives the same value on any
    // host.
    for (usize i = 0; i < 8; ++i) kind |= u64(decoded.bytes[i]) << (8 * i);
    return kind == qg::copied_nodes_and_groups_kind;
}

// Lists the node types whose label matches the text, best score first. Types at their instance
// limit are left out, unless no graph is given to count in. The results point to infos owned by
// the registry's traits, so they must not outlive them.
std::vector<Node_Search_Match> node_search_results(const g::Registry& registry, g::Graph_Context* graph,
                                                   std::string_view text) {
    // Registered names sorted, so equal scores keep one order from run to run.
    std::vector<std::pair<std::string_view, const g::Node_Traits*>> named;
    named.reserve(registry.node_traits.size());
    for (const auto& [type, traits] : registry.node_traits) named.emplace_back(traits.name, &traits);
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Node_Search_Match> out;
    for (const auto& [name, traits] : named) {
        const g::Node_Info_Base* info = traits->info;
        if (!info) continue;
        qui::common::Match_Result m = qui::common::search_match(info->label, text);
        if (!m.matched) continue;
        if (graph && !g::check_max_instances(graph, info->type).ok) continue;
        Node_Search_Match match{info, m.score, {}};
        for (const qui::common::Match_Range& r : m.ranges) match.ranges.emplace_back(r.start, r.end);
        out.push_back(std::move(match));
    }
    // The sort has to be stable, or the name order set up above would be lost among equal scores.
    std::stable_sort(out.begin(), out.end(),
                     [](const Node_Search_Match& a, const Node_Search_Match& b) { return a.score > b.score; });
    return out;
}

// Moves the highlight by step and wraps at both ends; with no matches it is returned unchanged.
i64 step_search_highlight(i64 highlight, i64 count, i64 step) {
    // No match: nothing to wrap over.
    if (count <= 0) return highlight;
    // The list may have shrunk since the last step, so the old position is clamped first:
    // highlight 9 of 4 becomes 3, and a step of 1 wraps to 0.
    const i64 h = std::clamp<i64>(highlight, 0, count - 1) + step;
    // The remainder of a negative number is not positive in C++, so count is added: from 0 a step
    // of -1 among 4 gives -1, then 3.
    return ((h % count) + count) % count;
}

}  // namespace relvyn::ui_graph

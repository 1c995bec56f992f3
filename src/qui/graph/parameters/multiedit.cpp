// Multi-edit of several selected nodes of one type: the tabs and parameters they share, rows that show
// whether the nodes agree on the value and on what drives it, edits copied from the first node to the
// others, and the "Multi" marker with its "Set All To..." list where they disagree.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <fmt/format.h>

#include "graph/graph.h"
#include "graph/value_summary.h"
#include "qui/button.h"
#include "qui/context.h"
#include "qui/graph/node_ui.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/popup.h"
#include "qui/style.h"
#include "qui/tabs.h"
#include "qui/tooltip.h"
#include "qui/value_format.h"
#include "qui/widget_pieces.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "qui/graph/parameters/parameters.h"

namespace qui::graph::parameters {

namespace {

using Opt = Widget_Opt;

// The parameter a common entry stands for: the entry itself, or the word behind "#attention" / "#hidden";
// -1 for another layout tag and for a name the type does not have.
i64 entry_parameter(const ::graph::Node* reference, std::string_view entry) {
    // Unwraps the entry first, so a parameter behind a tag is found by its own name.
    const std::string_view name = ::graph::get_tab_entry_parameter_name(entry);
    if (name.empty() || name[0] == '#') return -1;
    const auto& map = reference->info->parameter_name_map;
    auto found = map.find(std::string(name));
    return found == map.end() ? -1 : found->second;
}

// Whether every node holds the reference node's value: strings by content, the rest byte for byte.
bool nodes_agree(std::span<::graph::Node* const> nodes, const ::graph::Parameter_Info* info) {
    const core::Type type = info->default_.type;
    // A parameter without a type has nothing to compare and counts as agreed.
    if (!type) return true;
    const u8* first = reinterpret_cast<const u8*>(nodes[0]) + info->offset;
    for (usize i = 1; i < nodes.size(); ++i) {
        // The first node's offset is applied to each node, so all of them must be of the same
        // type. The span must not be empty, since nodes[0] is read without a test.
        const u8* other = reinterpret_cast<const u8*>(nodes[i]) + info->offset;
        // A std::string holds pointers and bookkeeping, so equal texts can differ in their bytes;
        // strings need their own comparison.
        if (type == core::type_string()) {
            if (*reinterpret_cast<const std::string*>(first) != *reinterpret_cast<const std::string*>(other)) return false;
        } else if (std::memcmp(first, other, type->size) != 0) {
            return false;
        }
    }
    return true;
}

// The source is normally in the span as well, so copy_parameter also gets called with one node as
// both ends.
void copy_to_all(std::span<::graph::Node* const> nodes, ::graph::Node* source, i64 index) {
    for (::graph::Node* n : nodes) ::graph::copy_parameter(source, n, index);
}

// One multi-edit row of a parameter.
void multiedit_row(Context& ctx, Parameter_Panel_Context* pctx, std::span<::graph::Node* const> nodes, i64 index,
                   core::Allocator allocator) {
    ::graph::Node* reference = nodes[0];
    // The first node's descriptor stands for the whole selection.
    const ::graph::Parameter_Info* info = ::graph::get_parameter_info(reference, index);
    if (!info) return;
    // One overridden node is enough to lock the value widgets for the whole selection; the
    // override button itself stays usable.
    bool any_override = false;
    for (::graph::Node* n : nodes)
        any_override = any_override || ::graph::get_parameter_override(n, index) != ::graph::Parameter_Override::None;

    // The row is a nested layout within one cell of the caller's. Its pop and that of the id below
    // are at the end, so an early return added in between would unbalance both stacks.
    push_layout(ctx, layout_next(ctx), {0, 0});
    // The id is made from the raw bytes of this struct. A pointer and an i64 fill it without
    // padding on 64-bit platforms; a smaller member could bring in padding bytes of indeterminate
    // value and make the id unstable.
    struct {
        const ::graph::Node* node;
        i64 index;
    } key{reference, index};
    push_id_raw(ctx, get_id_bytes(ctx, &key, sizeof key));
    layout_row(ctx, {22, 184}, {}, true);

    // The override button, for every parameter.
    push_size(ctx, Size_Id::Spacing_X, 0);
    const Override_Kind kind = parameter_override_kind(reference, index);
    bool mixed = false;
    // Each node is compared with the first, so a single different one makes the row mixed.
    for (::graph::Node* n : nodes) mixed = mixed || parameter_override_kind(n, index) != kind;
    const Widget_Result r =
        button(ctx, "###cycle", mixed ? "keyframe_multi" : override_kind_icon(kind), {Opt::No_Frame, Opt::Hand_Cursor});
    const bool begun = begin_tooltip(ctx, Rect{}, false, false);
    if (begun) {
        if (mixed) {
            layout_row(ctx, {160}, {14}, true);
            label_wrapped(ctx, "Node parameters currently have differing overrides, click to reset");
        } else {
            override_cycler_tooltip(ctx, allocator);
        }
    }
    // Called whether or not the tooltip opened; `begun` tells it which.
    end_tooltip(ctx, Rect{}, begun);
    // Left and right clicks both go on to the cycler, which gets the result itself to tell them
    // apart.
    if (r.has(Widget_Result::Submit) || r.has(Widget_Result::Right_Click)) {
        Cycler_Change change;
        // The change covers the whole selection, not only the reference node.
        change.nodes = nodes;
        change.param_index = index;
        change.result = r;
        change.modifiers = ctx.io.modifiers;
        // Without a panel context the time is 0 and no key is asked for.
        change.time = pctx ? pctx->current_time : 0;
        change.add_key = pctx && pctx->add_key_on_timeline_override;
        cycler_perform_change(pctx, allocator, change);
    }
    pop_size(ctx);
    icon_label_list(ctx, info->label, {});

    const Widget_Opts value_opts = any_override ? Widget_Opts(Opt::No_Interact) : Widget_Opts{};
    if (info->default_.type == core::type_of<f64[3]>()) {
        // A position-like vector: one field per component, whether or not the nodes agree.
        layout_row(ctx, {4, 126, 4, 126, 4, 126}, {}, false);
        static constexpr std::string_view names[] = {"X", "Y", "Z"};
        // Each component settles agreement for itself and writes to all nodes on its own. Nodes at
        // (1, 2, 3) and (1, 5, 3) get ordinary fields for X and Z and the marker for Y only.
        for (i64 c = 0; c < 3; ++c) multiedit_number_field(ctx, names[c], nodes, index, c, value_opts, allocator);
        layout_row(ctx, {21}, {}, false);
        // The per-component fields bypass copy_to_all, so the reset is carried out on each node
        // directly.
        if (param_reset_button(ctx, reference, index, allocator).has(Widget_Result::Submit))
            for (::graph::Node* n : nodes) ::graph::set_parameter_to_default(n, index);
    } else if (nodes_agree(nodes, info)) {
        // The widget and the reset button work on the reference node alone; the copy below is what
        // brings the others along, and without it the nodes would stop agreeing after the first
        // edit.
        const Widget_Result w = param_widget(ctx, pctx, reference, index, value_opts, allocator);
        layout_row(ctx, {21}, {}, false);
        const Widget_Result reset = param_reset_button(ctx, reference, index, allocator);
        if (w.has(Widget_Result::Submit) || w.has(Widget_Result::Change) || reset.has(Widget_Result::Submit) ||
            reset.has(Widget_Result::Change))
            copy_to_all(nodes, reference, index);
    } else {
        layout_row(ctx, {4, 272}, {}, false);
        layout_next(ctx);
        // The marker toggles the popup by this name, and begin_dropdown_popup looks it up by the
        // same one, so both must be called under the same id scope.
        multi_value_marker(ctx, "#dropdown");
        push_color(ctx, Color_Id::Background, ctx.style.color(Color_Id::Widget));
        const bool open = begin_dropdown_popup(ctx, "#dropdown");
        if (open) {
            draw_label(ctx, layout_next(ctx), "Set All To...", ctx.style.color(Color_Id::Text_Dim), Font_Id::Font);
            ::graph::Node* chosen = nullptr;
            for (::graph::Node* n : nodes) {
                // Nodes can have the same summary and label, so the node's address keeps their
                // menu items apart.
                push_id_raw(ctx, get_id_bytes(ctx, &n, sizeof n));
                const std::string summary = ::graph::get_parameter_value_as_string(n, index);
                const std::string_view name = n->label.empty() ? std::string_view(n->info->label) : n->label;
                if (menu_item(ctx, summary, name, {}, {Opt::No_Round_Corners, Opt::Hand_Cursor}).has(Widget_Result::Submit))
                    chosen = n;
                pop_id(ctx);
            }
            // Copying waits until the loop is done, so that each item in the list still shows its
            // node's own value on the frame of the click.
            if (chosen) copy_to_all(nodes, chosen, index);
        }
        end_popup(ctx, open);
        pop_color(ctx);
        layout_row(ctx, {21}, {}, false);
        const Widget_Result reset = param_reset_button(ctx, reference, index, allocator);
        // The reset acted on the reference node; the copy ends the disagreement, and the next
        // frame draws the ordinary widget.
        if (reset.has(Widget_Result::Submit) || reset.has(Widget_Result::Change)) copy_to_all(nodes, reference, index);
    }
    pop_id(ctx);
    pop_layout(ctx);
}

}  // namespace

// Counts occurrences and keeps what reaches the number of lists, in the first list's order: {A, B,
// C}, {B, C} and {C, B, D} give B, C. This relies on a string occurring at most once per list.
std::vector<std::string> get_intersecting_strings(std::span<const std::vector<std::string>> lists) {
    std::vector<std::string> out;
    if (lists.empty()) return out;
    // The keys are views into the caller's strings, which outlive this map.
    std::unordered_map<std::string_view, usize> count;
    for (const std::vector<std::string>& list : lists)
        for (const std::string& s : list) count[s] += 1;
    for (const std::string& s : lists[0])
        if (count[s] == lists.size()) out.push_back(s);
    return out;
}

void multi_value_marker(Context& ctx, std::string_view popup_id) {
    Color c = ctx.style.color(Color_Id::Selected);
    // Integer halving of the alpha: 255 becomes 127.
    c.a = u8(c.a / 2);
    push_color(ctx, Color_Id::Widget, c);
    // The popup is only toggled here; the caller has to draw it under the same id scope.
    if (dropdown_button(ctx, "Multi", {}, true, Opt::Hand_Cursor).has(Widget_Result::Submit)) toggle_popup(ctx, popup_id);
    pop_color(ctx);
}

// Keeps the tab's order and drops entries the type has no parameter for. Entries are looked up as
// written, with no unwrapping of tags as entry_parameter does.
std::vector<i64> get_params(::graph::Node* node, std::string_view tab) {
    std::vector<i64> out;
    const auto& map = node->info->parameter_name_map;
    for (const std::string& name : ::graph::get_node_parameters(node, tab))
        if (auto found = map.find(name); found != map.end()) out.push_back(found->second);
    return out;
}

// Automated means that the node has an automation entry for the index, whatever that entry
// contains.
std::vector<i64> get_automated_params(::graph::Node* node, std::string_view tab) {
    std::vector<i64> out;
    for (i64 index : get_params(node, tab))
        if (node->parameter_automation.contains(index)) out.push_back(index);
    return out;
}

// Draws one component for all nodes: a drag field where they agree, the marker and its list where
// they differ. Only the drag field reports a result; a pick from the list is written directly and
// the return value stays empty.
Widget_Result multiedit_number_field(Context& ctx, std::string_view label, std::span<::graph::Node* const> nodes,
                                     i64 index, i64 component, Widget_Opts opts, core::Allocator allocator) {
    label_cell(ctx, label, allocator);
    if (nodes.empty()) {
        // The early exits still take the field's cell. Otherwise the next label in a row of X, Y
        // and Z would slide into this one's place.
        layout_next(ctx);
        return {};
    }
    const ::graph::Parameter_Info* info = ::graph::get_parameter_info(nodes[0], index);
    // A missing descriptor gives a null type, which is not numeric, so the test below stops before
    // it reads through `info`.
    const core::Type generic = info ? ::graph::get_parameter_generic_type(info->default_.type) : nullptr;
    const bool numeric = generic == core::type_f64() || generic == core::type_of<f64[2]>() ||
                         generic == core::type_of<f64[3]>() || generic == core::type_of<f64[4]>();
    // A component the parameter does not have would be read and written outside its storage.
    if (!numeric || component < 0 || component >= ::graph::get_parameter_component_count(info->default_.type)) {
        layout_next(ctx);
        return {};
    }
    // Bounds, unit and power are the first node's and serve the whole selection.
    const auto [min, max] = ::graph::get_parameter_bounds(nodes[0], index);
    opts = opts | bound_mode_options(info->limit_mode);
    // The component is added after the cast to f64, so it counts in elements: component 2 lies 16
    // bytes past the parameter's offset.
    auto at = [&](::graph::Node* n) {
        return reinterpret_cast<f64*>(reinterpret_cast<u8*>(n) + info->offset) + component;
    };
    bool equal = true;  // exact: values that differ only by rounding, or 0 and -0, differ
    for (::graph::Node* n : nodes) equal = equal && std::memcmp(at(n), at(nodes[0]), sizeof(f64)) == 0;
    if (equal) {
        // The drag writes straight into the first node's storage, and the loop below then repeats
        // that value in the others.
        const Widget_Result r = number_drag(ctx, label, at(nodes[0]), info->unit, min, max, info->power, "%v", opts);
        if (r.has(Widget_Result::Submit) || r.has(Widget_Result::Change))
            for (::graph::Node* n : nodes) *at(n) = *at(nodes[0]);
        return r;
    }
    // All three components use the popup name "#dropdown", so the component number in the id keeps
    // X, Y and Z from opening each other's list.
    push_id_raw(ctx, get_id_bytes(ctx, &component, sizeof component));
    multi_value_marker(ctx, "#dropdown");
    push_color(ctx, Color_Id::Background, ctx.style.color(Color_Id::Widget));
    const bool open = begin_dropdown_popup(ctx, "#dropdown");
    if (open) {
        draw_label(ctx, layout_next(ctx), "Set All To...", ctx.style.color(Color_Id::Text_Dim), Font_Id::Font);
        f64 chosen = 0;
        // A separate flag is needed because 0 is a value that can be picked.
        bool picked = false;
        for (::graph::Node* n : nodes) {
            push_id_raw(ctx, get_id_bytes(ctx, &n, sizeof n));
            const std::string text = fmt::format("{} {}", format_value("%f", *at(n)), info->unit);
            if (menu_item(ctx, text, {}, {}, {Opt::Hand_Cursor, Opt::No_Round_Corners}).has(Widget_Result::Submit)) {
                chosen = *at(n);
                picked = true;
            }
            pop_id(ctx);
        }
        // Written after the list is drawn, so each item shows its own node's value to the end of
        // the frame.
        if (picked)
            for (::graph::Node* n : nodes) *at(n) = chosen;
    }
    end_popup(ctx, open);
    pop_color(ctx);
    pop_id(ctx);
    return {};
}

// The nodes must all be of the first one's type, whose descriptors and offsets are applied to each
// of them. With fewer than two nodes it returns before taking any layout cell.
void parameters_multiedit(Context& ctx, Parameter_Panel_Context* pctx, std::span<::graph::Node* const> nodes,
                          core::Allocator allocator) {
    if (nodes.size() < 2) return;
    ::graph::Node* reference = nodes[0];
    const ::graph::Node_Info_Base* info = reference->info;

    // 1. The tab highlighted.
    const u64 tab_id = get_id(ctx, "#tab_idx");
    // This is what the previous frame stored: the tab bar is drawn before the sections, so the
    // scroll position of this frame's headers is not known yet.
    const i64 highlighted = get_state<i64>(ctx, tab_id, 0);

    // 2. The first node's colour as the accent.
    const Color_Id accent_id =
        pctx && pctx->node_ui_registry ? node_ui_color(*pctx->node_ui_registry, reference) : Color_Id::Text;
    push_color(ctx, Color_Id::Dynamic_Accent, ctx.style.color(accent_id));

    // 3. The tabs of each node.
    std::vector<std::vector<std::string>> tab_lists;
    for (::graph::Node* n : nodes) {
        std::vector<std::string> tabs = ::graph::get_node_tabs(n);
        // A lone empty name means that the node has no tabs. Left in, it would survive the
        // intersection and produce a tab bar with one blank tab.
        if (tabs.size() == 1 && tabs[0].empty()) tabs.clear();
        tab_lists.push_back(std::move(tabs));
    }
    // A single node without tabs empties the intersection, and the whole selection is then shown
    // without a tab bar.
    const std::vector<std::string> tabs = get_intersecting_strings(tab_lists);
    const bool has_tabs = !tabs.empty();

    // 4. The header.
    const Rect area = layout_next(ctx);
    const i32 pad_x = ctx.style.size(Size_Id::Content_Padding_X), pad_y = ctx.style.size(Size_Id::Padding_Y);
    push_layout(ctx, Rect{area.x + pad_x, area.y + pad_y, std::max(0, area.w - 2 * pad_x), std::max(0, area.h - 2 * pad_y)},
                {0, 0});
    if (has_tabs) push_size(ctx, Size_Id::Spacing_Y, 0);
    std::string_view icon;
    if (pctx && pctx->node_ui_registry) icon = node_ui_icon_name(*pctx->node_ui_registry, reference, true, allocator);
    layout_row(ctx, {0}, {Size_Id::Header_Height}, true);
    header_row(ctx, info->label, fmt::format("(Editing {} Nodes)", nodes.size()), icon, info->known_issues);
    if (has_tabs) pop_size(ctx);

    // 5. The tab bar.
    i64 clicked = -1;
    if (has_tabs) {
        push_size(ctx, Size_Id::Spacing_Y, 0);
        std::vector<std::string_view> names(tabs.begin(), tabs.end());
        layout_row(ctx, {0}, {Size_Id::Height}, true);
        const Selector_Result bar = tab_bar(ctx, "#node_tabs", names, {}, highlighted);
        if (bar.result.has(Widget_Result::Change)) clicked = bar.selected;
        pop_size(ctx);
    }
    // Has to be read before the pop, since it comes from the inner layout: next_row is relative to
    // the top of that layout's body.
    const i32 header_bottom = ctx.layout_stack.back().body.y + ctx.layout_stack.back().next_row;
    pop_layout(ctx);

    // 6. The body.
    const i64 zero = 0;
    push_id_raw(ctx, get_id_bytes(ctx, &zero, sizeof zero));
    // Capped at the area's bottom so the panel height cannot go negative: an area at 100 with
    // height 40 ends at 140, so a header reaching 150 gives a top of 140 and a height of 0.
    const i32 body_top = std::min(area.y + area.h, header_bottom + pad_y);
    const Rect panel_rect{area.x, body_top, area.w, area.y + area.h - body_top};
    push_color(ctx, Color_Id::Background, ctx.style.color(Color_Id::Background2));
    if (has_tabs) push_size(ctx, Size_Id::Content_Padding_Y, 0);
    const u64 panel_id = get_id(ctx, "#parameters");
    // The pointer is kept because the sections below read the scroll position, and a clicked tab
    // changes it before the panel ends.
    Panel* panel = get_panel_by_id(ctx, panel_id);
    begin_panel_raw(ctx, panel, panel_id, panel_rect, Opt::No_Round_Corners);
    if (has_tabs) pop_size(ctx);
    pop_color(ctx);

    // 7. The sections.
    const std::vector<std::string> sections = has_tabs ? tabs : std::vector<std::string>{std::string()};
    // The last tab is the starting assumption and doubles as "not decided yet". It holds if no
    // header lies below the panel's top.
    i64 current = i64(tabs.size()) - 1;
    i32 scroll_target = -1;
    const i32 spacing_y = ctx.style.size(Size_Id::Spacing_Y);
    Rect last_header{};
    bool any_header = false;
    for (usize s = 0; s < sections.size(); ++s) {
        const i64 i = i64(s);
        const std::string& t = sections[s];
        std::vector<std::vector<std::string>> entry_lists;
        for (::graph::Node* n : nodes) entry_lists.push_back(::graph::get_node_parameters(n, t));
        const std::vector<std::string> entries = get_intersecting_strings(entry_lists);
        bool open = true;
        if (!t.empty()) {
            open = parameter_section_header(ctx, t, i == clicked, allocator);
            // Saved at once, because the rows that follow overwrite last_rect.
            last_header = ctx.last_rect;
            any_header = true;
            // The first header clearly below the panel's top means that the section before it is
            // the one in view. With the top at 100, a spacing of 4 and headers at 40, 90 and 300,
            // the third is the first to pass (296 > 100), so `current` becomes 1. A decided value
            // is at most the last index minus one, so later headers cannot change it.
            if (current == i64(tabs.size()) - 1 && last_header.y - spacing_y > panel_rect.y) current = i - 1;
            // Adding the current scroll turns the position on screen into one within the content:
            // a header at 300 in a panel at 100 that is scrolled by 50 gives 250.
            if (i == clicked) scroll_target = last_header.y - panel_rect.y + panel->scroll[1];
        }
        // A closed section still had its header measured above, so it takes part in the tab
        // tracking.
        if (!open) continue;
        for (const std::string& e : entries) {
            const i64 p = entry_parameter(reference, e);
            if (p < 0) continue;  // a layout tag, or a name the type does not have
            multiedit_row(ctx, pctx, nodes, p, allocator);
        }
    }

    // 8. Room below the last section so that its header can reach the top.
    if (any_header) {
        // The panel height less what the last section already fills from its header down. With a
        // height of 500, the last widget at 360, a header at 300 that is 30 high and a spacing of
        // 4, this is 500 - 360 + 300 - 30 + 2 = 412. A section that fills the panel by itself
        // gives zero or less and needs no filler.
        const i32 filler = panel_rect.h - ctx.last_rect.y + last_header.y - last_header.h + spacing_y / 2;
        if (filler > 0) {
            layout_row(ctx, {0}, {-filler}, true);
            layout_next(ctx);
        }
    }

    // 9. to 11.
    if (scroll_target >= 0) {
        // Applied only after all sections are drawn, so that every header of this frame was
        // measured against the same scroll. Position and target are set alike, which leaves no
        // distance between them.
        panel->scroll[1] = scroll_target;
        panel->scroll_target[1] = scroll_target;
    }
    end_panel(ctx);
    pop_id(ctx);
    // A click wins over the tracked section, because `current` was measured before the scroll
    // jumped; the next frame tracks from the new position.
    set_state(ctx, tab_id, clicked >= 0 ? clicked : current);
    pop_color(ctx);
}

}  // namespace qui::graph::parameters

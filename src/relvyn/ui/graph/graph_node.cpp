// The node widget of the graph canvas: body, icon, title (or the label editor), header toggle, tooltips,
// the double click that asks for a rename, then the pin rows; and the node tooltip's contents.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/context.h"
#include "qui/button.h"
#include "qui/common/search.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/graph/node_ui.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/textbox.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "relvyn/ui/graph/graph.h"

namespace relvyn::ui_graph {

::graph::Graph_Context* tooltip_graph = nullptr;
::graph::Node* tooltip_node = nullptr;

namespace {

using qui::Color;
using qui::Color_Id;
using qui::Rect;
using qui::Widget_Opt;
using qui::Widget_Opts;
using qui::Widget_Result;

constexpr std::string_view CURRENT_TOGGLE_TOOLTIP =
    "Toggles whether this is the current node of this type to be displayed in the preview or export";
constexpr std::string_view ENABLE_TOGGLE_TOOLTIP =
    "Enables or disables the node; while disabled the node will act as if it does not exist. If this node is "
    "shift-clicked all other nodes of this type will be disabled.";

bool intersects(Rect a, Rect b) {
    const Rect o = qui::intersect_rects(a, b);
    return o.w > 0 && o.h > 0;
}

// The node's icon name in the frame's temporary memory: "attention_small" for a node disabled by its
// type's limit, else the registry's variant or type icon with "_small".
std::string_view node_icon(const qui::graph::Graph_Editor_State& state, const ::graph::Node* node) {
    if (node->disabled) return "attention_small";
    static const qui::graph::Node_UI_Registry empty_registry;
    const qui::graph::Node_UI_Registry* registry =
        state.context && state.context->node_ui_registry ? state.context->node_ui_registry : &empty_registry;
    return qui::graph::node_ui_icon_name(*registry, node, false);
}

// The header toggle of the node: 1 current-node toggle (its type is a key of `current_nodes`), 2 the
// enable toggle (a toggleable type), 0 none.
int toggle_kind(const qui::graph::Graph_Editor_State& state, const ::graph::Node* node) {
    if (!node->info) return 0;
    if (state.context && state.context->current_nodes && state.context->current_nodes->contains(node->info->type))
        return 1;
    return node->info->toggleable ? 2 : 0;
}

std::vector<qui::Text_Range> title_matches(std::string_view title, std::string_view search_text) {
    std::vector<qui::Text_Range> out;
    if (search_text.empty()) return out;
    const qui::common::Match_Result m = qui::common::search_match(title, search_text);
    if (!m.matched) return out;
    for (const qui::common::Match_Range& r : m.ranges) out.emplace_back(r.start, r.end);
    return out;
}

}  // namespace

std::string_view enable_toggle_hint() {
    return "Ctrl+Click: give every selected switchable node this state. Shift+Click: switch this node alone on, "
           "or all nodes of its type on again.";
}

Widget_Result node_widget(qui::Context& ctx, qui::graph::Graph_Editor_State& state, ::graph::Node* node,
                          std::string_view search_text) {
    // 1. The node's rect, id and control.
    const Rect N = qui::layout_next(ctx);
    const u64 id = qui::get_id_bytes(ctx, &node, sizeof(node));
    ctx.last_id = id;
    qui::push_id_raw(ctx, id);
    const Widget_Result flags = qui::update_control(ctx, id, N, Widget_Opts{Widget_Opt::Wide_Round_Corners});

    // 2. Outside the visible canvas only the control runs.
    if (ctx.clip_stack.empty() || !intersects(N, ctx.clip_stack.back())) {
        ctx.last_rect = N;
        ctx.last_id = id;
        qui::pop_id(ctx);
        return flags;
    }

    // 3. A disabled or switched-off node is drawn in dimmed colours.
    const bool dimmed = node->disabled || !node->on;
    if (dimmed) {
        const Color dimmer = ctx.style.color(Color_Id::Dimmer);
        qui::push_color(ctx, Color_Id::Node_Background, ctx.style.color(Color_Id::Disabled_Node_Background));
        qui::push_color(ctx, Color_Id::Text_Dim, dimmer);
        qui::push_color(ctx, Color_Id::Text, dimmer);
        qui::push_color(ctx, Color_Id::Icon1, dimmer);
    }
    const u64 saved_hover = ctx.hover_id;

    // 4. The node's background.
    qui::draw_widget_rect(ctx, N, ctx.style.color(Color_Id::Node_Background),
                          Widget_Opts{Widget_Opt::Wide_Round_Corners});

    // 5. Its type's icon.
    const std::string_view icon = node_icon(state, node);

    // 6. The header row.
    const i32 H = ctx.style.size(qui::Size_Id::Spacing_Y) + ctx.style.size(qui::Size_Id::Height);
    Rect R{N.x, N.y, N.w, H};
    const int toggle = toggle_kind(state, node);
    const std::string_view type_label = node->info ? std::string_view(node->info->label) : std::string_view();

    if (state.rename_node != node) {
        // 7. Room for a toggle at the right end.
        if (toggle != 0) R.w -= H;
        // 8. The icon, veiled when the node is off.
        const Rect icon_square{R.x, R.y, H, H};
        qui::draw_widget_icon(ctx, 0, icon_square, icon);
        if (!node->on) {
            qui::push_clip_rect(ctx, N, true);
            Color c = ctx.style.color(Color_Id::Node_Background);
            c.a = u8(std::trunc(f64(c.a) * 0.8));
            qui::draw_rect(ctx, icon_square, c);
            qui::pop_clip_rect(ctx);
        }
        // 9. The title's colours, font and padding.
        qui::push_color(ctx, Color_Id::Text, ctx.style.color(node->on ? Color_Id::Text : Color_Id::Text_Dim));
        qui::Font* small_bold = ctx.style.font(qui::Font_Id::Font_Small_Bold);
        qui::push_font(ctx, qui::Font_Id::Font, small_bold);
        qui::push_font(ctx, qui::Font_Id::Font_Bold, small_bold);
        qui::push_size(ctx, qui::Size_Id::Padding_X, qui::Unit(0));
        // 10. The title, search matches highlighted.
        const std::string_view title = node->label.empty() ? type_label : std::string_view(node->label);
        const std::vector<qui::Text_Range> ranges = title_matches(title, search_text);
        // 11. While a link is dragged the titles fade towards Text_Dim.
        const bool link_drag = state.dragged_output_pin || state.dragged_input_pin;
        if (link_drag)
            qui::push_color(ctx, Color_Id::Text,
                            lerp_color(ctx.style.color(Color_Id::Text), ctx.style.color(Color_Id::Text_Dim),
                                       state.press_fade));
        qui::draw_text_with_icons(ctx, Rect{R.x + H, R.y, R.w - H, H}, title, ranges, {}, {});
        if (link_drag) qui::pop_color(ctx);
        qui::pop_size(ctx);
        qui::pop_font(ctx);
        qui::pop_font(ctx);
        qui::pop_color(ctx);

        // 12. The description as a tooltip over the header.
        if (node->info && !node->info->description.empty() && qui::mouse_over(ctx, R)) {
            tooltip_graph = state.graph;
            tooltip_node = node;
            if (ctx.hover_id == id)
                state.pending_tooltip = {id, N, {}, {}, node_tooltip, &state, false};
        }

        const Rect toggle_square{R.x + R.w, R.y, H, H};
        const Widget_Opts toggle_opts{Widget_Opt::No_Highlight, Widget_Opt::No_Frame, Widget_Opt::Hand_Cursor};
        if (toggle == 1) {
            // 13. The toggle that makes this node the current one of its type.
            const auto it = state.context->current_nodes->find(node->info->type);
            bool is_current = it != state.context->current_nodes->end() && it->second == node;
            const bool was_current = is_current;
            qui::layout_queue_rect(ctx, toggle_square);
            const Widget_Result r =
                qui::toggle_button(ctx, "##toggle_current", &is_current, "camera_view_off", "camera_view_on", toggle_opts);
            qui::tooltip(ctx, CURRENT_TOGGLE_TOOLTIP);
            if (r.has(Widget_Result::Click)) request_current_node(*state.context, node, was_current);
            ctx.last_rect = N;
        } else if (toggle == 2) {
            // 14. The on/off toggle.
            qui::layout_queue_rect(ctx, toggle_square);
            const Widget_Result r =
                qui::toggle_button(ctx, "##toggle_enable", &node->on, "node_off", "node_on", toggle_opts);
            const u64 toggle_id = ctx.last_id;
            qui::tooltip(ctx, ENABLE_TOGGLE_TOOLTIP);
            if (r.has(Widget_Result::Click)) apply_enable_toggle(state, node, ctx.io.modifiers);
            if (ctx.hover_id == toggle_id)
                state.pending_tooltip = {toggle_id, toggle_square, std::string(enable_toggle_hint()), "info_small",
                                         nullptr, nullptr, false};
            ctx.last_rect = N;
        }

        // 15. Rename by a double click on the header row.
        if (ctx.active_id == id && ctx.io.mouse_pressed == qui::Mouse_Buttons{qui::Mouse_Button::Left} &&
            ctx.io.click_count == 2 && qui::mouse_over(ctx, R))
            qui::perform_shortcut(ctx, "rename");
    } else {
        // 16. The label editor in place of the title.
        qui::draw_widget_icon(ctx, 0, Rect{R.x, R.y, H, H}, icon);
        qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Small_Bold));
        const i32 p = qui::resolve_unit(ctx, qui::Unit(4));
        const Rect editor{R.x + H, R.y + p, R.w - p - H, H - 2 * p};
        qui::layout_queue_rect(ctx, editor);
        const Rect cell = qui::layout_next(ctx);
        const std::string* label_field = &node->label;
        const u64 editor_id = qui::get_id_bytes(ctx, &label_field, sizeof(label_field));
        qui::textbox_raw(ctx, editor_id, cell, &node->label, type_label,
                         Widget_Opts{Widget_Opt::Priority, Widget_Opt::Clear_Icon});
        if (state.rename_node_requested) {
            ctx.active_id = editor_id;
            ctx.updated_active = true;
            state.rename_node_requested = false;
        }
        if (ctx.active_id != editor_id) state.rename_node = nullptr;
        qui::pop_font(ctx);
    }

    // 17. The pin rows.
    qui::push_size(ctx, qui::Size_Id::Padding_X, qui::Unit(0));
    qui::push_id(ctx, "#pins");
    const bool drag_started = pin_rows(ctx, state, node, N, R.w);
    qui::pop_id(ctx);
    qui::pop_size(ctx);

    // 18. A disabled node's toggle and pins do not keep the hover into the next frame.
    if (node->disabled && ctx.hover_id != saved_hover) {
        if (saved_hover == 0) {
            ctx.hover_id = 0;
            ctx.hover_priority = -1;
            ctx.updated_hover = true;
        } else if (ctx.widget_counter >= ctx.hover_priority) {
            ctx.hover_id = saved_hover;
            ctx.hover_priority = ctx.widget_counter;
            ctx.updated_hover = true;
        }
    }

    // 19. Undo the dimmed colours; the node's rect and id are the last widget's.
    if (dimmed)
        for (int i = 0; i < 4; ++i) qui::pop_color(ctx);
    ctx.last_rect = N;
    ctx.last_id = id;
    qui::pop_id(ctx);
    return drag_started ? Widget_Result{} : flags;
}

void node_tooltip(qui::Context& ctx, void* udata) {
    const auto* state = static_cast<const qui::graph::Graph_Editor_State*>(udata);
    const ::graph::Node* node = tooltip_node;
    if (!node || !state) return;
    qui::push_size(ctx, qui::Size_Id::Spacing_Y, qui::Unit(0));
    qui::layout_row(ctx, {qui::Unit(24), qui::Unit(170)}, {qui::Unit(24)}, true);
    qui::draw_widget_icon(ctx, ~u64(0), qui::layout_next(ctx), node_icon(*state, node));
    qui::begin_sub_layout(ctx, qui::Unit(), qui::Unit());
    qui::layout_row(ctx, {qui::Unit(0)}, {}, true);
    const Node_Tooltip_Texts texts = node_tooltip_texts(tooltip_graph, node);
    qui::push_font(ctx, qui::Font_Id::Font, ctx.style.font(qui::Font_Id::Font_Bold));
    qui::label_wrapped(ctx, texts.title, qui::Font_Id::Font);
    qui::pop_font(ctx);
    qui::push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Text_Dim));
    qui::label_wrapped(ctx, texts.body, qui::Font_Id::Font);
    qui::pop_color(ctx);
    qui::end_sub_layout(ctx);
    qui::pop_size(ctx);
}

}  // namespace relvyn::ui_graph

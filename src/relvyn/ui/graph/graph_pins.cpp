// Pin colours, icons and warnings of the graph editor.
#include <bit>
#include <cmath>

#include "qui/context.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/selection.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/ui/graph/graph.h"

namespace relvyn::ui_graph {

namespace {

// A null pin or one without info yields 0, which the callers read as a pin that carries no
// texture. Otherwise the result is a bit mask of accepted texture types.
u32 texture_set(const ::graph::Pin* pin) {
    // Pin descriptors are the graph's Pin_Info (the registry's pin record type).
    return pin && pin->info ? reinterpret_cast<const ::graph::Pin_Info*>(pin->info)->texture_data_type : 0;
}

// A pin with no recorded soft type gives 0, so a bitwise test against another family finds nothing
// in common.
u8 family(const qui::graph::Graph_Editor_State& state, const ::graph::Pin* pin) {
    const auto it = state.pin_soft_types.find(pin);
    return it == state.pin_soft_types.end() ? 0 : it->second;
}

}  // namespace

// The tests run in a fixed order and the first match wins: a pin that takes both heightmaps and
// masks gets the heightmap colour. Terrain and planet variants share a colour, so the icon from
// pin_icon_name is what tells them apart.
qui::Color pin_color(const qui::Style& style, const ::graph::Pin* pin) {
    using nodes::Texture_Type;
    using nodes::texture_types;
    const u32 set = texture_set(pin);
    if (set == 0) return style.color(qui::Color_Id::Text_Dim);
    if (set & texture_types({Texture_Type::Heightmap, Texture_Type::Planet_Heightmap}))
        return style.color(qui::Color_Id::Pin_Heightmap);
    if (set & texture_types({Texture_Type::Mask, Texture_Type::Planet_Mask})) return style.color(qui::Color_Id::Pin_Mask);
    if (set & texture_types({Texture_Type::Color, Texture_Type::Planet_Color}))
        return style.color(qui::Color_Id::Pin_Color);
    if (set & texture_types({Texture_Type::Domain, Texture_Type::Planet_Domain}))
        return style.color(qui::Color_Id::Pin_Domain);
    // Reached by a non-empty set with none of the types tested above.
    return qui::Color{220, 220, 220, 255};
}

// The family is a bit mask: 1 is terrain, 2 is planet and 3 is both bits together. A pin of
// unknown family, 0, falls to the plain icon.
std::string_view pin_icon_name(u8 family) {
    switch (family) {
        case 1: return "pin_terrain";
        case 2: return "pin_planet";
        case 3: return "pin_combined";
        default: return "pin";
    }
}

// Blends each channel, alpha included, and drops the fraction: alpha 150 towards 255 at f = 0.5 is
// 202.5, stored as 202. Keep f within 0 to 1, since a result outside 0 to 255 does not fit the u8
// conversion.
qui::Color lerp_color(qui::Color a, qui::Color b, f64 f) {
    const auto ch = [f](u8 x, u8 y) { return u8(std::trunc(f64(x) * (1.0 - f) + f64(y) * f)); };
    return qui::Color{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

// Checks a linked input in two stages: first against the output feeding it, then against the other
// inputs of its node. Only the first link is looked at, and an unlinked pin has nothing to
// compare.
Pin_Warning get_pin_warning(const qui::graph::Graph_Editor_State& state, const ::graph::Input_Pin* pin) {
    if (!pin || pin->links.empty()) return {};
    const u8 d = family(state, pin);
    const u8 h = family(state, pin->links.front());
    // No shared bit means the families clash, but a source of family 0 is unknown and is not
    // reported here.
    if ((d & h) == 0 && h != 0) {
        if (d == nodes::SOFT_PLANET) return {false, "Planet pin is recieving terrain"};
        if (d == nodes::SOFT_TERRAIN) return {false, "Terrain pin is recieving planet"};
    }
    // Two or more bits mean the pin accepts several texture types, so its family can depend on
    // what is linked. Only such pins are compared with their siblings.
    if (std::popcount(texture_set(pin)) >= 2 && pin->parent) {
        for (const ::graph::Input_Pin* other : pin->parent->inputs) {
            const u32 set = texture_set(other);
            if (!(set & nodes::TERRAIN_TEXTURE_TYPES) || !(set & nodes::PLANET_TEXTURE_TYPES) || other->links.empty())
                continue;
            // The first linked input that accepts both terrain and planet sets the reference, and
            // the break below ends the search there. If it carries family 1 and this pin carries
            // 2, 1 & 2 is 0 and this pin gets the warning; a reference of 3 shares a bit with
            // either.
            if ((family(state, other) & d) == 0) return {false, "Mixed terrain and planet input"};
            break;
        }
    }
    return {};
}

}  // namespace relvyn::ui_graph

namespace relvyn::ui_graph {

namespace {

using qui::Color;
using qui::Color_Id;
using qui::Rect;
using RB = qui::Widget_Result_Bit;

bool is_selected(const qui::graph::Graph_Editor_State& state, ::graph::Node* node) {
    return state.selection.selected.contains(::graph::Entity_Ptr(node));
}

// A left press on a pin row selects its node as a click on the node would.
void selection_click(qui::Context& ctx, qui::graph::Graph_Editor_State& state, ::graph::Node* node) {
    const ::graph::Entity_Ptr item(node);
    // The whole modifier set is compared, so Ctrl together with Shift counts as a plain click.
    const bool ctrl_only = ctx.io.modifiers == qui::Modifier_Set{qui::Modifier_Key::Ctrl};
    // A plain click on an already selected node keeps the whole selection; only Ctrl takes the
    // node out.
    if (is_selected(state, node)) {
        if (ctrl_only) qui::deselect(state.selection, item);
    } else {
        // Ctrl adds to the selection, while any other click replaces it.
        if (!ctrl_only) state.selection.selected.clear();
        qui::select(state.selection, item);
    }
    state.selection.item_pressed = true;
}

// State of one pin row for one frame. begin_row fills it, highlight and the checks in pin_rows
// adjust its colours, and the icon and label are drawn last from the result.
struct Row {
    u64 id = 0;
    Rect rect;
    qui::Widget_Result flags;
    bool hot = false;  // the active or the hovered control
    Color icon;
    Color label;
};

// Runs the control for a pin's row at its cached rectangle and picks the starting colours. Call it
// before double_clicked or description_tooltip, which compare the context's active and hovered ids
// with the row's.
Row begin_row(qui::Context& ctx, const qui::graph::Graph_Editor_State& state, const ::graph::Pin* pin) {
    Row r;
    r.rect = qui::graph::cached_rect(state, pin);
    // The bytes hashed are those of the pointer, not of the pin, so a row keeps its id between
    // frames as long as the pin stays at the same address.
    r.id = qui::get_id_bytes(ctx, &pin, sizeof(pin));
    ctx.last_id = r.id;
    r.flags = qui::update_control(ctx, r.id, r.rect);
    ctx.last_rect = r.rect;
    r.hot = ctx.active_id == r.id || ctx.hover_id == r.id;
    r.icon = pin_color(ctx.style, pin);
    r.label = ctx.style.color(Color_Id::Text_Dim);
    if (r.hot)
        r.label = ctx.style.color(Color_Id::Text);
    else
        r.icon.a = 150;
    return r;
}

// The active id must already be this row's, and the left button must be the only one pressed. A
// count of exactly 2 keeps a third quick click from firing again.
bool double_clicked(const qui::Context& ctx, const Row& r) {
    return ctx.active_id == r.id && ctx.io.mouse_pressed == qui::Mouse_Buttons{qui::Mouse_Button::Left} &&
           ctx.io.click_count == 2;
}

// Fades the row while a link is being dragged. Blocked wins over dragging, and with neither the
// colours stay as they are. At press_fade 1 a blocked label reaches the dimmer colour fully but
// its icon only by 80 percent, while a possible target's icon goes from alpha 150 to 255.
void highlight(qui::Context& ctx, const qui::graph::Graph_Editor_State& state, Row& r, bool blocked, bool dragging) {
    const f64 f = state.press_fade;
    if (blocked) {
        const Color dimmer = ctx.style.color(Color_Id::Dimmer);
        r.label = lerp_color(r.label, dimmer, f);
        r.icon = lerp_color(r.icon, dimmer, 0.8 * f);
    } else if (dragging) {
        r.label = lerp_color(r.label, ctx.style.color(Color_Id::Text), f);
        Color full = r.icon;
        full.a = 255;
        r.icon = lerp_color(r.icon, full, f);
    }
}

// Only stores the tooltip in the editor state. There is a single slot, so a later store in the
// frame replaces an earlier one.
void description_tooltip(qui::Context& ctx, qui::graph::Graph_Editor_State& state, const ::graph::Pin* pin,
                         const Row& r) {
    if (pin->info && !pin->info->description.empty() && ctx.hover_id == r.id)
        state.pending_tooltip = {r.id, r.rect, pin->info->description, "node_graph", nullptr, nullptr, false};
}

u8 family_of(const qui::graph::Graph_Editor_State& state, const ::graph::Pin* pin) {
    const auto it = state.pin_soft_types.find(pin);
    return it == state.pin_soft_types.end() ? 0 : it->second;
}

}  // namespace

// Tells whether the drag in progress rules this pin out. A drag from one side blocks all pins of
// that same side, the dragged one included; pins of the opposite side are asked through
// check_link. With no drag nothing is blocked.
bool is_pin_blocked(const qui::graph::Graph_Editor_State& state, const ::graph::Pin* pin, bool is_output) {
    ::graph::Registry* registry = state.graph ? state.graph->registry : nullptr;
    // check_link takes non-const pins, hence the cast.
    auto* p = const_cast<::graph::Pin*>(pin);
    if (is_output) {
        if (state.dragged_output_pin) return true;
        if (!state.dragged_input_pin) return false;
        return !::graph::check_link(registry, static_cast<::graph::Output_Pin*>(p), state.dragged_input_pin, true).ok;
    }
    if (state.dragged_input_pin) return true;
    if (!state.dragged_output_pin) return false;
    return !::graph::check_link(registry, state.dragged_output_pin, static_cast<::graph::Input_Pin*>(p), true).ok;
}

// Handles and draws the rows of one node, outputs before inputs, and returns true only in a frame
// where a link drag starts. Colour changes must come before the drawing calls at the end of each
// row, and the drag state must be updated before highlight so the row reflects it in the same
// frame.
bool pin_rows(qui::Context& ctx, qui::graph::Graph_Editor_State& state, ::graph::Node* node, Rect node_rect,
              i32 header_width) {
    bool started = false;
    qui::graph::Preview_Output* preview = state.context ? state.context->preview_output : nullptr;

    for (usize i = 0; i < node->outputs.size(); ++i) {
        ::graph::Output_Pin* pin = node->outputs[i];
        Row r = begin_row(ctx, state, pin);
        const Rect P = r.rect;
        // An output that carries a texture uses a click to become the previewed output; on other
        // outputs the click selects the node.
        if (texture_set(pin) != 0) {
            const bool held_here = ctx.active_id == r.id && ctx.io.mouse_down.has(qui::Mouse_Button::Left);
            if (r.hot && !held_here) ctx.io.mouse_cursor = qui::Mouse_Cursor::Hand;
            // The output now being previewed is shown at full strength, with its label in the
            // pin's colour.
            if (preview && preview->node_id && preview->output_index && *preview->node_id == node->id &&
                *preview->output_index == u64(i)) {
                r.icon.a = 255;
                r.label = r.icon;
            }
            if (r.flags.has(RB::Click) && preview && preview->node_id && preview->output_index) {
                *preview->node_id = node->id;
                *preview->output_index = u64(i);
            }
        } else if (r.flags.has(RB::Click)) {
            selection_click(ctx, state, node);
        }
        // While an input is being dragged, the output under the mouse is recorded as the place the
        // link would go.
        if (state.dragged_input_pin && qui::mouse_over(ctx, P)) {
            state.target_output_pin = pin;
            r.label = ctx.style.color(Color_Id::Text);
        }
        description_tooltip(ctx, state, pin, r);
        if (r.flags.has(RB::Click) || r.flags.has(RB::Right_Click)) {
            state.menu_pin = ::graph::Any_Pin_Ptr(pin);
            state.output_pin_clicked = true;
        }
        // Held stays set over many frames; the check for an existing drag lets the start happen
        // once.
        if (ctx.active_id == r.id && r.flags.has(RB::Held) && !state.dragged_output_pin) {
            state.dragged_output_pin = pin;
            ctx.io.last_mouse_press_time = ctx.current_time;  // the fade restarts from 0
            started = true;
        }
        // A double click removes all links of the pin. The loop ends because each unlink takes the
        // last entry off the list.
        if (double_clicked(ctx, r))
            while (!pin->links.empty()) ::graph::unlink_pin(pin, static_cast<::graph::Input_Pin*>(pin->links.back()));
        highlight(ctx, state, r, is_pin_blocked(state, pin, true), state.dragged_input_pin != nullptr);
        // The icon is a square at the right end: a row at x 100, 160 wide and 20 high, puts it at
        // x 240.
        qui::draw_icon(ctx, Rect{P.x + P.w - P.h, P.y, P.h, P.h}, pin_icon_name(family_of(state, pin)), r.icon);
        if (pin->info)
            qui::draw_label(ctx, Rect{node_rect.x, P.y, node_rect.w - P.h, P.h}, pin->info->label, r.label,
                            qui::Font_Id::Font_Small_Bold, qui::Widget_Opts{qui::Widget_Opt::Text_Align_Right});
    }

    for (::graph::Input_Pin* pin : node->inputs) {
        Row r = begin_row(ctx, state, pin);
        const Rect P = r.rect;
        if (r.flags.has(RB::Click)) selection_click(ctx, state, node);
        if (state.dragged_output_pin && qui::mouse_over(ctx, P)) {
            state.target_input_pin = pin;
            r.label = ctx.style.color(Color_Id::Text);
        }
        const Pin_Warning w = get_pin_warning(state, pin);
        // A warning takes the place of the description in the tooltip slot.
        if (!w.ok && qui::mouse_over(ctx, P))
            state.pending_tooltip = {r.id, P, w.message, "attention_small", nullptr, nullptr, true};
        else
            description_tooltip(ctx, state, pin, r);
        if (r.flags.has(RB::Activated)) {
            state.dragged_input_pin = pin;
            started = true;
        }
        if (double_clicked(ctx, r))
            while (!pin->links.empty()) ::graph::unlink_pin(static_cast<::graph::Output_Pin*>(pin->links.back()), pin);
        if (r.flags.has(RB::Click) || r.flags.has(RB::Right_Click)) {
            state.menu_pin = ::graph::Any_Pin_Ptr(pin);
            state.input_pin_clicked = true;
        }
        highlight(ctx, state, r, is_pin_blocked(state, pin, false), state.dragged_output_pin != nullptr);
        const Rect icon_rect{P.x, P.y, P.h, P.h};
        if (!w.ok)
            qui::draw_icon(ctx, icon_rect, "pin_error", ctx.style.color(Color_Id::Attention));
        else
            qui::draw_icon(ctx, icon_rect, pin_icon_name(family_of(state, pin)), r.icon);
        std::string_view text = pin->info ? std::string_view(pin->info->label) : std::string_view();
        // param_idx is one-based and 0 means no parameter, so 3 reads parameter 2. A non-empty
        // parameter label replaces the pin's own.
        if (pin->info && pin->info->param_idx != 0) {
            const std::string_view shown = ::graph::get_parameter_label(node, pin->info->param_idx - 1);
            if (!shown.empty()) text = shown;
        }
        qui::draw_label(ctx, Rect{P.x + P.h, P.y, header_width - P.h, P.h}, text, r.label,
                        qui::Font_Id::Font_Small_Bold);
    }
    return started;
}

}  // namespace relvyn::ui_graph

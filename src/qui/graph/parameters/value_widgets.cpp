// The value widget of a node parameter, its reset and randomize buttons and the label cells.
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/type_info.h"
#include "graph/graph.h"
#include "qui/button.h"
#include "qui/colorpicker.h"
#include "qui/context.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/popup.h"
#include "qui/style.h"
#include "qui/textbox.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "qui/graph/parameters/parameters.h"

namespace qui::graph::parameters {

// Draws the controls for editing one parameter of a node: the value widget chosen by the
// parameter's type, a compact field for one component, the reset and randomize buttons, and the
// label cells. Values are mostly read and edited in place, at the offset inside the node that the
// parameter's info gives; enums are written back through a graph setter. Widgets are positioned by
// taking cells from the layout and queueing an adjusted rectangle for the next widget, so the
// order of layout calls matters. The naming variables carry the typing of a new preset's name from
// one frame to the next.
bool naming = false;
// Set together with naming by the add button, and true for just the first drawing of the name box,
// which fills in the starting text and takes the focus.
bool naming_first_frame = false;
// The address of this string also makes the id of the name box, so the id does not change while
// the text does.
std::string naming_text;

namespace {

using Opt = Widget_Opt;

constexpr u32 ctrl_bit = 1u << u32(Modifier_Key::Ctrl);
constexpr u32 shift_bit = 1u << u32(Modifier_Key::Shift);

// Compares the whole bit set, so Shift held together with another modifier does not count.
bool only_shift(const Context& ctx) { return ctx.io.modifiers.bits == shift_bit; }
bool only_ctrl_shift(const Context& ctx) { return ctx.io.modifiers.bits == (ctrl_bit | shift_bit); }

// Takes the next cell and queues it again, so the next widget still gets it.
Rect peek_cell(Context& ctx) {
    const Rect r = layout_next(ctx, false);
    layout_queue_rect(ctx, r);
    return r;
}

// Skips the label column and queues one rectangle over the next three cells.
void merged_value_cell(Context& ctx) {
    layout_next(ctx);
    const Rect a = layout_next(ctx);
    layout_next(ctx);
    const Rect b = layout_next(ctx);
    // Measured from edge to edge, so spacing between the columns is included. With columns 4, 126,
    // 4, 126 and no spacing, a starts at 4 and b at 134, which gives a width of 134 + 126 - 4 =
    // 256.
    layout_queue_rect(ctx, Rect{a.x, a.y, b.x + b.w - a.x, a.h});
}

// Takes the next cell and queues a rectangle of the given width at its left.
void narrowed_cell(Context& ctx, i32 width) {
    // The width is used as it is, so callers pass one already resolved to the current scale.
    const Rect c = layout_next(ctx);
    layout_queue_rect(ctx, Rect{c.x, c.y, width, c.h});
}

Widget_Result from_bits(u32 bits) { return Widget_Result{u16(bits)}; }

// An integer of the preset comparison: halves away from zero; nothing for a value that is not finite or
// beyond what an i64 holds (such sizes only come from damaged project files and show "Custom").
bool rounded_size(f64 v, i64* out) {
    // NaN needs the separate test, because every comparison with it is false. The limit lies a
    // little below 2^63, about 9.223e18, so the conversion to i64 cannot overflow. On failure *out
    // is left untouched, which is why callers start from 0.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return false;
    *out = round_half_away(v);
    return true;
}

// Reads the field through the integer type behind the enum and gives 0 if there is no such type or
// no integer can be read. Callers use the number directly as a position in the list of enum
// strings.
i64 enum_index(const ::graph::Parameter_Info* info, const void* field) {
    core::Type e = core::base_type(info->default_.type);
    core::Type backing = e ? core::base_type(e->elem()) : nullptr;
    return backing ? core::get_int(backing, field).value_or(0) : 0;
}

// The id of a text box bound to a string: the hash of the string's address.
u64 address_id(Context& ctx, const void* address) {
    // Hashes the bytes of the pointer, not the text behind it, so typing in the box does not
    // change its id.
    const u64 id = get_id_bytes(ctx, &address, sizeof address);
    ctx.last_id = id;
    return id;
}

// Works in one of two modes: while naming is set it draws just the name box and returns, otherwise
// a dropdown of presets. size points at two numbers, width first. Choosing a preset writes both
// and adds Submit to the result, through which param_widget learns that the value changed. Without
// a panel context or a user list, just the built-in presets are offered.
void preset_control(Context& ctx, Parameter_Panel_Context* pctx, f64* size, Rect cell, Widget_Result* result) {
    std::vector<Image_Dimension_Preset>* user = pctx ? pctx->image_dimension_presets : nullptr;
    const Resolution_Preset_Match match = match_resolution_preset(size[0], size[1], user);
    i64 w = 0, h = 0;
    // A width that fails stops the test before the height is rounded, so w and h are meaningful as
    // a pair only when whole is true.
    const bool whole = rounded_size(size[0], &w) && rounded_size(size[1], &h);

    if (naming) {
        if (naming_first_frame) naming_text = "Custom";
        const u64 id = address_id(ctx, &naming_text);
        if (naming_first_frame) {
            // Makes the box the active widget before it is drawn, so the user can type without
            // clicking it first.
            ctx.active_id = id;
            ctx.updated_active = true;
        }
        const Widget_Result r = textbox_raw(ctx, id, cell, &naming_text, {});
        ctx.last_id = id;
        if (r.has(Widget_Result::Submit)) {
            // Stores the rounded size, so 1279.6 is kept as 1280. Without a user list or a usable
            // size the name is dropped, but naming still ends.
            if (user && whole) user->push_back({naming_text, w, h});
            naming = false;
        } else if (!naming_first_frame && ctx.active_id != id) {
            naming = false;  // leaving the box cancels
        }
        // Cleared after the focus test above, which has to skip the first frame.
        naming_first_frame = false;
        return;
    }

    push_layout(ctx, cell, {});
    // No spacing, so the add button sits directly against the dropdown. Undone by the pop_size
    // near the end, before the layout itself is popped.
    push_size(ctx, Size_Id::Spacing_X, 0);
    // An unmatched size needs room for the add button: of the cell's 100 units the dropdown takes
    // 82 and leaves 18. A matched size gives the dropdown the full width.
    if (match.is_custom)
        layout_row(ctx, {82, 0}, {}, false);
    else
        layout_row(ctx, {0}, {}, false);
    if (dropdown_button(ctx, match.name, {}, true, Opt::Hand_Cursor).has(Widget_Result::Submit))
        open_popup(ctx, "#resolution_preset_dropdown");
    if (const bool begun = begin_dropdown_popup(ctx, "#resolution_preset_dropdown")) {
        layout_row(ctx, {130}, {}, true);
        for (const Builtin_Resolution_Preset& p : builtin_resolution_presets) {
            if (menu_item(ctx, p.name, {}, {}, {Opt::Hand_Cursor, Opt::No_Round_Corners}).has(Widget_Result::Submit)) {
                // The number boxes and the dropdown's caption were already drawn from the old
                // size, so they show the new one on the next frame.
                size[0] = f64(p.width);
                size[1] = f64(p.height);
                result->add(Widget_Result::Submit);
            }
        }
        // Holds the index to remove, or -1 for none. Erasing inside the loop would shift the later
        // entries and invalidate the reference p.
        i64 deleted = -1;
        if (user) {
            push_size(ctx, Size_Id::Spacing_X, 0);
            for (usize i = 0; i < user->size(); ++i) {
                const i64 index = i64(i);
                // The row index goes into the id, so that delete buttons with the same text, and
                // presets with the same name, stay distinct.
                push_id_raw(ctx, get_id_bytes(ctx, &index, sizeof index));
                layout_row(ctx, {0, 26}, {}, true);
                const Image_Dimension_Preset& p = (*user)[i];
                if (menu_item(ctx, p.name, {}, {}, {Opt::Hand_Cursor, Opt::No_Round_Corners}).has(Widget_Result::Submit)) {
                    size[0] = f64(p.width);
                    size[1] = f64(p.height);
                    close_popups(ctx);
                    result->add(Widget_Result::Submit);
                }
                if (button(ctx, "##delete_preset", "delete", {Opt::Hand_Cursor, Opt::No_Round_Corners})
                        .has(Widget_Result::Submit)) {
                    close_popups(ctx);
                    deleted = index;
                }
                pop_id(ctx);
            }
            pop_size(ctx);
            // Removed only after the list was drawn.
            if (deleted >= 0) user->erase(user->begin() + deleted);
        }
        end_popup(ctx, begun);
    }
    if (match.is_custom &&
        button(ctx, "##add_custom_resolution", "add_button", {Opt::Hand_Cursor, Opt::No_Frame}).has(Widget_Result::Submit)) {
        // Takes effect on the next call, which draws the name box in place of the dropdown; this
        // call still finishes its layout normally.
        naming = true;
        naming_first_frame = true;
    }
    pop_size(ctx);
    pop_layout(ctx);
}

// Passes on the unit and the drag power of the parameter, so all components of a vector behave
// alike.
Widget_Result number(Context& ctx, std::string_view id, f64* value, const ::graph::Parameter_Info* info, f64 min,
                     f64 max, std::string_view format, Widget_Opts opts) {
    return number_drag(ctx, id, value, info->unit, min, max, info->power, format, opts);
}

}  // namespace

// Both sizes are rounded first, so 1919.6 x 1080.2 matches a preset of 1920 x 1080, while 1080 x
// 1920 does not. The loops don't stop at a hit: a later match replaces an earlier one, so a user
// preset's name wins over a built-in one of the same size, and the last of several equal user
// presets wins. A null user list is allowed.
Resolution_Preset_Match match_resolution_preset(f64 width, f64 height,
                                                const std::vector<Image_Dimension_Preset>* user_presets) {
    Resolution_Preset_Match m{"Custom", true};
    i64 w = 0, h = 0;
    if (!rounded_size(width, &w) || !rounded_size(height, &h)) return m;
    for (const Builtin_Resolution_Preset& p : builtin_resolution_presets)
        if (p.width == w && p.height == h) m = {std::string(p.name), false};
    if (user_presets)
        for (const Image_Dimension_Preset& p : *user_presets)
            if (p.width == w && p.height == h) m = {p.name, false};
    return m;
}

// Mode 0 leaves both ends open, 2 still enforces the upper bound and 3 the lower one. Any other
// value, 1 included, enforces both.
Widget_Opts bound_mode_options(i64 bound_mode) {
    switch (bound_mode) {
    case 0: return {Opt::Allow_Out_Of_Upper_Bounds, Opt::Allow_Out_Of_Lower_Bounds};
    case 2: return Opt::Allow_Out_Of_Lower_Bounds;
    case 3: return Opt::Allow_Out_Of_Upper_Bounds;
    default: return {};
    }
}

// Collects the options, draws the widget for the type, then handles the context menu and the
// automatic key. These later steps depend on the merged result and on ctx.last_rect, so a new type
// branch must leave last_rect on its rightmost widget. An unknown index draws nothing and gives an
// empty result.
Widget_Result param_widget(Context& ctx, Parameter_Panel_Context* pctx, ::graph::Node* node, i64 index,
                           Widget_Opts opts, core::Allocator) {
    const ::graph::Parameter_Info* info = ::graph::get_parameter_info(node, index);
    if (!info) return {};
    u8* field = reinterpret_cast<u8*>(node) + info->offset;
    // Only meaningful in the branches whose type is made of f64 values; the others cast field to
    // their own type.
    f64* fv = reinterpret_cast<f64*>(field);
    const core::Type type = info->default_.type;

    // A parameter fed through a linked pin is locked here. With the Pin override but no link it
    // stays editable.
    if (::graph::get_parameter_override(node, index) == ::graph::Parameter_Override::Pin) {
        auto pin = node->parameter_pins.find(index);
        if (pin != node->parameter_pins.end() && pin->second && !pin->second->links.empty())
            opts = opts | Opt::No_Interact;
    }
    // Options are only ever added, so this opens both bounds whatever limit_mode says. The test
    // against 0 keeps an unset viewport id from matching an active id of 0.
    if (pctx && pctx->viewport_id != 0 && ctx.active_id == pctx->viewport_id)
        opts = opts | Widget_Opts{Opt::Allow_Out_Of_Upper_Bounds, Opt::Allow_Out_Of_Lower_Bounds};
    opts = opts | bound_mode_options(info->limit_mode);

    // Plain names, not a structured binding: clang before 16 cannot capture those in a lambda.
    const std::array<f64, 2> bounds = ::graph::get_parameter_bounds(node, index);
    const f64 min = bounds[0], max = bounds[1];

    layout_row(ctx, {4, 126, 4, 126, 4, 126, 4, 126}, {}, false);
    // Kept as the left edge for the overlay of a locked parameter, and read before any branch
    // consumes cells.
    const Rect start = peek_cell(ctx);

    Widget_Result result;
    // Merges the bits, so a vector reports a change if any one of its components changed.
    const auto add = [&](Widget_Result r) { result.bits = u16(result.bits | r.bits); };
    static constexpr std::string_view component_ids[4] = {"#x", "#y", "#z", "#w"};
    const auto vector = [&](i64 n, std::string_view format) {
        const std::span<const std::string> labels = ::graph::get_parameter_component_labels(node, index);
        for (i64 c = 0; c < n; ++c) {
            // Where the parameter has no label for a component, the id without its first character
            // serves: "#x" becomes "x".
            label_cell(ctx, usize(c) < labels.size() ? std::string_view(labels[usize(c)]) : component_ids[c].substr(1));
            add(number(ctx, component_ids[c], fv + c, info, min, max, format, opts));
        }
    };

    if (type == core::type_f64()) {
        merged_value_cell(ctx);
        add(number(ctx, "#value", fv, info, min, max, "%v", opts));
    } else if (type == core::type_of<::graph::Integer>()) {
        merged_value_cell(ctx);
        // The Integer forms are edited through the same f64 pointer as the float forms; what
        // differs here is the format, which shows no decimals.
        add(number(ctx, "#value", fv, info, min, max, "%.0f", opts));
    } else if (type == core::type_of<f64[2]>()) {
        vector(2, "%v");
    } else if (type == core::type_of<f64[3]>()) {
        vector(3, "%v");
    } else if (type == core::type_of<f64[4]>()) {
        vector(4, "%v");
    } else if (type == core::type_of<::graph::Integer[2]>()) {
        vector(2, "%.0f");
    } else if (type == core::type_of<::graph::Integer[3]>()) {
        vector(3, "%.0f");
    } else if (type == core::type_of<::graph::Integer[4]>()) {
        vector(4, "%.0f");
    } else if (type == core::type_of<::graph::Image_Dimensions>()) {
        label_cell(ctx, "W");
        add(number(ctx, "#w", fv, info, min, max, "%.0f", opts));
        label_cell(ctx, "H");
        add(number(ctx, "#h", fv + 1, info, min, max, "%.0f", opts));
        layout_next(ctx);  // the label column before the preset control stays empty
        const Rect c = layout_next(ctx);
        Rect cell{c.x, c.y, resolve_unit(ctx, 100), c.h};
        preset_control(ctx, pctx, fv, cell, &result);
        // The control draws several widgets and perhaps a popup, so last_rect is set back to the
        // whole cell for the overlay below.
        ctx.last_rect = cell;
    } else if (type == core::type_of<::graph::Min_Max_Int>()) {
        merged_value_cell(ctx);
        add(range_slider(ctx, "#range", fv, info->unit, min, max, "%.0f", opts));
    } else if (type == core::type_of<::graph::Min_Max_Float>()) {
        merged_value_cell(ctx);
        add(range_slider(ctx, "#range", fv, info->unit, min, max, "%v", opts));
    } else if (type == core::type_of<::graph::Color_Rgb>() || type == core::type_of<::graph::Color_Rgb_Gradient>()) {
        layout_next(ctx);
        // As wide as a widget is high, which makes the swatch square. The gradient type shares
        // this branch and its field is read as a plain Rgb too.
        narrowed_cell(ctx, ctx.style.size(Size_Id::Height));
        add(from_bits(color_button(ctx, "#color", reinterpret_cast<Rgb*>(field),
                                   pctx ? pctx->color_picker_state : nullptr)));
    } else if (type == core::type_of<::graph::Color_Rgba>() || type == core::type_of<::graph::Color_Rgba_Gradient>()) {
        layout_next(ctx);
        const Rect c = layout_next(ctx);
        layout_queue_rect(ctx, Rect{c.x, c.y, 2 * c.h, c.h});
        add(from_bits(color_button_alpha(ctx, "#color", reinterpret_cast<Rgba*>(field),
                                         pctx ? pctx->color_picker_state : nullptr, Opt::Hand_Cursor)));
    } else if (type == core::type_bool()) {
        layout_next(ctx);
        narrowed_cell(ctx, resolve_unit(ctx, 16));
        add(checkbox(ctx, "##checkbox", reinterpret_cast<bool*>(field), Opt::Hand_Cursor));
    } else if (type == core::type_string()) {
        layout_next(ctx);
        const Rect c = layout_next(ctx);
        const Rect box{c.x, c.y, resolve_unit(ctx, 448), c.h};
        auto* text = reinterpret_cast<std::string*>(field);
        const u64 id = address_id(ctx, text);
        add(textbox_raw(ctx, id, box, text, {}));
        ctx.last_id = id;
        ctx.last_rect = box;
    } else if (core::is_enum(type)) {
        // The views in items point into these strings, so strings has to live until the buttons or
        // the dropdown are drawn.
        const std::vector<std::string> strings = ::graph::get_parameter_enum_strings(node, index);
        std::vector<std::string_view> items(strings.begin(), strings.end());
        i64 current = enum_index(info, field);
        merged_value_cell(ctx);
        if (info->enum_buttons) {
            layout_split(ctx, i64(items.size()));
            for (usize i = 0; i < items.size(); ++i) {
                // Fixed before the button runs, so the colour push and pop stay paired even when a
                // click changes current.
                const bool selected = i64(i) == current;
                if (selected) push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Widget_Selected));
                const Widget_Result r =
                    button(ctx, items[i], {}, {Opt::Hand_Cursor, Opt::No_Round_Corners, Opt::Text_Align_Center});
                if (selected) pop_color(ctx);
                if (r.has(Widget_Result::Submit)) {
                    current = i64(i);
                    add(Widget_Result{u16(Widget_Result_Bit::Submit)});
                }
            }
            // Ends the split begun by layout_split; the two must stay paired.
            pop_clip_rect(ctx);
        } else {
            add(dropdown(ctx, "#value", &current, items, opts | Opt::Hand_Cursor));
        }
        // Written only after a user action. Otherwise mere drawing would store the 0 that
        // enum_index returns for a field it cannot read.
        if (result.has(Widget_Result::Submit) || result.has(Widget_Result::Change))
            ::graph::set_parameter_integer_value(node, index, current);
    } else {
        merged_value_cell(ctx);
        const Rect c = layout_next(ctx);
        draw_label(ctx, c, fmt::format("{} not yet implemented...", core::type_name(type)),
                   ctx.style.color(Color_Id::Text), Font_Id::Font);
        ctx.last_rect = c;
        // Leaves early, so a type without a widget gets neither a context menu nor a key.
        return {};
    }

    // A locked parameter still needs its context menu, so one invisible widget is laid over the
    // control and its result replaces the merged one. It reaches from the first cell to the right
    // edge of the last widget: with start.x 10 and a last widget at 140 that is 126 wide, the
    // width is 140 + 126 - 10 = 256.
    if (opts.has(Opt::No_Interact)) {
        const Rect last = ctx.last_rect;
        layout_queue_rect(ctx, Rect{start.x, start.y, last.x + last.w - start.x, start.h});
        result = begin_widget(ctx, "#dummy_for_ctx_menu").result;
    }
    if (result.has(Widget_Result::Right_Click)) open_popup(ctx, "#context_menu");
    // Comes after the value is stored, which for an enum happens just above. A key is set only
    // where the parameter already has automation that is not disabled.
    if ((result.has(Widget_Result::Submit) || result.has(Widget_Result::Change)) && pctx && pctx->autokey) {
        auto a = node->parameter_automation.find(index);
        if (a != node->parameter_automation.end() && !a->second.disabled)
            ::graph::set_parameter_key(node, index, -1, pctx->current_time);
    }
    return result;
}

// Draws a single component in the next cell, without labels. It returns no result, so it sets no
// automation key and opens no context menu.
void param_value_field(Context& ctx, ::graph::Node* node, i64 index, i64 component, core::Allocator) {
    const ::graph::Parameter_Info* info = ::graph::get_parameter_info(node, index);
    if (!info) return;
    u8* field = reinterpret_cast<u8*>(node) + info->offset;
    const core::Type generic = ::graph::get_parameter_generic_type(info->default_.type);
    if (generic == core::type_f64() || generic == core::type_of<f64[2]>() || generic == core::type_of<f64[3]>() ||
        generic == core::type_of<f64[4]>()) {
        const i64 n = ::graph::get_parameter_component_count(info->default_.type);
        // An index out of range draws nothing and takes no cell. That includes -1, which the reset
        // functions below take to mean the whole parameter.
        if (component < 0 || component >= n) return;
        const auto [min, max] = ::graph::get_parameter_bounds(node, index);
        number_drag(ctx, "#number", reinterpret_cast<f64*>(field) + component, info->unit, min, max, info->power, "%v",
                    bound_mode_options(info->limit_mode));
    } else if (generic == core::type_bool()) {
        checkbox(ctx, "", reinterpret_cast<bool*>(field), Opt::Hand_Cursor);
    } else if (core::is_enum(info->default_.type)) {
        const std::vector<std::string> strings = ::graph::get_parameter_enum_strings(node, index);
        std::vector<std::string_view> items(strings.begin(), strings.end());
        i64 current = enum_index(info, field);
        const Widget_Result r = dropdown(ctx, "#value", &current, items, Opt::Hand_Cursor);
        if (r.has(Widget_Result::Submit) || r.has(Widget_Result::Change))
            ::graph::set_parameter_integer_value(node, index, current);
    } else {
        // Takes a cell even for an unsupported type, so the cells after it keep their places.
        draw_label(ctx, layout_next(ctx), "???", ctx.style.color(Color_Id::Text), Font_Id::Font);
    }
}

namespace {

// Types whose reset works per component: every f64 vector form and the integer vectors.
bool per_component(core::Type type) {
    // A single f64 is not included, so for it the component index is ignored and the whole field
    // is handled.
    const core::Type g = ::graph::get_parameter_generic_type(type);
    return g == core::type_of<f64[2]>() || g == core::type_of<f64[3]>() || g == core::type_of<f64[4]>();
}

bool bool_array(core::Type type) {
    core::Type t = core::base_type(type);
    return t && t->kind == core::Type_Kind::Fixed_Array && t->elem() == core::type_bool();
}

}  // namespace

// A negative component asks about the whole parameter. Without info or a default type the answer
// is true, which keeps a reset button inactive. Numbers are compared byte by byte, so -0.0 differs
// from 0.0.
bool parameter_is_default(::graph::Node* node, i64 index, i64 component) {
    ::graph::Parameter_Info* info = ::graph::get_parameter_info(node, index);
    if (!info || !info->default_.type) return true;
    const core::Type type = info->default_.type;
    const u8* field = reinterpret_cast<const u8*>(node) + info->offset;
    const u8* def = static_cast<const u8*>(info->default_value.data());
    // Each component is an f64 of 8 bytes, so component 2 compares bytes 16 to 23.
    if (component >= 0 && per_component(type)) return std::memcmp(field + 8 * component, def + 8 * component, 8) == 0;
    if (component >= 0 && bool_array(type)) return field[component] == def[component];
    // Strings are compared by their text; the bytes of a std::string object hold such things as a
    // pointer, which differ between equal strings.
    if (type == core::type_string()) return *reinterpret_cast<const std::string*>(field) == info->default_value.text;
    return std::memcmp(field, def, usize(type->size)) == 0;
}

void param_random_reset_buttons(Context& ctx, ::graph::Node* node, i64 index, i64 component, core::Allocator) {
    ::graph::Parameter_Info* info = ::graph::get_parameter_info(node, index);
    if (!info) return;
    const Widget_Opts base{Opt::Hand_Cursor, Opt::No_Frame, Opt::No_Highlight, Opt::Text_Align_Center};
    layout_split(ctx, 2);
    if (button(ctx, "##random", "param_update", base).has(Widget_Result::Submit))
        ::graph::randomize_parameter(node, index, component);
    // Evaluated after the random button, so a value randomized in this call is already taken into
    // account.
    const bool at_default = parameter_is_default(node, index, component);
    if (button(ctx, "##reset", "reset", at_default ? base | Opt::No_Interact : base).has(Widget_Result::Submit)) {
        if (per_component(info->default_.type) && component >= 0) {
            u8* field = reinterpret_cast<u8*>(node) + info->offset;
            // Restores this component alone: component 1 copies bytes 8 to 15 and the others keep
            // their edited values.
            std::memcpy(field + 8 * component, static_cast<u8*>(info->default_value.data()) + 8 * component, 8);
        } else {
            ::graph::set_parameter_to_default(node, index);
        }
    }
    pop_clip_rect(ctx);
}

Widget_Result param_reset_button(Context& ctx, ::graph::Node* node, i64 index, core::Allocator) {
    ::graph::Parameter_Info* info = ::graph::get_parameter_info(node, index);
    if (!info) return {};
    // The cell is needed before the button takes it, because the pointer being over it decides
    // which button is drawn.
    const Rect cell = peek_cell(ctx);
    const Widget_Opts base{Opt::Hand_Cursor, Opt::No_Frame, Opt::Text_Align_Center};
    if (only_ctrl_shift(ctx) && mouse_over(ctx, cell)) {
        const Widget_Result r = button(ctx, "##reset", "random", base);
        // For a string the button is still drawn and its click returned, but the text is left
        // alone.
        if (r.has(Widget_Result::Submit) && info->default_.type != core::type_string())
            ::graph::randomize_parameter_values(node, index);
        return r;
    }
    const bool at_default = parameter_is_default(node, index, -1);
    const bool no_override = ::graph::get_parameter_override(node, index) == ::graph::Parameter_Override::None;
    // An override disables the button. Without one, it works if the value differs from the
    // default, or if Shift alone is held and there is a bounds override to remove. A value at its
    // default with overridden bounds therefore shows an inactive button until Shift is pressed.
    const bool enabled = no_override && (!at_default || (node->bounds_overrides.contains(index) && only_shift(ctx)));
    const Widget_Result r = button(ctx, "##reset", "reset", enabled ? base : base | Opt::No_Interact);
    if (r.has(Widget_Result::Submit)) {
        ::graph::set_parameter_to_default(node, index);
        // A plain click keeps the overridden bounds; with Shift, erasing is harmless when there is
        // no entry.
        if (only_shift(ctx)) node->bounds_overrides.erase(index);
    }
    tooltip(ctx,
            "Reverts the parameter to its default value. Shift+Click to also reset parameter's bounds override if it "
            "is active");
    return r;
}

void label_cell_aligned(Context& ctx, std::string_view text, Widget_Opts opts, core::Allocator) {
    const Rect c = layout_next(ctx);
    const i32 sx = ctx.style.size(Size_Id::Spacing_X);
    // Label columns are very narrow, so the text may spread over the spacing around them. With a
    // spacing of 6, a cell 4 wide becomes 4 + 24 = 28 wide and starts 12 further left, which keeps
    // its centre in place.
    layout_queue_rect(ctx, Rect{c.x - 2 * sx, c.y, c.w + 4 * sx, c.h});
    const Rect r = layout_next(ctx);
    draw_label(ctx, r, text, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font, opts);
}

void label_cell(Context& ctx, std::string_view text, core::Allocator allocator) {
    label_cell_aligned(ctx, text, Opt::Text_Align_Center, allocator);
}

}  // namespace qui::graph::parameters

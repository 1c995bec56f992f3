// The "Set Parameter Bounds" window: the parameter's bounds override edited live, with the value and
// the timeline keys following every change.
#include <cmath>

#include <fmt/format.h>

#include "graph/graph.h"
#include "graph/mapping.h"
#include "qui/button.h"
#include "qui/context.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/style.h"
#include "qui/value_format.h"
#include "qui/window.h"
#include "qui/graph/parameters/parameters.h"

namespace qui::graph::parameters {

namespace {

using Opt = Widget_Opt;

// Compares the generic type, and writes the count only on success, so a caller that starts it at 0
// keeps 0 for a type that is not one to four f64 components.
bool components_of(core::Type type, i64* count) {
    const core::Type g = ::graph::get_parameter_generic_type(type);
    if (g == core::type_f64()) *count = 1;
    else if (g == core::type_of<f64[2]>()) *count = 2;
    else if (g == core::type_of<f64[3]>()) *count = 3;
    else if (g == core::type_of<f64[4]>()) *count = 4;
    else return false;
    return true;
}

// One bound's line: label, typed entry, reset button and the descriptor's default. `other` is the
// opposite bound, which this one may not reach or pass.
void bound_line(Context& ctx, std::string_view label, std::string_view id, std::string_view reset_id, f64* bound,
                f64 other, bool is_lower, bool hard, f64 def, const ::graph::Parameter_Info* info) {
    draw_label(ctx, layout_next(ctx), label, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font);
    // The field edits a copy, so a refused entry leaves the bound as it was.
    f64 typed = *bound;
    number_field(ctx, id, &typed, info->unit, 0, 0, "%v");
    // Limits apply only to a changed entry; merely drawing the line never alters a stored bound.
    if (typed != *bound) *bound = limit_bound(typed, *bound, other, is_lower, hard, info->min, info->max);
    const Widget_Opts opts{Opt::Hand_Cursor, Opt::No_Frame, Opt::No_Highlight, Opt::Text_Align_Center};
    // A reset is refused like a typed entry when the default would meet the other bound: with
    // bounds -10 to -5 and a default minimum of 0, 0 >= -5 keeps -10.
    if (button(ctx, fmt::format("###{}", reset_id), "reset", *bound == def ? opts | Opt::No_Interact : opts)
            .has(Widget_Result::Submit))
        *bound = limit_bound(def, *bound, other, is_lower, false, info->min, info->max);
    draw_label(ctx, layout_next(ctx), fmt::format("Default: {} {}", format_value("%v", def), info->unit),
               ctx.style.color(Color_Id::Text_Dim), Font_Id::Font);
}

}  // namespace

// With a hard range of 0 to 10 and an upper bound of 4, a typed minimum of -3 becomes 0 and is
// accepted, while 6 is refused and the current minimum comes back.
f64 limit_bound(f64 typed, f64 current, f64 other, bool is_lower, bool hard, f64 min, f64 max) {
    if (!std::isfinite(typed)) return current;  // "1/0" and the like are refused
    // The finite test must come first, because fmax and fmin drop a NaN operand and would turn it
    // into `min`. Clamping precedes the comparison so that the value compared is the one returned.
    if (hard) typed = std::fmin(std::fmax(typed, min), max);
    // The minimum stays below the maximum: a bound at or past the other one is refused.
    if (is_lower ? typed >= other : typed <= other) return current;
    return typed;
}

// Takes the bounds as they stand in the window but tests against the descriptor's range, which is
// what a reset returns to. An empty result means there is nothing to warn about.
std::string_view out_of_bounds_message(::graph::Node* node, i64 index, f64 lower, f64 upper) {
    const ::graph::Parameter_Info* info = ::graph::get_parameter_info(node, index);
    i64 count = 0;
    if (!info || !components_of(info->default_.type, &count)) return {};
    // The value lives inside the node record at the descriptor's offset, as `count` consecutive
    // f64.
    const f64* value = reinterpret_cast<const f64*>(reinterpret_cast<const u8*>(node) + info->offset);
    bool value_out = false;
    for (i64 c = 0; c < count; ++c) value_out = value_out || value[c] < info->min || value[c] > info->max;
    bool keys_out = false;
    auto a = node->parameter_automation.find(index);
    if (a != node->parameter_automation.end())
        for (const ::graph::Lane& lane : a->second.lanes)
            for (const curve::Key* k : lane.keys) {
                // Keys hold normalized values, so what a key means depends on the bounds being
                // edited; it must be converted before it can be compared with the descriptor's
                // range.
                const f64 v = ::graph::normalized_to_value(k->value, lower, upper, info->power);
                keys_out = keys_out || v < info->min || v > info->max;
            }
    if (value_out && keys_out)
        return "The Current parameter value and timeline keys are out of bounds; resetting the bounds will change "
               "these values.";
    if (value_out) return "The Current parameter value is out of bounds; resetting the bounds will change this value.";
    if (keys_out) return "Timeline keys are out of bounds; resetting the bounds will change these values.";
    return {};
}

// Keeps an override only while the bounds differ from the descriptor's. Calling it with the
// default bounds on a node without an override does nothing, so it can run on every frame.
void write_parameter_bounds(::graph::Node* node, i64 index, f64 lower, f64 upper) {
    const ::graph::Parameter_Info* info = ::graph::get_parameter_info(node, index);
    if (!info) return;
    const f64 min = info->min, max = info->max;
    if (lower != min || upper != max) {
        ::graph::set_parameter_bounds_override(node, index, true, lower, upper);
    } else if (node->bounds_overrides.contains(index)) {
        ::graph::clamp_parameter_to_bounds(node, index, min, max);
        // The entry is dropped only if the pair reported back is exactly the default one;
        // otherwise it stays.
        const auto stored = ::graph::set_parameter_bounds_override(node, index, false, min, max);
        if (stored[0] == min && stored[1] == max) node->bounds_overrides.erase(index);
    }
}

void parameter_bounds_window(Context& ctx, ::graph::Node* node, i64 index, core::Allocator) {
    // A closed window returns without end_window; past this point both exits call it.
    if (!begin_window(ctx, "Set Parameter Bounds", Rect{}, {Opt::Popup, Opt::Closed, Opt::Size_To_Content})) return;
    const ::graph::Parameter_Info* info = ::graph::get_parameter_info(node, index);
    if (!info) {
        end_window(ctx);
        return;
    }
    // Local copies collect the edits of both lines and of the reset button, and are written back
    // once at the end.
    auto [lower, upper] = ::graph::get_parameter_bounds(node, index);
    const f64 min = info->min, max = info->max;
    const i64 mode = info->limit_mode;

    layout_row(ctx, {44, 110, 22, 120}, {}, true);
    // Limit mode 1 makes both ends hard, 3 only the minimum and 2 only the maximum. A soft end may
    // be typed beyond the descriptor's range.
    bound_line(ctx, "Min:", "#lower", "reset_lower", &lower, upper, true, mode == 1 || mode == 3, min, info);
    // Reads `lower` after the line above may have changed it, so the two bounds cannot cross
    // within one frame.
    bound_line(ctx, "Max:", "#upper", "reset_upper", &upper, lower, false, mode == 1 || mode == 2, max, info);

    layout_row(ctx, {0}, {1}, true);
    layout_next(ctx);
    layout_row(ctx, {0, 110}, {32}, true);
    const std::string_view message = out_of_bounds_message(node, index, lower, upper);
    // The cell is taken even without a message, which keeps the reset button in the second column.
    const Rect first = layout_next(ctx);
    if (!message.empty()) {
        push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Small));
        push_layout(ctx, first, {});
        layout_row(ctx, {20, 0}, {}, true);
        label(ctx, "", "attention_small");
        label_wrapped(ctx, message);
        pop_layout(ctx);
        pop_font(ctx);
    }
    push_font(ctx, Font_Id::Font, ctx.style.font(Font_Id::Font_Bold));
    const bool at_default = lower == min && upper == max;
    Widget_Opts reset_opts{Opt::Hand_Cursor, Opt::Text_Align_Center};
    if (at_default) reset_opts = reset_opts | Opt::No_Interact;
    if (button(ctx, "Reset Bounds", {}, reset_opts).has(Widget_Result::Submit)) {
        // Both ends are set together, without limit_bound, so the order that can make a single
        // reset fail does not matter here.
        lower = min;
        upper = max;
    }
    pop_font(ctx);

    // Runs on each frame the window is open, after all edits, which is what makes them live.
    write_parameter_bounds(node, index, lower, upper);
    end_window(ctx);
}

}  // namespace qui::graph::parameters

#include "qui/number_drag.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "qui/context.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/number_textbox.h"
#include "qui/renderer/font.h"
#include "qui/style.h"
#include "qui/text_edit.h"
#include "qui/tooltip.h"
#include "qui/value_format.h"
#include "qui/widget_pieces.h"

namespace qui {

namespace {

// The drag divides by max - min: bounds without a finite, non-zero extent make the drag do nothing.
bool has_extent(f64 min, f64 max) { return std::isfinite(min) && std::isfinite(max) && max != min; }

f64 usable_power(f64 p) { return std::isfinite(p) && p > 0 ? p : 1.0; }

// Clamped into [0, 1]; NaN stays NaN (the caller checks the result).
f64 clamp01(f64 x) { return x < 0 ? 0 : x > 1 ? 1 : x; }

// Equal bounds leave the value alone; otherwise each bound applies unless its option lifts it.
f64 clamp_to_bounds(f64 v, f64 min, f64 max, Widget_Opts opts) {
    if (min == max) return v;
    if (!opts.has(Widget_Opt::Allow_Out_Of_Upper_Bounds) && v > max) v = max;
    if (!opts.has(Widget_Opt::Allow_Out_Of_Lower_Bounds) && v < min) v = min;
    return v;
}

// Pixels of horizontal travel that cross the whole range: 300, or 3000 with exactly Shift.
f64 drag_rate(const Io& io) { return io.modifiers == Modifier_Set{Modifier_Key::Shift} ? 3000.0 : 300.0; }

i32 space_width(Context& ctx) {
    renderer::Font* font = ctx.style.font(Font_Id::Font);
    return font ? renderer::text_width(" ", *font) : 0;
}

Widget_Opts alignment_of(Widget_Opts opts) {
    Widget_Opts align;
    if (opts.has(Widget_Opt::Text_Align_Center)) align = align | Widget_Opt::Text_Align_Center;
    if (opts.has(Widget_Opt::Text_Align_Right)) align = align | Widget_Opt::Text_Align_Right;
    return align;
}

// The value in `Text` over the rect, then the unit in `Text_Dim` one space after the drawn value.
void draw_value_label(Context& ctx, Rect rect, f64 value, std::string_view unit, std::string_view format,
                      Widget_Opts opts) {
    const Widget_Opts align = alignment_of(opts);
    const i32 drawn = draw_label(ctx, rect, format_value(format, value), ctx.style.color(Color_Id::Text),
                                 Font_Id::Font, align);
    if (unit.empty()) return;
    const i32 shift = drawn + space_width(ctx);
    draw_label(ctx, {rect.x + shift, rect.y, rect.w - shift, rect.h}, unit, ctx.style.color(Color_Id::Text_Dim),
               Font_Id::Font, align);
}

// The id of a retained value under the pushed widget id; `last_id` keeps the widget's id.
u64 state_id(Context& ctx, std::string_view key) {
    const u64 keep = ctx.last_id;
    const u64 id = get_id(ctx, key);
    ctx.last_id = keep;
    return id;
}

// Moves the pointer back to the point, as far as the platform can; the `Io` position follows only when it
// moved.
void warp_pointer(Io& io, Int2 to) {
    if (io.set_mouse_pos && io.set_mouse_pos(io.udata, to)) io.mouse_pos = to;
}

// A pixel offset w x t rounded to the nearest integer; a t that is not finite counts as 0, and offsets
// are kept far inside the integer range.
i32 span_offset(i32 w, f64 t) {
    if (!std::isfinite(t)) return 0;
    const f64 px = std::round(f64(w) * t);
    return i32(std::min(std::max(px, -1073741824.0), 1073741824.0));
}

i32 text_width_of(Context& ctx, std::string_view text) {
    renderer::Font* font = ctx.style.font(Font_Id::Font);
    return font ? renderer::text_width(text, *font) : 0;
}

// The text with its first pixel at x, vertically centred in the row; returns its width.
i32 draw_text_from(Context& ctx, i32 x, Rect row, std::string_view text, Color color) {
    const i32 pad = ctx.style.size(Size_Id::Padding_X);
    const i32 w = text_width_of(ctx, text);
    draw_label(ctx, {x - pad, row.y, w + 2 * pad, row.h}, text, color, Font_Id::Font, Widget_Opt::No_Ellipses);
    return w;
}

}  // namespace

f64 number_drag_position(f64 value, f64 min, f64 max, f64 power) {
    if (!has_extent(min, max)) return 0;
    const f64 inv = 1.0 / usable_power(power);
    f64 t;
    if (min >= 0) {
        t = std::pow(clamp01((value - min) / (max - min)), inv);
    } else {
        const f64 t0 = -min / (max - min);
        if (value < 0) t = t0 * (1.0 - std::pow(clamp01(value / min), inv));
        else if (value > 0) t = t0 + (1.0 - t0) * std::pow(clamp01(value / max), inv);
        else t = t0;
    }
    return std::isfinite(t) ? t : 0.0;
}

f64 number_drag_value(f64 t, f64 min, f64 max, f64 power) {
    if (!has_extent(min, max)) return min;
    const f64 p = usable_power(power);
    t = std::isfinite(t) ? clamp01(t) : 0.0;
    if (min >= 0) {
        const f64 tp = std::pow(t, p);
        return tp * max + (1.0 - tp) * min;
    }
    const f64 t0 = -min / (max - min);
    if (t < t0) return std::pow(clamp01(1.0 - t / t0), p) * min;
    if (t > t0) return std::pow(clamp01((t - t0) / (1.0 - t0)), p) * max;
    return 0.0;
}

Widget_Result number_drag(Context& ctx, std::string_view label, f64* value, std::string_view unit, f64 min, f64 max,
                          f64 power, std::string_view format, Widget_Opts opts) {
    if (!value) return {};
    // 1. The widget's id and rect.
    const u64 id = push_id(ctx, label);
    const Rect rect = layout_next(ctx, true);
    const u64 changed_id = state_id(ctx, "#changed");
    const bool changed_before = get_state<bool>(ctx, changed_id, false);
    // 2. While the text box edits the value (or has just confirmed it) it has drawn the widget.
    const Number_Textbox_Result entry = number_textbox_raw(ctx, id, rect, value, format, min, max, opts);
    if (entry.editing) {
        pop_id(ctx);
        ctx.last_id = id;
        return entry.bits;
    }
    // 3. The drag control.
    Widget_Result bits = update_control(ctx, id, rect, opts);
    Io& io = ctx.io;
    f64 v = *value;
    // 4. Only frames held with exactly the left button count; the pointer goes back to the press point,
    // so every frame's delta is fresh travel.
    if (bits.has(Widget_Result::Held) && io.mouse_down == Mouse_Buttons{Mouse_Button::Left}) {
        if (io.mouse_delta[0] != 0 && has_extent(min, max)) {
            const f64 t = clamp01(number_drag_position(v, min, max, power) + f64(io.mouse_delta[0]) / drag_rate(io));
            v = std::min(std::max(number_drag_value(t, min, max, power), min), max);
        }
        if (!io.use_mouse_compatibility_mode) {
            io.mouse_cursor = Mouse_Cursor::None;
            warp_pointer(io, io.mouse_pressed_pos);
        }
    }
    // 5. A click that did not change the value opens typed entry in the next frame.
    if (bits.has(Widget_Result::Click) && !changed_before) {
        ctx.active_id = id;
        ctx.updated_active = true;
        ctx.text_edit_state.pending_number_edit = id;
    }
    // 6. Clamp, and report a change.
    v = clamp_to_bounds(v, min, max, opts);
    bool changed_now = false;
    if (v != *value) {
        *value = v;
        bits.add(Widget_Result::Change);
        changed_now = true;
    }
    // 7. The bar filled to the value, and its label.
    const bool clip = !opts.has(Widget_Opt::No_Round_Corners);
    if (clip) push_clip_rect(ctx, rect, true, opts);
    draw_rect(ctx, rect, ctx.style.color(Color_Id::Widget));
    const f64 t = number_drag_position(*value, min, max, power);
    draw_rect(ctx, {rect.x, rect.y, i32(f64(rect.w) * t), rect.h}, ctx.style.color(Color_Id::Widget_Highlight));
    draw_value_label(ctx, rect, *value, unit, format, opts);
    if (clip) pop_clip_rect(ctx);
    draw_control_frame(ctx, id, rect, opts);
    // 8. "#changed" lives for one press.
    set_state(ctx, changed_id, bits.has(Widget_Result::Deactivated) ? false : (changed_before || changed_now));
    pop_id(ctx);
    ctx.last_id = id;
    return bits;
}

Number_Field_Result number_field(Context& ctx, std::string_view label, f64* value, std::string_view unit, f64 min,
                                 f64 max, std::string_view format, Widget_Opts opts) {
    if (!value) return {};
    // 1. The widget's id and rect.
    const u64 id = get_id(ctx, label);
    ctx.last_id = id;
    const Rect rect = layout_next(ctx, true);
    const f64 start = *value;
    // 2. While typed entry is open it draws the widget.
    const Number_Textbox_Result entry = number_textbox_raw(ctx, id, rect, value, format, min, max, opts);
    if (entry.editing) {
        *value = clamp_to_bounds(*value, min, max, opts);
        return {entry.bits, *value};
    }
    // 3. A press opens typed entry in the next frame.
    Widget_Result bits = update_control(ctx, id, rect, {});
    if (ctx.hover_id == id && !opts.has(Widget_Opt::No_Interact)) ctx.io.mouse_cursor = Mouse_Cursor::I_Beam;
    if (bits.has(Widget_Result::Activated)) ctx.text_edit_state.pending_number_edit = id;
    // 4.-5.
    if (!opts.has(Widget_Opt::No_Frame)) draw_widget_rect(ctx, rect, ctx.style.color(Color_Id::Widget), opts);
    draw_value_label(ctx, rect, *value, unit, format, opts);
    // 6. A change only the clamp makes is not reported.
    if (*value != start) {
        bits.add(Widget_Result::Submit);
        bits.add(Widget_Result::Change);
    }
    *value = clamp_to_bounds(*value, min, max, opts);
    return {bits, *value};
}

Widget_Result range_slider(Context& ctx, std::string_view label, f64 values[2], std::string_view unit, f64 min,
                           f64 max, std::string_view format, Widget_Opts opts) {
    if (!values) return {};
    // 1. The widget's id, rect and control; one half per value.
    const u64 id = push_id(ctx, label);
    const Rect rect = layout_next(ctx, true);
    const f64 start[2] = {values[0], values[1]};
    Widget_Result bits = update_control(ctx, id, rect, opts);
    const i32 divider = ctx.style.size(Size_Id::Divider);
    const Rect halves[2] = {{rect.x, rect.y, rect.w / 2, rect.h},
                            {rect.x + rect.w / 2 + divider, rect.y, rect.w - divider - rect.w / 2, rect.h}};
    const u64 field_ids[2] = {state_id(ctx, "#text-edit-min"), state_id(ctx, "#text-edit-max")};
    const u64 text_mode_id = state_id(ctx, "#text-edit-active");
    const u64 handle_ids[2] = {state_id(ctx, "#left_handle"), state_id(ctx, "#right_handle")};
    Panel* panel = ctx.panel_stack.empty() ? nullptr : ctx.panel_stack.back();
    const bool tab_pending = panel && panel->pending_focus != 0;
    Io& io = ctx.io;

    // 2. Text mode: two fields side by side, low and high.
    if (ctx.active_id == field_ids[0] || ctx.active_id == field_ids[1] ||
        (tab_pending && get_state<bool>(ctx, text_mode_id, false))) {
        push_color(ctx, Color_Id::Widget, ctx.style.color(Color_Id::Textbox_Background));
        static constexpr std::string_view names[2] = {"#text-edit-min", "#text-edit-max"};
        static constexpr std::string_view captions[2] = {" min", " max"};
        for (i32 i = 0; i < 2; ++i) {
            const Rect half = halves[i];
            layout_queue_rect(ctx, half);
            const Widget_Opt corners = i == 0 ? Widget_Opt::Round_Left_Corners_Only : Widget_Opt::Round_Right_Corners_Only;
            const Number_Field_Result r = number_field(ctx, names[i], &values[i], "", min, max, format, opts | corners);
            bits.bits = u16(bits.bits | r.bits.bits);
            const Text_Edit_State& s = ctx.text_edit_state;
            const std::string shown = s.id == field_ids[i] ? s.text : format_value(format, values[i]);
            const i32 tw = text_width_of(ctx, shown);
            push_clip_rect(ctx, {half.x, half.y, half.w - divider, half.h}, true, Widget_Opt::No_Round_Corners);
            draw_label(ctx, {half.x + tw, half.y, half.w - tw, half.h}, captions[i], ctx.style.color(Color_Id::Text_Dim),
                       Font_Id::Font, Widget_Opt::No_Ellipses);
            pop_clip_rect(ctx);
        }
        if (values[0] > values[1]) std::swap(values[0], values[1]);
        pop_color(ctx);
        set_state(ctx, text_mode_id, true);
        ctx.last_id = id;
        ctx.last_rect = rect;
        pop_id(ctx);
        return bits;
    }

    // 3. Drag mode. a. Two slots of the Tab order: a Tab focus landing on either shows the fields next
    // frame.
    bool text_mode_next = false;
    if (panel) {
        const i32 c = panel->focus_counter;
        text_mode_next = panel->pending_focus == c || panel->pending_focus == c + 1;
        panel->focus_counter += 2;
    }
    // b. A click that did not become a drag types the bound of its half, from the next frame on.
    if (bits.has(Widget_Result::Click) && io.mouse_drag_protection) {
        for (i32 i = 0; i < 2; ++i)
            if (mouse_over(ctx, halves[i])) {
                ctx.active_id = field_ids[i];
                ctx.updated_active = true;
                ctx.text_edit_state.pending_number_edit = field_ids[i];
            }
    }
    // c. Dragging pans the span, its width kept.
    const bool extent = has_extent(min, max);
    if (bits.has(Widget_Result::Held) && io.mouse_down == Mouse_Buttons{Mouse_Button::Left} && io.mouse_delta[0] != 0 &&
        extent && !(values[0] <= min && values[1] >= max)) {
        const f64 d = f64(io.mouse_delta[0]) / drag_rate(io) * (max - min);
        f64 lo = values[0] + d, hi = values[1] + d;
        if (lo < min) hi += min - lo, lo = min;
        if (hi > max) lo -= hi - max, hi = max;
        values[0] = std::max(lo, min);
        values[1] = std::min(hi, max);
    }
    // d. The span; nothing without an extent.
    const f64 t0 = extent ? (values[0] - min) / (max - min) : 0.0, t1 = extent ? (values[1] - min) / (max - min) : 0.0;
    const i32 r0 = span_offset(rect.w, t0), r1 = span_offset(rect.w, t1);
    const Rect span{rect.x + r0, rect.y, std::max(divider, r1 - r0), rect.h};
    push_clip_rect(ctx, rect, true);
    draw_rect(ctx, rect, ctx.style.color(Color_Id::Widget));
    if (extent) draw_rect(ctx, span, ctx.style.color(Color_Id::Widget_Highlight));
    pop_clip_rect(ctx);
    draw_control_frame(ctx, id, rect);
    // e. The pointer hides while the span is held and reappears over the span's centre after a drag;
    // in mouse compatibility mode it is neither hidden nor moved.
    if (!io.use_mouse_compatibility_mode) {
        if (ctx.active_id == id) io.mouse_cursor = Mouse_Cursor::None;
        if (bits.has(Widget_Result::Deactivated) && !io.mouse_drag_protection)
            warp_pointer(io, {span.x + span.w / 2, io.mouse_pos[1]});
    }
    // f. "low unit min" at the left, "max high unit" right-aligned.
    {
        const Color text = ctx.style.color(Color_Id::Text), dim = ctx.style.color(Color_Id::Text_Dim);
        const i32 pad = ctx.style.size(Size_Id::Padding_X), space = space_width(ctx);
        Rect cell = rect;
        const auto next = [&](std::string_view s, Color color) {
            const i32 drawn = draw_label(ctx, cell, s, color, Font_Id::Font, Widget_Opt::No_Ellipses);
            cell.x += drawn;
            cell.w -= drawn;
        };
        next(format_value(format, values[0]), text);
        cell.x += space;
        cell.w -= space;
        next(unit, dim);
        next(" min", dim);
        const i32 region_x = cell.x + pad + pad * 3 / 2;
        push_clip_rect(ctx, {region_x, rect.y, rect.x + rect.w - region_x, rect.h}, true, Widget_Opt::No_Round_Corners);
        const i32 unit_x = rect.x + rect.w - 2 * pad - text_width_of(ctx, unit);
        draw_text_from(ctx, unit_x, rect, unit, dim);
        const std::string high = format_value(format, values[1]);
        const i32 high_x = unit_x - space - text_width_of(ctx, high);
        draw_text_from(ctx, high_x, rect, high, text);
        draw_text_from(ctx, high_x - text_width_of(ctx, "max "), rect, "max ", dim);
        pop_clip_rect(ctx);
    }
    // g.
    range_handle(ctx, handle_ids[0], rect, span, min, max, values, 0);
    range_handle(ctx, handle_ids[1], rect, span, min, max, values, 1);
    // h. The span's width beside it while a handle is dragged (shown at once: the handle is active).
    if (ctx.active_id == handle_ids[0] || ctx.active_id == handle_ids[1]) {
        const Rect kept = ctx.last_rect;
        ctx.last_rect = span;
        const bool shown = begin_tooltip(ctx, {}, true, false);
        if (shown) {
            push_size(ctx, Size_Id::Spacing_X, Unit(0));
            push_size(ctx, Size_Id::Padding_X, Unit(0));
            const std::string width = format_value(format, values[1] - values[0]);
            const std::string unit_text = " " + std::string(unit);
            const std::pair<std::string_view, Color_Id> cells[3] = {
                {"Range: ", Color_Id::Text_Dim}, {width, Color_Id::Text}, {unit_text, Color_Id::Text_Dim}};
            for (const auto& [s, color] : cells) {
                const std::string_view one[1] = {s};
                layout_fit_labels(ctx, one, false, 0);
                draw_label(ctx, layout_next(ctx), s, ctx.style.color(color), Font_Id::Font);
            }
            pop_size(ctx);
            pop_size(ctx);
        }
        end_tooltip(ctx, {}, shown);
        ctx.last_rect = kept;
    }
    // i.
    if (values[0] != start[0] || values[1] != start[1]) bits.add(Widget_Result::Change);
    set_state(ctx, text_mode_id, text_mode_next);
    ctx.last_id = id;
    // 4. The widget is the last one.
    ctx.last_rect = rect;
    pop_id(ctx);
    return bits;
}

}  // namespace qui

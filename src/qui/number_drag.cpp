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
#include "qui/value_format.h"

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
    // 1.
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
    // 3.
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
    // 6.
    v = clamp_to_bounds(v, min, max, opts);
    bool changed_now = false;
    if (v != *value) {
        *value = v;
        bits.add(Widget_Result::Change);
        changed_now = true;
    }
    // 7.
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
    // 1.
    const u64 id = get_id(ctx, label);
    ctx.last_id = id;
    const Rect rect = layout_next(ctx, true);
    const f64 start = *value;
    // 2.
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

}  // namespace qui

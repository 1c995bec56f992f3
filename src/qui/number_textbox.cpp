#include "qui/number_textbox.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "expr_lang/expr_lang.h"
#include "qui/common/text.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/renderer/draw_list.h"
#include "qui/renderer/font.h"
#include "qui/style.h"
#include "qui/text_edit.h"
#include "qui/textbox.h"

namespace qui {

namespace {

// Min equal to max means unbounded; the two options lift one limit each.
template <class T>
T clamp_to_bounds(T v, T min, T max, Widget_Opts opts) {
    if (min == max) return v;
    if (!opts.has(Widget_Opt::Allow_Out_Of_Lower_Bounds) && v < min) v = min;
    if (!opts.has(Widget_Opt::Allow_Out_Of_Upper_Bounds) && v > max) v = max;
    return v;
}

struct Evaluated {
    f64 value = 0;
    bool ok = false;
};

Evaluated evaluate(std::string_view text) {
    const expr_lang::Expression_Result r = expr_lang::evaluate_expression(text);
    if (r.valid && r.value.is_number() && std::isfinite(r.value.number)) return {r.value.number, true};
    return {};
}

// Steps 1 to 4 of the text-entry stage, shared by both field kinds: start of entry, the Tab slot and the
// text box. Returns false when no text box ran (the caller shows its idle look).
template <class Format>
bool run_entry(Context& ctx, u64 id, Rect rect, Widget_Opts opts, Format&& format_value_text, Widget_Result& bits) {
    Text_Edit_State& s = ctx.text_edit_state;
    if (opts.has(Widget_Opt::No_Interact)) return false;
    if (s.pending_number_edit == id) {
        s.number_edit_text = format_value_text();
        text_edit_bind(ctx, s, id, &s.number_edit_text);
        s.pending_number_edit = 0;
    }
    if (s.id != id) {
        Panel* panel = ctx.panel_stack.empty() ? nullptr : ctx.panel_stack.back();
        if (!panel) return false;
        if (panel->pending_focus != panel->focus_counter) {
            panel->focus_counter += 1;
            return false;
        }
        s.pending_number_edit = id;
        panel->focus_counter += 1;
    }
    bits = textbox_raw(ctx, id, rect, &s.number_edit_text, "", opts | Widget_Opt::Number_Increment_Shortcuts);
    return true;
}

}  // namespace

Number_Textbox_Result number_textbox_raw(Context& ctx, u64 id, Rect rect, f64* value, std::string_view format,
                                         f64 min, f64 max, Widget_Opts opts) {
    Text_Edit_State& s = ctx.text_edit_state;
    Widget_Result bits;
    if (!run_entry(ctx, id, rect, opts, [&] { return format_value(format, *value); }, bits)) return {};
    if (bits.has(Widget_Result::Submit) || bits.has(Widget_Result::Deactivated)) {
        const Evaluated e = evaluate(s.number_edit_text);
        if (e.ok) {
            if (e.value != *value) bits.add(Widget_Result::Submit);
            *value = e.value;
        } else if (s.number_edit_text.empty()) {
            if (*value != 0.0) bits.add(Widget_Result::Submit);
            *value = 0.0;
        } else {
            s.error = true;
            ctx.active_id = ctx.last_id;
        }
    }
    if (opts.has(Widget_Opt::Update_On_Change) && bits.has(Widget_Result::Change)) {
        const Evaluated e = evaluate(s.number_edit_text);
        if (e.ok) *value = e.value;
    } else {
        bits.remove(Widget_Result::Change);
    }
    *value = clamp_to_bounds(*value, min, max, opts);
    return {bits.has(Widget_Result::Submit) || ctx.active_id == id, bits};
}

Widget_Result integer_field(Context& ctx, std::string_view label, i128* value, i128 min, i128 max,
                            std::string_view unit, std::string_view format, Integer_Parse_Proc parse,
                            Widget_Opts opts) {
    Text_Edit_State& s = ctx.text_edit_state;
    const u64 id = get_id(ctx, label);
    ctx.last_id = id;
    const Rect rect = layout_next(ctx, true);
    const i128 start = *value;
    if (!opts.has(Widget_Opt::No_Interact)) {
        Widget_Result bits;
        if (run_entry(ctx, id, rect, opts, [&] { return format_value(format, *value); }, bits)) {
            if (bits.has(Widget_Result::Submit) || bits.has(Widget_Result::Deactivated)) {
                const Integer_Parse_Result r = parse ? parse(s.number_edit_text) : Integer_Parse_Result{};
                if (r.ok) {
                    if (r.value != *value) bits.add(Widget_Result::Submit);
                    *value = r.value;
                } else if (s.number_edit_text.empty()) {
                    if (*value != 0) bits.add(Widget_Result::Submit);
                    *value = 0;
                } else {
                    s.error = true;
                    ctx.active_id = ctx.last_id;
                }
            }
            if (opts.has(Widget_Opt::Update_On_Change) && bits.has(Widget_Result::Change)) {
                const Integer_Parse_Result r = parse ? parse(s.number_edit_text) : Integer_Parse_Result{};
                if (r.ok) *value = r.value;
            } else {
                bits.remove(Widget_Result::Change);
            }
            *value = clamp_to_bounds(*value, min, max, opts);
            if (bits.has(Widget_Result::Submit) || ctx.active_id == id) return bits;
        }
    }
    // Idle look.
    Widget_Result bits = update_control(ctx, id, rect, {});
    if (ctx.hover_id == id && !opts.has(Widget_Opt::No_Interact)) ctx.io.mouse_cursor = Mouse_Cursor::I_Beam;
    if (bits.has(Widget_Result::Activated)) s.pending_number_edit = id;
    if (!opts.has(Widget_Opt::No_Frame) && !ctx.window_stack.empty() && ctx.window_stack.back() && ctx.renderer.draw_list) {
        renderer::add_draw_command_on_change(*ctx.renderer.draw_list, ctx.window_stack.back()->z_index);
        using C = renderer::Rounded_Corner;
        renderer::Rounded_Corners corners = renderer::Rounded_Corners::all();
        if (opts.has(Widget_Opt::Round_Right_Corners_Only)) corners = {C::Top_Right, C::Bottom_Right};
        else if (opts.has(Widget_Opt::Round_Left_Corners_Only)) corners = {C::Top_Left, C::Bottom_Left};
        else if (opts.has(Widget_Opt::Round_Bottom_Corners_Only)) corners = {C::Bottom_Right, C::Bottom_Left};
        else if (opts.has(Widget_Opt::Round_Top_Corners_Only)) corners = {C::Top_Left, C::Top_Right};
        else if (opts.has(Widget_Opt::No_Round_Corners)) corners = {};
        const i32 radius = opts.has(Widget_Opt::No_Round_Corners) ? 0
                           : ctx.style.size(opts.has(Widget_Opt::Wide_Round_Corners) ? Size_Id::Corner_Radius2
                                                                                     : Size_Id::Corner_Radius);
        const i32 shorter = std::min(rect.w, rect.h);
        renderer::add_rect_rounded(ctx.renderer, ctx.style.color(Color_Id::Widget), corners,
                                   {f32(rect.x), f32(rect.y)}, {f32(rect.w), f32(rect.h)},
                                   shorter > 0 ? 2.0f * f32(radius) / f32(shorter) : 0.0f);
    }
    Widget_Opts align;
    if (opts.has(Widget_Opt::Text_Align_Center)) align = align | Widget_Opt::Text_Align_Center;
    if (opts.has(Widget_Opt::Text_Align_Right)) align = align | Widget_Opt::Text_Align_Right;
    const std::string shown = format_value(format, *value);
    const i32 drawn = draw_label(ctx, rect, shown, ctx.style.color(Color_Id::Text), Font_Id::Font, align);
    if (!unit.empty()) {
        renderer::Font* font = ctx.style.font(Font_Id::Font);
        const i32 space = font ? renderer::text_width(" ", *font) : 0;
        Rect unit_rect = rect;
        unit_rect.x += drawn + space;
        unit_rect.w -= drawn + space;
        draw_label(ctx, unit_rect, unit, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font, align);
    }
    if (*value != start) {
        bits.add(Widget_Result::Submit);
        bits.add(Widget_Result::Change);
    }
    *value = clamp_to_bounds(*value, min, max, opts);
    return bits;
}

}  // namespace qui

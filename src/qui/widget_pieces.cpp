/*
 * Draws four independent interface pieces: a title row with an optional note, three dots that
 * light up in turn, one grip of a two-ended range, and the ticks of a time ruler. They keep no
 * state of their own: the dots follow the context's clock, and a drag lives in the context's input
 * record and the caller's two numbers. Pushed ids, sizes and colours are popped before returning,
 * so an early return added in between would unbalance the context's stacks.
 */
#include "qui/widget_pieces.h"

#include <algorithm>
#include <cmath>

#include <fmt/printf.h>
#include "qui/button.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/renderer/font.h"
#include "qui/tooltip.h"

namespace qui {

// `x` is a running pen: icon, title, one space and subtitle move it right by their widths, and the
// note's tooltip is placed from where it stops.
void header_row(Context& ctx, std::string_view title, std::string_view subtitle, std::string_view icon,
                std::string_view note) {
    begin_sub_layout(ctx, Unit(0), Unit(0));
    push_id(ctx, title);
    layout_row(ctx, {Unit(0), Unit(30)}, {Unit(Size_Id::Header_Height)}, true);
    const Rect c = layout_next(ctx);
    i32 x = c.x;
    if (!icon.empty()) {
        const i32 w = resolve_unit(ctx, Unit(28));
        draw_widget_icon(ctx, 0, {c.x, c.y, w, c.h}, icon);
        x += ctx.style.size(Size_Id::Padding_X) + w;
    }
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    x += draw_label(ctx, {x, c.y, c.w, c.h}, title, ctx.style.color(Color_Id::Text), Font_Id::Font2);
    if (renderer::Font* f2 = ctx.style.font(Font_Id::Font2)) x += renderer::text_width(" ", *f2);
    x += draw_label(ctx, {x, c.y, c.w, c.h}, subtitle, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font2);
    pop_size(ctx);
    if (!note.empty()) {
        const Rect s = layout_next(ctx);
        // A square as wide as the cell, centred vertically: a cell 30 wide and 40 high puts it 5
        // pixels down.
        layout_queue_rect(ctx, {s.x, s.y + (s.h - s.w) / 2, s.w, s.w});
        button(ctx, "##attention", "attention_small",
               Widget_Opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Frame});
        if (ctx.hover_id == ctx.last_id) {
            // Read after `pop_size`, since the padding is zero while the labels are drawn.
            const i32 pad = ctx.style.size(Size_Id::Padding_X);
            const Rect r{x + pad, c.y + pad, (c.x + c.w) - x, c.h - 2 * pad};
            const bool begun = begin_tooltip(ctx, r, true, false);
            if (begun) {
                layout_row(ctx, {}, {Unit(1)}, true);
                label_wrapped(ctx, note, Font_Id::Font);
            }
            end_tooltip(ctx, r, begun);
        }
    }
    layout_row(ctx, {Unit(0)}, {Unit(Size_Id::Height)}, true);
    pop_id(ctx);
    end_sub_layout(ctx);
}

void loading_indicator(Context& ctx, std::string_view text) {
    const Rect cell = layout_next(ctx);
    const i32 d = resolve_unit(ctx, Unit(10));
    const f64 t5 = 5.0 * ctx.current_time;
    const f64 whole = std::trunc(t5);
    const f64 f = t5 - whole;
    // Taking the remainder first keeps a large clock value within the integer's range. At time
    // 0.5, `t5` is 2.5, so the third dot (k = 2) is lit and half faded.
    const i64 k = std::isfinite(whole) ? i64(std::fmod(whole, 3.0)) : 0;
    const Color lit = ctx.style.color(Color_Id::Text), dim = ctx.style.color(Color_Id::Dimmer);
    for (i32 i = 0; i < 3; ++i) {
        const f64 w = i == k ? 1.0 - f : 0.0;
        const auto mix = [w](u8 a, u8 b) { return u8(std::trunc(f64(a) * w + f64(b) * (1.0 - w))); };
        const Color c{mix(lit.r, dim.r), mix(lit.g, dim.g), mix(lit.b, dim.b), mix(lit.a, dim.a)};
        draw_icon(ctx, {cell.x + i * d, cell.y, d, cell.h}, "animation_curve_point", c);
    }
    draw_label(ctx, {cell.x + 3 * d, cell.y, cell.w - 3 * d, cell.h}, text, ctx.style.color(Color_Id::Text),
               Font_Id::Font);
}

void range_handle(Context& ctx, u64 id, Rect track, Rect range, f64 min, f64 max, f64 values[2], i32 index) {
    if (!values || (index != 0 && index != 1)) return;
    const i32 w = resolve_unit(ctx, Unit(16)), h = resolve_unit(ctx, Unit(22)), o = resolve_unit(ctx, Unit(4));
    const i32 bottom = range.y + range.h;
    // Each grip overlaps the range by `o` and sticks out of its end by the rest, `w - o`.
    const i32 x = index == 0 ? range.x + o - w : range.x + range.w - o;
    const Rect handle{x, bottom - h / 2, w, h};
    const Widget_Result r = update_control(ctx, id, handle);
    Io& io = ctx.io;
    // The value at the press is kept because the drag adds the whole distance from the press point
    // to it; clamped steps therefore don't accumulate.
    if (r.has(Widget_Result::Activated)) io.active_in_value = {values[index], values[index]};
    if (r.has(Widget_Result::Held) && io.mouse_down == Mouse_Buttons{Mouse_Button::Left}) {
        // A track without width has no scale: the drag is ignored rather than divided by zero.
        if (io.mouse_delta[0] != 0 && track.w > 0) {
            // On a track 200 pixels wide for 0..10, moving 40 pixels adds 2.
            const f64 moved = f64(io.mouse_pos[0] - io.mouse_pressed_pos[0]) * (max - min) / f64(track.w);
            const f64 v = io.active_in_value[0] + moved;
            if (std::isfinite(v)) values[index] = v;
        }
        // Keeps min <= values[0] <= values[1] <= max, so one grip stops at the other.
        if (index == 0) values[0] = std::min(std::max(values[0], min), values[1]);
        else values[1] = std::min(std::max(values[1], values[0]), max);
    }
    push_color(ctx, Color_Id::Text, ctx.style.color(Color_Id::Accent));
    draw_widget_icon(ctx, id, handle, index == 0 ? "range_handle_left" : "range_handle_right");
    pop_color(ctx);
}

// Marks the middle of the interval, then recurses into both halves. With width 200, start 0 and
// half_span 1 it draws 1.00, then 0.50 and 1.50; the quarters, 50 wide, stop it. The interval's
// own ends get no tick.
void timeruler_ticks(Context& ctx, Rect ruler, i32 tick_length, i32 thickness, Color color, f64 x, f64 width,
                     f64 start, f64 half_span) {
    // Truncating a non-finite position to pixels is undefined: such an interval draws nothing.
    if (!std::isfinite(x) || !std::isfinite(width)) return;
    // The negated comparison also stops on a NaN `half_span`.
    if (width <= 80.0 || !(half_span >= 0.005)) return;
    const f64 mid = x + width / 2.0;
    const f64 mt = std::trunc(mid);
    if (mt < f64(INT32_MIN) || mt > f64(INT32_MAX)) return;
    const i32 m = i32(mt);
    draw_rect(ctx, {m, ruler.y + ruler.h - tick_length - thickness, thickness, tick_length}, color);
    const std::string text = fmt::sprintf("%.2f", start + half_span);
    draw_label(ctx, {m - 20 * thickness, ruler.y, 40 * thickness, ruler.h / 2}, text,
               ctx.style.color(Color_Id::Text_Dim), Font_Id::Font_Small,
               Widget_Opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Ellipses});
    timeruler_ticks(ctx, ruler, tick_length, thickness, color, x, width / 2.0, start, half_span / 2.0);
    timeruler_ticks(ctx, ruler, tick_length, thickness, color, mid, width / 2.0, start + half_span, half_span / 2.0);
}

}  // namespace qui

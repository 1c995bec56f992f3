#include <algorithm>
#include <cmath>
#include <limits>

#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/motion.h"
#include "qui/window.h"

namespace qui {

namespace {

// (len - t) x scroll / overflow in 64 bits: contents of millions of pixels overflow 32 bits; an overflow of
// 0 or less (no scrollable range) puts the thumb at the start.
i32 thumb_offset(i32 len, i32 t, i32 scroll, i32 overflow) {
    if (overflow <= 0) return 0;
    return i32(i64(len - t) * i64(scroll) / i64(overflow));
}

// a x b / c for the thumb length; a content of 0 or less leaves the numerator's length.
i32 scaled_length(i32 a, i32 b, i32 c) {
    if (c <= 0) return b;
    return i32(i64(a) * i64(b) / i64(c));
}

u64 int_id(Context& ctx, i64 n) {
    u8 bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = u8(u64(n) >> (8 * i));
    return get_id_bytes(ctx, bytes, 8);
}

i32 to_i32(f64 v) {
    if (!(v == v)) return 0;
    return i32(std::clamp(std::trunc(v), f64(std::numeric_limits<i32>::min()), f64(std::numeric_limits<i32>::max())));
}

}  // namespace

Scrollbar_Rects get_scrollbar_rects(Context& ctx, const Panel& panel, i32 o, Rect R, Int2 C, bool vertical,
                                    Widget_Opts opts) {
    const i32 s = ctx.style.size(Size_Id::Scrollbar_Size);
    const i32 d = ctx.style.size(Size_Id::Divider);
    const i32 b = s - d;
    const bool thin = opts.has(Widget_Opt::Alt_Scrollbars);
    Scrollbar_Rects out;
    if (vertical) {
        const Rect bar{R.x + R.w + d, R.y, b, R.h};
        out.bar = bar;
        if (!thin) {
            out.start_button = {bar.x, bar.y, bar.w, b};
            out.end_button = {bar.x, bar.y + bar.h - b, bar.w, b};
            const Rect track{bar.x, bar.y + b, bar.w, bar.h - 2 * b};
            const i32 t = std::max(std::min(60, R.h - 2 * s), scaled_length(R.h, track.h, C[1]));
            out.thumb = {track.x, track.y + thumb_offset(track.h, t, panel.scroll[1], o), track.w, t};
            out.divider = {bar.x - d, bar.y, d, bar.h + s};
        } else {
            const i32 t = std::max(60, scaled_length(R.h, bar.h, C[1]));
            const i32 e = resolve_unit(ctx, Unit(5));
            out.thumb = {bar.x, bar.y + thumb_offset(bar.h, t, panel.scroll[1], o) + e, bar.w, t - 2 * e};
        }
    } else {
        const Rect bar{R.x, R.y + R.h + d, R.w, b};
        out.bar = bar;
        if (!thin) {
            out.start_button = {bar.x, bar.y, b, bar.h};
            out.end_button = {bar.x + bar.w - b, bar.y, b, bar.h};
            const Rect track{bar.x + b, bar.y, bar.w - 2 * b, bar.h};
            const i32 t = std::max(std::min(60, R.w - 2 * s), scaled_length(R.w, track.w, C[0]));
            out.thumb = {track.x + thumb_offset(track.w, t, panel.scroll[0], o), track.y, t, track.h};
            out.divider = {bar.x, bar.y - d, bar.w + s, d};
        } else {
            const i32 t = std::max(60, scaled_length(R.w, bar.w, C[0]));
            const i32 e = resolve_unit(ctx, Unit(5));
            out.thumb = {bar.x + thumb_offset(bar.w, t, panel.scroll[0], o) + e, bar.y, t - 2 * e, bar.h};
        }
    }
    return out;
}

void panel_scrollbar(Context& ctx, Panel& panel, Rect R, Int2 C, bool horizontal, i32 axis, Widget_Opts opts) {
    Io& io = ctx.io;
    const usize a = usize(axis);
    push_id(ctx, horizontal ? "#horizontal_scroll" : "#vertical_scroll");
    push_size(ctx, Size_Id::Corner_Radius, Unit(2));
    const i32 s = ctx.style.size(Size_Id::Scrollbar_Size);
    const i32 len = horizontal ? R.w : R.h;
    const i32 o = C[a] - len;
    if (o <= 0 || len < 2 * s) {
        panel.scroll[a] = 0;
        panel.scroll_target[a] = 0;
        pop_size(ctx);
        pop_id(ctx);
        return;
    }
    Scrollbar_Rects rects = get_scrollbar_rects(ctx, panel, o, R, C, !horizontal, opts);
    const u64 thumb_id = int_id(ctx, 1);
    const u64 start_id = int_id(ctx, 2);
    const u64 end_id = int_id(ctx, 3);

    // Thumb: moving the pointer by the bar's length less 2s scrolls by the whole content.
    const Widget_Result tr = update_control(ctx, thumb_id, rects.thumb);
    if (tr.has(Widget_Result::Activated)) io.active_in_value = {f64(panel.scroll_target[a]), f64(panel.scroll_target[a])};
    if (tr.has(Widget_Result::Held)) {
        const i32 bar_len = horizontal ? rects.bar.w : rects.bar.h;
        const f64 k = f64(bar_len - 2 * s) / f64(C[a]);
        // A bar no longer than 2s gives k = 0: the drag has no meaning then and is ignored.
        if (k > 0 && std::isfinite(k)) {
            const f64 moved = f64(io.mouse_pos[a] - io.mouse_pressed_pos[a]);
            panel.scroll_target[a] = to_i32(io.active_in_value[a] + moved / k);
        }
    }

    // Arrow buttons: one step per press.
    const i32 step = resolve_unit(ctx, Unit(60));
    if (update_control(ctx, start_id, rects.start_button, Widget_Opt::Hand_Cursor).has(Widget_Result::Activated))
        panel.scroll_target[a] -= step;
    if (update_control(ctx, end_id, rects.end_button, Widget_Opt::Hand_Cursor).has(Widget_Result::Activated))
        panel.scroll_target[a] += step;

    // Limits and smoothing: 30 % of the remaining distance per frame at 60 frames a second, as much in
    // the time that passed on any other frame, snapping on the last pixel; at rest once the target has
    // stayed put for `motion_rest_seconds`, however slow the frames.
    panel.scroll_target[a] = std::clamp(panel.scroll_target[a], 0, o);
    if (panel.scroll_target[a] != panel.scroll_goal[a]) {
        panel.scroll_goal[a] = panel.scroll_target[a];
        panel.scroll_goal_time[a] = ctx.current_time;
    }
    const i32 old = std::clamp(panel.scroll[a], 0, o);
    panel.scroll[a] = i32(std::trunc(approach(f64(old), f64(panel.scroll_target[a]), 0.3, ctx.frame_seconds)));
    // (Within a pixel of the target after a long frame's step is at rest too; at 60 frames a second such
    // a step is never more than a pixel.)
    if (std::abs(i64(panel.scroll[a]) - i64(old)) <= 1 ||
        std::abs(i64(panel.scroll[a]) - i64(panel.scroll_target[a])) <= 1 ||
        ctx.current_time - panel.scroll_goal_time[a] >= motion_rest_seconds)
        panel.scroll[a] = panel.scroll_target[a];

    rects = get_scrollbar_rects(ctx, panel, o, R, C, !horizontal, opts);

    draw_rect(ctx, rects.divider, ctx.style.color(Color_Id::Divider));
    const i32 p = resolve_unit(ctx, Unit(4));
    const Rect t = rects.thumb;
    const Rect inset = horizontal ? Rect{t.x, t.y + p, t.w, t.h - 2 * p} : Rect{t.x + p, t.y, t.w - 2 * p, t.h};
    if (ctx.renderer.draw_list && !ctx.window_stack.empty()) {
        renderer::add_draw_command_on_change(*ctx.renderer.draw_list, ctx.window_stack.back()->z_index);
        const i32 shorter = std::min(inset.w, inset.h);
        const f32 rounding = shorter > 0 ? 2.0f * f32(ctx.style.size(Size_Id::Corner_Radius)) / f32(shorter) : 0.0f;
        renderer::add_rect_rounded(ctx.renderer, ctx.style.color(Color_Id::Widget), renderer::Rounded_Corners::all(),
                                   {f32(inset.x), f32(inset.y)}, {f32(inset.w), f32(inset.h)}, rounding);
    }
    draw_control_frame(ctx, thumb_id, inset);
    if (!opts.has(Widget_Opt::Alt_Scrollbars)) {
        const auto tint = [&](u64 id) {
            return ctx.style.color(ctx.hover_id == id ? Color_Id::Text : Color_Id::Text_Dim);
        };
        draw_icon(ctx, rects.start_button, horizontal ? "scroll_left" : "scroll_up", tint(start_id));
        draw_icon(ctx, rects.end_button, horizontal ? "scroll_right" : "scroll_down", tint(end_id));
    }

    // The wheel goes to the innermost panel under the pointer that can still move that way.
    if (!horizontal && mouse_over(ctx, R)) {
        const i32 v = io.scroll_delta[1];
        const bool at_end = (v > 0 && panel.scroll[1] == 0) || (v < 0 && panel.scroll[1] == o);
        if (!at_end) ctx.scroll_target = &panel;
    }
    pop_size(ctx);
    pop_id(ctx);
}

}  // namespace qui

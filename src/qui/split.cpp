// Split bars and the box selection.
#include "qui/split.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "qui/draw.h"
#include "qui/style.h"

namespace qui {

void draggable(Context& ctx, std::string_view name, bool from_end, f64* value, bool vertical, f64 default_value) {
    layout_row(ctx, {Unit(0)}, {Unit(0)}, true);
    const Rect r = layout_next(ctx, true);
    const u64 id = get_id(ctx, name);
    const bool fixed = std::fabs(default_value) > 1;

    // A fixed split neither reads nor writes the state. A fraction that is not finite (a damaged setting
    // or a caller's variable) falls back to the default, and so does a default that is not finite.
    const f64 def = std::isfinite(default_value) ? default_value : 0.5;
    f64 t = def;
    if (!fixed) {
        t = value ? *value : get_state<f64>(ctx, id, def);
        if (!std::isfinite(t)) t = def;
    }

    const i32 d = ctx.style.size(Size_Id::Divider);
    const i32 total = vertical ? r.h : r.w;
    i32 pos = 0;
    if (fixed) {
        const i32 s = resolve_unit(ctx, Unit(i32(std::trunc(default_value))));
        pos = from_end ? total - s : s;
    } else {
        t = std::clamp(t, split_min_fraction, split_max_fraction);
        pos = i32(std::trunc(t * f64(total))) - d;
    }

    const Rect bar = vertical ? Rect{r.x, r.y + pos, r.w, d} : Rect{r.x + pos, r.y, d, r.h};
    draw_rect(ctx, bar, ctx.style.color(Color_Id::Divider));

    if (!fixed) {
        const i32 g = std::max<i32>(1, i32(round_half_away(8.0 * ctx.style.scale)));
        const Rect grab = vertical ? Rect{r.x, r.y + pos - g / 2, r.w, g} : Rect{r.x + pos - g / 2, r.y, g, r.h};
        const Widget_Result result = update_control(ctx, id, grab, Widget_Opt::Priority);
        f64 next = t;
        if (result.has(Widget_Result::Activated)) ctx.io.active_in_value = {t, t};
        if (ctx.active_id == id && ctx.io.mouse_down == Mouse_Buttons{Mouse_Button::Left}) {
            const usize axis = vertical ? 1 : 0;
            // An area of size 0 has no fraction to drag: the drag is ignored.
            if (total > 0) {
                const i32 travel = ctx.io.mouse_pos[axis] - ctx.io.mouse_pressed_pos[axis];
                next = ctx.io.active_in_value[axis] + f64(travel) / f64(total);
            }
            ctx.io.pressed_panel = nullptr;
        }
        if (result.has(Widget_Result::Click) && ctx.io.click_count == 2) next = def;
        set_state(ctx, id, next);
        if (ctx.active_id == id || ctx.hover_id == id)
            ctx.io.mouse_cursor = vertical ? Mouse_Cursor::Vertical_Resize : Mouse_Cursor::Horizontal_Resize;
        t = next;
    }

    // Queued second pane first: the queue hands out the first pane, then the second.
    if (vertical) {
        layout_queue_rect(ctx, {r.x, r.y + pos + d, r.w, r.h - pos - d});
        layout_queue_rect(ctx, {r.x, r.y, r.w, pos});
    } else {
        layout_queue_rect(ctx, {r.x + pos + d, r.y, r.w - pos - d, r.h});
        layout_queue_rect(ctx, {r.x, r.y, pos, r.h});
    }
    if (value && !fixed) *value = t;
}

namespace {
Color scaled_alpha(Color c, f64 f) {
    c.a = u8(std::trunc(f64(c.a) * f));
    return c;
}
}  // namespace

void selection_rect(Context& ctx, Rect* rect, bool* selecting) {
    const u64 address = u64(reinterpret_cast<std::uintptr_t>(rect));
    const u64 id = get_id_bytes(ctx, &address, sizeof address);
    f64 t = get_state<f64>(ctx, id, 0.0);

    const Mouse_Buttons left{Mouse_Button::Left};
    bool track = false;
    if (ctx.io.mouse_down != left) {
        *selecting = false;
    } else if (*selecting) {
        track = true;
    }
    if (!track && ctx.io.mouse_pressed == left && !ctx.clip_stack.empty() && mouse_over(ctx, ctx.clip_stack.back()) &&
        ctx.active_id == 0 && !ctx.io.modifiers.has(Modifier_Key::Shift) && !ctx.io.modifiers.has(Modifier_Key::Alt)) {
        *selecting = true;
        track = true;
    }
    if (track) {
        const Int2 a = ctx.io.mouse_pressed_pos, b = ctx.io.mouse_pos;
        const i32 x0 = std::min(a[0], b[0]), y0 = std::min(a[1], b[1]);
        *rect = {x0, y0, std::max(a[0], b[0]) - x0, std::max(a[1], b[1]) - y0};
        t = ctx.current_time;
    }
    const f64 f = 1.0 - std::min((ctx.current_time - t) * 5.0, 1.0);
    if (f > 0) {
        draw_dashed_box(ctx, *rect, scaled_alpha(ctx.style.color(Color_Id::Selection_Border), f));
        draw_rect(ctx, *rect, scaled_alpha(ctx.style.color(Color_Id::Selection_Background), f));
    }
    set_state(ctx, id, t);
}

}  // namespace qui

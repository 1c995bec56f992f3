// The loop region on the timeline's ruler: a bar over the lowest pixels of the ruler whose ends and body
// are dragged.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/format.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/layout.h"
#include "qui/renderer/draw_list.h"
#include "qui/style.h"
#include "qui/label.h"
#include "qui/popup.h"
#include "qui/tooltip.h"
#include "qui/widgets.h"
#include "qui/window.h"
#include "relvyn/ui/timeline/timeline.h"

namespace relvyn {

namespace {

// The columns [rx + trunc(xs), rx + trunc(xs) + trunc(xe - xs) + 1) of a region drawn from xs to xe pixels on a
// ruler at rx..rx + rw, kept within a margin around the ruler: a far-away end (a time read from a file) is
// drawn to the margin instead of overflowing the toolkit's integer rectangles.
struct Columns {
    i32 x = 0, w = 0;
};
Columns region_columns(i32 rx, i32 rw, f64 xs, f64 xe) {
    constexpr f64 margin = 1 << 20;
    const f64 lo = f64(rx) - margin, hi = f64(rx) + f64(rw) + margin;
    const f64 left = f64(rx) + f64(timeline_pixels(xs));
    const f64 right = left + f64(timeline_pixels(xe - xs)) + 1;
    const f64 a = std::clamp(left, lo, hi), b = std::clamp(right, lo, hi);
    return {i32(a), i32(b - a)};
}

constexpr std::string_view loop_region_window = "Edit Loop Region";

bool is_end(Loop_Region_Mode m) { return m == Loop_Region_Mode::Left || m == Loop_Region_Mode::Right; }

std::string seconds_and_frames(f64 t) {
    return core::format_float(t) + " s (" + std::to_string(seconds_to_frames(t)) + " f)";
}

}  // namespace

Loop_Region_Mode loop_region_hover_mode(f64 tm, f64 start, f64 end, f64 reach) {
    const f64 ds = std::abs(tm - start), de = std::abs(tm - end);
    if (std::min(ds, de) > reach) return start <= tm && tm <= end ? Loop_Region_Mode::Both : Loop_Region_Mode::None;
    return ds < de ? Loop_Region_Mode::Left : Loop_Region_Mode::Right;
}

std::string loop_region_tooltip(Loop_Region_Mode mode, f64 start, f64 end) {
    switch (mode) {
    case Loop_Region_Mode::Left: return "Start: " + seconds_and_frames(start);
    case Loop_Region_Mode::Right: return "End: " + seconds_and_frames(end);
    case Loop_Region_Mode::Both: return "Start: " + seconds_and_frames(start) + "\nEnd: " + seconds_and_frames(end);
    case Loop_Region_Mode::None: break;
    }
    return {};
}

void ui_timeline_loop_region(qui::Context& ctx, qui::Rect ruler, const Timeline_State& state, bool loop,
                             f64 loop_region[2]) {
    if (!loop || !loop_region) return;
    f64& start = loop_region[0];
    f64& end = loop_region[1];
    // A region read from a file with an end that is no number has no place on the ruler.
    if (!std::isfinite(start) || !std::isfinite(end)) return;
    const f64 p = state.zoom * ctx.style.scale;
    if (!(p > 0)) return;
    qui::Io& io = ctx.io;
    const i32 low = qui::resolve_unit(ctx, qui::Unit(9));
    const auto bar_x = [&](f64 t) { return (t - state.scroll / p) * p; };
    // 1. The grab rectangle covers the lowest 9 pixels of the ruler and continues below it.
    const f64 xs = bar_x(start), xe = bar_x(end);
    const Columns gc = region_columns(ruler.x, ruler.w, xs, xe);
    const qui::Rect grab{gc.x, ruler.y + ruler.h - low, gc.w, ruler.h};
    const u64 id = qui::get_id(ctx, "#timeruler-loop-region");
    const qui::Widget_Result r = qui::update_control(ctx, id, grab);
    // 2. The time under the pointer and the part of the region it is over.
    const f64 tm = (state.scroll + f64(io.mouse_pos[0] - ruler.x)) / p;
    const Loop_Region_Mode hover = loop_region_hover_mode(tm, start, end, 8.0 * ctx.style.scale / p);
    const Loop_Region_Mode stored = Loop_Region_Mode(qui::get_state<i64>(ctx, id, 0));
    const bool active = ctx.active_id == id;
    // 3. Over an end or dragging one: the resize cursor.
    if ((active || ctx.hover_id == id) && (is_end(stored) || is_end(hover)))
        io.mouse_cursor = qui::Mouse_Cursor::Horizontal_Resize;
    // 4. A press picks what the drag moves and where it starts from.
    Loop_Region_Mode mode = Loop_Region_Mode::None;
    if (active) {
        mode = stored;
        if (io.mouse_pressed == qui::Mouse_Buttons{qui::Mouse_Button::Left}) mode = hover;
        if (r.has(qui::Widget_Result::Activated)) {
            const f64 origin = mode == Loop_Region_Mode::Right ? end : start;
            io.active_in_value = {origin, origin};
        }
    }
    // 5. Drag the start, the end or the whole region.
    if (mode != Loop_Region_Mode::None) {
        const f64 v = f64(io.mouse_pos[0] - io.mouse_pressed_pos[0]) / p + io.active_in_value[0];
        if (mode == Loop_Region_Mode::Left) {
            start = std::max(0.0, v);
        } else if (mode == Loop_Region_Mode::Right) {
            end = v;
        } else {
            const f64 n = std::max(0.0, v);
            end = end - start + n;
            start = n;
        }
        const std::string text = loop_region_tooltip(mode, start, end);
        const qui::Rect saved_rect = ctx.last_rect;
        const u64 saved_id = ctx.last_id;
        ctx.last_rect = {io.mouse_pos[0], grab.y, 1, 1};
        ctx.last_id = id;
        qui::tooltip(ctx, text, {}, true);
        ctx.last_rect = saved_rect;
        ctx.last_id = saved_id;
    }
    // 6. Dragging one end past the other carries on with the other end.
    if (end < start) {
        std::swap(start, end);
        mode = mode == Loop_Region_Mode::Left ? Loop_Region_Mode::Right : Loop_Region_Mode::Left;
    }
    start = std::max(0.0, start);
    // 7. The bar with the updated values, and its ends as two 3-pixel brackets.
    const f64 ys = bar_x(start), ye = bar_x(end);
    const Columns bc = region_columns(ruler.x, ruler.w, ys, ye);
    const qui::Rect bar{bc.x, ruler.y + ruler.h - low, bc.w, low - ctx.style.size(qui::Size_Id::Divider)};
    const i32 radius = qui::resolve_unit(ctx, qui::Unit(3));
    qui::push_size(ctx, qui::Size_Id::Corner_Radius, qui::Unit(3));
    qui::Color fill = ctx.style.color(qui::Color_Id::Accent);
    fill.a = u8(std::lround(f64(fill.a) * 0.2));
    const i32 shorter = std::max(1, std::min(bar.w, bar.h));
    qui::renderer::add_rect_rounded(ctx.renderer, fill, qui::renderer::Rounded_Corners::all(),
                                    {f32(bar.x), f32(bar.y)}, {f32(bar.w), f32(bar.h)}, f32(2 * radius) / f32(shorter));
    const qui::Color accent = ctx.style.color(qui::Color_Id::Accent);
    qui::push_clip_rect(ctx, {bar.x, bar.y, radius, bar.h}, true);
    qui::draw_box(ctx, bar, accent);
    qui::pop_clip_rect(ctx);
    qui::push_clip_rect(ctx, {bar.x + bar.w - radius, bar.y, radius, bar.h}, true);
    qui::draw_box(ctx, bar, accent);
    qui::pop_clip_rect(ctx);
    qui::pop_size(ctx);
    // 8. Remember what is being dragged.
    qui::set_state(ctx, id, i64(mode));
    // 9. The context menu opens the window at the pointer.
    if (r.has(qui::Widget_Result::Right_Click)) qui::open_popup(ctx, "#loop_region_context_menu");
    bool open_editor = false;
    const bool menu = qui::begin_popup(ctx, "#loop_region_context_menu");
    if (menu && qui::menu_item(ctx, "Edit Loop Region", {}, {}, {qui::Widget_Opt::No_Round_Corners, qui::Widget_Opt::Hand_Cursor})
                    .has(qui::Widget_Result::Submit)) {
        qui::close_popups(ctx);
        open_editor = true;
    }
    qui::end_popup(ctx, menu);
    const qui::Widget_Opts window_opts{qui::Widget_Opt::Closed, qui::Widget_Opt::Size_To_Content};
    if (open_editor) {
        // Found, or made (open) on its first opening.
        if (qui::Window* w = qui::get_window(ctx, loop_region_window)) {
            w->open = true;
            w->rect.x = io.mouse_pos[0];
            w->rect.y = io.mouse_pos[1];
        }
    }
    // The "Edit Loop Region" window, hidden until opened and sized to its contents.
    if (qui::begin_window(ctx, loop_region_window, {io.mouse_pos[0], io.mouse_pos[1], 0, 0}, window_opts)) {
        const std::string_view names[2] = {"Left", "Right"};
        for (int i = 0; i < 2; ++i) {
            qui::push_id(ctx, names[i]);
            qui::layout_row(ctx, {qui::Unit(60), qui::Unit(120)}, {}, true);
            qui::icon_label_list(ctx, names[i], {});
            time_display(ctx, names[i], &loop_region[i]);
            qui::pop_id(ctx);
        }
        qui::end_window(ctx);
    }
    if (end < start) std::swap(start, end);
}

}  // namespace relvyn

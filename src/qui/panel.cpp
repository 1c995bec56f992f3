/*
 * Opens and closes a scrollable area inside a window. The begin call pushes an id, the panel, a
 * layout and a clip rectangle, and end_panel pops them in reverse, so the two must be paired with
 * the widgets placed between them. The Panel object carries state across frames: the content size
 * measured at the end of one frame decides in the next whether scrollbars are needed. Scroll
 * position, drag ownership and pending keyboard focus are also updated here.
 */
#include <algorithm>
#include <cmath>

#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/motion.h"
#include "qui/window.h"

namespace qui {

namespace {

// The first match wins, in the order right, left, bottom, top, so an option set with both right
// and top rounds only the right side. Square corners are not handled here; the caller passes a
// rounding of zero for them.
renderer::Rounded_Corners corners_of(Widget_Opts opts) {
    using renderer::Rounded_Corner;
    if (opts.has(Widget_Opt::Round_Right_Corners_Only))
        return {Rounded_Corner::Top_Right, Rounded_Corner::Bottom_Right};
    if (opts.has(Widget_Opt::Round_Left_Corners_Only)) return {Rounded_Corner::Top_Left, Rounded_Corner::Bottom_Left};
    if (opts.has(Widget_Opt::Round_Bottom_Corners_Only))
        return {Rounded_Corner::Bottom_Right, Rounded_Corner::Bottom_Left};
    if (opts.has(Widget_Opt::Round_Top_Corners_Only)) return {Rounded_Corner::Top_Left, Rounded_Corner::Top_Right};
    return renderer::Rounded_Corners::all();
}

}  // namespace

void begin_panel_raw(Context& ctx, Panel* panel, u64 id, Rect rect, Widget_Opts opts) {
    Io& io = ctx.io;
    push_id_raw(ctx, id);
    ctx.panel_stack.push_back(panel);
    const bool no_padding = opts.has(Widget_Opt::No_Content_Padding);
    // The zeros apply to the two reads below and to the scrollbar calls, and are popped before the
    // layout is pushed, so the widgets inside the panel see the usual padding values.
    if (no_padding) {
        push_size(ctx, Size_Id::Content_Padding_X, Unit(0));
        push_size(ctx, Size_Id::Content_Padding_Y, Unit(0));
    }
    const i32 px = ctx.style.size(Size_Id::Content_Padding_X);
    const i32 py = ctx.style.size(Size_Id::Content_Padding_Y);
    Rect R = rect;

    // A sized-to-content window that reached the bounds' height or width (the most it may have) scrolls.
    const Window* top = ctx.window_stack.empty() ? nullptr : ctx.window_stack.back();
    const bool at_max_size = top && (top->rect.h == ctx.window_bounds.h || top->rect.w == ctx.window_bounds.w);
    // When this block is skipped, no scrollbar is placed and last_body_size keeps its former
    // value.
    if (!opts.has(Widget_Opt::Size_To_Content) || opts.has(Widget_Opt::Always_Scrollbar_Y) || at_max_size) {
        // Clips to the full rectangle, because the scrollbars lie in the strips that are about to
        // be cut off R.
        push_clip_rect(ctx, rect, true, Widget_Opt::No_Round_Corners);
        // Padding counts on both sides: content 300 high with a padding of 10 needs 320.
        const Int2 C{panel->content_size[0] + 2 * px, panel->content_size[1] + 2 * py};
        const i32 b = ctx.style.size(Size_Id::Scrollbar_Size);
        // Compares against the body of the previous frame. If 320 is needed and that body was 300
        // high, a vertical bar of 12 narrows R from 200 to 188. The lower limit of 1 keeps the
        // body from vanishing when the panel is thinner than the bar.
        if (opts.has(Widget_Opt::Always_Scrollbar_Y) ||
            (!opts.has(Widget_Opt::No_Scrollbar_Y) && C[1] > panel->last_body_size[1]))
            R.w = std::max(1, R.w - b);
        if (opts.has(Widget_Opt::Always_Scrollbar_X) ||
            (!opts.has(Widget_Opt::No_Scrollbar_X) && C[0] > panel->last_body_size[0]))
            R.h = std::max(1, R.h - b);
        // Both cuts to R come before either scrollbar call, so each bar is given the final body.
        if (!opts.has(Widget_Opt::No_Scrollbar_Y)) panel_scrollbar(ctx, *panel, R, C, false, 1, opts);
        if (!opts.has(Widget_Opt::No_Scrollbar_X)) panel_scrollbar(ctx, *panel, R, C, true, 0, opts);
        panel->last_body_size = {R.w, R.h};
        pop_clip_rect(ctx);
    }

    const Rect content{R.x + px, R.y + py, R.w - 2 * px, R.h - 2 * py};
    if (no_padding) {
        pop_size(ctx);
        pop_size(ctx);
    }
    push_layout(ctx, content, panel->scroll);
    // Clips to the body rather than the padded content, so scrolled content stays visible across
    // the padding up to the body's edge.
    push_clip_rect(ctx, R, true, opts);

    if (!opts.has(Widget_Opt::No_Frame) && ctx.renderer.draw_list && !ctx.window_stack.empty()) {
        renderer::add_draw_command_on_change(*ctx.renderer.draw_list, ctx.window_stack.back()->z_index);
        const i32 radius = opts.has(Widget_Opt::No_Round_Corners)     ? 0
                           : opts.has(Widget_Opt::Wide_Round_Corners) ? ctx.style.size(Size_Id::Corner_Radius2)
                                                                      : ctx.style.size(Size_Id::Corner_Radius);
        const i32 shorter = std::min(rect.w, rect.h);
        // Rounding is expressed relative to half the shorter side: a radius of 8 on a 200 by 100
        // panel gives 0.16. The test avoids dividing by zero for an empty rectangle.
        const f32 rounding = shorter > 0 ? 2.0f * f32(radius) / f32(shorter) : 0.0f;
        renderer::add_rect_rounded(ctx.renderer, ctx.style.color(Color_Id::Background), corners_of(opts),
                                   {f32(rect.x), f32(rect.y)}, {f32(rect.w), f32(rect.h)}, rounding);
    }

    // The innermost panel under a left press owns the drag that follows.
    if (io.mouse_pressed == Mouse_Buttons{Mouse_Button::Left} && mouse_over(ctx, R)) io.pressed_panel = panel;

    // Drag scrolling with the middle button.
    if (opts.has(Widget_Opt::Drag_To_Scroll)) {
        if (io.mouse_pressed == Mouse_Buttons{Mouse_Button::Middle} && mouse_over(ctx, rect))
            ctx.drag_scroll_target = panel;
        // The target is kept in the context, so the drag goes on after the pointer leaves the
        // panel. Any other button state, including a second button held down, ends it.
        if (ctx.drag_scroll_target == panel) {
            if (io.mouse_down == Mouse_Buttons{Mouse_Button::Middle}) {
                for (usize a = 0; a < 2; ++a) {
                    // Subtracting makes the content follow the pointer. The scroll and its target
                    // move by the same amount, so the distance between them is unchanged.
                    panel->scroll[a] -= io.mouse_delta[a];
                    panel->scroll_target[a] -= io.mouse_delta[a];
                }
            } else {
                ctx.drag_scroll_target = nullptr;
            }
        }
    }

    // Edge scrolling: a left drag that began here and left the body scrolls toward the pointer.
    if (opts.has(Widget_Opt::Edge_Auto_Scroll) && io.pressed_panel == panel &&
        io.mouse_down == Mouse_Buttons{Mouse_Button::Left} && io.mouse_pressed.empty()) {
        const i32 mx = io.mouse_pos[0], my = io.mouse_pos[1];
        Int2 d{0, 0};
        // One chain for both axes, so only one scrolls per frame; a pointer beyond a corner
        // scrolls horizontally.
        if (mx < R.x) d[0] = mx - R.x;
        else if (mx > R.x + R.w) d[0] = mx - (R.x + R.w);
        else if (my < R.y) d[1] = my - R.y;
        else if (my > R.y + R.h) d[1] = my - (R.y + R.h);
        // A tenth of the distance per frame at 60 frames a second, as far in the time that passed on
        // any other frame (whole pixels; what is left over carries to the next frame).
        const f64 frames = frames_at_60(ctx.frame_seconds);
        for (usize a = 0; a < 2; ++a) {
            // Integer division drops the remainder, so a pointer less than 10 pixels outside does
            // not scroll, and its carry is cleared.
            d[a] /= 10;
            if (d[a] == 0) panel->edge_scroll_carry[a] = 0;
            else if (frames != 1.0) {
                // With the pointer 30 pixels outside and half a 60 Hz frame elapsed, 3 becomes
                // 1.5: the panel moves 1 and carries 0.5, and the next such frame moves 2.
                // Truncation toward zero makes both directions behave alike.
                const f64 moved = f64(d[a]) * frames + panel->edge_scroll_carry[a];
                d[a] = i32(std::trunc(moved));
                panel->edge_scroll_carry[a] = moved - f64(d[a]);
            }
            panel->scroll[a] += d[a];
            panel->scroll_target[a] += d[a];
            // Scrolling shifts the content under a still pointer, so the press position moves back
            // by the same amount to stay on the content where the drag began, and the delta grows
            // as if the pointer had moved across it.
            io.mouse_pressed_pos[a] -= d[a];
            io.mouse_delta[a] += d[a];
        }
    }

    // Counting restarts at 2 on each begin; end_panel relies on this when it wraps the pending
    // focus.
    panel->focus_counter = 2;
    if (panel->pending_focus != 0) {
        ctx.active_id = focus_moving_id;
        ctx.updated_active = true;
    }
}

void end_panel(Context& ctx, Widget_Opts opts) {
    // Checks all four stacks before popping any, so an unmatched call changes nothing.
    if (ctx.panel_stack.empty() || ctx.layout_stack.empty() || ctx.clip_stack.empty() || ctx.id_stack.empty())
        return runtime_assertion("end_panel without a panel");
    Panel* panel = ctx.panel_stack.back();
    // Wraps the pending focus at both ends. If the counter ended at 5, a pending 5 goes round to
    // 2, and a pending 1 goes to 4.
    if (panel->pending_focus != 0) {
        if (panel->pending_focus >= panel->focus_counter) panel->pending_focus = 2;
        else if (panel->pending_focus == 1) panel->pending_focus = panel->focus_counter - 1;
    }
    // An axis on which nothing was placed still holds the layout's start extent: it measures 0.
    const Layout& L = ctx.layout_stack.back();
    panel->content_size = {L.max[0] == layout_max_start ? 0 : L.max[0] - L.body.x,
                           L.max[1] == layout_max_start ? 0 : L.max[1] - L.body.y};

    if (!opts.has(Widget_Opt::No_Shadow) && panel->scroll[1] > 0) {
        // Reads the panel's own clip rectangle, so the shadow must be drawn before the pop below.
        const Rect clip = ctx.clip_stack.back();
        // The shadow fades in over the first 20 pixels of scrolling, multiplied by the style
        // scale: at scale 1, a scroll of 10 gives an alpha of 25, and from 20 on it stays at 50.
        const f64 f = std::min(1.0, f64(panel->scroll[1]) / 20.0 / ctx.style.scale);
        const Color tint{255, 255, 255, u8(std::trunc(f * 50.0))};
        draw_image(ctx, {clip.x, clip.y, clip.w, resolve_unit(ctx, Unit(28))},
                   renderer::Texture_Id(Texture_Id::Shadow), tint, {1, 1}, {1, 0});
    }
    pop_clip_rect(ctx);
    pop_layout(ctx);
    ctx.panel_stack.pop_back();
    pop_id(ctx);
}

}  // namespace qui

#include "qui/window.h"

#include <algorithm>
#include <cmath>

#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/label.h"

namespace qui {

namespace {

bool inside(Int2 p, Rect r) { return p[0] >= r.x && p[0] < r.x + r.w && p[1] >= r.y && p[1] < r.y + r.h; }

// The id of a label seeded with the window id, without touching the id stack.
u64 child_id(Context& ctx, u64 window_id, std::string_view label) {
    push_id_raw(ctx, window_id);
    const u64 id = get_id(ctx, label);
    pop_id(ctx);
    return id;
}

constexpr renderer::Vec2 huge_pos{0, 0};
constexpr renderer::Vec2 huge_size{100000, 100000};

}  // namespace

bool begin_window(Context& ctx, std::string_view title, Rect rect_arg, Widget_Opts opts) {
    Io& io = ctx.io;
    const f64 now = ctx.current_time;
    const f64 scale = ctx.style.scale;
    const bool clip_to_parent = opts.has(Widget_Opt::Clip_To_Parent);
    const bool sized = opts.has(Widget_Opt::Size_To_Content);

    // 1. Record.
    const u64 id = get_id(ctx, title);
    Window* w = get_window_by_id(ctx, id, opts);
    if (!w || !w->open) return false;
    // 2. Popups are marked, and what Escape does to the window.
    w->popup = opts.has(Widget_Opt::Popup);
    w->size_to_content = sized;
    const bool titled = !opts.has(Widget_Opt::No_Title);
    w->takes_escape = titled || w->popup || opts.has(Widget_Opt::Modal);
    w->escape_closes = titled && !opts.has(Widget_Opt::No_Close) && !opts.has(Widget_Opt::Modal);
    // 3. A skipped frame starts a new showing.
    if (ctx.current_frame - w->last_update_frame >= 2) {
        w->open_time = now;
        if (sized) {
            w->rect.w = w->rect.h = 0;
            w->panel.content_size = {0, 0};
        }
    }
    // 4. Note the frame shown.
    w->last_update_frame = ctx.current_frame;
    if (w->last_scale == 0) w->last_scale = scale;
    // 5. Scale change; a popup placed this frame is already in current pixels.
    if (scale != w->last_scale && !(w->popup && w->open_time == now)) {
        const f64 f = scale / w->last_scale;
        const auto scaled = [f](i32 v) { return i32(std::trunc(f64(v) * f)); };
        Rect& r = w->rect;
        // A rect that still has the size a fit gave it stands for the size the window wants.
        if (w->fitted && r.w == w->fitted_size[0] && r.h == w->fitted_size[1]) {
            w->fitted_size = {scaled(r.w), scaled(r.h)};
            w->wanted_size = {scaled(w->wanted_size[0]), scaled(w->wanted_size[1])};
        }
        r = {scaled(r.x), scaled(r.y), scaled(r.w), scaled(r.h)};
    }
    w->last_scale = scale;
    // 6. First size. A sized-to-content window not measured yet lays its first frame out at the width the
    // argument gives (0: none), with no height, so nothing of it shows while it measures.
    const bool measured = w->panel.content_size[0] != 0 || w->panel.content_size[1] != 0;
    if (!sized && w->rect.w + w->rect.h == 0) w->rect = rect_arg;
    if (sized && !measured && w->rect.w == 0 && w->rect.h == 0) w->rect.w = std::max(0, rect_arg.w);
    // 7. Pending placement (a sized-to-content window waits for its first measurement, so it is placed
    // with the size it is first seen at).
    if (w->pending_position && (!sized || measured)) {
        w->rect = align_rect(w->rect, {0, 0, io.window_size[0], io.window_size[1]}, w->pending_anchor,
                             w->pending_offset);
        w->pending_position = false;
    }
    // 8. Where it was placed.
    const Rect placed = w->rect;
    // 9. Keep inside the bounds, unless a titled window is being dragged. A window of the program's own
    // is also never larger than the bounds (its body scrolls what does not fit), so its title bar and
    // close button stay on screen whatever the scale or the size of the application window. A window
    // pinned below all others (a negative z-index: the root window over the whole application window)
    // keeps its size, and is only pushed inside when it is smaller than the application window.
    Rect& rect = w->rect;
    if (opts.has(Widget_Opt::No_Title) || io.mouse_down.empty()) {
        const Rect b = ctx.window_bounds;
        if (w->z_index >= 0) {
            const bool at_fitted_size = w->fitted && rect.w == w->fitted_size[0] && rect.h == w->fitted_size[1];
            const Int2 wanted = at_fitted_size ? w->wanted_size : Int2{rect.w, rect.h};
            rect.w = std::min(wanted[0], std::max(b.w, 0));
            rect.h = std::min(wanted[1], std::max(b.h, 0));
            w->fitted = rect.w != wanted[0] || rect.h != wanted[1];
            if (w->fitted) {
                w->fitted_size = {rect.w, rect.h};
                w->wanted_size = wanted;
            }
        }
        if (w->z_index >= 0 || (rect.w < io.window_size[0] && rect.h < io.window_size[1])) {
            rect.x = std::min(std::max(rect.x, b.x), b.x + b.w - rect.w);
            rect.y = std::min(std::max(rect.y, b.y), b.y + b.h - rect.h);
        }
    }
    // 10. Modal dimmer, under the window's z-index as it stands now.
    if (opts.has(Widget_Opt::Modal)) {
        if (ctx.renderer.draw_list) {
            renderer::_internal_add_clip_rect(ctx.renderer, {0, 0, 100000, 100000});
            renderer::add_draw_command_on_change(*ctx.renderer.draw_list, w->z_index);
            Color c = ctx.style.color(Color_Id::Modal_Background);
            const f64 fade = std::min(1.0, (now - w->open_time) / 0.15);
            c.a = u8(std::clamp(std::trunc(f64(c.a) * fade), 0.0, 255.0));
            renderer::add_rect(ctx.renderer, c, huge_pos, huge_size);
            renderer::pop_draw_clip_rect(ctx.renderer);
        }
        ctx.modal_window_active = true;
        if (w->z_index != ctx.top_z_index) {
            ctx.top_z_index += 1;
            w->z_index = ctx.top_z_index;
            w->open = true;
        }
    }
    // 11. Push the window and clip to it.
    ctx.window_stack.push_back(w);
    push_clip_rect(ctx, rect, clip_to_parent, Widget_Opt::No_Round_Corners);
    Rect title_rect{rect.x, rect.y, rect.w, ctx.style.size(Size_Id::Title_Height)};
    // 12. Title drag.
    if (!opts.has(Widget_Opt::No_Title)) {
        const u64 title_id = child_id(ctx, id, "#window-title");
        update_control(ctx, title_id, title_rect);
        if (!opts.has(Widget_Opt::No_Move) && ctx.active_id == title_id) {
            rect.x += io.mouse_delta[0];
            rect.y += io.mouse_delta[1];
            title_rect.x += io.mouse_delta[0];
            title_rect.y += io.mouse_delta[1];
        }
    }
    // 13. Resize handle.
    Rect handle{};
    if (opts.has(Widget_Opt::Resizable)) {
        const i32 s = resolve_unit(ctx, Unit(16));
        handle = {rect.x + rect.w - s / 2, rect.y + rect.h - s / 2, s, s};
        const u64 resize_id = child_id(ctx, id, "#window-resizer");
        push_clip_rect(ctx, {0, 0, 100000, 100000}, clip_to_parent, Widget_Opt::No_Round_Corners);
        const Widget_Result r = update_control(ctx, resize_id, handle, Widget_Opt::Priority);
        pop_clip_rect(ctx);
        if (r.has(Widget_Result::Activated)) io.active_in_value = {f64(rect.w), f64(rect.h)};
        if (ctx.hover_id == resize_id || ctx.active_id == resize_id) io.mouse_cursor = Mouse_Cursor::Nwse_Resize;
        if (ctx.active_id == resize_id) {
            rect.w = std::max(resolve_unit(ctx, Unit(180)),
                              i32(std::trunc(io.active_in_value[0] + f64(io.mouse_pos[0] - io.mouse_pressed_pos[0]))));
            rect.h = std::max(resolve_unit(ctx, Unit(120)),
                              i32(std::trunc(io.active_in_value[1] + f64(io.mouse_pos[1] - io.mouse_pressed_pos[1]))));
        }
    }
    pop_clip_rect(ctx);
    // 14. Drop shadow, growing in over the first 0.2 s of a showing.
    if (!opts.has(Widget_Opt::No_Shadow) && !opts.has(Widget_Opt::No_Frame) && rect.w != 0 && rect.h != 0 &&
        ctx.renderer.draw_list) {
        renderer::push_draw_clip_rect(ctx.renderer, clip_to_parent, huge_pos, huge_size);
        const f64 u = std::min(1.0, std::max(0.0, (now - w->open_time) * 5.0));
        const f64 e = (1.0 - 0.7) + 0.7 * std::pow(u, 0.3);
        const i32 r = ctx.style.size(Size_Id::Corner_Radius2);
        const Rect S{rect.x + r, rect.y + r, rect.w - 2 * r, rect.h - 2 * r};
        const i32 s = resolve_unit(ctx, Unit(i32(std::trunc(40.0 * e))));
        const Color tint{255, 255, 255, u8(std::trunc(90.0 * e))};
        const auto tex = renderer::Texture_Id(Texture_Id::Shadow);
        draw_image(ctx, {S.x - s, S.y - s, s, s}, tex, tint, {0, 0}, {1, 1});
        draw_image(ctx, {S.x + S.w, S.y - s, s, s}, tex, tint, {1, 0}, {0, 1});
        draw_image(ctx, {S.x - s, S.y + S.h, s, s}, tex, tint, {0, 1}, {1, 0});
        draw_image(ctx, {S.x + S.w, S.y + S.h, s, s}, tex, tint, {1, 1}, {0, 0});
        draw_image(ctx, {S.x, S.y - s, S.w, s}, tex, tint, {1, 0}, {1, 1});
        draw_image(ctx, {S.x, S.y + S.h, S.w, s}, tex, tint, {1, 1}, {1, 0});
        draw_image(ctx, {S.x - s, S.y, s, S.h}, tex, tint, {0, 1}, {1, 1});
        draw_image(ctx, {S.x + S.w, S.y, s, S.h}, tex, tint, {1, 1}, {0, 1});
        renderer::pop_draw_clip_rect(ctx.renderer);
    }
    // 15. Tail marker on one edge, at the rect as placed before keep-inside and dragging.
    const bool tail = opts.has(Widget_Opt::Tail_Top) || opts.has(Widget_Opt::Tail_Bottom) ||
                      opts.has(Widget_Opt::Tail_Left) || opts.has(Widget_Opt::Tail_Right);
    if (tail && rect.w > 0 && ctx.renderer.draw_list) {
        renderer::push_draw_clip_rect(ctx.renderer, clip_to_parent, huge_pos, huge_size);
        const i32 p = resolve_unit(ctx, Unit(1));
        const Rect c = placed;
        Int2 pt;
        if (opts.has(Widget_Opt::Tail_Top)) pt = {c.x + c.w / 2, c.y + p};
        else if (opts.has(Widget_Opt::Tail_Bottom)) pt = {c.x + c.w / 2, c.y + c.h - p};
        else if (opts.has(Widget_Opt::Tail_Left)) pt = {c.x + p, c.y + c.h / 2};
        else pt = {c.x + c.w - p, c.y + c.h / 2};
        draw_icon(ctx, {pt[0] - 100, pt[1] - 100, 200, 200}, "keyframe_active", ctx.style.color(Color_Id::Background));
        renderer::pop_draw_clip_rect(ctx.renderer);
    }
    // 16. The window's clip, kept until `end_window`.
    push_clip_rect(ctx, rect, clip_to_parent, opts);
    // 17. Hover candidate: the higher z-index wins, the earlier-begun window on a tie; a modal window always.
    const bool modal = opts.has(Widget_Opt::Modal);
    if (inside(io.mouse_pos, rect) || inside(io.mouse_pos, handle)) {
        if (!ctx.pending_hover_window || modal || w->z_index > ctx.pending_hover_window->z_index)
            ctx.pending_hover_window = w;
    } else if (modal) {
        ctx.pending_hover_window = w;
    }
    // 18. Background.
    if (!opts.has(Widget_Opt::No_Frame) && ctx.renderer.draw_list) {
        renderer::add_draw_command_on_change(*ctx.renderer.draw_list, ctx.window_stack.back()->z_index);
        renderer::add_rect_rounded(ctx.renderer, ctx.style.color(Color_Id::Background), renderer::Rounded_Corners::all(),
                                   {f32(rect.x), f32(rect.y)}, {f32(rect.w), f32(rect.h)}, 0.0f);
    }
    // 19. Title bar.
    Rect body = rect;
    if (!opts.has(Widget_Opt::No_Title)) {
        const Rect t = title_rect;
        draw_rect(ctx, t, ctx.style.color(Color_Id::Background2));
        push_size(ctx, Size_Id::Padding_X, Unit(12));
        draw_label(ctx, {t.x, t.y, t.w - t.h, t.h}, label_text(title), ctx.style.color(Color_Id::Text), Font_Id::Font);
        pop_size(ctx);
        const i32 d = ctx.style.size(Size_Id::Divider);
        draw_rect(ctx, {t.x, t.y + t.h - d, t.w, d}, ctx.style.color(Color_Id::Divider));
        if (!opts.has(Widget_Opt::No_Close)) {
            const u64 close_id = child_id(ctx, id, "#close");
            const Rect button{t.x + t.w - t.h, t.y, t.h, t.h};
            if (update_control(ctx, close_id, button, Widget_Opt::Hand_Cursor).has(Widget_Result::Click)) w->open = false;
            draw_widget_icon(ctx, close_id, button, "close");
        }
        body = {rect.x, rect.y + t.h, rect.w, rect.h - t.h};
    }
    // 20. Popup chains: a press outside the innermost popup closes every popup on the stack. Only a popup
    // decides that: a window of another kind begun inside the chain (a row's tooltip) leaves the chain as
    // it stands, so a chain that a chosen row closed earlier in the frame stays closed. A press inside such
    // a window keeps the chain open, as a press inside the innermost popup does.
    const bool pressed = !io.mouse_pressed.empty();
    if (w->popup) {
        const bool close =
            !w->open || (pressed && (ctx.hover_window != w || (modal && !inside(io.mouse_pos, rect))));
        for (Window* s : ctx.window_stack)
            if (s->popup) s->open = !close;
    }
    if (w->open && pressed && ctx.hover_window == w)
        for (Window* s : ctx.window_stack)
            if (s->popup) s->open = true;
    // 21. Body.
    begin_panel_raw(ctx, &w->panel, id, body, opts | Widget_Opt::No_Frame);
    // 22. A measured sized-to-content window: its rect was fitted to the measurement when the frame that
    // measured it ended (`end_window`), so this frame draws it at that size.
    if (sized && (w->panel.content_size[0] != 0 || w->panel.content_size[1] != 0)) {
        const Unit width[1] = {Unit(125)};
        layout_row(ctx, std::span<const Unit>(width), std::span<const Unit>(), true);
    }
    return true;
}

void take_escape_at_frame_start(Context& ctx) {
    ctx.escape_window = nullptr;
    Io& io = ctx.io;
    // A widget with the keyboard (a text field) or under a held button takes Escape first.
    if (!io.key_pressed.has(Key::Escape) || !io.modifiers.empty() || ctx.active_id != 0) return;
    Window* top = nullptr;
    for (auto& [id, w] : ctx.window_state) {
        if (!w || !w->open || !w->takes_escape || w->z_index < 0 || w->last_update_frame != ctx.current_frame - 1)
            continue;
        if (!top || w->z_index > top->z_index) top = w;
    }
    ctx.escape_window = top;
    if (top && top->escape_closes) {
        top->open = false;
        io.key_pressed.remove(Key::Escape);
    }
}

bool take_escape(Context& ctx, const Window* window) {
    if (!window || ctx.escape_window != window || !ctx.io.key_pressed.has(Key::Escape)) return false;
    ctx.io.key_pressed.remove(Key::Escape);
    return true;
}

void end_window(Context& ctx) {
    if (ctx.window_stack.empty()) return runtime_assertion("end_window without a window");
    // A sized-to-content window is fitted to the body just measured, before the next frame draws it: the
    // body's layout is the innermost one here. A window is therefore never drawn at the size of an
    // older measurement (a menu cut at its right edge, a message box without its buttons): its first
    // frame measures (at size 0 nothing shows), the next shows it whole.
    Window* w = ctx.window_stack.back();
    const Rect body = ctx.layout_stack.empty() ? Rect{} : ctx.layout_stack.back().body;
    end_panel(ctx, {});
    if (w && w->size_to_content && (w->panel.content_size[0] != 0 || w->panel.content_size[1] != 0)) {
        // Never larger than the bounds: what does not fit scrolls.
        w->rect.w = std::min(w->rect.w + w->panel.content_size[0] - body.w, ctx.window_bounds.w);
        w->rect.h = std::min(w->rect.h + w->panel.content_size[1] - body.h, ctx.window_bounds.h);
    }
    ctx.window_stack.pop_back();
    pop_clip_rect(ctx);
}

}  // namespace qui

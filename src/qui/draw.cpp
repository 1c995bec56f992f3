/*
 * Turns integer rectangles and points into floating-point primitives in the renderer's draw list.
 * Each drawing procedure first passes through `begin_draw`, which selects the layer of the window
 * on top of the stack and tells the caller to draw nothing when there is no window or no list.
 * Backgrounds, frames and hover highlights derive corners and rounding from the same options, so
 * they follow one outline. The press ripple depends on the press position and times the context
 * holds.
 */
#include "qui/draw.h"

#include <algorithm>
#include <cmath>

#include "qui/context.h"

namespace qui {

namespace {

using renderer::Rounded_Corner;
using renderer::Rounded_Corners;
using renderer::Vec2;

// Starts a command at the layer of the window being built; false (nothing to draw into) outside a
// window or without a draw list.
bool begin_draw(Context& ctx) {
    if (ctx.window_stack.empty() || !ctx.window_stack.back()) {
        runtime_assertion("drawing outside a window");
        return false;
    }
    if (!ctx.renderer.draw_list) return false;
    // Repeated before each drawing call because the window on top of the stack can differ from the
    // one drawn last; without it a primitive could land in that other window's layer.
    renderer::add_draw_command_on_change(*ctx.renderer.draw_list, ctx.window_stack.back()->z_index);
    return true;
}

Vec2 pos_of(Rect r) { return {f32(r.x), f32(r.y)}; }
Vec2 size_of(Rect r) { return {f32(r.w), f32(r.h)}; }

// The corners the rounding options select; the first of right, left, bottom, top wins.
Rounded_Corners corners_of(Widget_Opts opts) {
    if (opts.has(Widget_Opt::Round_Right_Corners_Only))
        return {Rounded_Corner::Top_Right, Rounded_Corner::Bottom_Right};
    if (opts.has(Widget_Opt::Round_Left_Corners_Only))
        return {Rounded_Corner::Top_Left, Rounded_Corner::Bottom_Left};
    if (opts.has(Widget_Opt::Round_Bottom_Corners_Only))
        return {Rounded_Corner::Bottom_Right, Rounded_Corner::Bottom_Left};
    if (opts.has(Widget_Opt::Round_Top_Corners_Only)) return {Rounded_Corner::Top_Left, Rounded_Corner::Top_Right};
    return Rounded_Corners::all();
}

i32 corner_radius(const Context& ctx, Widget_Opts opts) {
    return ctx.style.size(opts.has(Widget_Opt::Wide_Round_Corners) ? Size_Id::Corner_Radius2 : Size_Id::Corner_Radius);
}

// The rounding factor that makes the drawn radius r pixels: 2r over the shorter side. A rect without area
// (a collapsed widget) has nothing to round, so it gets 0 instead of a division by zero.
f32 rounding_of(i32 r, Rect rect) {
    const i32 shorter = std::min(rect.w, rect.h);
    if (shorter <= 0) return 0.0f;
    // Radius 4 in a 100 by 20 rect gives 8 / 20 = 0.4; a radius of half the shorter side gives 1,
    // fully round ends.
    return 2.0f * f32(r) / f32(shorter);
}

}  // namespace

bool begin_window_draw(Context& ctx) { return begin_draw(ctx); }

void draw_widget_rect(Context& ctx, Rect rect, Color color, Widget_Opts opts) {
    if (!begin_draw(ctx)) return;
    const bool square = opts.has(Widget_Opt::No_Round_Corners);
    const Rounded_Corners corners = square ? Rounded_Corners{} : corners_of(opts);
    const i32 r = square ? 0 : corner_radius(ctx, opts);
    renderer::add_rect_rounded(ctx.renderer, color, corners, pos_of(rect), size_of(rect), rounding_of(r, rect));
}

void draw_rect(Context& ctx, Rect rect, Color color) {
    if (!begin_draw(ctx)) return;
    renderer::add_rect(ctx.renderer, color, pos_of(rect), size_of(rect));
}

void draw_box(Context& ctx, Rect rect, Color color, Widget_Opts opts) {
    if (!begin_draw(ctx)) return;
    if (opts.has(Widget_Opt::No_Frame)) return;
    const f64 scale = ctx.style.scale;
    if (opts.has(Widget_Opt::No_Round_Corners)) {
        const f32 x = f32(rect.x), y = f32(rect.y), w = f32(rect.w), h = f32(rect.h);
        // Bar thickness: the scale, held between 0 and the rect's longer side. A NaN scale passes
        // through both `max` and `min`, and the negated test below catches it along with 0.
        const f32 t = f32(std::min(std::max(scale, 0.0), f64(std::max({rect.w, rect.h, 0}))));
        if (!(t > 0)) return;
        // The four bars run round the rect so that a translucent colour is not laid twice on a
        // corner. For w = 10, h = 6 and t = 1, the top covers x 0 to 9, the right y 0 to 5, the
        // bottom x 1 to 10 and the left y 1 to 6.
        renderer::add_rect(ctx.renderer, color, {x, y}, {w - t, t});              // top
        renderer::add_rect(ctx.renderer, color, {x + w - t, y}, {t, h - t});      // right
        renderer::add_rect(ctx.renderer, color, {x + t, y + h - t}, {w - t, t});  // bottom
        renderer::add_rect(ctx.renderer, color, {x, y + t}, {t, h - t});          // left
        return;
    }
    const i32 r = std::max(corner_radius(ctx, opts), 1);
    renderer::add_rect_rounded_outline(ctx.renderer, color, corners_of(opts), pos_of(rect), size_of(rect),
                                       rounding_of(r, rect), f32(scale));
}

void draw_control_frame(Context& ctx, u64 id, Rect rect, Widget_Opts opts) {
    if (!begin_draw(ctx)) return;
    if (opts.has(Widget_Opt::No_Highlight)) return;

    if ((id == ctx.hover_id || id == ctx.active_id) && !opts.has(Widget_Opt::No_Frame)) {
        const bool square = opts.has(Widget_Opt::No_Round_Corners);
        const Rounded_Corners corners = square ? Rounded_Corners{} : corners_of(opts);
        const i32 r = square ? 0 : corner_radius(ctx, opts);
        renderer::add_rect_rounded(ctx.renderer, {255, 255, 255, 10}, corners, pos_of(rect), size_of(rect),
                                   rounding_of(r, rect));
    }

    if (id == ctx.last_pressed_id) {
        // Full strength while the control is held, then fading linearly to 0 over a quarter of a
        // clock unit after release: 0.125 after it, fade is 1 - 0.5 = 0.5 and the alpha below is
        // 5.
        const f64 fade =
            id == ctx.active_id ? 1.0 : 1.0 - std::clamp(4.0 * (ctx.current_time - ctx.active_out_time), 0.0, 1.0);
        // The circle can reach past the control, so it is clipped to the rect; the pop below must
        // stay paired with this push.
        push_clip_rect(ctx, rect, true, opts);
        f64 radius = f64(std::max(rect.w, rect.h));
        // With the hand cursor the circle grows from nothing at the press to the longer side after
        // a third of a clock unit, and on from there; other controls get the full radius at once.
        if (opts.has(Widget_Opt::Hand_Cursor)) radius *= (ctx.current_time - ctx.active_in_time) * 3.0;
        const f32 R = f32(radius);
        const Int2 centre = ctx.io.mouse_pressed_pos;
        // fade lies in [0, 1] (a NaN time difference gives a clamp of NaN: read as no ripple).
        const f64 alpha = std::isfinite(fade) ? std::trunc(10.0 * fade) : 0.0;
        // A square of side 2R with rounding 1 is a circle of radius R around the press point.
        renderer::add_rect_rounded(ctx.renderer, {255, 255, 255, u8(alpha)}, Rounded_Corners::all(),
                                   {f32(centre[0]) - R, f32(centre[1]) - R}, {2 * R, 2 * R}, 1.0f);
        pop_clip_rect(ctx);
    }
}

void draw_line(Context& ctx, Int2 p0, Int2 p1, Color color) {
    if (!begin_draw(ctx)) return;
    renderer::add_line(ctx.renderer, color, {f32(p0[0]), f32(p0[1])}, {f32(p1[0]), f32(p1[1])},
                       f32(std::max(ctx.style.scale, 1.0)));
}

void draw_dashed_box(Context& ctx, Rect rect, Color color) {
    if (!begin_draw(ctx)) return;
    const f32 t = f32(resolve_unit(ctx, Unit(1)));
    const f32 d = f32(resolve_unit(ctx, Unit(4)));
    const f32 x = f32(rect.x), y = f32(rect.y), w = f32(rect.w), h = f32(rect.h);
    renderer::add_dashed_line(ctx.renderer, color, {x, y}, {x + w, y}, t, d, t);
    renderer::add_dashed_line(ctx.renderer, color, {x, y + h}, {x + w, y + h}, t, d, t);
    // The vertical lines stop t short of both ends, leaving the corners to the horizontal ones.
    renderer::add_dashed_line(ctx.renderer, color, {x, y + t}, {x, y + h - t}, t, d, t);
    renderer::add_dashed_line(ctx.renderer, color, {x + w, y + t}, {x + w, y + h - t}, t, d, t);
}

void draw_image(Context& ctx, Rect rect, renderer::Texture_Id texture, Color tint, std::array<f64, 2> uv0,
                std::array<f64, 2> uv1) {
    if (!begin_draw(ctx)) return;
    renderer::add_rect_textured(ctx.renderer, texture, tint, pos_of(rect), size_of(rect), {f32(uv0[0]), f32(uv0[1])},
                                {f32(uv1[0]), f32(uv1[1])});
}

i32 draw_text(Context& ctx, Int2 pos, std::string_view text, Color color, Font_Id font) {
    // Measuring with alpha 0 needs a window and a draw list too: without them the width returned
    // is 0.
    if (!begin_draw(ctx)) return 0;
    const usize i = usize(font);
    renderer::Font* f = i < ctx.style.fonts.size() ? ctx.style.fonts[i] : nullptr;
    if (!f) {
        runtime_assertion("draw_text with a font id that has no loaded font");
        return 0;
    }
    const renderer::Text_Result r = renderer::add_text(ctx.renderer, *f, text, color, {f32(pos[0]), f32(pos[1])});
    return i32(std::trunc(r.width));
}

}  // namespace qui

// Colour channel rows of the picker: a label, a number field and a gradient track per channel.
#include <algorithm>
#include <bit>
#include <cmath>

#include "qui/colorpicker.h"
#include "qui/context.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/number_drag.h"

namespace qui {

namespace {

u32 fw(f32 v) { return std::bit_cast<u32>(v); }

// One quad from c0 on the left to c1 on the right, four per-vertex records of the kind (each the position
// followed by `n` colour words), interpolated by the GPU.
void gradient_quad(Context& ctx, Rect r, renderer::Prim_Kind kind, std::span<const u32> c0, std::span<const u32> c1) {
    renderer::add_draw_command_on_texture_change(*ctx.renderer.draw_list, 0);
    const f32 x0 = f32(r.x), y0 = f32(r.y), x1 = f32(r.x + r.w), y1 = f32(r.y + r.h);
    const f32 corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const usize n = c0.size();
    // Room for four vertices of two position words and up to four colour words, so `c0` may hold
    // at most 4 words. `c1` must be at least as long as `c0`.
    u32 fields[4 * 6];
    for (usize v = 0; v < 4; ++v) {
        // Corners 1 and 2 are the right-hand ones; 0 and 3 take the left colour.
        const std::span<const u32> c = (v == 1 || v == 2) ? c1 : c0;
        fields[v * (2 + n) + 0] = fw(corners[v][0]);
        fields[v * (2 + n) + 1] = fw(corners[v][1]);
        for (usize i = 0; i < n; ++i) fields[v * (2 + n) + 2 + i] = c[i];
    }
    // Two triangles, 0-1-2 and 2-3-0, sharing the diagonal.
    const std::array<u32, 2> words[] = {{0, 0}, {1, 1}, {2, 2}, {2, 2}, {3, 3}, {0, 0}};
    renderer::add_vertex_records(ctx.renderer, kind, std::span<const u32>(fields, 4 * (2 + n)), 2 + n, words);
}

// The label cell of a row: dimmed, without side padding.
void row_label(Context& ctx, std::string_view label) {
    // Pushed before the cell is taken and popped after the label is drawn, so the zero padding
    // covers both steps and does not leak into the number field.
    push_size(ctx, Size_Id::Padding_X, Unit(0));
    const Rect cell = layout_next(ctx);
    draw_label(ctx, cell, label, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font, Widget_Opt::No_Ellipses);
    pop_size(ctx);
}

// The track's pointer position as a fraction of its width, limited to 0..1.
f64 track_fraction(const Context& ctx, Rect track) {
    // A track of zero width divides by zero: 0 / 0 is NaN and becomes 0, while an infinity is
    // clamped to 0 or 1.
    const f64 t = (f64(ctx.io.mouse_pos[0]) - f64(track.x)) / f64(track.w);
    return std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0);
}

}  // namespace

// Edits one channel in 0..255 and stores it back in 0..1. The gradient is built from the colour as
// it was on entry; the marker uses the new value. A channel outside 0..3 is clamped to the nearest
// one.
void rgba_slider(Context& ctx, std::string_view label, Rgba* color, i32 channel) {
    const usize c = usize(std::clamp(channel, 0, 3));
    push_id(ctx, label);
    f64 value = (*color)[c] * 255;
    row_label(ctx, label);
    number_field(ctx, label, &value, "", 0, 255, "%.0f");

    const Rect track = layout_next(ctx);
    Rgba lo = *color, hi = *color;
    lo[c] = 0;
    hi[c] = 1;
    if (c != 3) lo[3] = hi[3] = 1;  // the colour channels are shown opaque
    if (begin_window_draw(ctx)) {
        push_clip_rect(ctx, track, true);
        // Two greys go under the alpha track first, so that the gradient, whose alpha runs from 0
        // to 1, is drawn over them.
        if (c == 3)
            renderer::add_color_swatch(ctx.renderer, {0, 0, 0, 0}, {{{204, 204, 204, 255}, {128, 128, 128, 255}}},
                                       {f32(track.x), f32(track.y)}, {f32(track.w - 3), f32(track.h)},
                                       f32(track.h) / 3, {0, 0});
        const u32 c0[] = {renderer::pack_color(color_to_bytes(lo))};
        const u32 c1[] = {renderer::pack_color(color_to_bytes(hi))};
        gradient_quad(ctx, track, renderer::Prim_Kind::Vertex, c0, c1);
        pop_clip_rect(ctx);
    }

    const u64 id = get_id(ctx, "rgba_slider");
    update_control(ctx, id, track);
    // While the track is held, the mouse overrides whatever the number field returned. A quarter
    // of the way along gives 63.75, stored as 0.25 without rounding.
    if (ctx.active_id == id) value = 255 * track_fraction(ctx, track);
    (*color)[c] = std::clamp(value, 0.0, 255.0) / 255;
    draw_slider_marker(ctx, track, (*color)[c]);
    pop_id(ctx);
}

// Works in degrees for hue and per cent for the other two channels, and returns the flags of the
// number field and the track together. The stored result is kept in 0.001..1, so saturation and
// value do not reach 0, where rgb_to_hsv could no longer recover the hue.
Widget_Result hsv_slider(Context& ctx, std::string_view label, Hsv* hsv, i32 channel) {
    const usize c = usize(std::clamp(channel, 0, 2));
    const f64 scale = c == 0 ? 360 : 100;
    push_id(ctx, label);
    f64 value = (*hsv)[c] * scale;
    row_label(ctx, label);
    Widget_Result flags =
        number_field(ctx, "hsv_text", &value, c == 0 ? "\u00b0" : "%", c == 0 ? 0 : 0.001, c == 0 ? 359.99 : 100, "%.0f")
            .bits;

    const Rect track = layout_next(ctx);
    if (begin_window_draw(ctx)) {
        push_clip_rect(ctx, track, true);
        Hsv lo = *hsv, hi = *hsv;
        lo[c] = 0;
        hi[c] = 1;
        // The ends are passed as HSV, not RGB. On the hue track, hue 0 and hue 1 convert to the
        // same RGB colour, so blending RGB ends would give one flat colour.
        const u32 c0[] = {fw(f32(lo[0])), fw(f32(lo[1])), fw(f32(lo[2])), fw(1.0f)};
        const u32 c1[] = {fw(f32(hi[0])), fw(f32(hi[1])), fw(f32(hi[2])), fw(1.0f)};
        gradient_quad(ctx, track, renderer::Prim_Kind::Vertex_HSV, c0, c1);
        pop_clip_rect(ctx);
    }

    const u64 id = get_id(ctx, "hsv_slider");
    flags.bits = u16(flags.bits | update_control(ctx, id, track).bits);
    if (ctx.active_id == id) {
        value = scale * track_fraction(ctx, track);
        // Reported in every frame the track is held, even if the mouse has not moved.
        flags.add(Widget_Result::Change);
    }
    (*hsv)[c] = std::clamp(value / scale, 0.001, 1.0);
    draw_slider_marker(ctx, track, (*hsv)[c]);
    pop_id(ctx);
    return flags;
}

// Draws a bar over the track with a wider cap above and below it. The caps lie outside the track,
// so callers pop the track's clip rectangle first. With scale 2, track.x 10, width 100 and t 0.5,
// the bar covers 59 to 61 and the caps 57 to 63.
void draw_slider_marker(Context& ctx, Rect track, f64 t) {
    if (!begin_window_draw(ctx)) return;
    // At least one pixel, so a small scale cannot make the marker vanish.
    const f32 m = f32(std::max<i64>(1, round_half_away(ctx.style.scale)));
    const f32 px = f32(f64(track.x) + t * f64(track.w) - f64(m) / 2);
    const f32 y = f32(track.y), h = f32(track.h);
    const renderer::Color text = ctx.style.color(Color_Id::Text);
    renderer::add_rect(ctx.renderer, text, {px, y}, {m, h});
    renderer::add_rect(ctx.renderer, text, {px - m, y - m}, {3 * m, m});
    renderer::add_rect(ctx.renderer, text, {px - m, y + h}, {3 * m, m});
}

}  // namespace qui

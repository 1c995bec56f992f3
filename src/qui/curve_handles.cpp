/*
 * Draws and edits what surrounds a curve: a key's draggable tangent, the inner points of a link
 * and the ticks of a plot. Nothing is kept here between calls: the context knows which handle is
 * active, and a drag is written straight into the curve key. Tangents are stored as offsets in
 * time and value, so they are multiplied by the scales for drawing and mouse movement is divided
 * by them. Screen y grows downward while values grow upward, hence the flipped signs.
 */
#include "qui/curve_handles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "qui/context.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/value_format.h"

namespace qui {

namespace {

// A screen coordinate plus an offset of curve units times zoom, truncated; kept to +-2^30 pixels (far off
// any screen) so that neither the sum nor the centre computed from it overflows.
i32 offset_pixels(i32 base, f64 v) {
    // A NaN would pass through the clamp into an undefined integer conversion. Otherwise fractions
    // are cut toward zero: base 100 with v -2.7 gives 98.
    if (std::isnan(v)) return base;
    const f64 p = f64(base) + std::trunc(v);
    constexpr f64 limit = f64(1 << 30);
    return i32(std::clamp(p, -limit, limit));
}

bool usable_scale(f64 s) { return s != 0 && std::isfinite(s); }

void mirror(const curve::Tangent& from, curve::Tangent& to) {
    to.delta_time = -from.delta_time;
    to.delta_value = -from.delta_value;
}

bool axis_drawn(const Graph_Axis& a) { return !(a.min == 0 && a.max == 0 && a.format.empty()); }

// The format is copied because a string_view need not end in the zero that snprintf relies on. The
// first call only measures; empty output or a formatting error gives an empty label.
std::string format_axis_value(const Graph_Axis& a, f64 v) {
    const std::string format(a.format);
    const int n = std::snprintf(nullptr, 0, format.c_str(), v);
    if (n <= 0) return {};
    std::string out(usize(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format.c_str(), v);
    out.resize(usize(n));
    return out;
}

}  // namespace

void tangent_handle(Context& ctx, curve::Key* key, Int2 pos, Int2 size, bool out, f64 sx, f64 sy) {
    // Both early returns come before the clip rect is pushed, so they leave nothing to pop.
    if (!key || ctx.clip_stack.empty()) return;
    const Rect clip = ctx.clip_stack.back();
    const Rect marker{pos[0], pos[1], size[0], size[1]};
    const Rect seen = intersect_rects(marker, clip);
    if (seen.w <= 0 || seen.h <= 0) return;
    // Handles may reach above and below the curve area, not past its sides.
    push_clip_rect(ctx, {clip.x, 0, clip.w, ctx.io.window_size[1]}, false, Widget_Opt::No_Round_Corners);
    curve::Tangent& t = key->tangents[out ? 1 : 0];
    curve::Tangent& other = key->tangents[out ? 0 : 1];
    const curve::Tangent* address = &t;
    // The id comes from the tangent's address, which tells a key's two handles apart but lasts
    // only while the key stays in place in memory.
    const u64 id = get_id_bytes(ctx, &address, sizeof(address));
    // With sx 50 and sy 20, a tangent of 0.5 time and 1.0 value puts the handle 25 pixels right of
    // the marker and 20 above it.
    const Rect handle{offset_pixels(pos[0], t.delta_time * sx), offset_pixels(pos[1], -sy * t.delta_value), size[0],
                      size[1]};
    const Widget_Result r = update_control(ctx, id, handle, Widget_Opt::Priority);
    const Color text = ctx.style.color(Color_Id::Text);
    draw_icon(ctx, handle, "pin", text);
    if (ctx.active_id == id || ctx.hover_id == id) draw_icon(ctx, handle, "circle", text);
    if (r.has(Widget_Result::Held) && usable_scale(sx) && usable_scale(sy)) {
        t.delta_time += f64(ctx.io.mouse_delta[0]) / sx;
        t.delta_value -= f64(ctx.io.mouse_delta[1]) / sy;
        // Clamped before the switch, so a mirrored tangent also lands on its own side of the key.
        t.delta_time = out ? std::max(t.delta_time, 0.0) : std::min(t.delta_time, 0.0);
        switch (key->handle_type) {
        case curve::Tangent_Handle_Type::Aligned: mirror(t, other); break;
        // A manual drag ends the automatic mode; the key stays aligned from then on.
        case curve::Tangent_Handle_Type::Auto_Clamped:
            key->handle_type = curve::Tangent_Handle_Type::Aligned;
            mirror(t, other);
            break;
        case curve::Tangent_Handle_Type::Auto_Vectored: key->handle_type = curve::Tangent_Handle_Type::Free; break;
        case curve::Tangent_Handle_Type::Free: break;
        }
    }
    draw_line(ctx, {pos[0] + size[0] / 2, pos[1] + size[1] / 2}, {handle.x + size[0] / 2, handle.y + size[1] / 2},
              text);
    pop_clip_rect(ctx);
}

std::array<Int2, 2> link_control_points(const Context& ctx, Int2 a, Int2 b) {
    const f64 s = ctx.style.scale;
    const f64 fy = std::clamp(std::abs(f64(a[1]) - f64(b[1])) * 0.01 / s, 0.0, 1.0);
    // Positive only when b lies left of a; 90 scaled pixels backwards reach the limit of 1.8,
    // which makes the reach 2.8 times as long.
    const f64 fx = std::clamp((f64(a[0]) - f64(b[0])) * 0.02 / s, 0.0, 1.8);
    i64 g = i64(std::trunc(f64(resolve_unit(ctx, Unit(30))) * (fx + 1.0) * fy));
    // Squared in 128 bits: ends far apart on a zoomed canvas overflow 32 (and two ends at opposite limits of
    // the 32-bit range even 64).
    const i128 dx = i128(b[0]) - i128(a[0]), dy = i128(b[1]) - i128(a[1]);
    const i128 q = dx * dx + dy * dy;
    // Ends at equal height give g = 0; q is never negative, so this branch is then skipped and the
    // division by g cannot be by zero.
    if (q < i128(g) * i128(g)) {
        const f32 e = std::sqrt(f32(q));
        const f32 l = e / f32(g);
        g = i64(std::trunc((3.0f - 2.0f * l) * l * l * e + 0.5f));
    }
    const i32 gi = i32(g);
    return {Int2{a[0] + gi, a[1]}, Int2{b[0] - gi, b[1]}};
}

void draw_graph_axes(Context& ctx, Rect rect, const Graph_Axis& horizontal, const Graph_Axis& vertical) {
    const i32 t1 = resolve_unit(ctx, Unit(1)), t3 = resolve_unit(ctx, Unit(3)), t20 = resolve_unit(ctx, Unit(20));
    push_size(ctx, Size_Id::Padding_X, Unit(5));
    const Color dimmer = ctx.style.color(Color_Id::Dimmer);
    if (axis_drawn(vertical)) {
        // One tick thickness is taken off so that the tick at 0 percent still fits inside the
        // rect: height 201 and thickness 1 give a span of 200, with 50 percent at 100.
        const i64 span = i64(rect.h) - t1;
        for (i32 i = 0; i <= 100; i += 10) {
            const i32 y = rect.y + i32((100 - i) * span / 100);
            const i32 length = i % 50 == 0 ? 2 * t3 : t3;
            // The end ticks are left out, but their labels are still drawn.
            if (i >= 10 && i <= 90) draw_rect(ctx, {rect.x, y, length, t1}, dimmer);
            if (i % 50 == 0) {
                const std::string text = format_axis_value(vertical, vertical.min + (vertical.max - vertical.min) * i / 100);
                draw_label(ctx, {rect.x - 1000, y - t20 / 2, 1000, t20}, text, dimmer, Font_Id::Font_Small,
                           Widget_Opt::Text_Align_Right);
            }
        }
    }
    if (axis_drawn(horizontal)) {
        const i64 span = i64(rect.w) - t1;
        const i32 bottom = rect.y + rect.h;
        for (i32 i = 0; i <= 100; i += 2) {
            const i32 x = rect.x + i32(i * span / 100);
            const i32 length = i % 10 == 0 ? 2 * t3 : t3;
            if (i >= 2 && i <= 98) draw_rect(ctx, {x, bottom - length, t1, length}, dimmer);
            if (i % 10 == 0) {
                const std::string text =
                    format_axis_value(horizontal, horizontal.min + (horizontal.max - horizontal.min) * i / 100);
                draw_label(ctx, {x - 500, bottom, 1000, t20}, text, dimmer, Font_Id::Font_Small,
                           Widget_Opt::Text_Align_Center);
            }
        }
    }
    pop_size(ctx);
}

}  // namespace qui

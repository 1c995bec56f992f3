// The hue ring with the saturation-value triangle of the colour picker, and its round markers.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "qui/colorpicker.h"
#include "qui/context.h"
#include "qui/draw.h"

namespace qui {

namespace {

using Point = std::array<f64, 2>;

constexpr f64 tau = 2 * std::numbers::pi;
// Lower limit for saturation and value while dragging. At exactly 0 the colour would be grey or
// black, and rgb_to_hsv returns hue 0 for those; at 0.0001 the channels still differ, so the hue
// can be recovered.
constexpr f64 drag_minimum = 0.0001;

Point add(Point a, Point b) { return {a[0] + b[0], a[1] + b[1]}; }
Point sub(Point a, Point b) { return {a[0] - b[0], a[1] - b[1]}; }
Point mul(Point a, f64 k) { return {a[0] * k, a[1] * k}; }
f64 dot(Point a, Point b) { return a[0] * b[0] + a[1] * b[1]; }

// Twice the signed area of (a, b, p): which side of the edge a-b the point lies on.
f64 edge_side(Point a, Point b, Point p) { return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]); }

// The point is inside when the three signed areas do not disagree in sign. A zero counts for
// neither side, so edges and corners are inside, and the corners may be given in either winding
// order.
bool inside_triangle(const std::array<Point, 3>& t, Point p) {
    const f64 d[3] = {edge_side(t[0], t[1], p), edge_side(t[1], t[2], p), edge_side(t[2], t[0], p)};
    const bool negative = d[0] < 0 || d[1] < 0 || d[2] < 0;
    const bool positive = d[0] > 0 || d[1] > 0 || d[2] > 0;
    return !(negative && positive);
}

// Where the colour (s, v) lies in the triangle: P_hue s v + P_black (1 - v) + P_white (1 - s) v.
Point triangle_point(const std::array<Point, 3>& t, f64 s, f64 v) {
    // The three weights sum to 1, so s and v in 0..1 stay within the triangle. With s = 0.5 and v
    // = 1 the point is halfway between the hue and white corners; v = 0 gives the black corner for
    // any s.
    return add(add(mul(t[0], s * v), mul(t[1], 1 - v)), mul(t[2], (1 - s) * v));
}

// Keeps the bit pattern of the float, because the draw records are arrays of 32-bit words.
u32 fw(f32 v) { return std::bit_cast<u32>(v); }

void add_circle(Context& ctx, renderer::Color color, f64 x, f64 y, f64 inner, f64 outer) {
    // Written as a negation so that a NaN radius is rejected along with zero and negative ones.
    if (!(outer > 0)) return;
    renderer::add_draw_command_on_texture_change(*ctx.renderer.draw_list, 0);
    const u32 fields[] = {fw(f32(x)), fw(f32(y)), fw(f32(inner)), fw(f32(outer)), renderer::pack_color(color)};
    renderer::record_quad(ctx.renderer, renderer::Prim_Kind::Circle, 0, fields);
}

}  // namespace

// The ring is 18 scaled units thick and `base` is half of that. With scale 1 and outer 100, inner
// is 82, base 9 and radius 73, so a marker of radius `base` on a corner of the drawn triangle just
// touches the inside of the ring.
Hue_Ring_Geometry hue_ring_geometry(const Context& ctx, Rect cell) {
    Hue_Ring_Geometry g;
    g.outer = f64(std::min(cell.w, cell.h) / 2 - ctx.style.size(Size_Id::Padding_X));
    g.cx = f64(cell.x + cell.w / 2);
    g.cy = f64(cell.y + cell.h / 2);
    g.inner = g.outer - 18 * ctx.style.scale;
    g.base = (g.outer - g.inner) / 2;
    g.radius = g.inner - g.base;
    return g;
}

// Corners in the order hue, black, white, each a third of a turn further in the negative angle
// direction. The other functions index them by this order. For hue 0 the hue corner is at (cx +
// radius, cy). The hue may lie outside 0..1, since sine and cosine repeat.
std::array<std::array<f64, 2>, 3> hue_triangle_corners(const Hue_Ring_Geometry& g, f64 hue, f64 radius) {
    std::array<Point, 3> t;
    for (usize i = 0; i < 3; ++i) {
        const f64 a = -tau * hue - f64(i) * tau / 3;
        t[i] = {g.cx + radius * std::cos(a), g.cy + radius * std::sin(a)};
    }
    return t;
}

// The inverse of triangle_point, and it relies on equal sides: `a` (white to hue) is then
// perpendicular to `b` (black to the middle of that edge), so the two projections are independent.
// `o` is the black corner moved by half an edge, which makes the projection on `a` equal v * (s -
// 0.5) + 0.5.
Hsv hue_triangle_drag(const std::array<std::array<f64, 2>, 3>& t, std::array<f64, 2> mouse, Hsv hsv) {
    const Point o = add(t[1], mul(sub(t[2], t[0]), 0.5));
    const Point a = sub(t[0], t[2]);
    const Point b = sub(mul(add(t[0], t[2]), 0.5), t[1]);
    const Point q = sub(mouse, o);
    const f64 v = dot(q, b) / dot(b, b);
    // Solves that projection for s. A projection of 0.6 with v = 0.5 gives 0.1 / 0.5 + 0.5 = 0.7.
    f64 s = (dot(q, a) / dot(a, a) - 0.5) / v + 0.5;
    // On the line through the black corner parallel to the opposite edge V is 0 and S has no value:
    // the saturation is kept then, so nothing that is not finite reaches the colour.
    if (!std::isfinite(s)) s = hsv[1];
    // Limited only after the division above has used the raw v. A mouse outside the triangle thus
    // still gives a colour in range.
    hsv[1] = std::clamp(s, drag_minimum, 1.0);
    hsv[2] = std::clamp(v, drag_minimum, 1.0);
    return hsv;
}

// Handles input first and draws afterwards, so the frame shows the colour just picked, and input
// still works when drawing is skipped. The drag flags live in `state` between frames, which lets a
// drag go on after the mouse leaves the ring or triangle. All three pointers must be valid.
void hue_ring_triangle(Context& ctx, Rect cell, Color_Picker_State* state, Hsv* hsv, Rgba* rgba) {
    const Hue_Ring_Geometry g = hue_ring_geometry(ctx, cell);
    const Point mouse{f64(ctx.io.mouse_pos[0]), f64(ctx.io.mouse_pos[1])};

    // Interaction.
    const u64 id = get_id(ctx, "color_picker_interaction");
    const Widget_Result bits = update_control(ctx, id, cell);
    if (bits.has(Widget_Result::Activated)) {
        const f64 d = std::hypot(mouse[0] - g.cx, mouse[1] - g.cy);
        if (g.inner < d && d < g.outer) {
            state->dragging_ring = true;
        } else if (inside_triangle(hue_triangle_corners(g, (*hsv)[0], g.inner), mouse)) {
            state->dragging_triangle = true;
        } else {
            // A press next to the triangle's marker grabs it even outside the hit triangle.
            const Point marker = triangle_point(hue_triangle_corners(g, (*hsv)[0], g.radius), (*hsv)[1], (*hsv)[2]);
            const Point m = sub(mouse, marker);
            if (std::sqrt(dot(m, m)) < g.base) state->dragging_triangle = true;
        }
    } else if (bits.has(Widget_Result::Deactivated)) {
        state->dragging_ring = false;
        state->dragging_triangle = false;
    }

    // Copies three channels only, leaving alpha as the caller set it.
    auto write_rgb = [&] {
        const Rgb rgb = hsv_to_rgb(*hsv);
        for (usize i = 0; i < 3; ++i) (*rgba)[i] = rgb[i];
    };
    // The angle is divided by -tau to match hue_triangle_corners. A mouse straight above the
    // centre (smaller y) has angle -pi/2, which gives hue 0.25.
    if (state->dragging_ring) {
        // Not wrapped into [0, 1): the conversions wrap it.
        (*hsv)[0] = std::atan2(mouse[1] - g.cy, mouse[0] - g.cx) / -tau;
        (*hsv)[1] = std::clamp((*hsv)[1], drag_minimum, 1.0);
        (*hsv)[2] = std::clamp((*hsv)[2], drag_minimum, 1.0);
        write_rgb();
    } else if (state->dragging_triangle) {
        *hsv = hue_triangle_drag(hue_triangle_corners(g, (*hsv)[0], g.radius), mouse, *hsv);
        write_rgb();
    }
    // The marker in use grows: a base of 9 gives ceil(15.75) = 16.
    const f64 ring_marker = state->dragging_ring ? std::ceil(1.75 * g.base) : g.base;
    const f64 triangle_marker = state->dragging_triangle ? std::ceil(1.75 * g.base) : g.base;

    // Drawing.
    if (ctx.clip_stack.empty() || ctx.clip_stack.back().w <= 0 || !begin_window_draw(ctx)) return;
    renderer::Draw_List& dl = *ctx.renderer.draw_list;
    const f64 h = (*hsv)[0], s = (*hsv)[1], v = (*hsv)[2];

    renderer::add_draw_command_on_texture_change(dl, 0);
    const u32 ring[] = {fw(f32(g.cx)), fw(f32(g.cy)), fw(f32(g.inner)), fw(f32(g.outer)), fw(0.0f)};
    renderer::record_quad(ctx.renderer, renderer::Prim_Kind::Color_Ring, 0, ring);

    renderer::add_draw_command_on_texture_change(dl, 0);
    // All three corners carry the same hue, so only saturation and value vary across the triangle.
    // std::fmod keeps the sign: a hue of -0.25 is recorded as -0.25.
    const f32 hue = f32(std::fmod(h, 1.0));
    const f32 radius = f32(g.radius);
    const f32 tau32 = f32(tau);
    // The same angles as in hue_triangle_corners, here in f32. The two must change together, or
    // the marker and the hit test would no longer line up with the drawn triangle.
    const f32 angles[3] = {-tau32 * f32(h), -tau32 / 3 - tau32 * f32(h), -2 * tau32 / 3 - tau32 * f32(h)};
    const f32 corner_hsv[3][3] = {{1, 1, 1}, {1, 0, 1}, {0, 1, 1}};  // saturation, value, alpha
    u32 fields[18];
    for (usize i = 0; i < 3; ++i) {
        fields[i * 6 + 0] = fw(f32(g.cx) + radius * std::cos(angles[i]));
        fields[i * 6 + 1] = fw(f32(g.cy) + radius * std::sin(angles[i]));
        fields[i * 6 + 2] = fw(hue);
        fields[i * 6 + 3] = fw(corner_hsv[i][0]);
        fields[i * 6 + 4] = fw(corner_hsv[i][1]);
        fields[i * 6 + 5] = fw(corner_hsv[i][2]);
    }
    const std::array<u32, 2> words[] = {{0, 0}, {1, 1}, {2, 2}};
    renderer::add_vertex_records(ctx.renderer, renderer::Prim_Kind::Vertex_HSV, fields, 6, words);

    const f64 mid = (g.outer + g.inner) / 2;
    // Halfway through the ring's thickness, at the angle of the triangle's hue corner.
    const Point ring_at{g.cx + mid * std::cos(-tau * h), g.cy + mid * std::sin(-tau * h)};
    const Rgb pure = hsv_to_rgb({h, 1, 1});
    const renderer::Color ring_color = color_to_bytes({pure[0], pure[1], pure[2], 1});
    const Point tri_at = triangle_point(hue_triangle_corners(g, h, g.radius), s, v);
    const renderer::Color tri_color = color_to_bytes(*rgba);
    // The marker being dragged is drawn last, on top.
    if (state->dragging_ring) {
        draw_color_marker(ctx, tri_color, tri_at[0], tri_at[1], triangle_marker);
        draw_color_marker(ctx, ring_color, ring_at[0], ring_at[1], ring_marker);
    } else {
        draw_color_marker(ctx, ring_color, ring_at[0], ring_at[1], ring_marker);
        draw_color_marker(ctx, tri_color, tri_at[0], tri_at[1], triangle_marker);
    }
}

// Three layers: a disc in the colour, a white ring inside the rim and a dark translucent rim. For
// r = 9 they span 0 to 9, 7 to 8 and 8 to 9. The min and max calls keep inner below outer for tiny
// radii; at r = 0.5 the white ring has outer radius 0 and add_circle drops it.
void draw_color_marker(Context& ctx, renderer::Color color, f64 x, f64 y, f64 r) {
    if (!ctx.renderer.draw_list) return;
    add_circle(ctx, color, x, y, std::min(0.0, r), std::max(0.0, r));
    const f64 k = std::max(r - 2, 0.0);
    add_circle(ctx, {255, 255, 255, 255}, x, y, std::min(k, r - 1), std::max(k, r - 1));
    const f64 u = std::max(r - 1, 0.0);
    add_circle(ctx, {50, 50, 50, 155}, x, y, std::min(u, r), std::max(u, r));
}

}  // namespace qui

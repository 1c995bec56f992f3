// The graph editor's minimap.
#include "qui/graph/minimap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "qui/draw.h"
#include "qui/graph/links.h"
#include "qui/renderer/draw_list.h"
#include "qui/style.h"
#include "qui/window.h"

namespace qui::graph {

namespace g = ::graph;
using renderer::Rounded_Corners;
using renderer::Vec2;

namespace {

// Sizes in toolkit units, not pixels: they are wrapped in Unit before use, and the base width and
// height are first multiplied by the minimap's scale setting.
constexpr i32 OUTER_MARGIN = 16;
constexpr i32 BASE_W = 192;
constexpr i32 BASE_H = 112;
constexpr i32 INNER_INSET = 16;
constexpr i32 CORNER_RADIUS = 15;
// Larger unit counts than this are no size any screen shows; keeps the unit arithmetic in range.
constexpr f64 MAX_UNITS = 1'000'000;

Color white(u8 alpha) { return {255, 255, 255, alpha}; }

Color with_alpha(Color c, u8 alpha) {
    c.a = alpha;
    return c;
}

// Holds graph units in some places and screen pixels in others. Fractions are kept until the draw
// helpers narrow the values to f32.
struct Rect_F {
    f64 x = 0, y = 0, w = 0, h = 0;
};

// The draws go into the current window's layer; false when there is nothing to draw into.
bool ready(Context& ctx) { return begin_window_draw(ctx); }

void fill(Context& ctx, Rect_F r, Color c, f32 rounding) {
    renderer::add_rect_rounded(ctx.renderer, c, Rounded_Corners::all(), Vec2{f32(r.x), f32(r.y)},
                               Vec2{f32(r.w), f32(r.h)}, rounding);
}

void outline(Context& ctx, Rect_F r, Color c, f32 rounding, f32 thickness) {
    renderer::add_rect_rounded_outline(ctx.renderer, c, Rounded_Corners::all(), Vec2{f32(r.x), f32(r.y)},
                                       Vec2{f32(r.w), f32(r.h)}, rounding, thickness);
}

bool finite_rect(Rect_F r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

}  // namespace

Rect minimap_rect(const Context& ctx, Rect canvas, f64 scale, Anchor location) {
    const i32 m = resolve_unit(ctx, Unit(OUTER_MARGIN));
    const Rect area{canvas.x + m, canvas.y + m, std::max(0, canvas.w - 2 * m), std::max(0, canvas.h - 2 * m)};
    // NaN is tested first because std::max(NaN, 0.1) returns NaN, which would then reach the cast
    // to i32.
    const f64 f = std::isnan(scale) ? 1.0 : std::max(scale, 0.1);
    const auto units = [&](i32 base) {
        // The cap comes before the cast, so an infinite scale still gives a value an i32 can hold.
        // A scale of 1.5 gives 288 by 168 units.
        return Unit(i32(std::min(std::trunc(f * f64(base)), MAX_UNITS)));
    };
    const Rect size{0, 0, std::min(resolve_unit(ctx, units(BASE_W)), area.w),
                    std::min(resolve_unit(ctx, units(BASE_H)), area.h)};
    return align_rect(size, area, location);
}

// The smaller of the two axis ratios wins and the spare room is split evenly. An inner area of 160
// x 80 at (0, 0) with bounds (0, 0) to (400, 100) gives k = min(0.4, 0.8) = 0.4 and offset (0, (80
// - 40) / 2) = (0, 20).
Minimap_Fit minimap_fit(Rect inner, std::array<f64, 2> lo, std::array<f64, 2> hi) {
    const f64 ex = hi[0] - lo[0], ey = hi[1] - lo[1];
    const f64 k = std::min(f64(inner.w) / ex, f64(inner.h) / ey);
    Minimap_Fit fit;
    // Bounds flat along one axis give an infinite ratio there, and the other axis decides. Flat
    // along both, k is not finite and the fit is refused.
    if (!std::isfinite(k) || !(k > 0)) return fit;
    fit.offset = {f64(inner.x) - lo[0] * k + (f64(inner.w) - ex * k) / 2,
                  f64(inner.y) - lo[1] * k + (f64(inner.h) - ey * k) / 2};
    // The offset may already hold unusable numbers on this return, so callers must test `valid`
    // before reading it.
    if (!std::isfinite(fit.offset[0]) || !std::isfinite(fit.offset[1])) return fit;
    fit.scale = k;
    fit.valid = true;
    return fit;
}

void minimap(Context& ctx, Graph_Editor_State& state, Panel& panel, const Minimap_View& view) {
    const Graph_Editor_Context* ec = state.context;
    if (!ec || !ec->minimap_settings) return;
    const Minimap_Settings& settings = *ec->minimap_settings;
    if (!settings.show || !*settings.show) return;
    const f64 ui_scale = ctx.style.scale;
    const f32 thickness = f32(ui_scale);
    const Rect C = view.canvas;
    const f64 z = view.z;

    // 1-3.
    const Rect M = minimap_rect(ctx, C, settings.scale ? *settings.scale : 1.0,
                                settings.location ? *settings.location : Anchor::Bottom_Right);
    layout_queue_rect(ctx, M);

    // 4. The canvas's view in graph units.
    const Rect_F V{f64(C.x - view.origin[0]) / z, f64(C.y - view.origin[1]) / z, f64(C.w) / z, f64(C.h) / z};

    // 5. The minimap's window, behind the others.
    const Rect cell = layout_next(ctx);
    Window* window = get_window(ctx, "#minimap-window");
    if (!window) return;
    // Depth and rect are set before begin_window on every pass, so the window follows the canvas
    // and the settings.
    window->z_index = -1;
    window->rect = cell;
    // Returning here is balanced, since the size and the clip are pushed only further down.
    if (!begin_window(ctx, "#minimap-window", cell,
                      Widget_Opts{Widget_Opt::No_Frame, Widget_Opt::No_Title, Widget_Opt::Clip_To_Parent}))
        return;

    // 6. The minimap's control.
    const u64 id = get_id(ctx, "#minimap");
    ctx.last_id = id;
    const Widget_Result result = update_control(ctx, id, M);

    // 7. The background, clipped to the rounded rect.
    push_size(ctx, Size_Id::Corner_Radius, Unit(CORNER_RADIUS));
    // No path returns early from here on: the corner radius, this clip and the window must each be
    // closed below, in that order of need.
    push_clip_rect(ctx, M, true);
    draw_rect(ctx, M, ctx.style.color(Color_Id::Background3));

    // 8. The inner area.
    const i32 p = resolve_unit(ctx, Unit(INNER_INSET));
    // A minimap narrower than two insets gives a negative width here; minimap_fit then finds k not
    // above zero and refuses the fit.
    const Rect I{M.x + p, M.y + p, M.w - 2 * p, M.h - 2 * p};

    // 9. The nodes in graph units, and their bounds.
    const g::Graph_Context* graph = state.graph;
    std::vector<Rect_F> node_rects;
    // The bounds start inverted, so the first finite node sets both corners. If no node is finite
    // they stay inverted and minimap_fit refuses them.
    std::array<f64, 2> lo{std::numeric_limits<f64>::infinity(), std::numeric_limits<f64>::infinity()};
    std::array<f64, 2> hi{-lo[0], -lo[1]};
    // A zoom that is zero, negative or not finite leaves node_rects empty. The fit is then
    // invalid, and V, which was divided by z, is never drawn.
    if (graph && z > 0 && std::isfinite(z)) {
        node_rects.reserve(graph->nodes.size());
        for (const g::Node* node : graph->nodes) {
            const Rect r = cached_rect(state, node);
            // The position is already in graph units, but the cached size is in pixels: 240 pixels
            // at z = 1.5 are 160 units. A node without a cached rect counts as a point.
            const Rect_F q{f64(f32(node->pos[0])), f64(f32(node->pos[1])), f64(f32(f64(r.w) / z)),
                           f64(f32(f64(r.h) / z))};
            // Pushed before the finite test so that node_rects[i] keeps belonging to
            // graph->nodes[i]; step 12 pairs them by index.
            node_rects.push_back(q);
            if (!finite_rect(q)) continue;
            lo = {std::min(lo[0], q.x), std::min(lo[1], q.y)};
            hi = {std::max(hi[0], q.x + q.w), std::max(hi[1], q.y + q.h)};
        }
    }

    // 10. Without a fit (no nodes, no extent, no room) only the background and the border are drawn.
    const Minimap_Fit fit = node_rects.empty() ? Minimap_Fit{} : minimap_fit(I, lo, hi);
    // Zero without a fit; the divisions by k in step 14 run only when view_drawable holds, which
    // requires a valid fit.
    const f64 k = fit.scale;
    const auto place = [&](Rect_F q) {
        return Rect_F{fit.offset[0] + k * q.x, fit.offset[1] + k * q.y, k * q.w, k * q.h};
    };
    // A valid fit needs at least one node rect, so `graph` cannot be null inside this block.
    if (fit.valid && ready(ctx)) {
        // 11. The groups.
        for (const g::Group* group : graph->groups) {
            // Groups take no part in the bounds, so one reaching past the nodes may leave the
            // inner area; the clip cuts it at the minimap's edge.
            const Rect_F r = place({group->pos[0], group->pos[1], group->size[0], group->size[1]});
            if (!finite_rect(r)) continue;
            const Color c = group_color(ctx.style, group->color_idx);
            fill(ctx, r, with_alpha(c, 60), 0.2f);
            outline(ctx, r, with_alpha(c, 100), 0.2f, thickness);
        }
        // 12. The nodes in their type's colours.
        for (usize i = 0; i < graph->nodes.size(); ++i) {
            const g::Node* node = graph->nodes[i];
            const Rect_F r = place(node_rects[i]);
            if (!finite_rect(r)) continue;
            const Color_Id color_id = ec->node_ui_registry ? node_ui_color(*ec->node_ui_registry, node) : Color_Id(0);
            fill(ctx, r, with_alpha(ctx.style.color(color_id), 120), 0.2f);
            // The selection's key type holds a non-const pointer; the cast only builds the key for
            // the lookup and the node is not changed.
            if (state.selection.selected.contains(g::Entity_Ptr(const_cast<g::Node*>(node))))
                outline(ctx, r, white(180), 0.2f, thickness);
        }
    }
    // 13. The view's rect.
    const Rect_F W = fit.valid ? place(V) : Rect_F{};
    const bool view_drawable = fit.valid && finite_rect(W);
    if (view_drawable && ready(ctx)) {
        fill(ctx, W, white(15), 0.15f);
        outline(ctx, W, white(120), 0.15f, thickness);
    }

    // 14. Navigation: one minimap pixel moves the view by z / k canvas pixels.
    if (ctx.active_id == id && view_drawable) {
        Io& io = ctx.io;
        if (result.has(Widget_Result::Activated)) {
            const Rect Wi{graph_to_pixels(W.x, 1), graph_to_pixels(W.y, 1), graph_to_pixels(W.w, 1),
                          graph_to_pixels(W.h, 1)};
            const Int2 mp = io.mouse_pos;
            const bool inside_view = i64(Wi.x) <= mp[0] && mp[0] < i64(Wi.x) + Wi.w && i64(Wi.y) <= mp[1] &&
                                     mp[1] < i64(Wi.y) + Wi.h;
            // A press inside the view's rect grabs it where it is; a press outside, or a double
            // click anywhere, first centres the view on the pointer.
            if (!inside_view || io.click_count == 2) {
                // Inverts the placement of W: with offset 20, view width 40, k = 0.1, z = 1 and
                // the pointer at 100, the scroll becomes (100 - 20 - 20) x 1 / 0.1 = 600.
                panel.scroll = {graph_to_pixels((f64(mp[0]) - fit.offset[0] - W.w / 2) * z / k, 1),
                                graph_to_pixels((f64(mp[1]) - fit.offset[1] - W.h / 2) * z / k, 1)};
            }
            // Stored after the possible recentring, so the drag continues from the new scroll.
            io.active_in_value = {f64(panel.scroll[0]), f64(panel.scroll[1])};
        }
        // Computed from the scroll at the press plus the whole pointer travel, so truncation does
        // not add up over frames. With z = 1 and k = 0.1, 5 pixels of travel scroll by 50.
        panel.scroll = {
            graph_to_pixels(io.active_in_value[0] + f64(io.mouse_pos[0] - io.mouse_pressed_pos[0]) * z / k, 1),
            graph_to_pixels(io.active_in_value[1] + f64(io.mouse_pos[1] - io.mouse_pressed_pos[1]) * z / k, 1)};
    }

    // 15. End the clip.
    pop_clip_rect(ctx);

    // 16. The border, brighter while hovered or dragged.
    const i32 min_side = std::min(M.w, M.h);
    // A minimap squeezed to nothing has a shorter side of 0, which would be the divisor of the
    // rounding below.
    if (min_side > 0 && ready(ctx)) {
        const bool lit = ctx.active_id == id || ctx.hover_id == id;
        // Reads the radius pushed in step 7, so pop_size has to come after it. The rounding is
        // relative to half the shorter side: radius 15 on a side of 112 gives 30 / 112, about
        // 0.27.
        const f64 radius = std::max(1.0, f64(ctx.style.size(Size_Id::Corner_Radius)));
        outline(ctx, {f64(M.x), f64(M.y), f64(M.w), f64(M.h)}, white(lit ? 40 : 20), f32(2 * radius / min_side),
                thickness);
    }

    // 17. Close the window.
    pop_size(ctx);
    end_window(ctx);
}

}  // namespace qui::graph

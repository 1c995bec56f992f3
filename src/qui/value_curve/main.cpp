#include "qui/value_curve/main.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/context.h"
#include "core/hash.h"
#include "qui/context.h"
#include "qui/curve_handles.h"
#include "qui/icons.h"
#include "qui/layout.h"
#include "qui/popup.h"

namespace qui::value_curve {

namespace {

struct Pair {
    f64 x = 0, y = 0;
};

// A sample index from 255 x, kept within one step outside 0..255 so that loop bounds never overflow.
i64 index_of(f64 v) { return i64(std::clamp(v, -1.0, 256.0)); }

Graph_Point entry(i64 i, f64 value) { return {2.0 * f64(i) / 255.0 - 1.0, 2.0 * value - 1.0}; }

}  // namespace

void update_curve_values(Value_Curve_State& state, std::span<const f64> xs, std::span<const f64> ys) {
    const usize n = std::min(xs.size(), ys.size());
    if (n == 0) return;
    Pair* pairs = static_cast<Pair*>(core::mem_alloc(n * sizeof(Pair), alignof(Pair), core::context().temp_allocator));
    if (!pairs) return;
    usize len = 0;
    for (usize k = 0; k < n; ++k)
        if (std::isfinite(xs[k]) && std::isfinite(ys[k])) pairs[len++] = {xs[k], ys[k]};
    if (len == 0) return;
    // Equal x keep their given order, so the later point wins where a segment has no width.
    std::stable_sort(pairs, pairs + len, [](const Pair& a, const Pair& b) { return a.x < b.x; });

    const Pair first = pairs[0], last = pairs[len - 1];
    const i64 a = index_of(std::floor(255.0 * first.x));
    const i64 b = index_of(std::ceil(255.0 * last.x));
    auto& v = state.values;
    for (i64 i = 0; i <= std::min<i64>(a, 255); ++i) v[usize(i)] = entry(i, first.y);
    for (usize k = 0; k + 1 < len; ++k) {
        const Pair p = pairs[k], q = pairs[k + 1];
        const i64 lo = std::max({index_of(std::ceil(255.0 * p.x)), a + 1, i64(0)});
        const i64 hi = std::min({index_of(std::floor(255.0 * q.x)), b - 1, i64(255)});
        for (i64 i = lo; i <= hi; ++i) {
            const f64 dx = q.x - p.x;
            f64 value = q.y;  // a segment without width
            if (dx != 0) {
                const f64 u = (f64(i) / 255.0 - p.x) / dx;
                value = u * q.y + (1.0 - u) * p.y;
            }
            v[usize(i)] = entry(i, value);
        }
    }
    for (i64 i = std::max<i64>(b, 0); i <= 255; ++i) v[usize(i)] = entry(i, last.y);
}

namespace {

void label_columns(Context& ctx) { layout_row(ctx, {Unit(14), Unit(184), Unit(4), Unit(418)}, {}, true); }

}  // namespace

void value_curve_label(Context& ctx, std::string_view label) {
    label_columns(ctx);
    layout_next(ctx);
    leader_label(ctx, label);
    const Rect cell = ctx.last_rect;
    update_control(ctx, get_id(ctx, "#label"), cell);
    layout_next(ctx);
}

void value_curve_label_row(Context& ctx) {
    label_columns(ctx);
    layout_next(ctx);
    layout_next(ctx);
    layout_next(ctx);
}

u64 value_curve_points_hash(std::span<const f64> positions, std::span<const f64> values) {
    const u8 one = 1;
    u64 h = core::fnv64a(&one, 1);
    h = core::fnv64a(positions.data(), positions.size_bytes(), h);
    return core::fnv64a(values.data(), values.size_bytes(), h);
}

void value_curve_state_fini(Context*, void* state) {
    // The record lives in the context's arena, which is released with the context; forget its selection so
    // that nothing reads a stale index while the context tears down.
    if (state) static_cast<Value_Curve_State*>(state)->selected = -1;
}

namespace {

void reset_points(std::vector<f64>* positions, std::vector<f64>* values) {
    *positions = {0.0, 1.0};
    *values = {0.0, 1.0};
}

void resample(Value_Curve_State& state, const std::vector<f64>& positions, const std::vector<f64>& values) {
    state.points_hash = value_curve_points_hash(positions, values);
    update_curve_values(state, positions, values);
}

// A pixel offset from a fraction of a length: the fraction is held to 0..1 (NaN as 0) so that points
// outside the unit square are drawn on its edge and the conversion never overflows.
i32 pixel_of(f64 fraction, i32 length) {
    const f64 f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    return i32(std::trunc(f64(length) * f));
}

}  // namespace

void value_curve(Context& ctx, std::vector<f64>* positions, std::vector<f64>* values) {
    // 1. An empty curve is the straight ramp.
    if (std::min(positions->size(), values->size()) == 0) reset_points(positions, values);

    // 2. The retained record.
    auto [state, found] = get_state_object_by_id<Value_Curve_State>(ctx, get_id(ctx, "##value_curve_ctx"),
                                                                    value_curve_state_fini);
    if (!found) resample(*state, *positions, *values);
    usize count = std::min(positions->size(), values->size());
    if (state->selected >= i64(count)) state->selected = -1;

    // 3. The sampled curve; its cell is the box.
    const Rect box = layout_next(ctx, false);
    layout_queue_rect(ctx, box);
    line_graph_plot(ctx, state->values);
    const bool has_area = box.w > 0 && box.h > 0;
    Io& io = ctx.io;

    // 4. A press elsewhere drops the selection.
    if (!io.mouse_pressed.empty() && !mouse_over(ctx, box)) state->selected = -1;

    // 5. A press on empty space adds a point and drags it on.
    const u64 box_id = get_id(ctx, "curve_box");
    const Widget_Result box_result = update_control(ctx, box_id, box);
    if (ctx.active_id == box_id && io.mouse_pressed.has(Mouse_Button::Left) && has_area) {
        positions->resize(count);
        values->resize(count);
        positions->push_back(f64(io.mouse_pos[0] - box.x) / f64(box.w));
        values->push_back(1.0 - f64(io.mouse_pos[1] - box.y) / f64(box.h));
        count += 1;
        resample(*state, *positions, *values);
        state->selected = i64(count) - 1;
        const u64 handle = get_id(ctx, fmt::format("curve_handle{}", count - 1));
        ctx.active_id = handle;
        ctx.updated_active = true;
        ctx.last_id = handle;
    }

    // 6.-7. The context menu.
    if (box_result.has(Widget_Result::Right_Click)) open_popup(ctx, "#curve_context_menu");
    if (begin_popup(ctx, "#curve_context_menu")) {
        const Widget_Opts menu_opts{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};
        if (menu_item(ctx, "Reset", {}, {}, menu_opts).has(Widget_Result::Submit)) reset_points(positions, values);
        if (menu_item(ctx, "Flip Horizontally", {}, {}, menu_opts).has(Widget_Result::Submit))
            for (f64& p : *positions) p = 1.0 - p;
        if (menu_item(ctx, "Flip Vertically", {}, {}, menu_opts).has(Widget_Result::Submit))
            for (f64& v : *values) v = 1.0 - v;
        end_popup(ctx, true);
        count = std::min(positions->size(), values->size());
    }

    // 8. The handles.
    const i32 size = resolve_unit(ctx, Unit(Size_Id::Height));
    const i32 grow_x = ctx.style.size(Size_Id::Spacing_X), grow_y = ctx.style.size(Size_Id::Spacing_Y);
    const Rect bounds{box.x - grow_x, box.y - grow_y, box.w + 2 * grow_x, box.h + 2 * grow_y};
    i64 marked = -1;
    for (usize j = 0; j < count; ++j) {
        f64& position = (*positions)[j];
        f64& value = (*values)[j];
        const i32 cx = box.x + pixel_of(position, box.w);
        const i32 cy = box.y + pixel_of(1.0 - value, box.h);
        const Rect handle = intersect_rects({cx - size / 2, cy - size / 2, size, size}, bounds);
        const u64 id = get_id(ctx, fmt::format("curve_handle{}", j));
        const Widget_Result r = update_control(ctx, id, handle);
        if (r.has(Widget_Result::Activated) && ctx.active_id == id) state->selected = i64(j);
        if (ctx.active_id == id && io.mouse_down.has(Mouse_Button::Left) && has_area) {
            position = std::clamp(f64(io.mouse_pos[0] - box.x) / f64(box.w), 0.0, 1.0);
            value = 1.0 - std::clamp(f64(io.mouse_pos[1] - box.y) / f64(box.h), 0.0, 1.0);
        }
        if (r.has(Widget_Result::Click) && io.click_count == 2) marked = i64(j);
        if (state->selected == i64(j) && io.modifiers.empty() && io.key_pressed.has(Key::Delete)) marked = i64(j);
        draw_icon(ctx, handle, "animation_curve_point",
                  ctx.style.color(state->selected == i64(j) ? Color_Id::Accent : Color_Id::Text));
    }

    // 9. Deletion: the last point takes the deleted one's place; the curve keeps at least one point.
    if (marked >= 0 && count >= 2) {
        positions->resize(count);
        values->resize(count);
        (*positions)[usize(marked)] = positions->back();
        (*values)[usize(marked)] = values->back();
        positions->pop_back();
        values->pop_back();
        state->selected = -1;
    }

    // 10. Sample again when the points changed.
    if (value_curve_points_hash(*positions, *values) != state->points_hash) resample(*state, *positions, *values);

    // 11. The box is the last rect again; the caller's id ends here; the percentage scales.
    ctx.last_rect = box;
    pop_id(ctx);
    draw_graph_axes(ctx, box, {0, 100, "%0.0f"}, {0, 100, "%0.0f"});

    // 12. A gap under the scale, then an ordinary row.
    layout_row(ctx, {0}, {8}, true);
    layout_next(ctx);
    layout_row(ctx, {0}, {Size_Id::Height}, true);
}

}  // namespace qui::value_curve

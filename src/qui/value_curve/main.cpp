#include "qui/value_curve/main.h"

#include <algorithm>
#include <cmath>

#include "core/context.h"
#include "qui/context.h"
#include "qui/layout.h"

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

}  // namespace qui::value_curve

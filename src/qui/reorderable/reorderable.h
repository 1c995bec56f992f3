#pragma once
// Lists whose rows the user drags into a new order: the rows are the caller's widgets; this watches their
// rects, draws the drop marker in the gap and reports (or applies) the move.
#include <span>
#include <string_view>
#include <utility>

#include "core/types.h"
#include "qui/context.h"
#include "qui/layout.h"

namespace qui {

struct Reorderable_State {
    i64 count = 0;
    i64 drop_index = -1;
    i64 drag_index = -1;
    Rect marker;
};

struct Reorder_Result {
    bool moved = false;
    i64 from = 0;
    i64 to = 0;  // the row before which the dragged row goes, counted before the move
};

void begin_reorderable(Context& ctx, std::string_view label, Rect marker_span);
Reorderable_State* get_reorderable_state(Context& ctx);
// After each row's widget (its cell is the context's `last_rect`).
void reorderable_item(Context& ctx);
Reorder_Result end_reorderable(Context& ctx);

// Ends the list and moves the dragged element of the slice (one element per row) to its new place. A move
// whose rows lie outside the slice moves nothing.
template <class T>
void move_element(Context& ctx, std::span<T> elements) {
    const Reorder_Result r = end_reorderable(ctx);
    if (!r.moved) return;
    const i64 n = i64(elements.size());
    if (r.from < 0 || r.from >= n || r.to < 0 || r.to > n) return;
    T kept = std::move(elements[usize(r.from)]);
    for (i64 i = r.from; i + 1 < n; ++i) elements[usize(i)] = std::move(elements[usize(i + 1)]);
    const i64 at = r.to > r.from ? r.to - 1 : r.to;
    for (i64 i = n - 1; i > at; --i) elements[usize(i)] = std::move(elements[usize(i - 1)]);
    elements[usize(at)] = std::move(kept);
}

}  // namespace qui

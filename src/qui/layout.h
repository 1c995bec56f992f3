#pragma once
// Rows and columns of cells: the layout stack, queued cells, cuts, splits, fitted and adaptive rows,
// nested layouts, `align_rect` and the clip stack that mirrors its top into the draw list.
#include <array>
#include <span>
#include <string_view>

#include "core/type_info.h"
#include "core/types.h"
#include "qui/io.h"
#include "qui/options.h"
#include "qui/style.h"

namespace qui {

struct Context;

// A rect in window pixels; a point is inside when x <= px < x + w and y <= py < y + h.
struct Rect {
    i32 x = 0, y = 0, w = 0, h = 0;
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

enum class Anchor : i64 {
    Center = 0,
    Top = 1,
    Left = 2,
    Bottom = 3,
    Right = 4,
    Top_Left = 5,
    Top_Right = 6,
    Bottom_Left = 7,
    Bottom_Right = 8,
};
CORE_ENUM(Anchor, Center, Top, Left, Bottom, Right, Top_Left, Top_Right, Bottom_Left, Bottom_Right);

// A fixed array of at most N elements with its count.
template <class T, int N>
struct Small_Array {
    std::array<T, N> data{};
    i32 len = 0;
    bool push(const T& v) {
        if (len >= N) return false;
        data[usize(len++)] = v;
        return true;
    }
    T pop() { return data[usize(--len)]; }
    T& operator[](i64 i) { return data[usize(i)]; }
    const T& operator[](i64 i) const { return data[usize(i)]; }
    void clear() { len = 0; }
};

inline constexpr i32 layout_max_start = -16'777'216;

struct Layout {
    Rect body;
    Int2 position{};
    Int2 size{};
    Int2 max{layout_max_start, layout_max_start};
    Small_Array<Rect, 16> rect_buf;
    Small_Array<i32, 16> widths;
    Small_Array<i32, 16> heights;
    i64 col_idx = 0;
    i64 row_idx = 0;
    i32 next_row = 0;
    // The least width of a row of one column (pixels; 0: none): a menu's rows are widened to what its
    // widest row needed, so that no label runs under its shortcut text or is cut.
    i32 min_single_column = 0;
};

// The intersection; an empty overlap has width or height 0.
Rect intersect_rects(Rect a, Rect b);

// The operations below need a current layout (windows and panels push one); without one they report a
// programming error through the assertion path and do nothing (`layout_next` then returns an empty rect).
void push_layout(Context& ctx, Rect body, Int2 scroll);
void pop_layout(Context& ctx);
void begin_sub_layout(Context& ctx, Unit padding_x, Unit padding_y);
void end_sub_layout(Context& ctx);
void layout_row(Context& ctx, std::span<const Unit> widths, std::span<const Unit> heights, bool new_row);
inline void layout_row(Context& ctx, std::initializer_list<Unit> widths, std::initializer_list<Unit> heights,
                       bool new_row) {
    layout_row(ctx, std::span<const Unit>(widths.begin(), widths.size()),
               std::span<const Unit>(heights.begin(), heights.size()), new_row);
}
Rect layout_next(Context& ctx, bool update_extent = true);
void layout_queue_rect(Context& ctx, Rect rect);
// Takes the cell `layout_next` just gave again with the height given (same x, y and width), so that the
// layout's extent grows to it: queued and taken, or taken directly with the extent grown as taking it
// would when the queue is full (queuing would drop it and the next cell would be someone else's).
Rect layout_regrow_cell(Context& ctx, Rect cell, i32 height);
void layout_cut_left(Context& ctx, Unit width, Unit spacing);
void layout_cut_right(Context& ctx, Unit width, Unit spacing);
// Divides the next cell into `count` parts (a count below 1 counts as 1; at most the free queue places)
// and pushes the cell as clip rect, which the caller pops after drawing the parts.
void layout_split(Context& ctx, i64 count);
void layout_fit_labels(Context& ctx, std::span<const std::string_view> labels, bool check_fit, i32 extra);
// Columns of at least the minimum width (at most 16; a minimum of 0 or less gives one column); returns
// the number of columns that fit.
i32 layout_adaptive_grid(Context& ctx, Unit min_width, Unit row_height);
Rect layout_peek_row_band(Context& ctx);

Rect align_rect(Rect rect, Rect container, Anchor anchor, Int2 offset = {});

// Pushes a clip rect (intersected with the current one when asked; a clipped side loses its rounded
// corners) and mirrors it into the draw list; `pop_clip_rect` undoes both.
void push_clip_rect(Context& ctx, Rect rect, bool intersect, Widget_Opts opts = {});
void pop_clip_rect(Context& ctx);

}  // namespace qui

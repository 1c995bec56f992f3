#pragma once
// Pieces of the parameter panel's curve rows: the re-sampling of a value curve (two parallel lists of
// point coordinates in 0..1) into the 256-point polyline its preview plots, and the fixed label column
// (indent 14, label 184, gap 4, value 418 units) that lines up the value widgets of consecutive rows.
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "qui/widgets.h"

namespace qui {
struct Context;
}

namespace qui::value_curve {

inline constexpr i64 polyline_len = 256;

// The value-curve widget's retained record: the plotted polyline (entry i at x = 2i/255 - 1, y the curve's
// value mapped to -1..1) and the hash of the point lists it was made from.
struct Value_Curve_State {
    std::array<Graph_Point, polyline_len> values{};
    u64 points_hash = 0;
    i64 selected = 0;  // the selected point, -1 for none
};

// Rewrites the 256 polyline entries from the points (xs[k], ys[k]), in any order: constant before the
// first and after the last point, linear between points. Points with a coordinate that is not finite are
// left out; without any point the polyline stays as it was. Entries that fall exactly on the x of two
// points take the later point's value.
void update_curve_values(Value_Curve_State& state, std::span<const f64> xs, std::span<const f64> ys);

// The hash of two point lists that decides when the polyline is made again: 64-bit FNV-1a over the byte 1,
// then the raw bytes of `positions` and of `values`.
u64 value_curve_points_hash(std::span<const f64> positions, std::span<const f64> values);

// The editor of a value curve given as two parallel point lists (x and y in 0..1) in the cell the caller
// reserved, after pushing an id of its own, which the widget pops once its handles are done. A press on
// empty space adds a point and goes on dragging it; a double click or Delete on the selected point
// removes it (the last point stays); the context menu resets or flips the curve. An empty curve becomes
// the ramp (0, 0)-(1, 1). Lists of different lengths are used up to the shorter one. The retained record
// lives under "##value_curve_ctx" and is sampled again only when the hash of the lists changes.
void value_curve(Context& ctx, std::vector<f64>* positions, std::vector<f64>* values);
// The retained record's finalizer (the record itself lives in the context's arena).
void value_curve_state_fini(Context* ctx, void* state);

// Lays out the row's four columns, draws the label in the label cell with its leader line and makes that
// cell the control "#label"; the caller's next `layout_next` is the value cell.
void value_curve_label(Context& ctx, std::string_view label);
// The same columns without a label.
void value_curve_label_row(Context& ctx);

}  // namespace qui::value_curve

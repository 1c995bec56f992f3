#pragma once
// Pieces of the parameter panel's curve rows: the re-sampling of a value curve (two parallel lists of
// point coordinates in 0..1) into the 256-point polyline its preview plots, and the fixed label column
// (indent 14, label 184, gap 4, value 418 units) that lines up the value widgets of consecutive rows.
#include <array>
#include <span>
#include <string_view>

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
};

// Rewrites the 256 polyline entries from the points (xs[k], ys[k]), in any order: constant before the
// first and after the last point, linear between points. Points with a coordinate that is not finite are
// left out; without any point the polyline stays as it was. Entries that fall exactly on the x of two
// points take the later point's value.
void update_curve_values(Value_Curve_State& state, std::span<const f64> xs, std::span<const f64> ys);

// Lays out the row's four columns, draws the label in the label cell with its leader line and makes that
// cell the control "#label"; the caller's next `layout_next` is the value cell.
void value_curve_label(Context& ctx, std::string_view label);
// The same columns without a label.
void value_curve_label_row(Context& ctx);

}  // namespace qui::value_curve

#pragma once
// Labelled widgets for 64-bit float values that switch to typed entry through `number_textbox_raw`:
// - `number_drag`: a bar filled in proportion to the value, changed by dragging sideways with the pointer
//   hidden and held in place (300 pixels cross the whole range, 3000 with exactly Shift), with a power
//   curve between the bounds; a click that did not change the value opens typed entry the next frame.
// - `number_field`: the value and its unit on a plain field; a press opens typed entry the next frame.
// - `range_slider`: a span (low, high) within the bounds with a handle at each end; dragging the span pans
//   it with its width kept, a click on a half types that bound, a handle drag shows the span's width in a
//   tooltip.
// Bounds that are equal or not finite leave the value unclamped and make the drag change nothing (the bar
// or span then draws empty); a power that is not a positive finite number counts as 1.
#include <string_view>

#include "core/types.h"
#include "qui/options.h"

namespace qui {

struct Context;

// The normalized position t in [0, 1] of the value on the drag bar with power curve p: from the lower
// bound when min >= 0, else around zero's position -min / (max - min). The value is clamped into
// [min, max] for the mapping; 0 when the bounds have no extent or the result is not finite.
f64 number_drag_position(f64 value, f64 min, f64 max, f64 power);
// The value at position t (clamped into [0, 1]) of the same mapping; min for bounds without extent.
f64 number_drag_value(f64 t, f64 min, f64 max, f64 power);

Widget_Result number_drag(Context& ctx, std::string_view label, f64* value, std::string_view unit, f64 min, f64 max,
                          f64 power, std::string_view format, Widget_Opts opts = {});

struct Number_Field_Result {
    Widget_Result bits;
    f64 value = 0;
};
Number_Field_Result number_field(Context& ctx, std::string_view label, f64* value, std::string_view unit, f64 min,
                                 f64 max, std::string_view format, Widget_Opts opts = {});

// values[0] is the low, values[1] the high end of the span.
Widget_Result range_slider(Context& ctx, std::string_view label, f64 values[2], std::string_view unit, f64 min,
                           f64 max, std::string_view format, Widget_Opts opts = {});

}  // namespace qui

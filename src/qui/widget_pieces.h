#pragma once
// Small pieces of larger widgets and two self-contained indicators: a panel header with an icon, a title,
// a dimmed subtitle and an attention icon whose note shows inside the header while hovered; three
// loading dots that light up in turn; one handle of the range slider; and the recursive sub-ticks of the
// time ruler. (The text field's search and clear icons and the number stepping of text fields are in
// qui/textbox.h.)
#include <string_view>

#include "core/types.h"
#include "qui/layout.h"
#include "qui/style.h"

namespace qui {

struct Context;

// Takes one cell; the note, when not empty, adds the attention button in a 30-pixel second column.
void header_row(Context& ctx, std::string_view title, std::string_view subtitle, std::string_view icon,
                std::string_view note);

// Three dots in front of the text; the lit one moves every 0.2 seconds of `current_time` and fades from
// `Text` to `Dimmer` during its turn.
void loading_indicator(Context& ctx, std::string_view text);

// Handle `index` (0 lower, 1 upper) of a range slider. A drag sets the value from the pointer's distance
// to the press point scaled by (max - min) / track width; the two values never cross. A track without
// width, or a result that is not finite, leaves the value as it is.
void range_handle(Context& ctx, u64 id, Rect track, Rect range, f64 min, f64 max, f64 values[2], i32 index);

// The labelled ticks at the middle of an interval of the time ruler, then of each half, as long as an
// interval is wider than 80 pixels and the half span at least 0.005. A position or width that is not
// finite draws nothing.
void timeruler_ticks(Context& ctx, Rect ruler, i32 tick_length, i32 thickness, Color color, f64 x, f64 width,
                     f64 start, f64 half_span);

}  // namespace qui

#pragma once
// Small pieces of the editors that draw curves and graphs: the draggable tangent handle of a curve key,
// the inner control points of a node link's Bezier curve, and the ticks and labels of plot axes.
#include <array>
#include <string_view>

#include "core/types.h"
#include "curve/curve.h"
#include "qui/io.h"
#include "qui/layout.h"
#include "qui/style.h"

namespace qui {

struct Context;

// Draws the incoming (out false) or outgoing tangent of the key as a handle at the key's marker (pos,
// size) scaled by sx and sy pixels per unit of time and value, and lets it be dragged: the handle stays on
// its side of the key, and the key's handle type decides what happens to the other tangent. A marker
// outside the current clip rect is skipped; a zero or non-finite scale draws but ignores the drag (it
// would write infinities into the curve).
void tangent_handle(Context& ctx, curve::Key* key, Int2 pos, Int2 size, bool out, f64 sx, f64 sy);

// The control point after a and the one before b of a link from a to b: level with their ends, 30
// units out when the ends are 100 scaled pixels or more apart vertically, further when the link runs
// backwards, shorter for short links.
std::array<Int2, 2> link_control_points(const Context& ctx, Int2 a, Int2 b);

// One axis of a plot: its value range and the printf-style format of one f64 for its labels. An axis
// whose fields are all zero (and the format empty) is not drawn.
struct Graph_Axis {
    f64 min = 0;
    f64 max = 0;
    std::string_view format;
};

// Ticks and labels along the left (vertical axis) and bottom (horizontal axis) edges of the plot rect.
void draw_graph_axes(Context& ctx, Rect rect, const Graph_Axis& horizontal, const Graph_Axis& vertical);

}  // namespace qui

#pragma once
// The graph editor's minimap: a small overview of the whole graph in a corner of the canvas (groups,
// nodes, the selection and the part of the graph the canvas shows); pressing and dragging on it moves
// the canvas view. The last stage of the editor's frame, drawn on top of the canvas.
#include <array>

#include "core/types.h"
#include "qui/context.h"
#include "qui/graph/editor.h"
#include "qui/layout.h"

namespace qui::graph {

// The canvas as the editor's frame found it at its start, before the frame's wheel zoom.
struct Minimap_View {
    Rect canvas;               // the canvas layout rect (pixels)
    f64 z = 1.0;               // UI scale x zoom: pixels per graph unit
    Int2 origin{};             // screen position of graph point (0, 0)
};

// Where the minimap draws its graph: screen point = offset + scale x graph point. `valid` is false when
// the fit is undefined (no nodes, no extent, an inner area without room, anything not finite).
struct Minimap_Fit {
    bool valid = false;
    f64 scale = 0;
    std::array<f64, 2> offset{};
};

// The minimap's rect inside the canvas for the settings' scale and location: a NaN scale counts as 1,
// a scale below 0.1 as 0.1, and the size never exceeds the canvas inset by the outer margin.
Rect minimap_rect(const Context& ctx, Rect canvas, f64 scale, Anchor location);

// Fits the graph-space bounds [lo, hi] centred into the inner area with one uniform scale.
Minimap_Fit minimap_fit(Rect inner, std::array<f64, 2> lo, std::array<f64, 2> hi);

// Draws the minimap when the editor context has minimap settings with `show` set, and moves the canvas
// panel's `scroll` (never its zoom) while the minimap is pressed; nothing when the fit is undefined.
void minimap(Context& ctx, Graph_Editor_State& state, Panel& panel, const Minimap_View& view);

}  // namespace qui::graph

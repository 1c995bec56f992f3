#pragma once
// The timeline's curve editor: every visible component lane drawn as a curve of its normalized value over
// time, over the keys area of the timeline body, with a vertical view of its own (`value_offset`,
// `value_zoom`). Keys are selected and dragged vertically here, the single selected key shows its tangent
// handles, Shift+click or a double click adds a key on the curve under the pointer, and a value ruler labels
// the value axis in the units of the selected key's parameter.
//
// Vertical view, with A the keys area, H the style's `Height`:
//     vh = trunc((A.h - H) x value_zoom)           height of the value band 0..1
//     vy = A.y + trunc(H / 2) - trunc(vh x value_offset)   y of value 1
//     y(v) = vy + (1 - v) x vh
// Horizontally the keys area's time mapping holds: x(t) = A.x + trunc(t x zoom x UI scale - scroll).
#include <string>

#include "core/context.h"
#include "core/types.h"
#include "curve/curve.h"
#include "graph/graph.h"
#include "qui/layout.h"

namespace qui {
struct Context;
}

namespace relvyn {

struct Timeline_State;
struct Timeline_Curve;

// The key editor the curve editor calls once for every key it draws: the node, parameter and component of
// the key's lane, the key, the rectangle "Fit View" fits into (the curve band) and the call's allocator. The
// key's marker rectangle is queued as the next layout cell before the call. It is the lanes' own key editor
// (`ui_timeline_key_extra`); tests may put another in its place, and with none the keys are drawn without
// markers of their own.
using Timeline_Key_Extra_Proc = void (*)(qui::Context& ctx, Timeline_State& state, graph::Node* node, i64 param_idx,
                                         i64 component, curve::Key* key, qui::Rect fit, core::Allocator allocator);
extern Timeline_Key_Extra_Proc timeline_curve_editor_key_extra;

// The value band of the curve editor over the keys area `area` (see above). Both saturate to the 32-bit
// range; a non-finite zoom or offset gives an empty band.
struct Curve_Editor_View {
    i32 vy = 0;
    i32 vh = 0;
};
Curve_Editor_View curve_editor_view(const qui::Context& ctx, const Timeline_State& state, qui::Rect area);

// The label of a curve: "parameter: component" for parameters of two or three components, else the
// parameter's label alone.
std::string timeline_curve_label(const Timeline_Curve& curve);

// The number of ticks of the value ruler at a vertical zoom: 7 below 1.25, else 6p + 1 with p the smallest
// power of two greater than the zoom, p at most 20.
i64 curve_editor_ruler_tick_count(f64 value_zoom);

// The wheel's vertical zoom about the pointer: `value_zoom` becomes value_zoom x (1 + delta / 400), kept
// within [0.01, 1000], and `value_offset` moves so that the value at `mouse_y` stays where it is.
void curve_editor_zoom_values(Timeline_State& state, f64 delta, f64 mouse_y, Curve_Editor_View view);

// The curve editor over the keys area `area` of the timeline body, once per frame after the rows (which
// filled `state.curves`), while `show_curve_editor` is set. Works on the current project's graph; without
// a project it draws nothing. With a value band under one pixel it draws the background and the grids only
// and takes no input.
void ui_timeline_curve_editor(qui::Context& ctx, Timeline_State& state, qui::Rect area, core::Allocator allocator);

}  // namespace relvyn

#pragma once
// The frames of the viewport and timeline panels and the floating viewport window.
//
// - `ui_timeline_panel`: the "Timeline" section header (fit to all keys, fit to selected keys, zoom reset,
//   fullscreen) around the timeline editor.
// - `ui_viewport_panel`: the "#viewport" section header (render-preview zoom reset while the 2D tab shows a
//   camera node, fullscreen), the "3D View" / "2D View" tabs, the fixed-size capture mode with its width and
//   height fields, and the caption of a previewed node output over the view.
// - `ui_floating_viewport`: the "Viewport" window beside a fullscreen graph, node details or timeline
//   panel, while the setting `show_floating_viewport` is on.
//
// The editors inside the frames are reached through `panel_editor_slots()`; an unset slot leaves its area
// empty (its queued cell is still taken). The panel publishes the 3D view's rectangle for the render step
// (`viewport_panel_state()`).
#include "core/types.h"
#include "qui/context.h"
#include "relvyn/ui/main.h"

namespace relvyn {

// The viewport editor: draws its menus into `menus` and the view into the next queued layout cell.
using Viewport_Proc = void (*)(qui::Context& ctx, qui::Rect menus);

struct Panel_Editor_Slots {
    Ui_Proc ui_timeline = nullptr;                 // the timeline editor, in the timeline panel's body
    Viewport_Proc ui_viewport = nullptr;           // the viewport's menus and view
    Ui_Proc ui_viewport_camera = nullptr;          // the 3D view alone (floating viewport), next cell
    Ui_Proc ui_viewport_dropdown_menus = nullptr;  // the viewport's drop-down menus (floating viewport), next cell
};
Panel_Editor_Slots& panel_editor_slots();

// The capture mode's view size in pixels (512 x 512 at every start, not saved), kept within 1..16384.
inline constexpr i64 CAPTURE_SIZE_MAX = 16384;
struct Panel_Frames_State {
    i64 capture_width = 512;
    i64 capture_height = 512;
};
Panel_Frames_State& panel_frames_state();

void ui_timeline_panel(qui::Context& ctx, Panel_Tree* tree);
void ui_viewport_panel(qui::Context& ctx, Panel_Tree* tree);
void ui_floating_viewport(qui::Context& ctx);

// The floating viewport's rectangle in a window of `window_size` pixels: 400 x 300 units at the top-right
// corner, Content_Padding_X from the right edge, 84 units below the top.
qui::Rect floating_viewport_rect(const qui::Context& ctx, qui::Int2 window_size);

// Fills the main window's slots of the two panels, the floating viewport and the viewport export window.
void install_panel_frames();

}  // namespace relvyn

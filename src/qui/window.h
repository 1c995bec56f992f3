#pragma once
// Floating windows, scrollable panels and their scrollbars. A window is begun and ended every frame it is
// shown; its retained `Window` record keeps position, size, stacking and the body panel's scroll state.
// The end-of-frame hover and raise steps live in `end_ui_frame` (qui/context).
#include <string_view>

#include "core/types.h"
#include "qui/context.h"
#include "qui/layout.h"
#include "qui/options.h"

namespace qui {

// Shows the window this frame when it is open; the caller then builds the body and calls `end_window`.
// On false nothing was pushed.
bool begin_window(Context& ctx, std::string_view title, Rect rect, Widget_Opts opts = {});
// Ends the body panel, the window stack entry and the window's clip rect.
void end_window(Context& ctx);

// Escape, decided at the frame's start from the windows of the last frame (`begin_ui_frame` calls it): when
// Escape alone was pressed and no widget has the keyboard, it is for the topmost window that takes it
// (`Context::escape_window`); such a window that closes by Escape (titled, with a close button, not modal)
// is closed and the key taken from this frame's input, so nothing under it acts on it.
void take_escape_at_frame_start(Context& ctx);
// True once when this frame's Escape is for `window` (a question, a window without a close button that
// still closes by Escape): the key is then taken from the frame's input.
bool take_escape(Context& ctx, const Window* window);

// A clipped, scrollable region laid out by a layout shifted by its scroll; every call is matched by
// `end_panel`.
void begin_panel_raw(Context& ctx, Panel* panel, u64 id, Rect rect, Widget_Opts opts = {});
// Measures the innermost panel's contents, draws its top scroll shadow (unless `No_Shadow`) and pops it.
void end_panel(Context& ctx, Widget_Opts opts = {});

struct Scrollbar_Rects {
    Rect bar;
    Rect thumb;
    Rect start_button;
    Rect end_button;
    Rect divider;
};

// The scrollbar of one axis beside the body R for contents C (measured size plus padding): limits and
// smooths the scroll on that axis, draws the bar and (vertical only) claims the mouse wheel.
void panel_scrollbar(Context& ctx, Panel& panel, Rect body, Int2 content, bool horizontal, i32 axis,
                     Widget_Opts opts);
// The rects of the bar for the overflow o, computed from the panel's current scroll.
Scrollbar_Rects get_scrollbar_rects(Context& ctx, const Panel& panel, i32 overflow, Rect body, Int2 content,
                                    bool vertical, Widget_Opts opts);

}  // namespace qui

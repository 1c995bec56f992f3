#pragma once
// The shared tooltip window "#tooltip": shown beside or above the widget drawn last once the pointer
// has rested on it for 0.45 s (at once when forced), sized to its content, with a tail pointing at the
// widget, above every other window. Call right after the widget so `last_id` and `last_rect` are its own.
#include <string_view>

#include "core/types.h"
#include "qui/layout.h"

namespace qui {

struct Context;

// The hover delay before a tooltip shows.
inline constexpr f64 tooltip_delay = 0.45;
// The tooltip's layer: above every window numbered from `top_z_index`.
inline constexpr i32 tooltip_z_index = 16'777'215;

// Decides whether the tooltip of the last widget shows, places it (at the rect when it has a width,
// beside the widget, or above it, flipped when it would leave the window bounds), pushes the tooltip's
// five style overrides and begins the window. The caller draws its content and calls `end_tooltip`.
bool begin_tooltip(Context& ctx, Rect rect, bool force, bool beside);
// Pops the overrides (two fonts, two sizes, one colour) and ends the window; nothing when not begun.
void end_tooltip(Context& ctx, Rect rect, bool begun);
// A tooltip with a message wrapped at 200 units (400 beyond 380 bytes, exactly its width when narrower
// than 200 units) and an optional icon. Ctrl+Shift+C while it shows copies the message as plain text.
void tooltip(Context& ctx, std::string_view message, std::string_view icon = {}, bool force = false,
             bool beside = false);

}  // namespace qui

#pragma once
// The toolkit's most used widgets: the push button, the checkbox and the section title, and the plain
// text widgets that fill a layout cell: a label with an optional icon, a formatted number followed by a
// dimmed unit, and a text wrapped to the cell's width. Every call takes the next cell of the current
// layout; the buttons keep nothing but the interaction state of their id.
#include <string_view>

#include "core/types.h"
#include "qui/options.h"
#include "qui/style.h"

namespace qui {

struct Context;

// A push button with a text, an icon or both. `Submit` exactly in the frames the result holds `Click`.
// The background honours `No_Frame` and the corner options (later corner options override earlier ones:
// Right over Left over Bottom over Top); the hover overlay and press ripple are the control frame's.
Widget_Result button(Context& ctx, std::string_view label, std::string_view icon = {}, Widget_Opts opts = {});
// Toggles the caller's boolean on a click (`Submit` and `Change` in that frame). With `No_Interact` the
// box is drawn with `Accent` replaced by `Text_Dim`.
Widget_Result checkbox(Context& ctx, std::string_view label, bool* value, Widget_Opts opts = {});
// A dimmed title over a divider line (after an 8-pixel gap unless first), then a two-column row of 110
// pixels and the rest, of the height `Height`, for the label/value lines that follow.
void section_title(Context& ctx, std::string_view title, bool first);

// The shown part of the text with the optional icon, in `Text` and `Font`.
void label(Context& ctx, std::string_view text, std::string_view icon = {});
// The value printed with the printf-style format (the value is its single argument), then the unit in
// `Text_Dim` one space's width after it.
void label_value(Context& ctx, std::string_view unit, std::string_view format, f64 value);
// The text broken into lines that fit the cell's width; the cell (and the layout's extent) grows to the
// height of all lines.
void label_wrapped(Context& ctx, std::string_view text, Font_Id font = Font_Id::Font);

}  // namespace qui

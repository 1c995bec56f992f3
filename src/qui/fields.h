#pragma once
// Composite rows of one layout cell each: a float field changed by dragging (or, after Ctrl+click or a
// double click, by typing) with a dimmed unit after the value, a file-path text field with a browse
// button that opens the system file dialog, and a read-only key/value line of the viewport statistics.
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"
#include "qio/qio.h"
#include "qui/options.h"

namespace qui {

struct Context;

// Dragging adds the horizontal pointer travel times the step (1 when the step is 0) to the value,
// clamped to [min, max] unless the bounds are equal (or NaN: unbounded). While it drags the pointer is
// hidden and warped back to the press point through `Io::set_mouse_pos`, unless the mouse compatibility
// mode is on. The id label is never drawn.
void number_drag_unit(Context& ctx, std::string_view label, f64* value, std::string_view unit, f64 min, f64 max,
                      f64 step);

// The path's text field (its id is the address of the string, so every field on one string is the same
// widget) and a browse button. The button opens the save or open dialog of the global file-system
// context in the directory of the path (up to and including its last "/"; the default directory when
// the path is empty) with its file name; a chosen path replaces the string and adds `Submit`.
Widget_Result path_field(Context& ctx, std::string* path, std::string_view title,
                         std::span<const qio::File_Filter> filters, std::string_view default_directory, bool save);

// A key in `Text_Dim` and its value right-aligned in the last 100 pixels, on a `Widget` background.
void viewport_stat_row(Context& ctx, std::string_view key, std::string_view value);

}  // namespace qui

#pragma once
// Split bars that divide the rest of a layout area into two panes, and the rubber-band box selection of
// the editors.
#include <string_view>

#include "core/types.h"
#include "qui/context.h"
#include "qui/layout.h"

namespace qui {

inline constexpr f64 split_min_fraction = 0.05;
inline constexpr f64 split_max_fraction = 0.95;

// Takes the rest of the current layout body and queues two panes: the next `layout_next` returns the first
// pane (left, or top when `vertical`), the one after it the second. A default above 1 in magnitude is a
// fixed size in units (measured from the far end with `from_end`); otherwise it is the default fraction
// of a split the user drags (kept in the retained state under the name's id and, when given, in *value).
void draggable(Context& ctx, std::string_view name, bool from_end, f64* value, bool vertical, f64 default_value);

// The box selection: while the left button is held since a press on empty space of the current clip
// rect, *rect spans the press point and the pointer; it is drawn dashed and filled and fades out within
// 0.2 seconds after the last change. Call it after the editor's items.
void selection_rect(Context& ctx, Rect* rect, bool* selecting);

}  // namespace qui

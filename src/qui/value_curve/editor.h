#pragma once
// The editor of a keyed curve (curve::Key records) over the unit square: position 0..1 left to right,
// value 0..1 bottom to top. Keys are added with a double click or Shift+click on empty space, selected
// with the selection-set rules (click, Ctrl toggle, right click, rubber band), moved as a group inside
// the square, deleted with Delete or from their context menu (the last key always stays), flipped from
// the editor's context menu; a single selected key shows its tangent handles. `curve_key_menu` is the
// interpolation and handle-type menu of a key, shared with the timeline.
#include <span>
#include <string_view>

#include "core/types.h"
#include "curve/curve.h"
#include "qui/selection.h"
#include "qui/style.h"

namespace qui {
struct Context;
}

namespace qui::value_curve {

// The editor's retained record, kept under "#object" in the editor's id scope for the life of the
// context: the selected keys (by record address, each counted only while the key at its address is the
// one selected) and whether the last mouse press fell inside the editor (the keyboard acts only then).
struct Curve_Editor_State {
    Selection<curve::Key*> selection;
    bool pressed_inside = false;
};

// Draws the editor into the next layout cell and edits the keys in place; the list is sorted by position
// and its automatic tangents recomputed at the end of every call. Keys the editor deletes are freed.
// An empty list shows the background and guides only; an editor without width or height adds and moves
// no keys.
void value_curve_editor(Context& ctx, std::string_view label, curve::Key_List* keys, Color color);

// The rows of a key's context menu, drawn between `begin_popup` and `end_popup` by its owner: the
// sub-menus "Interpolation Mode" and "Handle Type" and the row "Reset Handle". They act on every key of
// `keys`, or on `key` alone when `keys` is empty; the check marks show `key`'s settings. "Reset Handle"
// gives the handles the length `default_handle_length` along the time axis.
void curve_key_menu(Context& ctx, curve::Key* key, std::span<curve::Key* const> keys, f64 default_handle_length);

}  // namespace qui::value_curve

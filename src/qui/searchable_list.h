#pragma once
// The searchable list window behind the palettes: a centred modal popup with a search box over a list
// that is filtered by fuzzy matching and ordered by match score; the arrow keys move the highlighted row,
// Return or a click picks a row, Escape closes; a search that matches none of the items says "No match".
// The caller opens the window by name, builds the items
// every frame while it is open and acts on the item returned in the frame it was picked.
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"

namespace qui {

struct Context;

// One row: the text matched and shown (it also forms the row's id), an optional right-aligned detail in a
// 160-unit column (a key stroke, a node name), and the caller's value.
struct Searchable_Item {
    std::string_view label;
    std::string_view detail;
    void* data = nullptr;
};
// The palettes' entries are these rows (their shortcut column is the detail).
using Palette_Item = Searchable_Item;

// Retained under "#items" inside the window: the search text (kept between openings), the highlighted
// row (an index into the filtered, sorted list) and whether to bring it into view at the next draw.
struct Searchable_List_State {
    std::string search;
    i64 selected_index = 0;
    bool scroll_to_selected = false;
};

struct Searchable_List_Result {
    Searchable_Item item;
    bool picked = false;
};

// What the list shows in place of its rows when the search text matches none of the items.
inline constexpr std::string_view NO_MATCH_TEXT = "No match";

// Draws the window named title while it is open (600 x 500 units, at most the bounds, centred every
// frame) and returns the item picked in this frame, if any; picking closes the window.
Searchable_List_Result searchable_list_window_body(Context& ctx, std::string_view title,
                                                   std::span<const Searchable_Item> items);

}  // namespace qui

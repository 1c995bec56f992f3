#pragma once
// Small widgets the menus, palettes, trees and parameter rows are built from: menu rows, icon toggle
// buttons, form labels with a dashed leader line, collapsible tree rows and line-graph plots. Each is one
// immediate-mode call per frame in the current layout; results are `update_control`'s bits plus `Submit`
// (chosen, toggled) and `Change` (a value changed) where a widget says so.
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/options.h"
#include "qui/style.h"

namespace qui {

struct Context;

// One row of a menu: the label (its shown part) in `Font_Bold` with an optional leading icon, the detail
// text right-aligned in `Text_Dim`. The row takes the hover itself whenever the pointer is over it, even
// with a button held, so a press elsewhere dragged onto it and released there chooses it (when the press
// moved past the drag threshold); a click chooses it too. Choosing it (`Submit`) closes every popup on
// the window stack.
Widget_Result menu_item(Context& ctx, std::string_view label, std::string_view detail = {},
                        std::string_view icon = {}, Widget_Opts opts = {});

// An icon button that flips *value on a click (adding `Submit` and `Change` in the same frame) and shows
// on_icon while the value is true, off_icon while false; while on, the `Widget` colour is the style's
// `Widget_Selected`. `No_Frame` draws no background, only the icon.
Widget_Result toggle_button(Context& ctx, std::string_view label, bool* value, std::string_view off_icon,
                            std::string_view on_icon, Widget_Opts opts = {});

// A form label in the next cell followed by a dashed leader line in `Dimmer` that runs from one space and
// `Padding_X` after the text to the cell's right edge, one unit above the bottom of the first text line.
// No line when the text fills the cell.
void leader_label(Context& ctx, std::string_view text, std::span<const Text_Range> highlights = {});

// One row of a collapsible tree: an optional icon, the expand or collapse icon and the label, over the
// full width of the current layout (x and width replaced by rect_override when its width is not 0). The
// row is open or closed per id (first shown as default_open); a click toggles it unless `No_Toggle`,
// which keeps it closed and shows "blank". A right click opens the popup context_menu at the pointer.
// While open (true returned) the children go into an indented area that `end_tree_node` closes.
bool begin_tree_node(Context& ctx, std::string_view label, std::string_view icon = {}, bool default_open = false,
                     std::span<const std::string_view> inline_icons = {}, Rect rect_override = {},
                     std::string_view context_menu = {}, Widget_Opts opts = {});

// One icon button of a section header; an empty tooltip shows none.
struct Section_Button {
    std::string_view icon;
    std::string_view tooltip;
};

// Opens a section of a panel: splits the current cell into a 24-unit header strip (drag handle, title
// cell, optional search box behind a search button, icon buttons) and the body below. Afterwards the
// caller's next `layout_next` is the title cell and the one after it the body; the section's id stays
// pushed (the caller pops it at the end). Returns (true, -1) when the drag handle was pressed, (true, i)
// when button i was clicked (a click wins over the handle), (false, 0) otherwise. With a search text the
// command "search-section" opens the box and gives it the focus.
struct Section_Result {
    bool activated = false;
    i64 index = 0;
};
Section_Result begin_section(Context& ctx, std::string_view label, std::string* search,
                             std::span<const Section_Button> buttons);

// A point of a line graph: x from -1 (left edge) to 1 (right edge), y from -1 (bottom) to 1 (top).
struct Graph_Point {
    f64 x = 0;
    f64 y = 0;
    friend constexpr bool operator==(const Graph_Point&, const Graph_Point&) = default;
};

// The points joined by a line in `Text` over a rounded `Background4` rect (the next cell), with a dashed
// cross in `Dimmer` through the marker; everything is clipped to the cell.
void line_graph_plot(Context& ctx, std::span<const Graph_Point> points, Graph_Point marker = {});
// The values spread evenly from the left edge to the right edge, plotted unchanged as y.
void line_graph_1d(Context& ctx, std::span<const f64> values, Graph_Point marker = {});

// The time ruler of the timeline in the next cell: a baseline, ticks at whole units (denser or sparser as
// the zoom allows), integer labels at every labelled unit and two-decimal sub-ticks where an interval is
// wider than 80 pixels. offset is the horizontal scroll in pixels from time 0 to the cell's left edge,
// spacing the pixels between two units before the UI scale; units before 0 are never shown. A spacing
// that is not a positive finite number, below 1e-6 pixels per unit, or an offset that is not finite draw
// the baseline only. Afterwards `last_id` is the ruler's id (the timeline compares it with the active id).
void timeruler(Context& ctx, const f64* offset, const f64* spacing);

// Values between 0 and 1 edited as a curve with one point per value, spread from the left to the right
// edge of the plot (the next cell): a press anywhere in a point's column sets its value to the pointer's
// height and a drag follows it. Shading under the curve, guides at the inner points, one caption per
// value below the plot (missing labels draw empty captions) and a percentage scale at its left. The
// colour {0, 0, 0, 0} means `Accent`. `No_Interact` makes it read-only (no handles). One value is drawn
// at the plot's centre without curve or shading; none draws the background and scale only. Returns
// `Change` when a value changed; `last_rect` and `last_id` are the plot's afterwards.
Widget_Result equalizer(Context& ctx, std::span<f64> values, std::span<const std::string> labels, Color color,
                        Widget_Opts opts = {});

}  // namespace qui

#pragma once
// Small widgets the menus, palettes, trees and parameter rows are built from: menu rows, icon toggle
// buttons, form labels with a dashed leader line, collapsible tree rows and line-graph plots. Each is one
// immediate-mode call per frame in the current layout; results are `update_control`'s bits plus `Submit`
// (chosen, toggled) and `Change` (a value changed) where a widget says so.
#include <span>
#include <string_view>

#include "core/types.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/options.h"
#include "qui/style.h"

namespace qui {

struct Context;

// A rounded rect over the widget's rect in the colour, with the corners and radius its options select:
// right-only, left-only, bottom-only, top-only, none with `No_Round_Corners`, else all four; radius 0
// with `No_Round_Corners`, `Corner_Radius2` with `Wide_Round_Corners`, else `Corner_Radius`.
void draw_widget_rect(Context& ctx, Rect rect, Color color, Widget_Opts opts);

// One row of a menu: the label (its shown part) in `Font_Bold` with an optional leading icon, the detail
// text right-aligned in `Text_Dim`. The row takes the hover itself whenever the pointer is over it, even
// with a button held, so a press elsewhere dragged onto it and released there chooses it (when the press
// moved past the drag threshold); a click chooses it too. Choosing it (`Submit`) closes every popup on
// the window stack.
Widget_Result menu_item(Context& ctx, std::string_view label, std::string_view detail = {},
                        std::string_view icon = {}, Widget_Opts opts = {});

}  // namespace qui

#pragma once
// Popups, menus and dropdowns. A popup is a retained window opened by name that draws above every other
// window, sizes itself to its content and closes on a press anywhere else or when one of its rows is
// chosen. Menus are popups of rows (commands, sub-menus, separators); a dropdown is a button over a popup
// of its items. Call `end_popup` with what the matching begin returned.
#include <span>
#include <string_view>

#include "core/types.h"
#include "qui/options.h"

namespace qui {

struct Context;

// Opens (creating when missing) the popup at the pointer on a new top layer; its size is measured anew.
// A press in this frame makes it the hover window, so the press that opened it does not close it.
void open_popup(Context& ctx, std::string_view name);
// Closes the popup when it exists and is open, else opens it.
void toggle_popup(Context& ctx, std::string_view name);
// Closes every popup on the window stack: the one being drawn and those it is nested in.
void close_popups(Context& ctx);
// Begins the popup when it is open; rows touch (`Spacing_Y` 0) and are `Menu_Item_Height` high. Escape
// pressed while no widget is active closes it (and the sub-menus of an open menu): it is still drawn to
// the end of the frame.
bool begin_popup(Context& ctx, std::string_view name);
void end_popup(Context& ctx, bool begun);
// `begin_popup` placed under the widget drawn last and as wide as it, above it when the popup's previous
// height would pass the bottom of the window bounds (never above their top).
bool begin_dropdown_popup(Context& ctx, std::string_view name);
// A row that opens the sub-menu popup of the same label beside it while the pointer rests on it or on
// the sub-menu's side; true when the sub-menu is begun (the caller draws its rows and calls `end_popup`).
bool submenu_item(Context& ctx, std::string_view label, std::string_view icon = {});
// A thin divider row between groups of menu rows.
void menu_separator(Context& ctx);
// A menu row that performs the command when chosen, showing the command's first key stroke.
Widget_Result menu_item_command(Context& ctx, std::string_view command, std::string_view label,
                                std::string_view icon = {}, Widget_Opts opts = {});
// The opener of a dropdown or menu-bar entry: `Submit` on a left press (not on the release).
Widget_Result dropdown_button(Context& ctx, std::string_view label, std::string_view icon = {}, bool show_arrow = true,
                              Widget_Opts opts = {});
// A dropdown list over the items; `Submit` when an item was chosen, `Change` when it differs from the
// selection before. Up and Down step the selection (wrapping) while the list is open. A selection outside
// the list (an empty list included) shows `outside` on the button, by default nothing, and is only ever
// replaced by an index inside it; `outside` is a shown text only, never a choice.
Widget_Result dropdown(Context& ctx, std::string_view label, i64* selected, std::span<const std::string_view> items,
                       Widget_Opts opts = {}, std::string_view outside = {});

}  // namespace qui

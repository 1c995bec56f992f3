#pragma once
// The menu bar across the top of the borderless main window: logo, home button, the menus "File", "Edit",
// "Settings" and "Help" (or "Return to Project" over the home screen), the project's name centred over the
// whole window, and from the right edge inwards the window controls, the "ALPHA" badge, the update notice
// and the notes button. The empty parts of the bar are the window's drag handle (`title_area_hovered`).
#include <string>
#include <string_view>
#include <vector>

#include "qui/style.h"

namespace relvyn {

// Addresses the Help menu opens (through the desktop's default handler, http(s) only).
inline constexpr std::string_view WEBSITE_URL = "https://relvyn.app";
inline constexpr std::string_view WEBSITE_LABEL = "relvyn.app...";
inline constexpr std::string_view DOCUMENTATION_URL = "https://relvyn.app/docs";

// The titles drawn in one frame of the bar, and the one under the pointer (empty when none).
struct Menu_Bar_State {
    std::vector<std::string> titles;
    std::string hovered_title;
};

// Recent Projects lists at most this many entries, newest first.
inline constexpr int MENU_BAR_RECENT_PROJECTS = 11;

// One frame of the bar in the current layout cell (the main window's menu-bar slot).
void ui_menu_bar_dropdown_items(qui::Context& ctx);
// One menu title: a press toggles its dropdown; records the title and whether it is hovered.
void menu_bar_item(qui::Context& ctx, Menu_Bar_State& state, std::string_view title);
// One window control over the strip's full height; true in the frame it is clicked.
bool menu_bar_icon_button(qui::Context& ctx, std::string_view icon, qui::Color_Id hover_color);
// The unsaved-changes continuation of the update notice: starts the updater and quits once it started;
// when it did not start, the failure is shown and the program keeps running.
void run_updater_from_menu();

}  // namespace relvyn

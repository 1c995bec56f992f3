#pragma once
// The four information windows: "3rd Party Licenses" (the licence notices of what the program includes),
// "Release Notes", "Project Notes" (the open project's notes, read afresh every frame) and "About". None
// opens itself: their titles go to the application's `window_to_open`. The main window calls
// `information_windows` every frame; it draws the four in that order, each only while open.
#include <span>
#include <string_view>

namespace qui {
struct Context;
}

namespace relvyn {

inline constexpr std::string_view LICENSES_WINDOW = "3rd Party Licenses";
inline constexpr std::string_view RELEASE_NOTES_WINDOW = "Release Notes";
inline constexpr std::string_view PROJECT_NOTES_WINDOW = "Project Notes";
inline constexpr std::string_view ABOUT_WINDOW = "About";

// The licence notices, plain text, one library after the other (tools/collect_licence_notices.sh).
std::string_view licence_notices_text();
// The release notes in markdown: one section per release, newest first, no links.
std::string_view release_notes_text();

// The commands a "shortcut://" link of a project's notes may perform: openers of windows and palettes,
// the tour, view and fullscreen toggles. A project file is outside input, so nothing that quits, edits
// the project or changes files.
std::span<const std::string_view> project_notes_link_commands();

void ui_3rd_party_licenses_window(qui::Context& ctx);
void ui_release_notes_window(qui::Context& ctx);
void ui_project_notes_window(qui::Context& ctx);
void ui_about_window(qui::Context& ctx);

// The four, in the order above.
void information_windows(qui::Context& ctx);

}  // namespace relvyn

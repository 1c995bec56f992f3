#pragma once
// The Preferences window: a category list on the left and the page of the chosen category on the right
// ("General", "Viewport Quality", "Shortcuts", "Camera", "User Variables"). Every row reads and writes its
// setting in place each frame (no Apply, no Cancel): the application settings, the UI style's scale and
// input flags, the file-system context's dialog provider, the panel tree and the shortcut registry. The
// settings writer stores them at shutdown.
//
// Everything runs on the main thread inside the UI pass, on the application globals (`application()`).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"
#include "qui/io.h"
#include "qui/options.h"

namespace qui {
struct Context;
}  // namespace qui

namespace relvyn {

struct User_Variable;

inline constexpr std::string_view PREFERENCES_WINDOW = "Preferences";

// Draws the window for this frame (nothing while it is closed).
void ui_preferences(qui::Context& ctx);

// The search text of the Shortcuts page (in the window's title bar); kept until the program exits.
std::string& preferences_search();
// Set once "Max Undo History" changes; never cleared.
bool& preferences_restart_required();
// The command whose new key stroke the capture popup waits for.
std::string_view& preferences_mapping_command();

// The value after the stepper's minus (`ui_scale_step_down`) and plus (`ui_scale_step_up`) buttons,
// before the clamp: the first (threshold, step) pair of the table whose threshold lies below the value
// (minus) or at most the value (plus) gives the step; no such pair leaves the value.
f64 ui_scale_step_down(f64 value);
f64 ui_scale_step_up(f64 value);
// A minus button, a slider and a plus button in the next layout cell over *value, clamped to [min, max]
// every frame. Returns Submit | Change (3) when the value differs from its value on entry, else nothing.
qui::Widget_Result ui_scale_stepper(f64 min, f64 max, qui::Context& ctx, std::string_view id, f64* value);

// The UI scale row's change: sizes and font sizes from the default style, scaled by percent / 100.
void apply_preferences_ui_scale(qui::Context& ctx, f64 percent);

// Removes every binding of the command, keeping the order of the rest.
void clear_mapping_for_command(qui::Context& ctx, std::string_view command);
// The Shortcuts page's binding text of a command: its strokes in registry order, joined by five blanks.
std::string command_binding_text(const qui::Shortcuts& shortcuts, std::string_view command);
// The rows of the Shortcuts page: one per distinct command of the default table whose name matches the
// search (`search_match`; empty matches all), in table order, with its shown label, binding text and the
// byte ranges of the label the search matched.
struct Shortcut_Page_Row {
    std::string_view command;
    std::string label;
    std::string bindings;
    std::vector<std::pair<i64, i64>> highlights;
};
std::vector<Shortcut_Page_Row> shortcut_page_rows(const qui::Shortcuts& shortcuts, std::string_view search);
// Binds the stroke captured for `command`: Escape cancels (false, nothing bound); any other key stroke is
// bound to the command, taken from whichever command had it (true).
bool bind_captured_stroke(qui::Shortcuts& shortcuts, std::string_view command, qui::Key_Stroke stroke);

// The User Variables page.
void ui_preferences_user_variabales(qui::Context& ctx);
// Per variable: its name is not empty and repeats an earlier variable's name exactly.
std::vector<bool> repeated_user_variable_names(const std::vector<User_Variable>& variables);

}  // namespace relvyn

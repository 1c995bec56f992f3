#pragma once
// Pieces of the developer's debug panel: the panel's begin step with a state object whose section flags
// survive restarts (the 64 bytes of "exe://.debug_ui", read when the state is made and written at
// `fini_context`), collapsible section headers, dividers, label/value rows, checkbox rows, and
// `human_size_bytes` for byte counts. The application writes the panel's content and ends it itself
// (pops the two fonts and the size that `begin` pushed, `end_panel`, then sets `previous_frame_time`).
#include <array>
#include <source_location>
#include <string>
#include <string_view>

#include "core/types.h"
#include "qui/context.h"

namespace qui {

inline constexpr usize debug_panel_section_count = 64;

struct Debug_Panel_State {
    std::array<bool, debug_panel_section_count> open{};  // per section, in drawing order
    i64 section_index = 0;                               // the next header of this frame
    std::string settings_path;
    f64 previous_frame_time = 0;
};

// Begins the panel "#debug" in the next layout cell, with the small fonts and 6 units of vertical
// spacing, and returns the state (found under "#debug_obj") with its section index reset.
Debug_Panel_State* begin(Context& ctx);
// The next section's header, toggled by a click; true when the section is open. Headers past the 64th
// have no flag: they are drawn closed and ignore clicks.
bool panel_section_header(Context& ctx, Debug_Panel_State* state, std::string_view label);
void panel_divider(Context& ctx);
// The label, then the printf-style formatted value.
void panel_value_row(Context& ctx, std::string_view label, const char* format, ...) __attribute__((format(printf, 3, 4)));
void panel_checkbox(Context& ctx, std::string_view label, bool* value);
// "1.49 KiB": the count in the largest unit below 1024 of it, cut (not rounded) to two decimals, from the
// per-frame temporary memory. Counts of 1024^5 bytes or more print in "PiB" and "EiB".
std::string_view human_size_bytes(u64 count, const std::source_location& location = std::source_location::current());
// The finalizer: writes the 64 flags to the settings path (a failure is not reported).
void debug_panel_fini(Context* ctx, void* state);

// Shows the variable in the debug-variables window for the current frame only (the label is copied);
// code that wants it shown registers it again every frame.
void register_debug_variable(Context& ctx, std::string_view label, Debug_Variable var);
// The "Debug Variables" window: one drag row (step 1, unbounded) per registered variable, in order, then
// the list is emptied. Nothing when none is registered. Run by the platform layer after the application's
// frame procedure. 32-bit floats are widened for the field and narrowed back; integers go through a
// 64-bit float and back, truncated toward zero, clamped to their type's range, and unchanged by a NaN.
void debug_variables_window(Context& ctx);
// The variable's value as the window's field edits it, and the edited value written back as above.
f64 debug_variable_value(const Debug_Variable& var);
void store_debug_variable(const Debug_Variable& var, f64 value);

}  // namespace qui

#pragma once
// Input overlays for demonstrations and screen recordings, drawn near the end of the root window: the
// input flash (bars through the pointer and a shaking window after every press), the software cursor and
// the input feedback column (held buttons and modifiers, the last key strokes with their commands).
#include <string>
#include <vector>

#include "qui/context.h"
#include "relvyn/app/recovery.h"

namespace relvyn {

inline constexpr usize INPUT_FEEDBACK_HISTORY = 6;

// One key stroke of the feedback history. The command text is the history's own copy: the shortcut
// registry may free its text (a rebinding, a reset) while the entry is still shown.
struct Input_Feedback_Entry {
    qui::Key_Stroke stroke;
    f64 time = 0;
    std::string command;
};
// The history, newest first, at most `INPUT_FEEDBACK_HISTORY` entries; a UI state object, so it lives as
// long as the UI context and is freed with it.
struct Input_Feedback_History {
    std::vector<Input_Feedback_Entry> entries;
};

// Records a stroke pressed at `now` (nothing for an empty stroke): the oldest entry goes when the history
// is full; the command is that of the first registered shortcut whose stroke is equal, else empty.
void input_feedback_record(Input_Feedback_History& history, qui::Key_Stroke stroke, f64 now,
                           const qui::Shortcuts& shortcuts);
// The alpha factor of an entry `age` seconds old: 1 falling to 0.2 over 1.6 s, then 0.2.
f64 input_feedback_fade(f64 age);
// The software cursor is drawn while either overlay is on, unless the application hides the pointer.
bool software_cursor_visible(bool software_cursor, bool input_feedback, qui::Mouse_Cursor cursor);

// The flash's counter and last-event time (kept while the effect is off).
Input_Shake& input_flash_state();

// The three overlays in their order (flash, software cursor, input feedback), by the application's flags.
void input_overlays(qui::Context& ctx);

// Hooks the overlays into the main window's slot.
void install_input_overlays();

}  // namespace relvyn

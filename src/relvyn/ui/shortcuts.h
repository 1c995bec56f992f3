#pragma once
// The default key bindings: one constant table of key strokes and commands, the application's vocabulary
// of user commands. It supplies the bindings that exist before the user changes anything, the command
// palette's list and the Shortcuts page's defaults.
#include <array>
#include <string_view>

#include "core/types.h"

namespace qui {
struct Context;
struct Shortcuts;
}  // namespace qui

namespace relvyn {

struct Default_Shortcut {
    std::string_view key_stroke;  // lower-case tokens joined by "+"
    std::string_view command;
};

inline constexpr usize DEFAULT_SHORTCUT_COUNT = 113;

// The 113 rows in registration order. "ctrl+d" stands twice ("duplicate", then "toggle-debug"), so the
// defaults bind 112 distinct strokes.
extern const std::array<Default_Shortcut, DEFAULT_SHORTCUT_COUNT> default_shortcuts;

// Binds each row's stroke to its command, in row order, unless an equal stroke is already bound (the
// user's binding from the settings file, or an earlier row's): existing bindings always stay.
void register_default_shortcuts(qui::Shortcuts& shortcuts);
void register_default_shortcuts(qui::Context& ui);

// The "Reset To Default" confirmation's answer: with button 0 ("Confirm") every binding goes and the
// defaults are registered again; any other button changes nothing. Performed commands and labels stay.
void reset_shortcuts_to_default(qui::Shortcuts& shortcuts, i64 button);
// The dialog callback form, on the application's UI context; the user data is ignored.
void reset_shortcuts_to_default(void* user, i64 button);

}  // namespace relvyn

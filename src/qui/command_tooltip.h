#pragma once
// The tooltip of a command's button: the command's label and, in a tinted chip, its keyboard shortcut.
#include <string_view>

namespace qui {

struct Context;

// Call right after drawing the button. An empty label shows the command's registered label; the chip
// is drawn even when no key stroke is bound to the command (around an empty text).
void command_tooltip(Context& ctx, std::string_view command, std::string_view label = {});

}  // namespace qui

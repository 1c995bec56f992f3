#pragma once
// The three palettes of the main window, drawn every frame after the information windows: the command
// palette over the default shortcut table, the parameter palette over the current project's graph and
// the project palette over the recent projects, newest first. Main thread only.
#include <array>

#include "core/types.h"
#include "relvyn/ui/shortcuts.h"

namespace qui {
struct Context;
struct Palette_Command;
}  // namespace qui

namespace relvyn {

// A parameter chosen in the parameter palette, for the parameter list of the node details panel to
// scroll to: pending until the list takes it; the parameter's index; the UI time of the choice.
struct Parameter_Scroll_Request {
    bool pending = false;
    i64 index = 0;
    f64 time = 0;
};
Parameter_Scroll_Request& parameter_scroll_request();

// The default shortcut table as the command palette takes it: `DEFAULT_SHORTCUT_COUNT` entries, the same
// rows in the same order.
const qui::Palette_Command* palette_commands();

// The three palettes, in the order command, parameter, project: a chosen parameter becomes the scroll
// request, a chosen project path goes to `open_project`.
void palettes(qui::Context& ctx);

}  // namespace relvyn

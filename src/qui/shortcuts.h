#pragma once
// Commands and shortcuts: key strokes, menus, buttons, links, palettes and the window system perform
// commands by name; the code that owns a command asks once per frame whether it was performed. The
// registry (`Shortcuts`, field `shortcuts` of `Io`) binds key strokes to commands; the frame start runs
// `init_shortcuts`, which expires old performances and performs the commands of the key strokes pressed.
#include <string>
#include <string_view>

#include "qui/io.h"

namespace qui {

struct Context;

// Binds the key stroke of the text ("ctrl+shift+z", any case) to the command. An unparsable text binds
// nothing; a key stroke already bound is rebound in its place.
void add_shortcut(Shortcuts* shortcuts, std::string_view key_stroke_text, std::string_view command);
// Marks the command as performed in the current frame.
void perform_shortcut(Context& ctx, std::string_view command);
// True once per performance: the call that answers true forgets it.
bool was_command_performed(Context& ctx, std::string_view command);
// True while the command is performed and not yet asked for; unlike `was_command_performed` it forgets
// nothing, so the command's owner still gets its answer.
bool command_pending(const Context& ctx, std::string_view command);
// The command's display label: its entry in `labels`, else the prettified command name.
std::string get_command_label(Context& ctx, std::string_view command);
// The first binding of the command (the one menus and palettes show); the all-zero stroke when none.
Key_Stroke get_command_key_stroke(const Shortcuts& shortcuts, std::string_view command);
// The frame's shortcut step (run by `begin_ui_frame` after the frame's input was read): nothing while a
// modal window was shown in the previous frame; else performances 3 or more frames old expire, and, when
// no widget is active and no key repeats, every binding whose modifiers equal those held and whose key
// went down in this frame performs its command.
void init_shortcuts(Context& ctx);
// Frees the registry (bindings, performed and label tables).
void delete_shortcuts(Shortcuts* shortcuts);

}  // namespace qui

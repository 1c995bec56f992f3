/*
 * Holds the built-in key bindings and puts them into the interface's shortcut list. Registration
 * walks the table from top to bottom and skips a stroke that is already bound, so bindings made
 * beforehand survive and an earlier row wins over a later one. Resetting empties the list first
 * and then registers again, which is what lets the defaults take back every stroke. Both
 * operations have a form that works on a given list and a thin one that finds the list in a
 * context or in the shell's interface.
 */
#include "relvyn/ui/shortcuts.h"

#include <algorithm>

#include "qui/context.h"
#include "qui/sdl/sdl.h"
#include "qui/shortcuts.h"
#include "relvyn/app/app.h"
#include "relvyn/app/shell.h"

namespace relvyn {

// Order matters where a stroke appears twice: "ctrl+d" goes to "duplicate", and the later row with
// the same stroke is passed over. A command may have several strokes, as "cut" has. The array's
// size is fixed by DEFAULT_SHORTCUT_COUNT: surplus rows do not compile, while missing ones would
// leave value-initialized rows at the end.
const std::array<Default_Shortcut, DEFAULT_SHORTCUT_COUNT> default_shortcuts{{
    {"ctrl+q", "quit"},
    {"ctrl+=", "zoom-in"},
    {"ctrl+keypad_add", "zoom-in"},
    {"ctrl+-", "zoom-out"},
    {"ctrl+keypad_subtract", "zoom-out"},
    {"ctrl+0", "reset-zoom"},
    {"shift+0", "reset-graph-zoom"},
    {"shift+space", "open-node-menu"},
    {"ctrl+shift+g", "center-graph"},
    {"ctrl+shift+h", "center-graph-on-selection"},
    {"ctrl+x", "cut"},
    {"shift+delete", "cut"},
    {"ctrl+c", "copy"},
    {"ctrl+insert", "copy"},
    {"ctrl+v", "paste"},
    {"shift+insert", "paste"},
    {"ctrl+d", "duplicate"},
    {"ctrl+a", "select-all"},
    {"ctrl+u", "select-upstream"},
    {"ctrl+shift+u", "select-downstream"},
    {"ctrl+e", "edit-parameters"},
    {"ctrl+z", "undo"},
    {"ctrl+shift+z", "redo"},
    {"ctrl+y", "redo"},
    {"ctrl+f", "search"},
    {"ctrl+g", "create-comment"},
    {"c", "create-comment"},
    {"d", "toggle-timeline-sync"},
    {"delete", "delete"},
    {"backspace", "delete"},
    {"f2", "rename"},
    {"space", "pause"},
    {"r", "reset"},
    {"ctrl+r", "hard-reset"},
    {"shift+t", "toggle-node-graph-tree"},
    {"`", "toggle-curve-editor"},
    {"l", "toggle-loop"},
    {"g", "reset-camera"},
    {"z", "step-once"},
    {"ctrl+,", "open-preferences"},
    {"ctrl+shift+,", "open-project-settings"},
    {"alt+a", "auto-arrange"},
    {"ctrl+l", "autolink"},
    {"ctrl+shift+l", "unlink"},
    {"tab", "switch-to-previous-node"},
    {"right", "go-to-next-key"},
    {"left", "go-to-previous-key"},
    {"ctrl+return", "open-command-palette"},
    {"ctrl+p", "open-parameter-palette"},
    {"ctrl+shift+o", "open-project-palette"},
    {"f", "toggle-follow-playhead"},
    {"a", "toggle-timeline-autokey"},
    {"shift+f", "toggle-timeline-frame-units"},
    {"ctrl+shift+v", "toggle-floating-viewport"},
    {"ctrl+space", "toggle-fullscreen-under-mouse"},
    {"alt+1", "toggle-fullscreen-viewport"},
    {"alt+2", "toggle-fullscreen-graph"},
    {"alt+3", "toggle-fullscreen-timeline"},
    {"alt+4", "toggle-fullscreen-node-details"},
    {"ctrl+f1", "switch-to-layout-1"},
    {"ctrl+f2", "switch-to-layout-2"},
    {"ctrl+f3", "switch-to-layout-3"},
    {"ctrl+f4", "switch-to-layout-4"},
    {"ctrl+1", "set-viewport-rendering-raymarch"},
    {"ctrl+2", "set-viewport-rendering-lightmap"},
    {"ctrl+3", "set-viewport-rendering-pathtracing"},
    {"ctrl+shift+1", "set-viewport-quality-low"},
    {"ctrl+shift+2", "set-viewport-quality-medium"},
    {"ctrl+shift+3", "set-viewport-quality-high"},
    {"ctrl+shift+4", "set-viewport-quality-ultra"},
    {"b", "toggle-viewport-bounding-box"},
    {"u", "toggle-viewport-unlit-mode"},
    {"m", "toggle-viewport-simulation"},
    {"shift+s", "toggle-viewport-stats"},
    {"shift+b", "toggle-viewport-backplates"},
    {"shift+q", "toggle-viewport-manipulators"},
    {"ctrl+w", "toggle-viewport-fly-mode"},
    {"ctrl+shift+w", "toggle-water"},
    {"h", "toggle-final-preview"},
    {"ctrl+n", "project-new"},
    {"ctrl+s", "project-save"},
    {"ctrl+shift+s", "project-save-as"},
    {"alt+shift+s", "project-increment-and-save"},
    {"ctrl+o", "project-open"},
    {"ctrl+shift+e", "export-selected"},
    {"ctrl+shift+[", "previous-capture-type"},
    {"ctrl+shift+]", "next-capture-type"},
    {"q", "switch-to-manipulator-move"},
    {"w", "switch-to-manipulator-rotate"},
    {"e", "switch-to-manipulator-scale"},
    {",", "previous-export-frame"},
    {".", "next-export-frame"},
    {"shift+,", "first-export-frame"},
    {"shift+.", "last-export-frame"},
    {"t", "focus-camera-on-active"},
    {"keypad_1", "camera-front"},
    {"keypad_2", "camera-orbit-down"},
    {"keypad_3", "camera-right"},
    {"keypad_4", "camera-orbit-left"},
    {"keypad_6", "camera-orbit-right"},
    {"keypad_7", "camera-top"},
    {"keypad_8", "camera-orbit-up"},
    {"keypad_9", "camera-roll-right"},
    {"keypad_add", "camera-zoom-in"},
    {"keypad_subtract", "camera-zoom-out"},
    {"shift+keypad_4", "camera-roll-ccw"},
    {"shift+keypad_6", "camera-roll-cw"},
    {"ctrl+keypad_2", "camera-pan-down"},
    {"ctrl+keypad_4", "camera-pan-left"},
    {"ctrl+keypad_6", "camera-pan-right"},
    {"ctrl+keypad_8", "camera-pan-up"},
    {"ctrl+d", "toggle-debug"},
    {"ctrl+m", "toggle-resource-inspector"},
}};

// Safe to call on a list that already holds bindings: if "ctrl+s" is bound to something else, it
// stays so and "project-save" gets no stroke from here.
void register_default_shortcuts(qui::Shortcuts& shortcuts) {
    for (const Default_Shortcut& row : default_shortcuts) {
        const qui::Parsed_Key_Stroke parsed = qui::parse_key_stroke(row.key_stroke);
        // `add_shortcut` rebinds a stroke that is bound already; the defaults only fill free strokes.
        if (parsed.ok && std::ranges::any_of(shortcuts.registered, [&](const qui::Shortcut_Item& item) {
                // Compares parsed strokes and not their text. The list searched includes the rows
                // this loop has already added, which is how repeats within the table are caught.
                return item.key_stroke == parsed.stroke;
            }))
            continue;
        // A stroke that did not parse also arrives here, as the search above runs only for parsed
        // ones.
        qui::add_shortcut(&shortcuts, row.key_stroke, row.command);
    }
}

void register_default_shortcuts(qui::Context& ui) { register_default_shortcuts(ui.io.shortcuts); }

// Button 0 confirms; another button leaves the list untouched.
void reset_shortcuts_to_default(qui::Shortcuts& shortcuts, i64 button) {
    if (button != 0) return;
    // Without the clearing, strokes the user has rebound would count as taken and keep their
    // commands. It also drops bindings to commands the table does not name.
    shortcuts.registered.clear();
    register_default_shortcuts(shortcuts);
}

// Has the shape of a dialog callback; the data pointer is ignored and the list comes from the
// shell's interface, with nothing done when there is none. Pass the other overload a reference: a
// pointer to a list converts to void* and would land here.
void reset_shortcuts_to_default(void*, i64 button) {
    qui::Context* ui = shell_ui();
    if (!ui) return;
    reset_shortcuts_to_default(ui->io.shortcuts, button);
}

}  // namespace relvyn

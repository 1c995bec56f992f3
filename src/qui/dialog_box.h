#pragma once
// The toolkit's modal message window: a title, an optional icon, a bold header line, an optional body
// text and one to three buttons ("Save Project" with "Save", "Cancel" and "Don't Save"). A caller fills a
// `Dialog_Box` with `show_dialog`; the frame procedure calls `dialog_window` with it once per frame,
// which opens the window on its next call, draws it while it is open, closes it when a button is chosen
// (or Return pressed without modifiers, which chooses the first) and then calls the caller's procedure
// with the chosen index. Escape chooses the button that cancels (`dialog_escape_button`), as a click on it
// would. Nothing blocks and there is no dismissal without a choice.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace qui {

struct Context;

using Dialog_Callback = void (*)(void* user_data, i64 button);

// Does nothing: the callback of a dialog shown without one.
void empty_callback(void* user_data, i64 button);

// One record per independent dialog. Every text is the record's own copy, so a caller may pass
// temporary strings; the copies stay until the next `show_dialog` or `fini`.
struct Dialog_Box {
    bool open = false;  // a request to open the window at the next `dialog_window`
    std::string title;
    std::string header;
    std::string text;
    std::string icon;                  // an icon name of the registry, empty for none
    std::vector<std::string> buttons;  // the first is the primary button
    Dialog_Callback callback = empty_callback;
    void* user_data = nullptr;
    // The window is on screen and no button has been chosen yet (set and cleared by `dialog_window`).
    bool showing = false;
    // `withdraw_dialog` asked for the window to go at the next `dialog_window`.
    bool withdrawn = false;
};

// Whether the record holds a dialog not answered yet: one requested or on screen.
inline bool dialog_pending(const Dialog_Box& dialog) { return dialog.open || dialog.showing; }

// The label of the one button a dialog shown with an empty button list gets, so it can always close.
inline constexpr std::string_view dialog_default_button = "Ok";

// The button Escape chooses: the one labelled "Cancel", else the one labelled "Dismiss", else the only
// button of a dialog that has one (closing it is all it asks); -1 when none (the question stays until a
// button is chosen: "Load" or "Discard" of a recovery file, say).
i64 dialog_escape_button(std::span<const std::string> buttons);

// Replaces the record's contents and requests the window; a dialog still open on the record is replaced
// without its callback being called.
void show_dialog(Dialog_Box& dialog, std::string_view title, std::string_view header, std::string_view text,
                 std::string_view icon, std::span<const std::string_view> buttons, Dialog_Callback callback = nullptr,
                 void* user_data = nullptr);
// Takes back a dialog not answered yet: a requested one never opens, one on screen closes at the next
// `dialog_window`; its callback is not called. Nothing for a record without one.
void withdraw_dialog(Dialog_Box& dialog);
// Draws the record's window ("###dialog" under an id scope of the record's address) for this frame.
void dialog_window(Context& ctx, Dialog_Box& dialog);
// Releases the record's texts; shaped as a context finalizer (the user data is the `Dialog_Box`).
void fini(Context* ctx, void* dialog);

}  // namespace qui

#pragma once
// The text box: one immediate-mode call per frame that shows a caller's string and, while the widget is
// active, edits the context's working copy (qui/text_edit.h) with keyboard and mouse selection, the
// clipboard, undo and redo, password masking, a placeholder, search and clear icons and dropped files. The
// caller's string is written when editing ends, or at every change with `Update_On_Change`.
#include <array>
#include <string>
#include <string_view>

#include "qui/context.h"
#include "qui/io.h"
#include "qui/options.h"

namespace qui {

enum class Text_Edit_Action : u8 {
    Undo, Redo, Cut, Copy, Paste, Select_All, Delete_Back, Delete_Forward, Delete_Word_Back,
    Delete_Word_Forward, Insert_Line_Break, Caret_Left, Caret_Right, Caret_Up, Caret_Down, Caret_Word_Left,
    Caret_Word_Right, Caret_Text_Start, Caret_Text_End, Caret_Line_Start, Caret_Line_End, Extend_Left,
    Extend_Right, Extend_Up, Extend_Down, Extend_Word_Left, Extend_Word_Right, Extend_Text_Start,
    Extend_Text_End, Extend_Line_Start, Extend_Line_End,
};

struct Text_Edit_Binding {
    Key_Stroke key_stroke;
    Text_Edit_Action action;
};

// The 38 key bindings, in the order they are processed.
extern const std::array<Text_Edit_Binding, 38> text_edit_key_bindings;

// Whether an action only applies to multi-line boxes.
bool is_multi_line_action(Text_Edit_Action action);

// The masked form of a password: every rune start becomes "*", every continuation byte a zero byte, so the
// byte offsets stay those of the text.
std::string handle_password_string(std::string_view text);

// Performs one editing action on the bound working copy (clipboard through the context's `Io`).
void text_edit_perform(Context& ctx, Text_Edit_State& state, Text_Edit_Action action, Widget_Opts opts);

// The search icon at the left end and the clear icon at the right end of a text field's rect.
void textbox_icons(Context& ctx, Rect rect, bool clear_hovered, Widget_Opts opts);

// Binds the state to a widget: commits and unbinds the previous one, loads the text, selects all of it
// (caret at the end), empties both stacks and restarts the merge clock so the first edit snapshots the text.
void text_edit_bind(Context& ctx, Text_Edit_State& state, u64 id, std::string* text);
// Unbinds the state and commits a changed working copy to the bound string.
void text_edit_unbind(Text_Edit_State& state);

// Steps the number at the caret of the working copy by delta (one unit of the decimal place at the caret),
// undoably: the text box's Up and Down with `Number_Increment_Shortcuts`. Both names do the same.
void text_edit_increment_number(Text_Edit_State* state, f64 step);
void number_text_apply(Text_Edit_State& state, f64 delta);

Widget_Result textbox_raw(Context& ctx, u64 id, Rect rect, std::string* text, std::string_view placeholder,
                          Widget_Opts opts = {});

}  // namespace qui

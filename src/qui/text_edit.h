#pragma once
// Editing the context's one working copy of a text with undo and redo. Every insert or remove first
// empties the redo stack and, when more than 0.3 s passed since the previous edit, snapshots the text (and
// selection) before it onto the undo stack; consecutive edits with gaps of at most 0.3 s therefore form
// one undo step. Word boundaries and rune boundaries for caret movement are here too.
#include <string_view>
#include <vector>

#include "core/types.h"
#include "qui/context.h"

namespace qui {

// A merge gap: edits further apart than this (seconds) are separate undo steps.
inline constexpr f64 text_edit_merge_gap = 0.3;

// A record with a copy of the selection and of the whole text.
Text_Edit_Undo_State text_edit_make_undo_state(const Text_Edit_State& state);
// Replaces the working copy with the given text; selection, stacks and times are left alone.
void text_edit_set_text(Text_Edit_State& state, std::string_view text);
// Pops every record of the stack, freeing its text; the stack keeps its storage.
void text_edit_clear_undo(std::vector<Text_Edit_Undo_State>& stack);
// Snapshots the working copy onto the undo stack when now − `last_edit_time` > 0.3.
void text_edit_check_undo(Text_Edit_State& state);
// Inserts the bytes at the position (0..length), recording undo; the selection is not moved. A position
// outside the text is a programming error: it is reported and nothing is inserted.
void text_edit_insert(Text_Edit_State& state, i64 position, std::string_view bytes);
// Removes the bytes [low, high), recording undo; 0 <= low <= high <= length or the call is reported as a
// programming error and removes nothing.
void text_edit_remove(Text_Edit_State& state, i64 low, i64 high);
// One step from the source stack to the target stack (undo: undo → redo; redo: redo → undo). Does not
// touch `last_edit_time`.
void text_edit_undo(Text_Edit_State& state, std::vector<Text_Edit_Undo_State>& source,
                    std::vector<Text_Edit_Undo_State>& target);
// The word boundary reached from the position in the direction (+1 or −1); may be −1 or the length.
i64 text_edit_skip_word(const Text_Edit_State& state, i64 position, i64 direction);
// Word start left of the caret and word end right of it, clamped to [0, length].
i64 text_edit_word_start(const Text_Edit_State& state, i64 caret);
i64 text_edit_word_end(const Text_Edit_State& state, i64 caret);
// The previous and next rune boundaries of the working copy around an offset.
i64 text_edit_prev_rune(const Text_Edit_State& state, i64 offset);
i64 text_edit_next_rune(const Text_Edit_State& state, i64 offset);
// Releases everything the state owns (the stacks, their texts, the working copy, the number text).
void delete_text_edit_state(Text_Edit_State& state);

}  // namespace qui

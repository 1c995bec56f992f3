/*
 * Edits the text of a Text_Edit_State as raw bytes and keeps whole-text snapshots for undo and
 * redo. Insert and remove check their range, pass through begin_edit and only then touch the text,
 * so a snapshot holds the state before the edit. text_edit_undo moves one record between the
 * stacks and is the one function here that sets the selection; after an insert or remove the
 * caller has to place it.
 */
#include "qui/text_edit.h"

#include <algorithm>
#include <string>
#include <utility>

#include "qui/assert.h"

namespace qui {

namespace {

bool is_white(u8 b) { return b == '\t' || b == '\n' || b == ' '; }

// An underscore and bytes from 0x80 up are not in the list, so "foo_bar" and accented letters
// count as word bytes.
bool is_separator(u8 b) {
    constexpr std::string_view separators = " \t\n/\\()\"':,.;<>~!@#$%^&*|+=[]{}`?-";
    return separators.find(char(b)) != std::string_view::npos;
}

bool is_continuation(u8 b) { return b >= 0x80 && b <= 0xBF; }

f64 now(const Text_Edit_State& state) { return state.ctx ? state.ctx->current_time : 0.0; }

// The common head of every edit: redo is discarded, a snapshot is taken after a pause, the clock restarts.
void begin_edit(Text_Edit_State& state) {
    text_edit_clear_undo(state.redo);
    // Must run before the clock is set: with last_edit_time already at now the gap would be 0 and
    // no snapshot would be taken.
    text_edit_check_undo(state);
    state.last_edit_time = now(state);
}

}  // namespace

Text_Edit_Undo_State text_edit_make_undo_state(const Text_Edit_State& state) {
    Text_Edit_Undo_State record;
    record.selection[0] = state.selection[0];
    record.selection[1] = state.selection[1];
    record.text = state.text;
    return record;
}

void text_edit_set_text(Text_Edit_State& state, std::string_view text) { state.text.assign(text); }

void text_edit_clear_undo(std::vector<Text_Edit_Undo_State>& stack) { stack.clear(); }

void text_edit_check_undo(Text_Edit_State& state) {
    if (now(state) - state.last_edit_time > text_edit_merge_gap) state.undo.push_back(text_edit_make_undo_state(state));
}

void text_edit_insert(Text_Edit_State& state, i64 position, std::string_view bytes) {
    if (position < 0 || position > i64(state.text.size())) {
        runtime_assertion("text_edit_insert: position outside the text");
        return;
    }
    begin_edit(state);
    if (bytes.empty()) return;
    state.text.insert(usize(position), bytes);
}

void text_edit_remove(Text_Edit_State& state, i64 low, i64 high) {
    if (low < 0 || low > high || high > i64(state.text.size())) {
        runtime_assertion("text_edit_remove: range outside the text");
        return;
    }
    begin_edit(state);
    state.text.erase(usize(low), usize(high - low));
}

void text_edit_undo(Text_Edit_State& state, std::vector<Text_Edit_Undo_State>& source,
                    std::vector<Text_Edit_Undo_State>& target) {
    if (source.empty()) return;
    // The state being left goes to the other stack first, so the step can be reversed.
    target.push_back(text_edit_make_undo_state(state));
    Text_Edit_Undo_State record = std::move(source.back());
    source.pop_back();
    state.selection[0] = record.selection[0];
    state.selection[1] = record.selection[1];
    text_edit_set_text(state, record.text);
}

i64 text_edit_skip_word(const Text_Edit_State& state, i64 p, i64 d) {
    const i64 length = i64(state.text.size());
    const auto byte = [&](i64 i) { return u8(state.text[usize(i)]); };
    if (p < 0) return p;
    while (p >= 0 && p < length && is_white(byte(p))) {
        p += d;
        if (p < 0) return p;
    }
    if (p >= length) return p;
    // The first byte after the white space decides which kind of run is crossed. Backwards from 6
    // in "foo bar" the run "bar" ends on the space at 3, and text_edit_word_start adds 1 to get 4.
    const bool separator = is_separator(byte(p));
    while (p >= 0 && p < length && !is_white(byte(p)) && is_separator(byte(p)) == separator) p += d;
    return p;
}

i64 text_edit_word_start(const Text_Edit_State& state, i64 caret) {
    return std::clamp<i64>(text_edit_skip_word(state, caret - 1, -1) + 1, 0, i64(state.text.size()));
}

i64 text_edit_word_end(const Text_Edit_State& state, i64 caret) {
    return std::clamp<i64>(text_edit_skip_word(state, caret, +1), 0, i64(state.text.size()));
}

i64 text_edit_prev_rune(const Text_Edit_State& state, i64 offset) {
    const i64 length = i64(state.text.size());
    // For a two-byte rune at the start of the text, offset 2 looks at byte 1, a continuation byte,
    // and steps back to 0.
    i64 p = std::min(offset, length) - 1;
    while (p > 0 && is_continuation(u8(state.text[usize(p)]))) --p;
    return std::max<i64>(p, 0);
}

i64 text_edit_next_rune(const Text_Edit_State& state, i64 offset) {
    const i64 length = i64(state.text.size());
    i64 p = std::max<i64>(offset, -1) + 1;
    while (p < length && is_continuation(u8(state.text[usize(p)]))) ++p;
    return std::min(p, length);
}

void delete_text_edit_state(Text_Edit_State& state) {
    text_edit_clear_undo(state.undo);
    text_edit_clear_undo(state.redo);
    // Swapping with an empty temporary gives the storage back, which clearing alone would keep.
    std::string().swap(state.number_edit_text);
    std::vector<Text_Edit_Undo_State>().swap(state.undo);
    std::vector<Text_Edit_Undo_State>().swap(state.redo);
    std::string().swap(state.text);
}

}  // namespace qui

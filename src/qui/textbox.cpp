/*
 * Runs one editable text box per call, from input to drawing. textbox_raw lets update_control
 * handle the interaction, binds the context's single editing state to the active box, applies
 * typed text and commands, lays out the lines, handles the mouse and draws. Edits go to the
 * working copy; the caller's string receives them when the box is unbound, or in the frame of a
 * change with Update_On_Change. Key commands run before the layout, so line-based moves use
 * positions stored by an earlier layout.
 */
#include "qui/textbox.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "core/hash.h"
#include "qui/clipboard.h"
#include "qui/common/text.h"
#include "qui/draw.h"
#include "qui/icons.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/renderer/draw_list.h"
#include "qui/renderer/font.h"
#include "qui/style.h"
#include "qui/text_edit.h"

namespace qui {

namespace {

using A = Text_Edit_Action;
using common::append_rune;
using common::format_to_lines;
using common::replace_string;
using renderer::Rounded_Corner;
using renderer::Rounded_Corners;
using M = Modifier_Key;

constexpr Modifier_Set none{};
constexpr Modifier_Set ctrl{M::Ctrl};
constexpr Modifier_Set shift{M::Shift};
constexpr Modifier_Set ctrl_shift{M::Ctrl, M::Shift};

bool is_continuation(u8 b) { return b >= 0x80 && b <= 0xBF; }

i64 length_of(const Text_Edit_State& s) { return i64(s.text.size()); }

i64 clamp_offset(const Text_Edit_State& s, i64 v) { return std::clamp<i64>(v, 0, length_of(s)); }

void collapse(Text_Edit_State& s, i64 at) { s.selection[0] = s.selection[1] = clamp_offset(s, at); }

// Only selection[0], the caret, moves; selection[1] stays behind as the anchor, which is how the
// Extend actions and mouse drags grow or shrink a selection.
void move_caret(Text_Edit_State& s, i64 at) { s.selection[0] = clamp_offset(s, at); }

// Removes a non-empty selection and collapses at its start; true when there was one.
bool remove_selection(Text_Edit_State& s) {
    const i64 lo = std::min(s.selection[0], s.selection[1]), hi = std::max(s.selection[0], s.selection[1]);
    if (lo == hi) return false;
    text_edit_remove(s, lo, hi);
    collapse(s, lo);
    return true;
}

// Replaces the selection with the bytes and collapses after them.
void type_text(Text_Edit_State& s, std::string_view bytes) {
    // The removal sets the edit clock to now, so the insert that follows sees a gap of 0 and takes
    // no second snapshot: typing over a selection is a single undo step.
    remove_selection(s);
    const i64 c = clamp_offset(s, s.selection[0]);
    text_edit_insert(s, c, bytes);
    collapse(s, c + i64(bytes.size()));
}

// text_ptr is kept from the bind, so the caller's string must still exist when the box is unbound,
// even if another box's call does it.
void commit(Text_Edit_State& s) {
    if (s.text_ptr && *s.text_ptr != s.text) replace_string(*s.text_ptr, s.text);
}

void unbind(Text_Edit_State& s) { text_edit_unbind(s); }
void bind(Context& ctx, Text_Edit_State& s, u64 id, std::string* text) { text_edit_bind(ctx, s, id, text); }

}  // namespace

void text_edit_unbind(Text_Edit_State& s) {
    // Id 0 means no box is bound, so a second unbind does nothing. The text and the undo stacks
    // stay in the state until the next bind.
    if (s.id == 0) return;
    s.id = 0;
    commit(s);
}

void text_edit_bind(Context& ctx, Text_Edit_State& s, u64 id, std::string* text) {
    // The previous box gets its text first: unbind writes through the old text_ptr, which is
    // overwritten below.
    unbind(s);
    s.id = id;
    // Caret at the end and anchor at 0 select the whole text, so the first typed character
    // replaces it.
    s.selection[0] = i64(text->size());
    s.selection[1] = 0;
    s.last_input_time = ctx.current_time;
    s.text_ptr = text;
    s.error = false;
    s.last_error_time = 0;
    s.scroll = {};
    text_edit_set_text(s, *text);
    text_edit_clear_undo(s.undo);
    text_edit_clear_undo(s.redo);
    // The merge clock restarts too, so the first edit of this binding always snapshots the loaded text.
    s.last_edit_time = -1e300;
}

namespace {

Rounded_Corners corners_of(Widget_Opts opts) {
    using C = Rounded_Corner;
    if (opts.has(Widget_Opt::Round_Right_Corners_Only)) return {C::Top_Right, C::Bottom_Right};
    if (opts.has(Widget_Opt::Round_Left_Corners_Only)) return {C::Top_Left, C::Bottom_Left};
    if (opts.has(Widget_Opt::Round_Bottom_Corners_Only)) return {C::Bottom_Right, C::Bottom_Left};
    if (opts.has(Widget_Opt::Round_Top_Corners_Only)) return {C::Top_Left, C::Top_Right};
    if (opts.has(Widget_Opt::No_Round_Corners)) return {};
    return Rounded_Corners::all();
}

void draw_background(Context& ctx, Rect rect, Color color, Widget_Opts opts) {
    if (opts.has(Widget_Opt::No_Frame)) return;
    if (ctx.window_stack.empty() || !ctx.window_stack.back() || !ctx.renderer.draw_list) return;
    renderer::add_draw_command_on_change(*ctx.renderer.draw_list, ctx.window_stack.back()->z_index);
    const i32 radius = opts.has(Widget_Opt::No_Round_Corners) ? 0
                       : ctx.style.size(opts.has(Widget_Opt::Wide_Round_Corners) ? Size_Id::Corner_Radius2
                                                                                 : Size_Id::Corner_Radius);
    const i32 shorter = std::min(rect.w, rect.h);
    // The radius is passed as a fraction of half the shorter side: radius 5 in a 100 by 20 box
    // gives 2 * 5 / 20 = 0.5. A rect without extent gets 0 instead of a division by zero.
    const f32 rounding = shorter > 0 ? 2.0f * f32(radius) / f32(shorter) : 0.0f;
    renderer::add_rect_rounded(ctx.renderer, color, corners_of(opts), {f32(rect.x), f32(rect.y)},
                               {f32(rect.w), f32(rect.h)}, rounding);
}

Widget_Opts alignment_of(Widget_Opts opts) {
    Widget_Opts out;
    if (opts.has(Widget_Opt::Text_Align_Center)) out = out | Widget_Opt::Text_Align_Center;
    if (opts.has(Widget_Opt::Text_Align_Right)) out = out | Widget_Opt::Text_Align_Right;
    return out;
}

Widget_Opts without(Widget_Opts opts, Widget_Opt o) { return Widget_Opts::from_bits(opts.bits & ~Widget_Opts(o).bits); }

// Used for drawing only. Caret, selection and hit positions are measured on the untrimmed line, so
// that its byte offsets stay valid.
std::string_view trim_trailing_white(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// The byte offset in a line nearest to x. In a password line the lookup runs over one star per rune and
// maps the star back to the byte offset of its rune, so the caret never lands inside a rune.
i64 position_in_line(renderer::Font& font, std::string_view line, f32 x, bool password) {
    if (!password) return string_positions_at_codepoints(font, line, x);
    // The masked line holds "*" at rune starts and zero bytes in place of continuation bytes.
    const auto rune_start = [](char c) { return c != '\0' && !is_continuation(u8(c)); };
    std::string stars;
    for (char c : line)
        if (rune_start(c)) stars.push_back('*');
    // For a two-byte rune followed by "a", the masked line is a star, a zero byte and a star, and
    // stars is "**". Rune 1 skips the zero at byte 1 and returns byte 2; rune 2 matches no start
    // and returns the line length 3.
    const i64 rune = string_positions_at_codepoints(font, stars, x);
    i64 seen = 0;
    for (i64 i = 0; i < i64(line.size()); ++i) {
        if (!rune_start(line[usize(i)])) continue;
        if (seen == rune) return i;
        ++seen;
    }
    return i64(line.size());
}

i32 width_of(renderer::Font& font, std::string_view text) { return text.empty() ? 0 : renderer::text_width(text, font); }

}  // namespace

// textbox_raw walks the whole table in an active frame, so when several keys are pressed together
// their actions run in table order. Each pair of key and modifiers occurs once, and the modifiers
// must match exactly. The array size has to follow the number of rows.
const std::array<Text_Edit_Binding, 38> text_edit_key_bindings = {{
    {{ctrl, Key::Z}, A::Undo},
    {{ctrl, Key::Y}, A::Redo},
    {{ctrl, Key::X}, A::Cut},
    {{shift, Key::Delete}, A::Cut},
    {{ctrl, Key::C}, A::Copy},
    {{ctrl, Key::Insert}, A::Copy},
    {{ctrl, Key::V}, A::Paste},
    {{shift, Key::Insert}, A::Paste},
    {{ctrl, Key::A}, A::Select_All},
    {{none, Key::Backspace}, A::Delete_Back},
    {{shift, Key::Backspace}, A::Delete_Back},
    {{none, Key::Delete}, A::Delete_Forward},
    {{ctrl, Key::Backspace}, A::Delete_Word_Back},
    {{ctrl_shift, Key::Backspace}, A::Delete_Word_Back},
    {{ctrl, Key::Delete}, A::Delete_Word_Forward},
    {{ctrl_shift, Key::Delete}, A::Delete_Word_Forward},
    {{none, Key::Return}, A::Insert_Line_Break},
    {{none, Key::Kp_Enter}, A::Insert_Line_Break},
    {{none, Key::Left}, A::Caret_Left},
    {{none, Key::Right}, A::Caret_Right},
    {{none, Key::Up}, A::Caret_Up},
    {{none, Key::Down}, A::Caret_Down},
    {{ctrl, Key::Left}, A::Caret_Word_Left},
    {{ctrl, Key::Right}, A::Caret_Word_Right},
    {{ctrl, Key::Home}, A::Caret_Text_Start},
    {{ctrl, Key::End}, A::Caret_Text_End},
    {{none, Key::Home}, A::Caret_Line_Start},
    {{none, Key::End}, A::Caret_Line_End},
    {{shift, Key::Left}, A::Extend_Left},
    {{shift, Key::Right}, A::Extend_Right},
    {{shift, Key::Up}, A::Extend_Up},
    {{shift, Key::Down}, A::Extend_Down},
    {{ctrl_shift, Key::Left}, A::Extend_Word_Left},
    {{ctrl_shift, Key::Right}, A::Extend_Word_Right},
    {{ctrl_shift, Key::Home}, A::Extend_Text_Start},
    {{ctrl_shift, Key::End}, A::Extend_Text_End},
    {{shift, Key::Home}, A::Extend_Line_Start},
    {{shift, Key::End}, A::Extend_Line_End},
}};

bool is_multi_line_action(Text_Edit_Action action) {
    return action == A::Insert_Line_Break || action == A::Caret_Up || action == A::Caret_Down ||
           action == A::Extend_Up || action == A::Extend_Down;
}

// The mask keeps the byte length of the text: a two-byte rune becomes a star and a zero byte.
// Offsets into the working copy therefore also index the mask.
std::string handle_password_string(std::string_view text) {
    std::string out(text.size(), '\0');
    for (usize i = 0; i < text.size(); ++i) out[i] = is_continuation(u8(text[i])) ? '\0' : '*';
    return out;
}

void text_edit_perform(Context& ctx, Text_Edit_State& s, Text_Edit_Action action, Widget_Opts opts) {
    const i64 c = clamp_offset(s, s.selection[0]);
    const i64 a = clamp_offset(s, s.selection[1]);
    const i64 lo = std::min(c, a), hi = std::max(c, a);
    const bool password = opts.has(Widget_Opt::Password);
    switch (action) {
    case A::Undo: text_edit_undo(s, s.undo, s.redo); break;
    case A::Redo: text_edit_undo(s, s.redo, s.undo); break;
    case A::Cut:
        // A password never leaves the box: no clipboard, nothing removed.
        if (password) break;
        if (ctx.io.set_clipboard) ctx.io.set_clipboard(ctx.io.udata, std::string_view(s.text).substr(usize(lo), usize(hi - lo)));
        text_edit_remove(s, lo, hi);
        collapse(s, lo);
        break;
    case A::Copy:
        if (password) break;
        if (ctx.io.set_clipboard) ctx.io.set_clipboard(ctx.io.udata, std::string_view(s.text).substr(usize(lo), usize(hi - lo)));
        break;
    case A::Paste: {
        const Clipboard_Value value = get_clipboard(ctx);
        if (value.kind != clipboard_text_kind || value.bytes.empty()) break;
        type_text(s, std::string_view(reinterpret_cast<const char*>(value.bytes.data()), value.bytes.size()));
        break;
    }
    case A::Select_All:
        s.selection[0] = length_of(s);
        s.selection[1] = 0;
        break;
    case A::Delete_Back:
    case A::Delete_Forward:
    case A::Delete_Word_Back:
    case A::Delete_Word_Forward: {
        if (lo != hi) {
            text_edit_remove(s, lo, hi);
            collapse(s, lo);
            break;
        }
        // Both ends begin at the caret and the action moves one of them. In "foo bar" with the
        // caret at 7, Delete_Word_Back sets from to 4 and leaves "foo ". The clamps below keep 0
        // <= from <= to <= length, which text_edit_remove demands.
        i64 from = c, to = c;
        if (action == A::Delete_Back) from = text_edit_prev_rune(s, c);
        if (action == A::Delete_Forward) to = text_edit_next_rune(s, c);
        if (action == A::Delete_Word_Back) from = text_edit_word_start(s, c);
        if (action == A::Delete_Word_Forward) to = text_edit_word_end(s, c);
        from = clamp_offset(s, std::min(from, c));
        to = clamp_offset(s, std::max(to, c));
        text_edit_remove(s, from, to);
        collapse(s, from);
        break;
    }
    case A::Insert_Line_Break: type_text(s, "\n"); break;
    // With a selection, Left collapses to its start and Right to its end; the caret moves by a
    // rune only when nothing is selected.
    case A::Caret_Left: collapse(s, lo != hi ? lo : text_edit_prev_rune(s, c)); break;
    case A::Caret_Right: collapse(s, lo != hi ? hi : text_edit_next_rune(s, c)); break;
    // up_index, down_index, line_start and line_end come from the last layout in textbox_raw, made
    // before this frame's edits. The text may have shrunk since, so collapse and move_caret clamp
    // them.
    case A::Caret_Up: collapse(s, s.up_index); break;
    case A::Caret_Down: collapse(s, s.down_index); break;
    case A::Caret_Word_Left: collapse(s, text_edit_word_start(s, c)); break;
    case A::Caret_Word_Right: collapse(s, text_edit_word_end(s, c)); break;
    case A::Caret_Text_Start: collapse(s, 0); break;
    case A::Caret_Text_End: collapse(s, length_of(s)); break;
    case A::Caret_Line_Start: collapse(s, s.line_start); break;
    case A::Caret_Line_End: collapse(s, s.line_end); break;
    case A::Extend_Left: move_caret(s, text_edit_prev_rune(s, c)); break;
    case A::Extend_Right: move_caret(s, text_edit_next_rune(s, c)); break;
    case A::Extend_Up: move_caret(s, s.up_index); break;
    case A::Extend_Down: move_caret(s, s.down_index); break;
    case A::Extend_Word_Left: move_caret(s, text_edit_word_start(s, c)); break;
    case A::Extend_Word_Right: move_caret(s, text_edit_word_end(s, c)); break;
    case A::Extend_Text_Start: move_caret(s, 0); break;
    case A::Extend_Text_End: move_caret(s, length_of(s)); break;
    case A::Extend_Line_Start: move_caret(s, s.line_start); break;
    case A::Extend_Line_End: move_caret(s, s.line_end); break;
    }
    s.selection[0] = clamp_offset(s, s.selection[0]);
    s.selection[1] = clamp_offset(s, s.selection[1]);
}

void textbox_icons(Context& ctx, Rect rect, bool clear_hovered, Widget_Opts opts) {
    if (opts.has(Widget_Opt::Search_Icon))
        draw_icon(ctx, {rect.x, rect.y, rect.h, rect.h}, "search", ctx.style.color(Color_Id::Text_Dim));
    if (opts.has(Widget_Opt::Clear_Icon))
        draw_icon(ctx, {rect.x + rect.w - rect.h, rect.y, rect.h, rect.h}, "close_comment_small",
                  ctx.style.color(clear_hovered ? Color_Id::Text : Color_Id::Text_Dim));
}

void number_text_apply(Text_Edit_State& s, f64 delta) { text_edit_increment_number(&s, delta); }

void text_edit_increment_number(Text_Edit_State* state, f64 delta) {
    if (!state) return;
    Text_Edit_State& s = *state;
    i64 lo = std::min(s.selection[0], s.selection[1]);
    i64 hi = std::max(s.selection[0], s.selection[1]);
    lo = clamp_offset(s, lo);
    hi = clamp_offset(s, hi);
    // Without a selection the byte after the caret becomes the range, and at the end of the text a
    // "0" is added to serve as that byte: "1.5" with the caret at 3 becomes "1.50" and steps to
    // "1.51". The range stays selected, so pressing again steps the same digit.
    if (lo == hi) {
        if (hi == length_of(s)) text_edit_insert(s, hi, "0");
        s.selection[0] = s.selection[1] = lo;
        hi = lo + 1;
        s.selection[0] = hi;
    }
    const auto is_number_byte = [](char ch) { return (ch >= '0' && ch <= '9') || ch == '-' || ch == '.'; };
    // Passing a "." that lies d >= 2 bytes before the range's end makes the step one unit of the last
    // covered decimal place: divided by 10 (d - 1) times. The test is made before stepping past the byte,
    // so a "." the extension stops on (nothing number-like before it) does not scale the step.
    while (lo > 0 && is_number_byte(s.text[usize(lo - 1)])) {
        // In "1.5" with the range on "5", lo goes 2, 1, 0. At lo = 1 the byte is "." and d is 2,
        // so delta is divided once and the result is "1.6". With the range on "1" nothing precedes
        // it, and the result is "2.5".
        const i64 d = hi - lo;
        if (s.text[usize(lo)] == '.' && d >= 2)
            for (i64 i = 0; i < d - 1; ++i) delta /= 10.0;
        --lo;
    }
    // A dot at the end is left out of the number: with the range on "." in "1.5" the number is
    // "1", and the text becomes "2.5".
    if (hi > lo && s.text[usize(hi - 1)] == '.') --hi;
    if (hi <= lo) return;
    const std::string number = s.text.substr(usize(lo), usize(hi - lo));
    char* end = nullptr;
    const f64 value = std::strtod(number.c_str(), &end);
    // strtod has to consume every byte; a range such as "1-2" or "ab" is not replaced.
    if (end != number.c_str() + number.size()) return;
    const usize dot = number.find('.');
    // The digits after the dot set the precision, so "1.50" is written back with "%.2f" and keeps
    // two decimals.
    const i64 decimals = dot == std::string::npos ? 0 : i64(number.size() - dot - 1);
    const std::string format = fmt::sprintf("%%.%df", int(decimals));
    const std::string replacement = fmt::sprintf(format, value + delta);
    text_edit_remove(s, lo, hi);
    text_edit_insert(s, lo, replacement);
    // Only the far end of the selection follows the change in length: "9" selected as 0 to 1
    // becomes "10" selected as 0 to 2.
    const i64 change = i64(replacement.size()) - (hi - lo);
    i64& larger = s.selection[0] >= s.selection[1] ? s.selection[0] : s.selection[1];
    larger = clamp_offset(s, larger + change);
}

// text must not be null, and its string must outlive the binding. The result combines
// update_control's bits with Change and Submit. Without a font the box still interacts and binds,
// but applies no keys and draws nothing.
Widget_Result textbox_raw(Context& ctx, u64 id, Rect rect, std::string* text, std::string_view placeholder,
                          Widget_Opts opts) {
    Text_Edit_State& s = ctx.text_edit_state;
    const f64 now = ctx.current_time;
    // 1. Options.
    opts = opts | Widget_Opts{Widget_Opt::Focusable, Widget_Opt::Defocus_On_Escape};
    {
        // While the box is bound the working copy is the current text, as the caller's string can
        // lag behind it until the commit.
        const std::string_view current = s.id == id ? std::string_view(s.text) : std::string_view(*text);
        if (current.empty()) opts = without(opts, Widget_Opt::Clear_Icon);
    }
    const bool multi_line = opts.has(Widget_Opt::Multi_Line);
    const bool password = opts.has(Widget_Opt::Password);
    renderer::Font* font_ptr = ctx.style.font(Font_Id::Font);
    // 2. Cursor.
    const bool hovered = ctx.hover_id == id;
    if (hovered && !opts.has(Widget_Opt::No_Interact)) ctx.io.mouse_cursor = Mouse_Cursor::I_Beam;
    // 3. Dropped files.
    Widget_Result dropped;
    std::string pending_payload;
    if (hovered && !ctx.io.dropped_files.empty()) {
        std::string payload = ctx.io.dropped_files.front();
        if (multi_line)
            for (usize i = 1; i < ctx.io.dropped_files.size(); ++i) payload += "\n" + ctx.io.dropped_files[i];
        // An inactive box writes the drop straight into the caller's string and reports it. An
        // active one leaves it to type_text below, so that it replaces the selection and can be
        // undone.
        if (ctx.active_id != id) {
            replace_string(*text, payload);
            dropped.add(Widget_Result::Submit);
            dropped.add(Widget_Result::Change);
        } else {
            pending_payload = std::move(payload);
        }
    }
    const i32 line_height = font_ptr ? i32(font_ptr->character_height * ctx.style.line_height) : 0;
    const i32 baseline = font_ptr ? i32(0.8 * font_ptr->character_height * ctx.style.line_height) : 0;
    const i32 padding_x_style = ctx.style.size(Size_Id::Padding_X);
    const i32 padding_y = ctx.style.size(Size_Id::Padding_Y);
    // 4. Multi-line growth.
    if (multi_line && font_ptr) {
        const std::string_view source = ctx.active_id == id && s.id == id ? std::string_view(s.text) : std::string_view(*text);
        const auto lines = format_to_lines(*font_ptr, source, rect.w - 2 * padding_x_style);
        // Three lines of height 20 with a padding of 4 need 3 * 20 + 2 * 4 = 68.
        const i32 needed = std::max<i32>(1, i32(lines.len)) * line_height + 2 * padding_y;
        // Queuing the taller rect and taking it back through layout_next makes it the box's cell.
        // The queue holds 16 rects, so with a full one the box keeps its old height.
        if (needed > rect.h && !ctx.layout_stack.empty() && ctx.layout_stack.back().rect_buf.len < 16) {
            layout_queue_rect(ctx, {rect.x, rect.y, rect.w, needed});
            rect = layout_next(ctx);
        }
    }
    // 5. Interaction.
    Widget_Result result = update_control(ctx, id, rect, opts);
    result.bits = u16(result.bits | dropped.bits);
    // A box that takes keys: when it has the keyboard at the frame's end, typing queued for the next frame
    // comes in whole (the caller may make it active only after this call, as a search box that opens focused).
    if (!opts.has(Widget_Opt::No_Interact)) ctx.text_box_ids.push_back(id);
    // 6. Binding.
    const bool active = ctx.active_id == id;
    // The order in which the boxes are called does not matter. If the newly active box comes
    // first, its bind commits the old box's text; if the old box comes first, it unbinds itself
    // here and the new one binds afterwards.
    if (active && s.id != id) {
        bind(ctx, s, id, text);
    } else if (!active && s.id == id) {
        unbind(s);
    }
    // 7. Icon areas.
    // The push saves Padding_X (its value unchanged) so that the pop at the end restores it; with the search
    // icon the text starts right after the icon square, without padding.
    push_size(ctx, Size_Id::Padding_X, Unit(Size_Id::Padding_X));
    if (opts.has(Widget_Opt::Search_Icon)) ctx.style.size(Size_Id::Padding_X) = 0;
    const i32 padding_x = ctx.style.size(Size_Id::Padding_X);
    Rect inner = rect;
    if (opts.has(Widget_Opt::Search_Icon)) {
        inner.x += rect.h;
        inner.w -= rect.h;
    }
    if (opts.has(Widget_Opt::Clear_Icon)) inner.w -= rect.h;
    // With both icons, a box at x 0 that is 200 wide and 24 high has inner from 24 to 176, so the
    // clear area begins at 176.
    const bool clear_hovered = hovered && ctx.io.mouse_pos[0] >= inner.x + inner.w;
    if (clear_hovered) ctx.io.mouse_cursor = Mouse_Cursor::Hand;

    if (active && font_ptr) {
        renderer::Font& font = *font_ptr;
        // a. Hash before the frame's edits.
        const u64 hash_before = core::fnv64a(s.text);
        const i64 selection_before[2] = {s.selection[0], s.selection[1]};
        // b. Clear icon.
        if (clear_hovered && ctx.io.mouse_pressed.has(Mouse_Button::Left)) {
            text_edit_remove(s, 0, length_of(s));
            collapse(s, 0);
            // The press on the icon also activated the box, so focus is given up again. The size
            // pushed above is popped first because the nested call pushes its own. With active_id
            // at 0 that call can unbind, which commits the emptied text, and draw the inactive
            // box.
            if (result.has(Widget_Result::Activated)) {
                ctx.active_id = 0;
                ctx.updated_active = true;
                pop_size(ctx);
                return textbox_raw(ctx, id, rect, text, placeholder, opts | Widget_Opt::No_Interact);
            }
        }
        // c. Typed text (and a payload dropped onto the active box).
        std::string typed;
        // Typed runes go in before the commands, so when text and Enter arrive in one frame the
        // submitted string includes the text.
        for (char32_t r : ctx.io.text) append_rune(typed, u32(r));
        typed += pending_payload;
        if (!typed.empty()) type_text(s, typed);
        // d. Commands.
        for (const Text_Edit_Binding& b : text_edit_key_bindings) {
            if (!ctx.io.key_pressed.has(b.key_stroke.key) || !(ctx.io.modifiers == b.key_stroke.modifiers)) continue;
            if (is_multi_line_action(b.action) && !multi_line) continue;
            // Skipping the line break leaves Enter free to submit a multi-line box below.
            if (b.action == A::Insert_Line_Break && opts.has(Widget_Opt::No_New_Line)) continue;
            text_edit_perform(ctx, s, b.action, opts);
        }
        // e. Number increments.
        if (opts.has(Widget_Opt::Number_Increment_Shortcuts)) {
            if (ctx.io.key_pressed.has(Key::Up)) number_text_apply(s, +1.0);
            if (ctx.io.key_pressed.has(Key::Down)) number_text_apply(s, -1.0);
        }
        // f. Change.
        if (core::fnv64a(s.text) != hash_before) {
            result.add(Widget_Result::Change);
            if (opts.has(Widget_Opt::Update_On_Change)) commit(s);
            s.error = false;
        }
        // g. Submit.
        const bool enter = ctx.io.key_pressed.has(Key::Return) || ctx.io.key_pressed.has(Key::Kp_Enter);
        if (enter && (!multi_line || opts.has(Widget_Opt::No_New_Line))) {
            // Unbinding commits the text but leaves it in the state, so the rest of this frame can
            // draw it. With Ctrl held the box stays active while unbound, and its next call binds
            // again with the whole text selected and empty undo stacks.
            unbind(s);
            result.add(Widget_Result::Submit);
            if (!(ctx.io.modifiers == ctrl)) {
                ctx.active_id = 0;
                ctx.updated_active = true;
            }
        }
        // h. Display text.
        const std::string display = password && !s.text.empty() ? handle_password_string(s.text) : s.text;
        const i64 display_length = i64(display.size());
        // i. Lines.
        std::vector<std::string_view> lines;
        if (multi_line) {
            const auto formatted = format_to_lines(font, display, rect.w - 2 * padding_x);
            for (i64 i = 0; i < formatted.len; ++i) lines.push_back(formatted[i]);
        }
        // Empty text still gets one line, so the caret has a line to stand on.
        if (lines.empty()) lines.push_back(display);
        const i64 caret = clamp_offset(s, s.selection[0]);
        const i32 caret_width = std::max<i32>(1, i32(std::lround(2.0 * ctx.style.scale)));
        // j. Horizontal scroll.
        if (!multi_line) {
            // The scroll first drops to the caret if that lies left of the view, then grows until
            // caret and padding fit, and ends at 0 or more. With inner.w 100, padding 4, caret
            // width 2 and caret_x 150, it goes from 0 to 150 + 8 + 2 - 100 = 60.
            const i32 caret_x = width_of(font, std::string_view(display).substr(0, usize(caret)));
            s.scroll[0] = std::min(s.scroll[0], caret_x);
            s.scroll[0] = std::max(s.scroll[0], caret_x + 2 * padding_x + caret_width - inner.w);
            s.scroll[0] = std::max(s.scroll[0], 0);
        }
        // k. Layout of the lines.
        const i32 x0 = inner.x + padding_x - (multi_line ? 0 : s.scroll[0]);
        const i32 hit_top = inner.y + padding_y;
        const Int2 mouse = ctx.io.mouse_pos;
        i64 mouse_index = mouse[1] < hit_top ? 0 : display_length;
        s.line_start = 0;
        s.line_end = 0;
        std::vector<i64> starts;
        {
            i64 v = 0;
            for (std::string_view line : lines) {
                // Starts are running sums of the line lengths, which needs lines that cover the
                // text without gaps: "ab\n" and "cd" start at 0 and 3.
                starts.push_back(v);
                v += i64(line.size());
            }
        }
        const auto caret_on_line = [&](usize j) {
            const i64 v = starts[j], l = i64(lines[j].size());
            // Lines are half-open, so in that example caret 3 belongs to the second line. The
            // offset at the text's end lies in no such range and is given to the last line.
            return (v <= caret && caret < v + l) || (caret == display_length && j + 1 == lines.size());
        };
        for (usize j = 0; j < lines.size(); ++j) {
            const i64 v = starts[j], l = i64(lines[j].size());
            const bool last = j + 1 == lines.size();
            const i32 top = hit_top + i32(j) * line_height;
            if (!multi_line || (mouse[1] >= top && mouse[1] < top + line_height)) {
                const i64 at = position_in_line(font, lines[j], f32(mouse[0] - x0), password);
                // On a line before the last, the result stops ahead of the line's final byte. In
                // "ab\n" a click far to the right gives 2, not 3, which would be the start of the
                // next line.
                mouse_index = std::clamp<i64>(v + std::min(last ? l : l - 1, at), 0, display_length);
            }
            if (caret_on_line(j)) {
                const i32 cx = width_of(font, lines[j].substr(0, usize(caret - v)));
                // The caret's x is looked up in the neighbouring lines, so Up and Down keep the
                // visual column. The results are stored for a later frame's commands. On the first
                // line Up, and on the last line Down, gets the caret itself and so goes nowhere.
                s.up_index = j == 0 ? caret : starts[j - 1] + position_in_line(font, lines[j - 1], f32(cx), password);
                s.down_index = last ? caret : v + l + position_in_line(font, lines[j + 1], f32(cx), password);
                s.line_start = v;
                s.line_end = last ? v + l : v + l - 1;
            }
        }
        // l. Mouse.
        if (ctx.io.mouse_pressed.has(Mouse_Button::Left) && !clear_hovered) {
            // The press that activates a single-line box selects all of it; in a multi-line box
            // that press is treated like any other.
            if (!multi_line && result.has(Widget_Result::Activated)) {
                s.selection[0] = length_of(s);
                s.selection[1] = 0;
            } else if (ctx.io.click_count >= 3) {
                // line_start and line_end belong to the line of the caret as it was before this
                // press, where the earlier clicks of the series put it.
                s.selection[0] = s.line_start;
                s.selection[1] = s.line_end;
            } else if (ctx.io.click_count == 2) {
                s.selection[0] = text_edit_word_start(s, mouse_index);
                s.selection[1] = text_edit_word_end(s, mouse_index);
            } else {
                collapse(s, mouse_index);
            }
        } else if (ctx.io.mouse_down.has(Mouse_Button::Left) && (ctx.io.mouse_delta[0] != 0 || ctx.io.mouse_delta[1] != 0)) {
            // The anchor stays where the press left it. A still mouse is ignored, so holding the
            // button after a double click keeps the whole word selected.
            move_caret(s, mouse_index);
        }
        s.selection[0] = clamp_offset(s, s.selection[0]);
        s.selection[1] = clamp_offset(s, s.selection[1]);
        // m. Blink restart.
        if (s.selection[0] != selection_before[0] || s.selection[1] != selection_before[1]) s.last_input_time = now;
        // n. Drawing.
        draw_background(ctx, rect, ctx.style.color(Color_Id::Textbox_Background), opts);
        textbox_icons(ctx, rect, clear_hovered, opts);
        push_clip_rect(ctx, inner, true);
        const i32 first_top = multi_line ? inner.y + padding_y : inner.y + (rect.h - line_height) / 2;
        if (display.empty()) {
            Rect label = inner;
            if (multi_line) label.h = line_height + 2 * padding_y;
            draw_label(ctx, label, placeholder, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font, alignment_of(opts));
        }
        const i64 lo = std::min(s.selection[0], s.selection[1]), hi = std::max(s.selection[0], s.selection[1]);
        const i64 draw_caret = s.selection[0];
        for (usize j = 0; j < lines.size(); ++j) {
            const i64 v = starts[j], l = i64(lines[j].size());
            const i32 t = first_top + i32(j) * line_height;
            if (lo < v + l && hi >= v && lo != hi) {
                const i64 from = std::max(lo, v), to = std::min(hi, v + l);
                Color accent = ctx.style.color(Color_Id::Accent);
                accent.a = 70;
                const i32 sx = width_of(font, lines[j].substr(0, usize(from - v)));
                const i32 sw = width_of(font, lines[j].substr(usize(from - v), usize(to - from)));
                draw_rect(ctx, {x0 + sx, t, sw, line_height}, accent);
            }
            draw_text(ctx, {x0, t + baseline}, trim_trailing_white(lines[j]), ctx.style.color(Color_Id::Text), Font_Id::Font);
            // Tested again with the current selection, as the mouse step may have moved the caret
            // since the layout.
            const bool on_line = (v <= draw_caret && draw_caret < v + l) || (draw_caret == display_length && j + 1 == lines.size());
            if (on_line) {
                Color accent = ctx.style.color(Color_Id::Accent);
                // The alpha follows a sine with a period of 2π / 8, about 0.79 s. A changed
                // selection resets the phase to 0, where alpha is 127, and it peaks at 255 about
                // 0.2 s later.
                accent.a = u8(std::clamp((std::sin(8.0 * (now - s.last_input_time)) + 1.0) / 2.0 * 255.0, 0.0, 255.0));
                const i32 cx = width_of(font, lines[j].substr(0, usize(draw_caret - v)));
                draw_rect(ctx, {x0 + cx, t, caret_width, line_height}, accent);
            }
        }
        pop_clip_rect(ctx);
        if (s.error) s.last_error_time = now;
        // While error is set the clock is held at now and the frame has the Error colour. Once it
        // is cleared, the colour moves to Accent within 0.2 s: after 0.1 s a channel going from
        // 200 to 100 is at 150.
        const f64 fade = std::clamp((now - s.last_error_time) / 0.2, 0.0, 1.0);
        const Color from = ctx.style.color(Color_Id::Error), to = ctx.style.color(Color_Id::Accent);
        const auto mix = [&](u8 p, u8 q) { return u8(std::lround(f64(p) + (f64(q) - f64(p)) * fade)); };
        draw_box(ctx, rect, Color{mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)}, opts);
    } else if (font_ptr) {
        // 9. Inactive frame.
        renderer::Font& font = *font_ptr;
        draw_background(ctx, rect, ctx.style.color(Color_Id::Widget), opts);
        textbox_icons(ctx, rect, clear_hovered, opts);
        if (!text->empty()) {
            if (multi_line) {
                push_clip_rect(ctx, inner, true);
                const auto lines = format_to_lines(font, *text, rect.w - 2 * padding_x);
                for (i64 j = 0; j < lines.len; ++j)
                    draw_text(ctx, {inner.x + padding_x, inner.y + padding_y + baseline + i32(j) * line_height},
                              trim_trailing_white(lines[j]), ctx.style.color(Color_Id::Text), Font_Id::Font);
                pop_clip_rect(ctx);
            } else {
                const std::string shown = password ? handle_password_string(*text) : *text;
                Widget_Opts align = alignment_of(opts);
                // Right alignment is kept just for text that does not fit. With inner.w 100 and
                // padding 4, a width of 92 drops it and a width of 93 keeps it.
                if (align.has(Widget_Opt::Text_Align_Right) && width_of(font, shown) + 2 * padding_x <= inner.w)
                    align = without(align, Widget_Opt::Text_Align_Right);
                draw_label(ctx, inner, shown, ctx.style.color(Color_Id::Text), Font_Id::Font, align);
            }
        } else {
            Rect label = inner;
            if (multi_line) label.h = line_height + 2 * padding_y;
            draw_label(ctx, label, placeholder, ctx.style.color(Color_Id::Text_Dim), Font_Id::Font, alignment_of(opts));
        }
        if (hovered) draw_control_frame(ctx, id, rect, opts);
    }
    // 10. Undo the size.
    pop_size(ctx);
    return result;
}

}  // namespace qui

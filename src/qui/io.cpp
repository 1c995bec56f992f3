#include "qui/io.h"

#include <cctype>
#include <cmath>

#include "qui/cheatcode.h"
#include "qui/common/utf8.h"
#include "qui/context.h"

namespace qui {

namespace {

constexpr std::string_view key_names[key_count] = {
    "invalid",
    "lctrl", "lshift", "lalt", "lsuper",
    "rctrl", "rshift", "ralt", "rsuper",
    "escape", "return", "tab", "backspace", "space", "delete", "insert",
    "'", ",", "-", ".", "/", ";", "=", "\\", "[", "]", "`",
    "home", "end", "capslock",
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
    "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "0",
    "keypad_0", "keypad_1", "keypad_2", "keypad_3", "keypad_4",
    "keypad_5", "keypad_6", "keypad_7", "keypad_8", "keypad_9",
    "keypad_divide", "keypad_multiply", "keypad_subtract", "keypad_add", "keypad_enter", "keypad_decimal",
    "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10", "f11", "f12",
    "right", "up", "left", "down",
};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string_view key_name(Key key) {
    const u16 v = u16(key);
    return v < key_count ? key_names[v] : key_names[0];
}

std::string key_stroke_to_string(Key_Stroke stroke) {
    std::string out;
    if (stroke.modifiers.has(Modifier_Key::Ctrl)) out += "Ctrl+";
    if (stroke.modifiers.has(Modifier_Key::Alt)) out += "Alt+";
    if (stroke.modifiers.has(Modifier_Key::Super)) out += "Super+";
    if (stroke.modifiers.has(Modifier_Key::Shift)) out += "Shift+";
    std::string name(key_name(stroke.key));
    if (!name.empty()) name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
    return out + name;
}

Parsed_Key_Stroke parse_key_stroke(std::string_view text) {
    Modifier_Set mods;
    usize start = 0;
    while (true) {
        const usize plus = text.find('+', start);
        const std::string part = lower(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
        if (part == "ctrl") mods.add(Modifier_Key::Ctrl);
        else if (part == "alt") mods.add(Modifier_Key::Alt);
        else if (part == "shift") mods.add(Modifier_Key::Shift);
        else if (part == "super") mods.add(Modifier_Key::Super);
        else {
            for (int k = 0; k < key_count; ++k)
                if (part == key_names[k]) return {{mods, Key(k)}, true};
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    return {{mods, Key::Invalid}, false};
}

// ---- Input entry procedures ------------------------------------------------------------------------------

void input_key_press(Context& ctx, Key key) { input_key_press(ctx, key, ctx.current_time); }

void input_key_press(Context& ctx, Key key, f64 time) {
    Io& io = ctx.io;
    if (u16(key) >= key_count) return;  // not a key of ours
    io.input_events += 1;
    io.key_down.add(key);
    io.key_pressed.add(key);
    io.last_key_press_time = time;
    if (is_modifier_key(key)) io.modifiers.add(modifier_of(key));
    else io.pressed_key_stroke = {io.modifiers, key};
    cheat_code_key_pressed(ctx, key);
}

void input_key_release(Context& ctx, Key key) {
    Io& io = ctx.io;
    if (u16(key) >= key_count) return;
    io.input_events += 1;
    io.key_down.remove(key);
    io.key_released.add(key);
    if (is_modifier_key(key)) io.modifiers_released.add(modifier_of(key));
}

void input_mouse_press(Context& ctx, Mouse_Button button) { input_mouse_press(ctx, button, ctx.current_time); }

void input_mouse_press(Context& ctx, Mouse_Button button, f64 time) {
    Io& io = ctx.io;
    io.input_events += 1;
    if (button == Mouse_Button::Left && io.modifiers == Modifier_Set{Modifier_Key::Alt} &&
        io.use_middle_click_emulation) {
        io.active_alt_press = true;
        button = Mouse_Button::Middle;
    }
    io.mouse_down.add(button);
    io.mouse_pressed.add(button);
    const bool near = std::abs(i64(io.mouse_pos[0]) - io.mouse_pressed_pos[0]) <= 2 &&
                      std::abs(i64(io.mouse_pos[1]) - io.mouse_pressed_pos[1]) <= 2;
    if (button == io.last_mouse_button && near && time - io.last_mouse_press_time <= 0.4 + 1e-9)
        io.click_count += 1;
    else
        io.click_count = 1;
    io.mouse_pressed_pos = io.mouse_pos;
    io.last_mouse_press_time = time;
    io.last_mouse_button = button;
    io.mouse_drag_protection = true;
}

void input_mouse_release(Context& ctx, Mouse_Button button) {
    Io& io = ctx.io;
    io.input_events += 1;
    if (button == Mouse_Button::Left && io.active_alt_press) {
        io.active_alt_press = false;
        button = Mouse_Button::Middle;
    }
    io.mouse_down.remove(button);
    io.mouse_released.add(button);
}

void input_mouse_move(Context& ctx, Int2 position) {
    Io& io = ctx.io;
    if (position != io.mouse_pos) io.input_events += 1;
    io.mouse_pos = position;
    io.reported_mouse_pos = position;
    if (std::abs(i64(position[0]) - io.mouse_pressed_pos[0]) >= io.drag_protection_delta ||
        std::abs(i64(position[1]) - io.mouse_pressed_pos[1]) >= io.drag_protection_delta)
        io.mouse_drag_protection = false;
}

void input_scroll(Context& ctx, i32 x, i32 y) {
    Io& io = ctx.io;
    io.input_events += 1;
    io.scroll_steps[0] += x;
    io.scroll_steps[1] += y;
    const f64 s = 40.0 * ctx.style.scale;
    i32 dx = i32(std::trunc(-f64(x) * s));
    i32 dy = i32(std::trunc(f64(y) * s));
    if (io.modifiers == Modifier_Set{Modifier_Key::Shift}) std::swap(dx, dy);
    io.scroll_delta[0] += dx;
    io.scroll_delta[1] += dy;
}

void input_text(Context& ctx, std::string_view utf8) {
    ctx.io.input_events += 1;
    usize i = 0;
    while (i < utf8.size()) {
        const auto d = common::decode_rune(utf8.substr(i));
        ctx.io.text.push_back(char32_t(d.rune));
        i += usize(d.size > 0 ? d.size : 1);
    }
}

void input_dropped_file(Context& ctx, std::string_view path) {
    ctx.io.input_events += 1;
    ctx.io.dropped_files.emplace_back(path);
}

void input_focus_lost(Context& ctx) {
    ctx.io.input_events += 1;
    reset_input(ctx, true);
}

// ---- Queued input ------------------------------------------------------------------------------------------

void queue_input(Context& ctx, Input_Event event) { ctx.io.queued_input.push_back(std::move(event)); }

namespace {

// Frames a press waits, after the last frame looked where it happened, for what is under the pointer
// to settle before it is taken all the same.
constexpr i32 PRESS_SETTLE_FRAMES = 2;
// Frames a key stroke waits for the keyboard to settle before it is taken all the same (a command can
// perform another in the next frame: a search command opens the panel's search, which focuses its box).
constexpr i32 KEY_SETTLE_FRAMES = 4;

// What the frame has taken so far.
struct Frame_Take {
    Mouse_Buttons pressed, released;
    bool button = false;            // a press or release
    bool moved = false;             // the pointer moved
    bool scrolled = false;          // wheel notches
    Key_Set keys_pressed, keys_released;
    bool stroke = false;            // a key other than a modifier was pressed, not as a text stroke
    bool modifier_released = false;
    // Typing (a text field has the keyboard): text strokes were taken; Ctrl, Alt or Super went up.
    bool typing = false;
    bool typed = false;
    bool command_modifier_released = false;
    // Text strokes may still come: the run of typing has not ended.
    bool typing_run() const { return typing && !stroke && !button && !command_modifier_released; }
    // Something the frame took acts where the pointer is.
    bool reads_pointer() const { return button || stroke || typed || scrolled; }
};

constexpr Modifier_Set shift_only{Modifier_Key::Shift};

// What the last frame left for the frame now beginning.
struct Frame_Start {
    Int2 pointer;          // where the last frame looked for what is under the pointer
    bool keyboard_settled; // what the last frame's events do to the keyboard's owner is on screen
};

// Whether the frame takes the event, and applies it when it does. A press it refuses because the pointer
// was elsewhere moves the pointer to where the press happened.
bool take(Context& ctx, Input_Event& e, Frame_Take& t, const Frame_Start& start) {
    Io& io = ctx.io;
    switch (e.kind) {
    case Input_Event_Kind::Move:
        if (e.position != io.mouse_pos && t.reads_pointer()) return false;
        t.moved = t.moved || e.position != io.mouse_pos;
        input_mouse_move(ctx, e.position);
        return true;
    case Input_Event_Kind::Press: {
        // What the frame took already may change what is under the pointer, or what the press means.
        if (t.button || t.stroke || t.typed || t.scrolled || t.modifier_released) return false;
        if (e.position != io.mouse_pos) {
            // The pointer goes there now; the press waits for a frame that has seen what is there.
            input_mouse_move(ctx, e.position);
            t.moved = true;
            return false;
        }
        if (e.position != start.pointer || ctx.current_frame == 0) return false;
        // The last frame looked there; its hover holds unless a widget lost it in that frame with none
        // taking it, or the window under the pointer changed.
        if (!ctx.hover_settled && e.frames_waited < PRESS_SETTLE_FRAMES) {
            e.frames_waited += 1;
            return false;
        }
        input_mouse_press(ctx, e.button, e.time);
        t.pressed.add(e.button);
        t.button = true;
        return true;
    }
    case Input_Event_Kind::Release:
        if (t.released.has(e.button) || t.stroke || t.typed || t.scrolled || t.modifier_released) return false;
        // Released where the pointer was last reported, it is released where the pointer is now: a
        // program that moved the pointer back to where a drag began has seen the drag up to there, and
        // moving the pointer to the release would count the drag's stretch again.
        if (e.position != io.reported_mouse_pos) {
            if (t.button) return false;
            input_mouse_move(ctx, e.position);
            t.moved = true;
        }
        // A drag's last stretch is seen with the buttons held; the release comes in the next frame.
        if (t.moved && !io.mouse_down.empty()) return false;
        input_mouse_release(ctx, e.button);
        t.released.add(e.button);
        t.button = true;
        return true;
    case Input_Event_Kind::Key_Press: {
        // A key after a click acts on what the click did, which the next frame shows (a text box the
        // press activated has selected its text, a number field opens its typed entry, a menu the right
        // click opens has its search box, a node the click selected is the one a shortcut acts on); a
        // modifier would change what the click meant.
        if (t.button) return false;
        const bool modifier = is_modifier_key(e.key);
        if (t.scrolled) return false;  // the wheel moved what the key acts on, or the key changes the wheel
        // Typing into the text field: keys that type, with no modifier but Shift, and Shift between them,
        // however often each goes down.
        const bool shift = modifier && modifier_of(e.key) == Modifier_Key::Shift;
        const bool text_stroke = is_text_key(e.key) && (io.modifiers.bits & ~shift_only.bits) == 0;
        if (t.typing_run() && (text_stroke || shift)) {
            input_key_press(ctx, e.key, e.time);
            t.keys_pressed.add(e.key);
            // Shift down again after its release in this frame is held at the frame's end.
            if (shift) io.modifiers_released.remove(Modifier_Key::Shift);
            else t.typed = true;
            return true;
        }
        if (t.keys_pressed.has(e.key) || t.keys_released.has(e.key)) return false;
        if (t.stroke) return false;  // one stroke a frame; a modifier after it would change it
        if (t.typed && modifier) return false;  // Ctrl, Alt or Super would make commands of the typed keys
        if (!modifier && t.modifier_released) return false;  // the released modifier still counts until the frame ends
        // What the last frame's click or command does to the keyboard's owner shows in this frame: a
        // field F2 or a click opens has the keyboard at its end, and the key goes there.
        if (!modifier && !start.keyboard_settled && e.frames_waited < KEY_SETTLE_FRAMES) {
            e.frames_waited += 1;
            return false;
        }
        input_key_press(ctx, e.key, e.time);
        t.keys_pressed.add(e.key);
        if (!modifier && u16(e.key) < key_count && e.key != Key::Invalid) t.stroke = true;
        return true;
    }
    case Input_Event_Kind::Key_Release: {
        const bool modifier = is_modifier_key(e.key);
        const bool shift = modifier && modifier_of(e.key) == Modifier_Key::Shift;
        // In a run of typing a key that types, and Shift, may go up more than once.
        const bool again = t.typing_run() && (is_text_key(e.key) || shift);
        if (t.keys_released.has(e.key) && !again) return false;
        input_key_release(ctx, e.key);
        t.keys_released.add(e.key);
        if (modifier) t.modifier_released = true;
        if (modifier && !shift) t.command_modifier_released = true;
        return true;
    }
    case Input_Event_Kind::Text: input_text(ctx, e.text); return true;
    case Input_Event_Kind::Scroll:
        // The wheel acts on what is under the pointer with the modifiers held.
        if (t.button || t.stroke || t.modifier_released) return false;
        input_scroll(ctx, e.scroll[0], e.scroll[1]);
        t.scrolled = true;
        return true;
    case Input_Event_Kind::Drop: input_dropped_file(ctx, e.text); return true;
    case Input_Event_Kind::Focus_Lost:
        if (t.button || !t.keys_pressed.empty() || !t.keys_released.empty()) return false;
        input_focus_lost(ctx);
        return true;
    }
    return true;
}

}  // namespace

Queued_Input_Result apply_queued_input(Context& ctx) {
    Io& io = ctx.io;
    Frame_Take t;
    t.typing = ctx.text_field_has_keyboard;
    Frame_Start start;
    start.pointer = io.mouse_pos;
    // The last frame took a click, performed a command or left the focus moving by Tab: its effect on
    // who has the keyboard shows in the frame now beginning. A text field that has the keyboard takes
    // what is typed whatever else happens.
    const bool commanded = ctx.current_frame != 0 && io.shortcuts.last_performed_frame == ctx.current_frame;
    start.keyboard_settled = ctx.text_field_has_keyboard ||
                             !(io.queued_button_taken || commanded || ctx.active_id == focus_moving_id);
    while (!io.queued_input.empty()) {
        Input_Event& e = io.queued_input.front();
        if (!take(ctx, e, t, start)) break;
        io.queued_input.pop_front();
    }
    io.queued_button_taken = t.button;
    return {t.button, !io.queued_input.empty()};
}

}  // namespace qui

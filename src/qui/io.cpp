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

void input_key_press(Context& ctx, Key key) {
    Io& io = ctx.io;
    if (u16(key) >= key_count) return;  // not a key of ours
    io.key_down.add(key);
    io.key_pressed.add(key);
    io.last_key_press_time = ctx.current_time;
    if (is_modifier_key(key)) io.modifiers.add(modifier_of(key));
    else io.pressed_key_stroke = {io.modifiers, key};
    cheat_code_key_pressed(ctx, key);
}

void input_key_release(Context& ctx, Key key) {
    Io& io = ctx.io;
    if (u16(key) >= key_count) return;
    io.key_down.remove(key);
    io.key_released.add(key);
    if (is_modifier_key(key)) io.modifiers_released.add(modifier_of(key));
}

void input_mouse_press(Context& ctx, Mouse_Button button) {
    Io& io = ctx.io;
    if (button == Mouse_Button::Left && io.modifiers == Modifier_Set{Modifier_Key::Alt} &&
        io.use_middle_click_emulation) {
        io.active_alt_press = true;
        button = Mouse_Button::Middle;
    }
    io.mouse_down.add(button);
    io.mouse_pressed.add(button);
    const bool near = std::abs(i64(io.mouse_pos[0]) - io.mouse_pressed_pos[0]) <= 2 &&
                      std::abs(i64(io.mouse_pos[1]) - io.mouse_pressed_pos[1]) <= 2;
    if (button == io.last_mouse_button && near && ctx.current_time - io.last_mouse_press_time <= 0.4 + 1e-9)
        io.click_count += 1;
    else
        io.click_count = 1;
    io.mouse_pressed_pos = io.mouse_pos;
    io.last_mouse_press_time = ctx.current_time;
    io.last_mouse_button = button;
    io.mouse_drag_protection = true;
}

void input_mouse_release(Context& ctx, Mouse_Button button) {
    Io& io = ctx.io;
    if (button == Mouse_Button::Left && io.active_alt_press) {
        io.active_alt_press = false;
        button = Mouse_Button::Middle;
    }
    io.mouse_down.remove(button);
    io.mouse_released.add(button);
}

void input_mouse_move(Context& ctx, Int2 position) {
    Io& io = ctx.io;
    io.mouse_pos = position;
    if (std::abs(i64(position[0]) - io.mouse_pressed_pos[0]) >= io.drag_protection_delta ||
        std::abs(i64(position[1]) - io.mouse_pressed_pos[1]) >= io.drag_protection_delta)
        io.mouse_drag_protection = false;
}

void input_scroll(Context& ctx, i32 x, i32 y) {
    Io& io = ctx.io;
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
    usize i = 0;
    while (i < utf8.size()) {
        const auto d = common::decode_rune(utf8.substr(i));
        ctx.io.text.push_back(char32_t(d.rune));
        i += usize(d.size > 0 ? d.size : 1);
    }
}

void input_dropped_file(Context& ctx, std::string_view path) { ctx.io.dropped_files.emplace_back(path); }

void input_focus_lost(Context& ctx) { reset_input(ctx, true); }

}  // namespace qui

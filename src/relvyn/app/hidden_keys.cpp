// The hidden key sequences: their keys, their procedures and the input shake's per-frame values.
#include <algorithm>
#include <cmath>

#include "qui/cheatcode.h"
#include "qui/context.h"
#include "relvyn/app/app.h"
#include "relvyn/app/recovery.h"
#include "relvyn/app/shell.h"

namespace relvyn {

namespace {

using qui::Key;

// "earthquake", "greenscreen", "input", "drawpointer": no sequence is the tail of another, so typing one
// never fires another as well, and none repeats itself, so typing one twice fires it exactly twice.
constexpr Key shake_keys[] = {Key::E, Key::A, Key::R, Key::T, Key::H, Key::Q, Key::U, Key::A, Key::K, Key::E};
constexpr Key palette_keys[] = {Key::G, Key::R, Key::E, Key::E, Key::N, Key::S,
                                Key::C, Key::R, Key::E, Key::E, Key::N};
constexpr Key feedback_keys[] = {Key::I, Key::N, Key::P, Key::U, Key::T};
constexpr Key cursor_keys[] = {Key::D, Key::R, Key::A, Key::W, Key::P, Key::O,
                               Key::I, Key::N, Key::T, Key::E, Key::R};
// The lengths are checked at build time, so a key dropped or added by accident stops the build; a
// swapped key does not.
static_assert(std::size(shake_keys) == 10 && std::size(palette_keys) == 11 && std::size(feedback_keys) == 5 &&
              std::size(cursor_keys) == 11);

}  // namespace

// An index past 3 gives an empty span. The spans view static arrays, so they stay valid for the
// whole run.
std::span<const qui::Key> hidden_key_sequence(usize index) {
    switch (index) {
        case 0: return shake_keys;
        case 1: return palette_keys;
        case 2: return feedback_keys;
        case 3: return cursor_keys;
        default: return {};
    }
}

void register_hidden_key_sequences(qui::Context& ui) {
    qui::register_cheat_code(ui, shake_keys, toggle_cheat_flag_a);
    qui::register_cheat_code(ui, palette_keys, recolor_ui_palette);
    qui::register_cheat_code(ui, feedback_keys, toggle_cheat_flag_b);
    qui::register_cheat_code(ui, cursor_keys, toggle_cheat_flag_c);
}

void toggle_cheat_flag_a() { application().cheat_effect_enabled = !application().cheat_effect_enabled; }
void toggle_cheat_flag_b() { application().input_feedback_enabled = !application().input_feedback_enabled; }
void toggle_cheat_flag_c() { application().software_cursor_enabled = !application().software_cursor_enabled; }

// The brightest channel becomes green, a third of it blue, and alpha is kept: (200, 100, 50) turns
// into (0, 200, 66). A second pass changes nothing more, since green is then the maximum.
void recolor_palette(qui::Style& style) {
    for (qui::Color& c : style.colors) {
        const u8 m = std::max({c.r, c.g, c.b});
        c = {0, m, u8(m / 3), c.a};
    }
}

// Overwrites the live style and keeps no copy of the old colours, so typing the sequence again
// does not bring them back.
void recolor_ui_palette() {
    if (qui::Context* ui = shell_ui()) recolor_palette(ui->style);
}

Input_Shake_Frame input_shake_frame(Input_Shake& shake, bool mouse_pressed, bool key_pressed, f64 now, f64 ui_scale,
                                    std::array<f64, 2> u, std::array<u32, 3> v, std::array<i32, 2> mouse) {
    Input_Shake_Frame f;
    // A mouse and a key press in the same frame count as one event.
    if (mouse_pressed || key_pressed) {
        shake.event_count += 1;
        shake.event_time = now;
    }
    // Fades linearly from 1 at the event to 0 once 0.2 has passed; 0.05 after it gives 0.75.
    f.intensity = std::max(0.0, (now - shake.event_time) / -0.2 + 1.0);
    for (usize i = 0; i < 2; ++i) f.offset[i] = i32(std::trunc((2.0 * u[i] - 1.0) * 8.0 * ui_scale * f.intensity));
    f.size = i32(std::trunc(f.intensity * 8.0 * ui_scale));
    // Truncation ends the effect slightly before the fade does: at scale 1, an intensity below
    // 0.125 gives size 0, and the remaining fields keep their defaults.
    if (f.size <= 0) {
        f.size = 0;
        return f;
    }
    // Uses the low 24 bits and yields 55 to 254, so no channel is ever near black; 0x800000 gives
    // 155.
    const auto channel = [&](u32 draw) { return u8(55 + i32(std::trunc(f64(draw & 0xFFFFFFu) / 16777216.0 * 200.0))); };
    f.color = {channel(v[0]), channel(v[1]), channel(v[2]), 255};
    // The count changes only on an event, so the bar keeps its direction through a fade and turns
    // at the next press.
    if (shake.event_count % 2 == 0) {
        f.bar = {mouse[0] - INPUT_SHAKE_EXTENT / 2, mouse[1] - f.size / 2, INPUT_SHAKE_EXTENT, f.size};
    } else {
        f.bar = {mouse[0] - f.size / 2, mouse[1] - INPUT_SHAKE_EXTENT / 2, f.size, INPUT_SHAKE_EXTENT};
    }
    f.flash = mouse_pressed;
    return f;
}

}  // namespace relvyn

#pragma once
// The toolkit's input record `Io`, the keyboard's `Key` names, key strokes and their text form, and the
// entry procedures that apply one input event to `Io` (the platform's event processing and the test
// harness call the same procedures).
#include <array>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/types.h"

namespace qui {

struct Context;
struct Panel;

// ---- Keys ---------------------------------------------------------------------------------------------

enum class Modifier_Key : u32 { Ctrl = 0, Shift = 1, Alt = 2, Super = 3 };

// A set of modifiers: bit n stands for the modifier of value n (Ctrl = 1, Shift = 2, Alt = 4, Super = 8).
struct Modifier_Set {
    u32 bits = 0;
    constexpr Modifier_Set() = default;
    constexpr Modifier_Set(std::initializer_list<Modifier_Key> keys) {
        for (Modifier_Key k : keys) bits |= 1u << u32(k);
    }
    static constexpr Modifier_Set from_bits(u32 b) {
        Modifier_Set s;
        s.bits = b;
        return s;
    }
    constexpr bool has(Modifier_Key k) const { return (bits >> u32(k)) & 1u; }
    constexpr void add(Modifier_Key k) { bits |= 1u << u32(k); }
    constexpr void remove(Modifier_Key k) { bits &= ~(1u << u32(k)); }
    constexpr bool empty() const { return bits == 0; }
    friend constexpr bool operator==(Modifier_Set, Modifier_Set) = default;
};

enum class Key : u16 {
    Invalid = 0,
    Left_Ctrl, Left_Shift, Left_Alt, Left_Super,
    Right_Ctrl, Right_Shift, Right_Alt, Right_Super,
    Escape, Return, Tab, Backspace, Space, Delete, Insert,
    Apostrophe, Comma, Minus, Period, Slash, Semicolon, Equal, Backslash, Left_Bracket, Right_Bracket, Grave_Accent,
    Home, End, Capslock,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Key_1, Key_2, Key_3, Key_4, Key_5, Key_6, Key_7, Key_8, Key_9, Key_0,
    Kp_0, Kp_1, Kp_2, Kp_3, Kp_4, Kp_5, Kp_6, Kp_7, Kp_8, Kp_9,
    Kp_Divide, Kp_Multiply, Kp_Subtract, Kp_Add, Kp_Enter, Kp_Decimal,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Right, Up, Left, Down,
};
inline constexpr int key_count = 98;
static_assert(u16(Key::Down) == key_count - 1 && u16(Key::A) == 30 && u16(Key::Key_0) == 65 && u16(Key::F1) == 82);

// The text name of a key ("lctrl", "a", "keypad_add", "'"); "invalid" for `Invalid` and for any value of
// 98 or more.
std::string_view key_name(Key key);

// True for the eight keys `Left_Ctrl` to `Right_Super`; `modifier_of` gives the modifier they stand for.
constexpr bool is_modifier_key(Key k) { return u16(k) >= u16(Key::Left_Ctrl) && u16(k) <= u16(Key::Right_Super); }
constexpr Modifier_Key modifier_of(Key k) { return Modifier_Key((u16(k) - 1) % 4); }

// True for the keys that type a character: space, the eleven punctuation keys, the letters, the digits,
// the keypad's digits, its four operators and its decimal point. Return, keypad Enter, Tab, Escape,
// Backspace, Delete, Insert, Home, End, Capslock, the arrows, the function keys and the modifiers type
// nothing.
constexpr bool is_text_key(Key k) {
    const u16 v = u16(k);
    return k == Key::Space || (v >= u16(Key::Apostrophe) && v <= u16(Key::Grave_Accent)) ||
           (v >= u16(Key::A) && v <= u16(Key::Key_0)) || (v >= u16(Key::Kp_0) && v <= u16(Key::Kp_Add)) ||
           k == Key::Kp_Decimal;
}

// A set of keys: 128 bits, bit n for the key of value n. Values of 128 or more are never members.
struct Key_Set {
    std::array<u64, 2> words{};
    constexpr bool has(Key k) const { return u16(k) < 128 && ((words[u16(k) >> 6] >> (u16(k) & 63)) & 1u); }
    constexpr void add(Key k) {
        if (u16(k) < 128) words[u16(k) >> 6] |= u64(1) << (u16(k) & 63);
    }
    constexpr void remove(Key k) {
        if (u16(k) < 128) words[u16(k) >> 6] &= ~(u64(1) << (u16(k) & 63));
    }
    constexpr bool empty() const { return words[0] == 0 && words[1] == 0; }
    constexpr void clear() { words = {}; }
    friend constexpr bool operator==(const Key_Set&, const Key_Set&) = default;
};

struct Key_Stroke {
    Modifier_Set modifiers;
    Key key = Key::Invalid;
    friend constexpr bool operator==(const Key_Stroke&, const Key_Stroke&) = default;
};

// "Ctrl+Alt+Super+Shift+" (those held, in this fixed order) and the key's name with its first
// character upper-cased: Ctrl+Shift+Z, Ctrl+Keypad_add, F2.
std::string key_stroke_to_string(Key_Stroke stroke);

struct Parsed_Key_Stroke {
    Key_Stroke stroke;
    bool ok = false;
};
// Reads "ctrl+shift+z" back (any case): parts split at every "+", modifier words collected, the first
// key name ends the parse; parts that name nothing are skipped. Fails (key `Invalid`) without a key name.
Parsed_Key_Stroke parse_key_stroke(std::string_view text);

// ---- Mouse --------------------------------------------------------------------------------------------

enum class Mouse_Button : u32 { Left = 0, Right = 1, Middle = 2 };

// A set of buttons: bit n for the button of value n ({Left, Middle} is 5).
struct Mouse_Buttons {
    u32 bits = 0;
    constexpr Mouse_Buttons() = default;
    constexpr Mouse_Buttons(std::initializer_list<Mouse_Button> buttons) {
        for (Mouse_Button b : buttons) bits |= 1u << u32(b);
    }
    constexpr bool has(Mouse_Button b) const { return (bits >> u32(b)) & 1u; }
    constexpr void add(Mouse_Button b) { bits |= 1u << u32(b); }
    constexpr void remove(Mouse_Button b) { bits &= ~(1u << u32(b)); }
    constexpr bool empty() const { return bits == 0; }
    friend constexpr bool operator==(Mouse_Buttons, Mouse_Buttons) = default;
};

enum class Mouse_Cursor : u32 {
    Default = 0,
    None = 1,
    I_Beam = 2,
    Crosshair = 3,
    Hand = 4,
    Horizontal_Resize = 5,
    Vertical_Resize = 6,
    Nwse_Resize = 7,
    Nesw_Resize = 8,
};

using Int2 = std::array<i32, 2>;

// A click captured outside the window; `complete` for exactly one frame after `_ready` was set.
struct Global_Mouse_Click {
    u64 id = 0;
    Int2 pressed_pos{};
    Int2 released_pos{};
    bool complete = false;
    bool _ready = false;
};

// The colour of one desktop pixel (8-bit red, green, blue, alpha), read by the platform for the colour
// picker's eyedropper; `ok` is false when nothing could be read.
struct Screen_Sample {
    bool ok = false;
    std::array<u8, 4> rgba{};
};

struct Global_Click_Capture {
    bool captured = false;
    Int2 pressed_pos{};
    Int2 released_pos{};
};

// Heterogeneous lookup for the command tables, so a `std::string_view` finds a `std::string` key.
struct Text_Hash {
    using is_transparent = void;
    usize operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One binding of the shortcut registry: a key stroke and the command it performs (the registry's copy).
struct Shortcut_Item {
    Key_Stroke key_stroke;
    std::string command;
};

// The shortcut registry (operations in qui/shortcuts.h). A key stroke is bound at most once; a command
// may have several key strokes.
struct Shortcuts {
    std::vector<Shortcut_Item> registered;  // in the order of registration
    // Command -> the frame (`current_frame`) it was last performed in and not yet asked for.
    std::unordered_map<std::string, i64, Text_Hash, std::equal_to<>> performed;
    // The frame (`current_frame`) a command was last performed in, whoever asked for it since: what the
    // command changes on screen may show only in the frame after (queued keys wait for it, qui/io.h).
    i64 last_performed_frame = 0;
    // Command -> display label; without an entry the label is the prettified command name.
    std::unordered_map<std::string, std::string, Text_Hash, std::equal_to<>> labels;
    // The panel that last took a button press over it; panels scope shared commands by it.
    Panel* active_panel = nullptr;
};

// A hidden key sequence and the procedure it runs (operations in qui/cheatcode.h).
struct Cheat_Code_Sequence {
    std::vector<Key> keys;  // 1 to 32 keys, the registry's copy
    std::function<void()> fn;
};
struct Cheat_Code {
    std::vector<Key> key_buffer;  // empty until the first key press, then always the last 32 keys
    std::vector<Cheat_Code_Sequence> sequences;
};

// One input event as the platform received it, kept in `Io::queued_input` until a frame applies it.
enum class Input_Event_Kind : u8 { Move, Press, Release, Key_Press, Key_Release, Text, Scroll, Drop, Focus_Lost };
struct Input_Event {
    Input_Event_Kind kind = Input_Event_Kind::Move;
    Int2 position{};  // Move, Press, Release: the pointer in window pixels when it happened
    Mouse_Button button = Mouse_Button::Left;
    Key key = Key::Invalid;
    Int2 scroll{};       // wheel notches
    std::string text{};  // Text: UTF-8; Drop: the path
    f64 time = 0;        // when it was received, on the UI clock; press times and click counting use it
    // Press: frames it waited after one looked where it happened; Key_Press: frames it waited for the
    // keyboard to settle.
    i32 frames_waited = 0;
};

struct Io {
    void* udata = nullptr;
    void (*set_clipboard)(void* udata, std::string_view text) = nullptr;
    std::string (*get_clipboard)(void* udata) = nullptr;
    bool (*set_mouse_pos)(void* udata, Int2 position) = nullptr;  // false: the pointer was not moved
    Global_Click_Capture (*capture_global_click)(void* udata) = nullptr;
    // The desktop pixel at a position in window pixels; none where the platform cannot read the screen
    // (the SDL layer supplies none, just as its global click capture reports none).
    Screen_Sample (*sample_screen)(void* udata, Int2 position) = nullptr;
    Int2 window_size{};
    Int2 mouse_pos{};
    // Where the platform last put the pointer (`input_mouse_move`): `mouse_pos` differs from it after the
    // program moved the pointer itself (`set_mouse_pos`, a drag that keeps the pointer where it began)
    // until the platform reports the pointer again.
    Int2 reported_mouse_pos{};
    Int2 last_mouse_pos{};
    Int2 mouse_pressed_pos{};
    Int2 mouse_delta{};
    Mouse_Buttons mouse_down;
    Mouse_Buttons mouse_pressed;
    Mouse_Buttons mouse_released;
    Mouse_Cursor mouse_cursor = Mouse_Cursor::Default;
    Key_Set key_down;
    Key_Set key_pressed;
    Key_Set key_released;
    Key_Set key_repeat;
    std::vector<std::string> dropped_files;
    bool mouse_drag_protection = false;
    Modifier_Set modifiers;
    Modifier_Set modifiers_released;
    Int2 scroll_steps{};
    Int2 scroll_delta{};
    std::vector<char32_t> text;
    Key_Stroke pressed_key_stroke;
    i64 click_count = 0;
    Mouse_Button last_mouse_button = Mouse_Button::Left;
    f64 last_mouse_press_time = 0;
    f64 last_key_press_time = 0;
    f64 last_input_time = 0;
    bool active_alt_press = false;
    Shortcuts shortcuts;
    Cheat_Code cheat_code;
    Panel* pressed_panel = nullptr;
    bool use_middle_click_emulation = false;
    bool use_scroll_wheel_emulation = false;
    bool use_mouse_compatibility_mode = false;
    i32 drag_protection_delta = 0;
    std::array<f64, 2> active_in_value{};
    Global_Mouse_Click global_mouse_click;
    // Events received and not yet applied, oldest first (`queue_input`, `apply_queued_input`).
    std::deque<Input_Event> queued_input;
    // The last `apply_queued_input` took a press or release: what the click does may show only in the
    // frame after (queued keys wait for it).
    bool queued_button_taken = false;
    // Every input event applied counts here (a move only when the pointer's position changes); the frame
    // start notes in `last_input_frame` the number of the frame (`current_frame`) that last received one.
    u64 input_events = 0;
    u64 input_events_noted = 0;
    i64 last_input_frame = 0;
};

// ---- Input entry procedures: each applies one event to ctx.io ------------------------------------------

// Key press: key_down and key_pressed, last_key_press_time; a modifier key joins `modifiers`, any other
// key becomes `pressed_key_stroke` with the modifiers held now; then every key (modifiers included) goes
// to the hidden key sequences. An auto-repeat is another press.
void input_key_press(Context& ctx, Key key);
// Key release: leaves key_down, joins key_released; a modifier key's modifier joins `modifiers_released`
// and stays in `modifiers` until the frame ends.
void input_key_release(Context& ctx, Key key);
// Button press: Alt + Left with middle-click emulation on is a Middle press; click counting (same button,
// within 2 pixels on both axes, within 0.4 s); press position, time and button; drag protection on.
void input_mouse_press(Context& ctx, Mouse_Button button);
// Button release: a Left release during an emulated Alt press is a Middle release.
void input_mouse_release(Context& ctx, Mouse_Button button);
// Pointer position in window pixels; clears the drag protection once it is `drag_protection_delta` or more
// from the press position along x or y.
void input_mouse_move(Context& ctx, Int2 position);
// Wheel notches (x, y): scroll_steps grows by them, scroll_delta by (-x, y) x 40 x the UI scale, each
// truncated, swapped when the modifiers are exactly {Shift}.
void input_scroll(Context& ctx, i32 x, i32 y);
// UTF-8 text typed; an invalid byte gives U+FFFD and the decoder moves on by one byte.
void input_text(Context& ctx, std::string_view utf8);
// A path dropped on the window; the copy belongs to `dropped_files` until the frame ends.
void input_dropped_file(Context& ctx, std::string_view path);
// The window lost the keyboard focus: held buttons, keys and modifiers are forgotten.
void input_focus_lost(Context& ctx);
// The same press and key press at a given time (the UI clock when the event was received): the press
// time, the key press time and the click count's 0.4 s use it instead of the frame's time.
void input_mouse_press(Context& ctx, Mouse_Button button, f64 time);
void input_key_press(Context& ctx, Key key, f64 time);

// ---- Queued input ----------------------------------------------------------------------------------
//
// The platform queues every event it receives and applies the queue once per frame, before the frame
// begins, so that a frame that takes long cannot merge what happened during it. One principle decides
// what a frame takes: it takes the events in order, and stops at the first whose meaning could depend on
// what an event it already took will change, or on what an event of an earlier frame changed and the
// last frame did not show yet. The rest waits for the frames after. An event reads some things and
// changes others:
// - a move changes where the pointer is; a press reads it (the widget under it, as the last frame
//   hovered it), the modifiers and what is on screen; a release reads the pointer and the modifiers;
//   a key stroke (a key other than a modifier) reads what is on screen (the keyboard's owner, the
//   selection), the modifiers and the pointer (a paste lands there); the wheel reads the pointer and
//   the modifiers;
// - a press or release, a key stroke and the wheel change what is on screen; a modifier's press or
//   release changes the modifiers (a released modifier still counts until the frame ends).
// From that, within one frame:
// - after a press, a release, a key stroke, typed text or the wheel, a move elsewhere waits (they act
//   where the pointer is);
// - a press waits after any press or release, key stroke, typed text or wheel of the frame, and after a
//   modifier's release; a press elsewhere than the pointer moves the pointer there and waits for a frame
//   that has seen what is there (below);
// - a release waits after a key stroke, typed text, the wheel or a modifier's release of the frame, and
//   after a second release of its button; a release elsewhere after a press or release of the frame
//   waits; a release that follows a move of the pointer while buttons are held waits, so the drag's last
//   stretch is seen held (a release where the platform last reported the pointer needs no move, even
//   where the program has moved the pointer since);
// - any key, a modifier too, waits after a press or release of the frame (what the click opens or
//   selects is what it acts on, and a modifier would change what the click meant); a key stroke waits
//   after another stroke, after the wheel and after a modifier's release; a modifier waits after a key
//   stroke or the wheel (it would change what they meant), and Ctrl, Alt or Super after typed text; a
//   key pressed or released a second time waits;
// - the wheel waits after a press or release, a key stroke or a modifier's release of the frame;
// - the loss of the keyboard focus waits when the frame took a button or key already.
// Pointer moves among themselves, wheel notches among themselves, text and dropped files are taken in
// their place. A press and its release are taken together: a quick click.
//
// Across frames, what an event does shows in the frame after it at the latest (a command runs at the
// end of its frame, a window it opens is drawn and focused in the next):
// - a press waits until a frame has seen the pointer where it happened, and until what is under the
//   pointer settled: when the last frame's window under the pointer changed, or a widget lost the hover
//   in it with none taking it (one drawn before it is hovered a frame later), the press waits for a
//   frame in which neither happened (after two such frames, at once);
// - a key stroke waits until the keyboard settled: while no text field has the keyboard, it waits after
//   a frame that took a press or release, performed a command, or left the focus moving by Tab, for a
//   frame that did none of these (after four frames, at once): so letters typed after F2, after a click
//   on a number field or after the add menu's right click reach the field those open.
//
// Typing into a text field is taken whole. While a text field has the keyboard (it kept it at the last
// frame's end: `Context::text_field_has_keyboard`), text strokes change nothing the next text stroke
// reads (each goes to the same field, in order), so a frame takes the whole run of typing queued:
// - a text stroke is a press of a key that types (`is_text_key`) while no modifier but Shift is held;
//   in the run, text strokes, Shift's presses and releases between them (capitals) and the same key
//   again (repeated letters, auto-repeat) are all taken;
// - the run ends at the first key stroke that is not a text stroke (Return, Tab, Escape, an arrow,
//   Backspace, Delete, anything with Ctrl, Alt or Super), at a press or release of a button, and at the
//   release of Ctrl, Alt or Super; that stroke is still taken after the text when the rules above allow
//   it (the text field applies the frame's text before its key commands, so text and then Return
//   submits the text);
// - Shift pressed again after its release in the frame is held at the frame's end (it leaves
//   `modifiers_released`).
// Without a text field that has the keyboard, typed keys come one stroke a frame.

// Appends an event to the queue (the platform, and tests that drive the toolkit as the platform does).
void queue_input(Context& ctx, Input_Event event);

struct Queued_Input_Result {
    bool button_taken = false;  // the frame took a press or release: its pointer is where that happened
    bool remaining = false;     // events wait for later frames
};
// Applies the queued events the frame may take, by the rules above, and removes them from the queue.
Queued_Input_Result apply_queued_input(Context& ctx);

}  // namespace qui

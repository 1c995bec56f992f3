// Key names, key strokes as text both ways, and the input entry procedures: keys and modifiers, mouse
// buttons with click counting and middle-click emulation, wheel, text, dropped files and the per-frame
// reset.
#include <gtest/gtest.h>

#include <cctype>

#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

// Upper-cases its own by-value copy. The cast to unsigned char is needed because toupper is
// undefined for a negative char other than EOF.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(Keys, NamesOfTheTable) {
    // A key that types a character is named by that character, letters in lower case. Other keys
    // have a lower-case word, with "keypad_" in front on the number pad so that Kp_0 and Key_0
    // stay distinct.
    const std::pair<Key, const char*> cases[] = {
        {Key::Invalid, "invalid"},     {Key::Left_Ctrl, "lctrl"},   {Key::Right_Super, "rsuper"},
        {Key::Escape, "escape"},       {Key::Insert, "insert"},     {Key::Apostrophe, "'"},
        {Key::Comma, ","},             {Key::Minus, "-"},           {Key::Period, "."},
        {Key::Slash, "/"},             {Key::Semicolon, ";"},       {Key::Equal, "="},
        {Key::Backslash, "\\"},        {Key::Left_Bracket, "["},    {Key::Right_Bracket, "]"},
        {Key::Grave_Accent, "`"},      {Key::Capslock, "capslock"}, {Key::A, "a"},
        {Key::Z, "z"},                 {Key::Key_1, "1"},           {Key::Key_0, "0"},
        {Key::Kp_0, "keypad_0"},       {Key::Kp_Add, "keypad_add"}, {Key::Kp_Decimal, "keypad_decimal"},
        {Key::F1, "f1"},               {Key::F12, "f12"},           {Key::Right, "right"},
        {Key::Down, "down"},
    };
    for (auto [k, name] : cases) EXPECT_EQ(key_name(k), name) << u16(k);
    // Values past the table print as "invalid" and never index out of it or out of a key set.
    for (u16 v : {u16(98), u16(127), u16(128), u16(500), u16(0xFFFF)}) {
        // 98 is the first value past the table, whose keys run from 0 to 97; 127 and 128 lie on
        // either side of the key set's limit.
        EXPECT_EQ(key_name(Key(v)), "invalid");
        EXPECT_EQ(key_stroke_to_string({{Modifier_Key::Ctrl}, Key(v)}), "Ctrl+Invalid");
        Key_Set s;
        s.add(Key(v));
        // A key set holds values up to 127, more than the table names: 98 and 127 are stored
        // although they print as "invalid", while add drops 128 and above.
        EXPECT_EQ(s.has(Key(v)), v < 128);
    }
}

TEST(Keys, EveryKeyWithEveryModifierSetRoundTrips) {
    int checked = 0;
    for (int k = 0; k < key_count; ++k) {
        // The sixteen values of m are all subsets of the four modifiers, the empty set included.
        for (u32 m = 0; m < 16; ++m) {
            const Key_Stroke stroke{Modifier_Set::from_bits(m), Key(k)};
            const std::string text = key_stroke_to_string(stroke);
            // Printing capitalises and parsing ignores case, so each stroke is parsed as printed,
            // in lower case and in upper case. For a key such as "=" with no modifier the three
            // forms are the same.
            for (const std::string& form : {text, lower(text), upper(text)}) {
                const Parsed_Key_Stroke p = parse_key_stroke(form);
                // ASSERT ends the test at the first bad stroke; the loops make 98 * 16 * 3 = 4704
                // parses, and one broken rule could otherwise report thousands of failures.
                ASSERT_TRUE(p.ok) << form;
                ASSERT_EQ(p.stroke, stroke) << form;
            }
            ++checked;
        }
    }
    // A literal 98 rather than key_count: adding or removing a key fails here and calls attention
    // to the other values in this file that rest on the table's size.
    EXPECT_EQ(checked, 98 * 16);
}

TEST(Keys, Printing) {
    // Modifiers print in the fixed order Ctrl, Alt, Super, Shift, whatever order the set was built
    // in. Only the first letter of the key name is raised, hence "Keypad_add" and "Lshift".
    const std::pair<Key_Stroke, const char*> cases[] = {
        {{{Modifier_Key::Ctrl, Modifier_Key::Shift}, Key::Z}, "Ctrl+Shift+Z"},
        {{{Modifier_Key::Alt, Modifier_Key::Shift}, Key::S}, "Alt+Shift+S"},
        {{{Modifier_Key::Ctrl}, Key::Kp_Add}, "Ctrl+Keypad_add"},
        {{{}, Key::F2}, "F2"},
        {{{}, Key::Grave_Accent}, "`"},
        {{{Modifier_Key::Shift, Modifier_Key::Super, Modifier_Key::Alt, Modifier_Key::Ctrl}, Key::Left_Bracket},
         "Ctrl+Alt+Super+Shift+["},
        {{{}, Key::Left_Shift}, "Lshift"},
        {{}, "Invalid"},
    };
    for (auto [stroke, text] : cases) EXPECT_EQ(key_stroke_to_string(stroke), text);
}

TEST(Keys, ParseEdgeCases) {
    using M = Modifier_Key;
    // ok and stroke are checked separately because neither implies the other: "ctrl" fails yet
    // still returns the Ctrl it collected, and "invalid" succeeds with Key::Invalid, so callers
    // must test ok and not the key.
    struct Case {
        const char* text;
        bool ok;
        Key_Stroke stroke;
    };
    // The text is cut at each '+', and empty parts name nothing. "+a" skips its empty first part
    // and finds A; "ctrl+++" has only empty parts after Ctrl, so no key is found and the parse
    // fails.
    const Case cases[] = {
        {"ctrl+shift+z", true, {{M::Ctrl, M::Shift}, Key::Z}},
        {"SHIFT+cTrL+Z", true, {{M::Ctrl, M::Shift}, Key::Z}},
        {"z+ctrl", true, {{}, Key::Z}},            // parsing stops at the first key name
        {"ctrl+foo+s", true, {{M::Ctrl}, Key::S}},  // a part naming nothing is skipped
        {"ctrl", false, {{M::Ctrl}, Key::Invalid}},
        {"", false, {}},
        {"ctrl+++", false, {{M::Ctrl}, Key::Invalid}},
        {"ctrl+ z", false, {{M::Ctrl}, Key::Invalid}},  // no blanks trimmed
        {"invalid", true, {{}, Key::Invalid}},
        {"ctrl+=", true, {{M::Ctrl}, Key::Equal}},
        {"ctrl+keypad_add", true, {{M::Ctrl}, Key::Kp_Add}},
        {"alt+1", true, {{M::Alt}, Key::Key_1}},
        {"super+alt+f12", true, {{M::Super, M::Alt}, Key::F12}},
        {"ctrl+z+x", true, {{M::Ctrl}, Key::Z}},
        {"ctrl+ctrl+a", true, {{M::Ctrl}, Key::A}},
        {"+a", true, {{}, Key::A}},
        {"ctrl+-", true, {{M::Ctrl}, Key::Minus}},
    };
    for (const Case& c : cases) {
        const Parsed_Key_Stroke p = parse_key_stroke(c.text);
        EXPECT_EQ(p.ok, c.ok) << '"' << c.text << '"';
        EXPECT_EQ(p.stroke, c.stroke) << '"' << c.text << '"';
    }
}

// ---- Input entry procedures ---------------------------------------------------------------------------

TEST(Input, KeysModifiersAndStrokes) {
    Ui_Harness ui({800, 600}, false);
    Io& io = ui.ctx().io;
    ui.time = 5.0;
    // An empty frame makes 5.0 the current time. Presses are stamped with the time of the latest
    // frame, which the check of last_key_press_time below relies on.
    ui.frame(nullptr);
    ui.key_press(Key::Left_Shift);
    EXPECT_TRUE(io.modifiers.has(Modifier_Key::Shift));
    EXPECT_EQ(io.pressed_key_stroke, Key_Stroke{});  // a modifier alone makes no stroke
    ui.key_press(Key::A);
    EXPECT_EQ(io.pressed_key_stroke, (Key_Stroke{{Modifier_Key::Shift}, Key::A}));
    // key_pressed gathers every press since the last frame end, so Shift is still in it after A
    // arrives.
    EXPECT_TRUE(io.key_down.has(Key::A) && io.key_pressed.has(Key::A) && io.key_pressed.has(Key::Left_Shift));
    EXPECT_EQ(io.last_key_press_time, 5.0);
    // Both releases come before the next frame. They must not take Shift away at once, or a widget
    // handling A in that frame would miss its modifier.
    ui.key_release(Key::Left_Shift);
    ui.key_release(Key::A);
    Modifier_Set seen;
    ui.frame([&](Context& c) { seen = c.io.modifiers; });  // still held for the widgets of this frame
    EXPECT_TRUE(seen.has(Modifier_Key::Shift));
    EXPECT_TRUE(io.modifiers.empty());  // removed at the frame end
    EXPECT_TRUE(io.key_pressed.empty() && io.key_released.empty() && io.key_down.empty());
    EXPECT_EQ(io.pressed_key_stroke, Key_Stroke{});
    // Right-hand modifier keys stand for the same modifiers; an auto-repeat is another press.
    ui.key_press(Key::Right_Ctrl);
    ui.key_press(Key::Right_Alt);
    ui.key_press(Key::Kp_Enter);
    ui.key_press(Key::Kp_Enter);
    EXPECT_EQ(io.pressed_key_stroke, (Key_Stroke{{Modifier_Key::Ctrl, Modifier_Key::Alt}, Key::Kp_Enter}));
    EXPECT_TRUE(io.key_repeat.empty());
    // Values that are no key change nothing.
    const Key_Set before = io.key_down;
    // 200 is beyond what a key set can hold, while 98 would fit in one but is past the key table;
    // both must be turned away.
    ui.key_press(Key(200));
    ui.key_release(Key(98));
    EXPECT_EQ(io.key_down, before);
}

TEST(Input, LastInputTimeIgnoresModifierKeys) {
    Ui_Harness ui({800, 600}, false);
    Io& io = ui.ctx().io;
    ui.time = 10;
    ui.frame(nullptr);
    // The first frame's own value serves as the baseline, so the test doesn't depend on what a new
    // context starts with.
    const f64 t0 = io.last_input_time;
    ui.key_press(Key::Left_Ctrl);
    ui.key_press(Key::Right_Super);
    ui.time = 11;
    ui.frame(nullptr);
    // Ctrl and Super were pressed and are still held in this frame, and neither fact moves the
    // time.
    EXPECT_EQ(io.last_input_time, t0);
    ui.key_press(Key::B);
    ui.time = 12;
    ui.frame(nullptr);
    EXPECT_EQ(io.last_input_time, 12);
    ui.key_release(Key::B);
    ui.press(Mouse_Button::Right);
    ui.time = 13;
    ui.frame(nullptr);
    EXPECT_EQ(io.last_input_time, 13);
    ui.release(Mouse_Button::Right);
    ui.time = 14;
    ui.frame(nullptr);
    // A release alone is no input: the time stays at 13, even with Ctrl and Super still held from
    // the start of the test.
    EXPECT_EQ(io.last_input_time, 13);
}

TEST(Input, AStrokeWithinOneFrameCountsAsInput) {
    // Press and release reach the toolkit between the same two frames: nothing is held at the frame's
    // end, and the press alone must move the input time.
    Ui_Harness ui({800, 600}, false);
    Io& io = ui.ctx().io;
    ui.time = 20;
    ui.frame(nullptr);
    const f64 t0 = io.last_input_time;
    ui.tap(Key::Left_Ctrl);
    ui.time = 21;
    ui.frame(nullptr);
    EXPECT_EQ(io.last_input_time, t0) << "a modifier tapped alone";
    ui.tap(Key::Delete);
    ui.time = 22;
    ui.frame(nullptr);
    EXPECT_EQ(io.last_input_time, 22) << "a key tapped within the frame";
    ui.time = 23;
    ui.frame(nullptr);
    // The tap counts for one frame only; an idle frame after it leaves the time at 22.
    EXPECT_EQ(io.last_input_time, 22);
    ui.press(Mouse_Button::Left);
    ui.release(Mouse_Button::Left);
    ui.time = 24;
    ui.frame(nullptr);
    EXPECT_EQ(io.last_input_time, 24) << "a click within the frame";
}

TEST(Input, ClickCounting) {
    // One press and the click_count expected right after it. The time is that of the frame run
    // just before the press.
    struct Press {
        f64 time;
        Int2 pos;
        Mouse_Button button;
        i64 expected;
    };
    const Mouse_Button L = Mouse_Button::Left, R = Mouse_Button::Right;
    // Both limits include their end point: (52, 48) is 2 pixels from (50, 50) on each axis and
    // still counts. As doubles, 10.4 - 10.0 comes out slightly above 0.4, so the time limit has to
    // admit that too. In the last case time and place would allow a double click, but the change
    // of button restarts the count, for the right press and again for the left.
    const std::vector<std::pair<const char*, std::vector<Press>>> cases = {
        {"0.4 s apart, within 2 pixels", {{10.0, {50, 50}, L, 1}, {10.4, {52, 48}, L, 2}, {10.8, {52, 48}, L, 3}}},
        {"0.41 s apart", {{10.0, {50, 50}, L, 1}, {10.41, {50, 50}, L, 1}}},
        {"3 pixels apart", {{10.0, {50, 50}, L, 1}, {10.1, {53, 50}, L, 1}}},
        {"a right press between restarts", {{10.0, {50, 50}, L, 1}, {10.1, {50, 50}, R, 1}, {10.2, {50, 50}, L, 1}}},
    };
    for (const auto& [what, presses] : cases) {
        SCOPED_TRACE(what);
        // Each case needs a new context, since the count, time and position of the last press
        // carry over and the cases all start again at 10.0.
        Ui_Harness ui({800, 600}, false);
        for (const Press& p : presses) {
            ui.time = p.time;
            ui.frame(nullptr);  // the press happens during this frame's time
            // A press carries no position of its own and takes the one from the latest move, so
            // the move has to come first.
            ui.move(p.pos[0], p.pos[1]);
            ui.press(p.button);
            EXPECT_EQ(ui.ctx().io.click_count, p.expected);
            EXPECT_EQ(ui.ctx().io.mouse_pressed_pos, p.pos);
            EXPECT_EQ(ui.ctx().io.last_mouse_press_time, p.time);
            EXPECT_TRUE(ui.ctx().io.mouse_drag_protection);
            ui.release(p.button);
        }
    }
}

TEST(Input, MiddleClickEmulationAndDragProtection) {
    for (bool emulation : {true, false}) {
        Ui_Harness ui({800, 600}, false);
        Io& io = ui.ctx().io;
        io.use_middle_click_emulation = emulation;
        // Alt has to be down before the press, because the button is chosen when the press
        // arrives.
        ui.key_press(Key::Left_Alt);
        ui.move(10, 10);
        ui.press(Mouse_Button::Left);
        const Mouse_Button expect = emulation ? Mouse_Button::Middle : Mouse_Button::Left;
        EXPECT_EQ(io.mouse_pressed, Mouse_Buttons{expect});
        EXPECT_EQ(io.active_alt_press, emulation);
        EXPECT_EQ(io.last_mouse_button, expect);
        // Drag protection: cleared at the distance 5 along x or y, not before.
        ui.move(14, 6);
        EXPECT_TRUE(io.mouse_drag_protection);
        ui.move(10, 15);
        EXPECT_FALSE(io.mouse_drag_protection);
        // Alt goes up before the button. The release must still name the button the press was
        // turned into, or mouse_down would keep Middle.
        ui.key_release(Key::Left_Alt);
        ui.release(Mouse_Button::Left);
        EXPECT_EQ(io.mouse_released, Mouse_Buttons{expect});
        EXPECT_TRUE(io.mouse_down.empty());
        EXPECT_FALSE(io.active_alt_press);
    }
    // Alt with another modifier is a plain left press.
    Ui_Harness ui({800, 600}, false);
    ui.ctx().io.use_middle_click_emulation = true;
    ui.key_press(Key::Left_Alt);
    ui.key_press(Key::Left_Shift);
    ui.press();
    EXPECT_EQ(ui.ctx().io.mouse_pressed, Mouse_Buttons{Mouse_Button::Left});
}

TEST(Input, WheelTextAndDroppedFiles) {
    struct Case {
        f64 scale;
        std::vector<Key> held;
        Int2 notches;
        Int2 delta;
    };
    // One notch is 40 pixels times the scale. The vertical delta keeps the sign of the notch and
    // the horizontal one is negated, so {2, -1} gives {-80, -40}. Shift moves the finished
    // vertical delta across without negating it: {0, 1} gives {40, 0}. At 0.33 a notch is 13.2
    // pixels, cut to 13.
    const Case cases[] = {
        {1.0, {}, {0, 1}, {0, 40}},
        {1.0, {Key::Left_Shift}, {0, 1}, {40, 0}},  // Shift alone swaps the components
        {1.0, {Key::Left_Shift, Key::Left_Ctrl}, {0, 1}, {0, 40}},
        {1.0, {}, {2, -1}, {-80, -40}},
        {1.25, {}, {1, 1}, {-50, 50}},
        {0.9, {}, {0, 1}, {0, 36}},
        {0.33, {}, {0, -1}, {0, -13}},  // truncated toward zero
    };
    for (const Case& c : cases) {
        Ui_Harness ui({800, 600}, false);
        // The scale is applied when the wheel event arrives, so it has to be set before scroll.
        set_ui_scale(ui.ctx(), c.scale);
        for (Key k : c.held) ui.key_press(k);
        ui.scroll(c.notches[0], c.notches[1]);
        // The steps keep the raw notches, untouched by scale or by Shift; only the delta changes.
        EXPECT_EQ(ui.ctx().io.scroll_steps, c.notches);
        EXPECT_EQ(ui.ctx().io.scroll_delta, c.delta) << c.scale;
    }
    Ui_Harness ui({800, 600}, false);
    Io& io = ui.ctx().io;
    // Text from several calls is appended until the frame end, so the check below sees the three
    // pieces as one list.
    ui.type("a\xC3\xA9");
    ui.type("\xA9z");  // a stray continuation byte
    ui.type("\xF0\x9F\x98");  // truncated sequence: one U+FFFD per byte
    EXPECT_EQ(io.text, (std::vector<char32_t>{U'a', U'\u00E9', 0xFFFD, U'z', 0xFFFD, 0xFFFD, 0xFFFD}));
    ui.drop("/tmp/a.png");
    ui.drop(std::string(300, 'p'));
    std::vector<std::string> seen;
    // The list is copied inside the frame because the frame end empties it.
    ui.frame([&](Context& c) { seen = c.io.dropped_files; });
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "/tmp/a.png");
    EXPECT_TRUE(io.dropped_files.empty());
    EXPECT_TRUE(io.text.empty());
}

TEST(Context, CreationAndFirstFrame) {
    // With null passed for the callbacks the context falls back to defaults: a clipboard that
    // drops what is set and reads as empty, and the wall clock.
    Context* ctx = create_context(nullptr, nullptr, nullptr, default_style());
    EXPECT_EQ(ctx->style.size(Size_Id::Height), 22);
    EXPECT_EQ(ctx->default_style.color(Color_Id::Text), ctx->style.color(Color_Id::Text));
    // 10 MiB, allocated at creation and not at the first frame.
    EXPECT_EQ(ctx->arena.data.size(), 10'485'760u);
    EXPECT_EQ(ctx->arena.offset, 0);
    EXPECT_GE(ctx->layout_stack.capacity(), 64u);
    // The edit state points back at its context, so a context copied or moved elsewhere would
    // leave this pointer aimed at the old one.
    EXPECT_EQ(ctx->text_edit_state.ctx, ctx);
    EXPECT_EQ(ctx->io.drag_protection_delta, 5);
    ctx->io.set_clipboard(nullptr, "ignored");
    EXPECT_EQ(ctx->io.get_clipboard(nullptr), "");
    EXPECT_EQ(ctx->current_frame, 0);
    EXPECT_EQ(ctx->top_z_index, 0);
    // The default clock is the wall clock.
    const f64 before = realtime_clock(nullptr);
    // Set before the frame begins, since window_bounds is derived from it there.
    ctx->io.window_size = {640, 480};
    begin_ui_frame(*ctx);
    EXPECT_EQ(ctx->current_frame, 1);
    EXPECT_GE(ctx->current_time, before);
    // The bound is loose on purpose for slow machines; it only shows that both readings come from
    // the same clock and unit.
    EXPECT_LT(ctx->current_time - before, 3600.0);
    EXPECT_EQ(ctx->widget_counter, -1);
    EXPECT_EQ(ctx->window_bounds, (Rect{0, 0, 640, 480}));
    end_ui_frame(*ctx);
    // Two steps: fini_context empties what the context holds, then destroy_context releases the
    // record itself.
    fini_context(*ctx);
    destroy_context(ctx);
}

TEST(Context, PressedPanelClearedByALeftPressAlone) {
    Ui_Harness ui({800, 600}, false);
    Panel* p = get_panel_by_id(ui.ctx(), 3);
    // Sets the pressed panel, presses the given buttons and returns the panel that widgets see
    // during the next frame. The releases and the empty frame afterwards keep one call's buttons
    // out of the next.
    const auto frame_with = [&](std::initializer_list<Mouse_Button> buttons) {
        ui.ctx().io.pressed_panel = p;
        for (Mouse_Button b : buttons) ui.press(b);
        Panel* seen = p;
        ui.frame([&](Context& c) { seen = c.io.pressed_panel; });
        for (Mouse_Button b : buttons) ui.release(b);
        ui.frame(nullptr);
        return seen;
    };
    // The callback already sees null, so the panel is cleared at the frame start, before any
    // widget runs.
    EXPECT_EQ(frame_with({Mouse_Button::Left}), nullptr);
    // The set of pressed buttons must be exactly Left; a right press in the same frame keeps the
    // panel.
    EXPECT_EQ(frame_with({Mouse_Button::Left, Mouse_Button::Right}), p);
    EXPECT_EQ(frame_with({}), p);
}

}  // namespace

namespace {

TEST(Context, FrameStepsAndInputTime) {
    Ui_Harness ui({640, 480}, false);
    Context& ctx = ui.ctx();
    // Starts as true so that the check below passes only if the second frame ran and saw the flag
    // cleared.
    bool modal_seen = true;
    i64 frame_seen = 0;
    ui.time = 1;
    ui.frame([&](Context& c) { c.modal_window_active = true; });
    EXPECT_TRUE(ctx.modal_window_active);  // held until the next frame start has read it
    ui.time = 2;
    // The flag isn't set again here, so it's gone for this frame's widgets: a modal window has to
    // raise it in every frame it is open.
    ui.frame([&](Context& c) {
        modal_seen = c.modal_window_active;
        frame_seen = c.current_frame;
    });
    EXPECT_FALSE(modal_seen);
    EXPECT_EQ(frame_seen, 2);
    // An active widget keeps the input time moving although nothing is held.
    ui.move(10, 10);
    ui.frame(nullptr);
    ui.press();
    // Press and release both come before the frame, so the control becomes active through the
    // click while no button is held any more.
    ui.release();
    ui.time = 3;
    ui.frame([&](Context& c) { update_control(c, 9, {0, 0, 50, 50}, Widget_Opt::Focusable); });
    // The control stays active after the release. ASSERT, because the input time checked next
    // moves only on account of this active widget.
    ASSERT_EQ(ctx.active_id, 9u);
    ui.time = 4;
    ui.frame([&](Context& c) { update_control(c, 9, {0, 0, 50, 50}, Widget_Opt::Focusable); });
    EXPECT_EQ(ctx.io.last_input_time, 4);
    // fini_context leaves the context empty but usable for the record's release.
    fini_context(ctx);
    EXPECT_TRUE(ctx.arena.data.empty());
    EXPECT_TRUE(ctx.window_state.empty() && ctx.basic_state.empty() && ctx.finalizers.empty());
}

}  // namespace

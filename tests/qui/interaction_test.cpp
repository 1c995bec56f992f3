// One widget's interaction through the headless harness: hover, press, drag, release, clicks, priority,
// activation while another widget is active, loss when not drawn, focus by Tab, the circle variant, and
// the frame-end rules (raise on press, wheel, emulation, focus loss, global click).
#include <gtest/gtest.h>

#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;
using B = Widget_Result_Bit;

// Folds the listed flags into the same u16 form as Widget_Result::bits, so a test compares the
// whole result and an extra bit fails it as much as a missing one. An empty list gives 0. The
// outer cast is there because | promotes both operands to int.
u16 bits(std::initializer_list<B> list) {
    u16 b = 0;
    for (B x : list) b = u16(b | u16(x));
    return b;
}

// Covers x 10 to 109 and y 10 to 29. The tests rely on (50, 20) being inside it and (50, 200)
// outside.
constexpr Rect button{10, 10, 100, 20};

// Runs one frame with a single widget over `button` and returns its result bits.
u16 step(Ui_Harness& ui, Widget_Opts opts = {}) {
    Widget_Result r;
    // The result is copied out through the captured reference, as the widget exists only while the
    // frame's body runs.
    ui.frame([&](Context& c) { r = update_control(c, get_id(c, "Button"), button, opts); });
    // The clock moves after the frame, so a caller that reads ui.time just before step() has the
    // time at which that frame runs.
    ui.advance(1.0 / 60);
    return r.bits;
}

// One frame of a scripted interaction. `input` is applied before the frame and may be null for a
// frame with no new input; `expected` is the complete bit set, not a subset.
struct Input_Step {
    const char* what;
    std::function<void(Ui_Harness&)> input;
    u16 expected;
};

// Plays the steps on one harness, one frame per step, so hover, press and active state carry over
// and the order of the steps matters. A mismatch does not stop the run, so one wrong step can make
// the later ones fail too; look at the first message.
void run_steps(Ui_Harness& ui, const std::vector<Input_Step>& steps, Widget_Opts opts = {}) {
    for (const Input_Step& s : steps) {
        // Calling an empty std::function throws, hence the test before the call.
        if (s.input) s.input(ui);
        EXPECT_EQ(step(ui, opts), s.expected) << s.what;
    }
}

// Each block builds its own harness, so no hover or held button leaks from one sequence into the
// next.
TEST(Interaction, PressDragReleaseSequences) {
    const auto press = [](Ui_Harness& u) { u.press(); };
    const auto release = [](Ui_Harness& u) { u.release(); };
    {
        SCOPED_TRACE("press, drag past the protection, release over the button");
        Ui_Harness ui;
        // Protection is measured from the press at x 50: x 54 is 4 pixels away and reports
        // nothing, x 55 is 5 away and reports Held. Once passed, Held continues on a frame without
        // movement, and the release still counts as a click because the pointer is over the
        // button.
        run_steps(ui, {
                          {"pointer arrives; the hover window is one frame late", [](Ui_Harness& u) { u.move(50, 20); }, 0},
                          {"hover begins", nullptr, bits({B::Hover_Began})},
                          {"hovered for a while: nothing new", nullptr, 0},
                          {"press", press, bits({B::Activated})},
                          {"held without moving: drag protection", nullptr, 0},
                          {"moved 4 pixels: still protected", [](Ui_Harness& u) { u.move(54, 20); }, 0},
                          {"moved 5 pixels: held", [](Ui_Harness& u) { u.move(55, 20); }, bits({B::Held})},
                          {"still held", nullptr, bits({B::Held})},
                          {"release over it", release, bits({B::Deactivated, B::Click})},
                          {"after", nullptr, 0},
                      });
        // The release ends the activity but not the hover, since the pointer has not left the
        // button.
        EXPECT_EQ(ui.ctx().active_id, 0u);
        EXPECT_EQ(ui.ctx().hover_id, ui.id("Button"));
    }
    {
        SCOPED_TRACE("press and release in one frame");
        Ui_Harness ui;
        // Activated and Click arrive together when both events fall in one frame, and Deactivated
        // follows a frame later. Code that waits for Deactivated before it looks for Click would
        // miss this click.
        run_steps(ui, {
                          {"arrive", [](Ui_Harness& u) { u.move(50, 20); }, 0},
                          {"hover", nullptr, bits({B::Hover_Began})},
                          {"press and release", [](Ui_Harness& u) { u.press(); u.release(); },
                           bits({B::Activated, B::Click})},
                          {"next frame", nullptr, bits({B::Deactivated})},
                      });
    }
    {
        SCOPED_TRACE("press, drag off, release outside");
        Ui_Harness ui;
        // Leaving the rect ends the hover but not the hold: Held keeps coming while the button is
        // down outside. The release there gives Deactivated without Click.
        run_steps(ui, {
                          {"arrive", [](Ui_Harness& u) { u.move(50, 20); }, 0},
                          {"hover", nullptr, bits({B::Hover_Began})},
                          {"press", press, bits({B::Activated})},
                          {"drag off", [](Ui_Harness& u) { u.move(50, 200); }, bits({B::Held, B::Hover_Ended})},
                          {"outside, held", nullptr, bits({B::Held})},
                          {"release outside", release, bits({B::Deactivated})},
                      });
    }
    {
        SCOPED_TRACE("right button");
        Ui_Harness ui;
        // The right button activates the widget just as the left does; the difference shows at the
        // release, which reports Right_Click in place of Click.
        run_steps(ui, {
                          {"arrive", [](Ui_Harness& u) { u.move(50, 20); }, 0},
                          {"hover", nullptr, bits({B::Hover_Began})},
                          {"right press", [](Ui_Harness& u) { u.press(Mouse_Button::Right); }, bits({B::Activated})},
                          {"right release", [](Ui_Harness& u) { u.release(Mouse_Button::Right); },
                           bits({B::Deactivated, B::Right_Click})},
                      });
    }
    {
        SCOPED_TRACE("a focusable widget stays active after the release");
        Ui_Harness ui;
        // With Focusable the release no longer deactivates. Here the activity ends by Escape,
        // which Defocus_On_Escape is set for, or by a press outside the widget; the pointer merely
        // leaving ends the hover alone.
        const Widget_Opts focusable{Widget_Opt::Focusable, Widget_Opt::Defocus_On_Escape};
        run_steps(ui,
                  {
                      {"arrive", [](Ui_Harness& u) { u.move(50, 20); }, 0},
                      {"hover", nullptr, bits({B::Hover_Began})},
                      {"press", press, bits({B::Activated})},
                      {"release: no click, still active", release, 0},
                      {"idle", nullptr, 0},
                      {"escape", [](Ui_Harness& u) { u.tap(Key::Escape); }, bits({B::Deactivated})},
                      {"press and release in one frame", [](Ui_Harness& u) { u.press(); u.release(); },
                       bits({B::Activated, B::Click})},
                      {"pointer leaves: still active", [](Ui_Harness& u) { u.move(300, 300); }, bits({B::Hover_Ended})},
                      {"press elsewhere", press, bits({B::Deactivated})},
                  },
                  focusable);
    }
}

// Both widgets share one rect, so draw order and options alone decide which gets the hover.
TEST(Interaction, OverlappingWidgetsAndPriority) {
    struct Case {
        Widget_Opts first, second;
        const char* hovered;
    };
    // Between equals the later drawn widget wins, as it lies on top. Priority lets the first beat
    // a later plain one, but two Priority widgets are equals again. A No_Interact widget on top
    // lets the hover through to the one below.
    const Case cases[] = {
        {{}, {}, "Second"},
        {Widget_Opt::Priority, {}, "First"},
        {{}, Widget_Opt::Priority, "Second"},
        {Widget_Opt::Priority, Widget_Opt::Priority, "Second"},
        {{}, Widget_Opt::No_Interact, "First"},
    };
    for (const Case& c : cases) {
        Ui_Harness ui;
        ui.move(50, 20);
        // Read inside the body, after both widgets, to catch the counter's value within the frame.
        i64 counter_after = 0;
        // The hover needs more than one frame to settle: the hover window is known only after the
        // first, and a widget can take the hover from the second on.
        for (int f = 0; f < 3; ++f) {
            ui.frame([&](Context& ctx) {
                update_control(ctx, get_id(ctx, "First"), button, c.first);
                update_control(ctx, get_id(ctx, "Second"), button, c.second);
                counter_after = ctx.widget_counter;
            });
        }
        EXPECT_EQ(ui.ctx().hover_id, ui.id(c.hovered)) << c.hovered;
        // The counter starts a frame at -1, so one counted widget leaves it at 0 and two leave it
        // at 1.
        EXPECT_EQ(counter_after, c.second.has(Widget_Opt::No_Interact) ? 0 : 1);  // No_Interact does not count
    }
    // The first interactive widget of a frame has priority 0; Priority adds 2^32.
    Ui_Harness ui;
    ui.move(50, 20);
    for (int f = 0; f < 2; ++f)
        ui.frame([&](Context& ctx) { update_control(ctx, get_id(ctx, "P"), button, Widget_Opt::Priority); });
    // The widget is the first of its frame, so its own part is 0 and the sum is exactly 2^32. The
    // i64 matters: shifting a 32-bit int by 32 is undefined.
    EXPECT_EQ(ui.ctx().hover_priority, i64(1) << 32);
    // A No_Interact widget never hovers and never activates.
    Ui_Harness ni;
    ni.move(50, 20);
    for (int f = 0; f < 3; ++f) {
        // The press waits for the third frame, by which an ordinary widget would have the hover
        // and would activate.
        if (f == 2) ni.press();
        EXPECT_EQ(step(ni, Widget_Opt::No_Interact), 0);
    }
    EXPECT_EQ(ni.ctx().hover_id, 0u);
    EXPECT_EQ(ni.ctx().active_id, 0u);
}

// The active widget changes hands within a single frame: the old one reports Deactivated and the
// new one Activated, with no idle frame between.
TEST(Interaction, PressWhileAnotherWidgetIsActive) {
    Ui_Harness ui;
    constexpr Rect field{10, 10, 100, 20}, other{10, 50, 100, 20};
    Widget_Result rf, ro;
    const auto frame = [&] {
        ui.frame([&](Context& c) {
            rf = update_control(c, get_id(c, "Field"), field, Widget_Opt::Focusable);
            ro = update_control(c, get_id(c, "Other"), other);
        });
    };
    ui.move(20, 20);
    // The first frame settles the hover window, the second gives Field the hover it needs before a
    // press can activate it.
    frame();
    frame();
    ui.press();
    ui.release();
    frame();
    // An ASSERT, because the rest says nothing unless Field has kept its focus after the release.
    ASSERT_EQ(ui.ctx().active_id, ui.id("Field"));
    ui.move(20, 60);
    frame();  // the other widget takes the hover: no button is held
    EXPECT_TRUE(ro.has(B::Hover_Began));
    EXPECT_EQ(ui.ctx().active_id, ui.id("Field"));
    ui.press();
    frame();
    EXPECT_TRUE(rf.has(B::Deactivated));
    EXPECT_TRUE(ro.has(B::Activated));
    EXPECT_EQ(ui.ctx().active_id, ui.id("Other"));
    EXPECT_EQ(ui.ctx().last_pressed_id, ui.id("Other"));
}

// State held for a widget must not outlive it: a frame that does not draw the button clears both
// ids, though the mouse button is still down.
TEST(Interaction, HoverAndActiveAreLostWhenNotDrawn) {
    Ui_Harness ui;
    ui.move(50, 20);
    step(ui);
    step(ui);
    ui.press();
    step(ui);
    const u64 id = ui.id("Button");
    ASSERT_EQ(ui.ctx().active_id, id);
    ui.frame(nullptr);  // not drawn
    EXPECT_EQ(ui.ctx().active_id, 0u);
    EXPECT_EQ(ui.ctx().hover_id, 0u);
    // -1 is below 0, the priority of a frame's first plain widget, so any widget can take the
    // hover again.
    EXPECT_EQ(ui.ctx().hover_priority, -1);
    EXPECT_EQ(ui.ctx().last_active_id, id);  // seen by the next frame
    // The widget could not report its loss in the frame that skipped it, so Deactivated comes when
    // it is drawn again in the next one.
    EXPECT_EQ(step(ui), bits({B::Deactivated}));
    EXPECT_EQ(ui.ctx().active_id, 0u);  // the button is still held, so the hover is not taken back either
    EXPECT_EQ(ui.ctx().hover_id, 0u);
}

TEST(Interaction, HoverInTimeAndHandCursor) {
    Ui_Harness ui;
    ui.move(50, 20);
    step(ui, Widget_Opt::Hand_Cursor);
    // Taken before step(), which advances the clock after its frame; this is therefore the time of
    // the frame in which the hover begins.
    const f64 t0 = ui.time;
    step(ui, Widget_Opt::Hand_Cursor);  // hover begins in this frame
    EXPECT_EQ(ui.ctx().io.mouse_cursor, Mouse_Cursor::Hand);
    EXPECT_DOUBLE_EQ(ui.ctx().hover_in_time, t0);
    Mouse_Cursor seen = Mouse_Cursor::Default;
    ui.frame([&](Context& c) {
        update_control(c, get_id(c, "Button"), button, Widget_Opt::Hand_Cursor);
        seen = c.io.mouse_cursor;
    });
    EXPECT_EQ(seen, Mouse_Cursor::Hand);
    EXPECT_DOUBLE_EQ(ui.ctx().hover_in_time, t0);  // the same hover continues
    // No widget is drawn here, so nothing sets the cursor again and the value read is the one the
    // frame started with.
    ui.frame([&](Context& c) { seen = c.io.mouse_cursor; });  // back to Default at every frame start
    EXPECT_EQ(seen, Mouse_Cursor::Default);
}

// Tab follows the draw order. A target drawn later than the focused widget can take the focus in
// the same frame; one drawn earlier has already had its turn and gets it in the next frame.
TEST(Interaction, TabMovesTheFocusWithinThePanel) {
    Ui_Harness ui;
    const char* names[3] = {"F0", "F1", "F2"};
    Widget_Result r[3];
    const auto frame = [&] {
        ui.frame([&](Context& c) {
            for (int i = 0; i < 3; ++i) r[i] = update_control(c, get_id(c, names[i]), {10, 10 + 30 * i, 100, 20},
                                                               Widget_Opt::Focusable);
        });
    };
    // Gives -1 when none of the three is active, which includes the frame in which active_id holds
    // focus_moving_id.
    const auto active = [&]() -> int {
        for (int i = 0; i < 3; ++i)
            if (ui.ctx().active_id == ui.id(names[i])) return i;
        return -1;
    };
    ui.move(20, 20);
    frame();
    ui.press();
    ui.release();
    frame();
    ASSERT_EQ(active(), 0);
    ui.tap(Key::Tab);
    frame();  // the next widget takes the focus within the same frame
    EXPECT_EQ(active(), 1);
    EXPECT_TRUE(r[0].has(B::Deactivated));
    EXPECT_TRUE(r[1].has(B::Activated));
    // The stored press position is no longer the (20, 20) of the click that focused F0, but a
    // point outside all three fields.
    EXPECT_EQ(ui.ctx().io.mouse_pressed_pos, (Int2{-1000000, -1000000}));
    ui.tap(Key::Tab);
    frame();
    EXPECT_EQ(active(), 2);
    ui.tap(Key::Tab);  // past the last: the first, one frame later
    frame();
    // F0 was drawn before F2 gave up the focus, so for one frame the placeholder id stands in
    // active_id and no field has the keyboard.
    EXPECT_EQ(ui.ctx().active_id, focus_moving_id);
    frame();
    EXPECT_EQ(active(), 0);
    ui.key_press(Key::Left_Shift);
    ui.tap(Key::Tab);  // Shift+Tab before the first: the last
    frame();
    // Shift is let go before the second frame: the direction was settled in the first, and the
    // pending move does not need the key any longer.
    ui.key_release(Key::Left_Shift);
    frame();
    EXPECT_EQ(active(), 2);
    ui.key_press(Key::Left_Shift);
    ui.tap(Key::Tab);  // Shift+Tab: the previous one, in the next frame
    frame();
    ui.key_release(Key::Left_Shift);
    frame();
    EXPECT_EQ(active(), 1);
    ui.key_press(Key::Left_Ctrl);
    ui.tap(Key::Tab);  // Ctrl+Tab does nothing
    frame();
    EXPECT_EQ(active(), 1);
    ui.key_release(Key::Left_Ctrl);
    frame();
    EXPECT_TRUE(ui.assertions.empty());
}

// Tab order belongs to a panel, so a Focusable widget needs a current one. The harness collects
// failed assertions in a list, which lets the test count them.
TEST(Interaction, FocusableWidgetOutsideAPanelIsACheckedError) {
    Ui_Harness ui;
    ui.frame([&](Context& c) {
        Panel* p = c.panel_stack.back();
        c.panel_stack.pop_back();
        update_control(c, 5, button, Widget_Opt::Focusable);
        // Put back before the body returns, so the frame ends with the panel stack as it was.
        c.panel_stack.push_back(p);
    });
    EXPECT_EQ(ui.assertions.size(), 1u);
}

TEST(Interaction, CircleControl) {
    Ui_Harness ui;
    // With radius 10, (100, 107) is 7 from the centre and inside. (108, 108) is inside the
    // bounding square but about 11.3 away, so a plain rect test would wrongly accept it.
    const std::array<f32, 2> centre{100, 100};
    Widget_Result r;
    // Starts at 0 so that the -1 expected below must really have been read in a frame.
    i64 counter = 0;
    const auto frame = [&] {
        ui.frame([&](Context& c) {
            r = update_control_circle(c, 77, centre, 10);
            counter = c.widget_counter;
        });
    };
    ui.move(100, 107);  // inside the radius
    frame();
    frame();
    EXPECT_EQ(r.bits, bits({B::Hover_Began}));
    EXPECT_EQ(counter, -1);  // the circle does not count
    ui.press();
    frame();
    EXPECT_EQ(r.bits, bits({B::Activated}));
    frame();
    EXPECT_EQ(r.bits, bits({B::Held}));  // without moving: no drag protection
    ui.release();
    frame();
    EXPECT_EQ(r.bits, bits({B::Deactivated, B::Click}));
    // Corner of the bounding square: outside the circle.
    ui.move(108, 108);
    frame();
    EXPECT_EQ(r.bits, bits({B::Hover_Ended}));
    // A press begun outside the circle and released over it is no click.
    ui.move(130, 130);
    ui.press();
    frame();
    ui.move(100, 100);
    frame();
    EXPECT_EQ(r.bits, 0);  // a button is held: no hover
    ui.release();
    frame();
    // The click depends on where the press began, not just on the release: (130, 130) is about 42
    // from the centre. Releasing merely allows the hover to begin.
    EXPECT_EQ(r.bits, bits({B::Hover_Began}));  // released over it, but pressed outside: no click
    ui.move(100, 125);
    ui.press(Mouse_Button::Right);
    frame();
    ui.move(100, 100);
    ui.release(Mouse_Button::Right);
    frame();
    EXPECT_FALSE(r.has(B::Right_Click));  // pressed outside the radius
}

// ---- Frame-end rules ------------------------------------------------------------------------------------

TEST(Frame, PressRaisesTheHoveredWindowAtTheEndOfTheFrame) {
    // raw_frame lets the body open its own windows, which this test needs to control their
    // stacking. New windows get rising z-indices in the order they are first opened.
    Ui_Harness ui;
    const Rect ra{0, 0, 200, 200}, rb{100, 100, 200, 200};
    const auto frame = [&] {
        ui.raw_frame([&](Context& c) {
            if (test_support::begin_test_window(c, "A", ra)) test_support::end_test_window(c);
            if (test_support::begin_test_window(c, "B", rb)) test_support::end_test_window(c);
        });
    };
    Context& ctx = ui.ctx();
    ui.move(150, 150);  // in both: B is above
    frame();
    Window* a = get_window(ctx, "A");
    Window* b = get_window(ctx, "B");
    EXPECT_EQ(a->z_index, 1);
    EXPECT_EQ(b->z_index, 2);
    EXPECT_EQ(ctx.hover_window, b);
    ui.press();  // B already on top: unchanged
    frame();
    EXPECT_EQ(b->z_index, 2);
    EXPECT_EQ(ctx.top_z_index, 2);
    ui.release();
    ui.move(50, 50);
    frame();
    EXPECT_EQ(ctx.hover_window, a);
    // Also the case where the window really moves: A goes from 1 to one above the current top, 2 +
    // 1 = 3, and top_z_index follows.
    ui.press(Mouse_Button::Middle);  // any button raises
    std::vector<i32> z_in_frame;
    ui.raw_frame([&](Context& c) {
        if (test_support::begin_test_window(c, "A", ra)) test_support::end_test_window(c);
        z_in_frame.push_back(a->z_index);
    });
    EXPECT_EQ(z_in_frame, std::vector<i32>{1});  // the new stacking takes effect from the next frame
    EXPECT_EQ(a->z_index, 3);
    EXPECT_EQ(ctx.top_z_index, 3);
    ui.release(Mouse_Button::Middle);
    // A window with a negative z-index is never raised.
    a->z_index = -1;
    ui.press();
    frame();
    // The press at (50, 50) lands in A's rect alone, so a raise would show here as a positive
    // z-index.
    EXPECT_EQ(a->z_index, -1);
    ui.release();
    frame();
    // The pointer now hovers B where both overlap, since A is below.
    ui.move(150, 150);
    frame();
    EXPECT_EQ(ctx.hover_window, b);
    EXPECT_TRUE(ui.assertions.empty());
}

// One wheel step is 40 pixels. The horizontal sign is kept and the vertical one flipped: (-1, 2)
// gives x -1 * 40 = -40 and y -2 * 40 = -80. Ctrl and Alt suppress the scrolling, Super does not.
TEST(Frame, WheelScrollsTheTargetUnlessCtrlOrAlt) {
    struct Case {
        Key modifier;
        Int2 expected;
    };
    const Case cases[] = {{Key::Invalid, {-40, -80}}, {Key::Left_Ctrl, {0, 0}}, {Key::Right_Alt, {0, 0}},
                          {Key::Left_Super, {-40, -80}}};
    for (const Case& c : cases) {
        Ui_Harness ui;
        Panel* p = get_panel_by_id(ui.ctx(), 1);
        if (c.modifier != Key::Invalid) ui.key_press(c.modifier);
        ui.scroll(-1, 2);
        // The target is set inside the body because the wheel is applied at the frame's end and
        // the target lasts for one frame; the empty frame below finds it null again.
        ui.frame([&](Context& ctx) { ctx.scroll_target = p; });
        EXPECT_EQ(p->scroll_target, c.expected) << key_name(c.modifier);
        ui.frame(nullptr);
        EXPECT_EQ(ui.ctx().scroll_target, nullptr);
    }
}

TEST(Frame, ScrollWheelEmulation) {
    for (bool on : {true, false}) {
        Ui_Harness ui;
        ui.ctx().io.use_scroll_wheel_emulation = on;
        ui.move(100, 100);
        ui.press(Mouse_Button::Left);
        ui.press(Mouse_Button::Middle);
        // Lets the buttons and the pointer's starting point settle, so the next frame's
        // mouse_delta holds just the move from (100, 100).
        ui.frame(nullptr);
        ui.move(103, 98);  // right 3, up 2
        Int2 delta{}, seen_delta{};
        ui.frame([&](Context& c) {
            delta = c.io.scroll_delta;
            seen_delta = c.io.mouse_delta;
        });
        EXPECT_EQ(seen_delta, (Int2{3, -2}));
        // Moving right and moving up both add to the vertical scroll: 3 - (-2) = 5.
        EXPECT_EQ(delta[1], on ? 5 : 0);
        EXPECT_EQ(ui.ctx().io.scroll_delta, (Int2{}));  // cleared at the frame end
        ui.release(Mouse_Button::Middle);
        // 7 right and 8 up would give 15 if the emulation were still running with Left alone.
        ui.move(110, 90);
        ui.frame([&](Context& c) { delta = c.io.scroll_delta; });
        EXPECT_EQ(delta[1], 0);  // only with exactly Left and Middle held
    }
}

TEST(Frame, FocusLossForgetsHeldInput) {
    Ui_Harness ui;
    ui.move(50, 20);
    step(ui);
    step(ui);
    ui.key_press(Key::Left_Shift);
    ui.key_press(Key::A);
    ui.press();
    EXPECT_EQ(step(ui), bits({B::Activated}));
    ui.focus_lost();
    Io& io = ui.ctx().io;
    // The sets are empty at once, before another frame runs.
    EXPECT_TRUE(io.mouse_down.empty());
    EXPECT_TRUE(io.key_down.empty());
    EXPECT_TRUE(io.modifiers.empty());
    // Deactivated comes without Click although the pointer is still over the button: losing the
    // focus is not a release.
    EXPECT_EQ(step(ui), bits({B::Deactivated}));  // no button stays held
}

TEST(Frame, GlobalClickIsCompleteForOneFrame) {
    Ui_Harness ui;
    Global_Mouse_Click& g = ui.ctx().io.global_mouse_click;
    std::vector<bool> complete;
    for (int f = 0; f < 4; ++f) {
        ui.frame([&](Context& c) {
            // Recorded before _ready is set in the same body, so frame 0 notes false. The flag
            // raised there turns into `complete` for frame 1 and is gone in frame 2.
            complete.push_back(c.io.global_mouse_click.complete);
            if (f == 0) {
                c.io.global_mouse_click._ready = true;
                c.io.global_mouse_click.pressed_pos = {5, 6};
            }
        });
    }
    EXPECT_EQ(complete, (std::vector<bool>{false, true, false, false}));
    EXPECT_FALSE(g._ready);
    // The position outlives the one complete frame; `complete` alone tells whether it belongs to a
    // new click.
    EXPECT_EQ(g.pressed_pos, (Int2{5, 6}));
}

TEST(Frame, PendingHoverWindowRule) {
    Ui_Harness ui;
    // The options go to the second window alone, so one layout can be run with and without Modal.
    const auto frame = [&](Widget_Opts a_opts) {
        ui.raw_frame([&](Context& c) {
            if (test_support::begin_test_window(c, "Top", {100, 100, 50, 50})) test_support::end_test_window(c);
            if (test_support::begin_test_window(c, "Modal", {0, 0, 50, 50}, a_opts)) test_support::end_test_window(c);
        });
    };
    // Inside Top, which spans 100 to 149 on both axes, and well outside the other window.
    ui.move(120, 120);
    frame({});
    EXPECT_EQ(ui.ctx().hover_window, get_window(ui.ctx(), "Top"));
    frame(Widget_Opt::Modal);  // a modal window counts as hovered even when the pointer is elsewhere
    EXPECT_EQ(ui.ctx().hover_window, get_window(ui.ctx(), "Modal"));
    ui.move(500, 500);
    // Without the option the window loses its claim in that same frame, and (500, 500) lies in
    // neither rect, so no window is hovered.
    frame({});
    EXPECT_EQ(ui.ctx().hover_window, nullptr);
}

}  // namespace

namespace {

TEST(Interaction, PointerTestsRespectTheClipRectAndTheHoverWindow) {
    Ui_Harness ui;
    ui.window_rect = {0, 0, 100, 100};
    // Spans x 50 to 249 while the window ends at 100, so x 60 is in its visible part and x 150 in
    // the part cut off.
    const Rect wide{50, 10, 200, 20};  // sticks out of the window's clip rect
    bool over_inside = false, over_outside = false, circle_outside = false;
    const auto frame = [&] {
        ui.frame([&](Context& c) {
            over_inside = mouse_over(c, wide);
            push_clip_rect(c, {0, 0, 40, 100}, true);  // a narrower clip rect cuts the rect's visible part
            over_outside = mouse_over(c, wide);
            pop_clip_rect(c);
            // Asked after the pop, so the window's own clip rect applies. With the pointer at
            // (150, 20), the circle's very centre, only clipping can make this false.
            circle_outside = mouse_over_circle(c, {150, 20}, 60);
        });
    };
    ui.move(60, 20);
    frame();
    frame();
    EXPECT_TRUE(over_inside);
    EXPECT_FALSE(over_outside);  // pointer at x 60, past the narrower clip rect
    ui.move(150, 20);  // in the rect and the circle, outside the clip rect (and the window)
    frame();
    frame();
    EXPECT_FALSE(over_inside);
    EXPECT_FALSE(over_outside);
    EXPECT_FALSE(circle_outside);
    // Inside the window but another window is the hover window: nothing is over.
    ui.move(60, 20);
    // Starts true, so the expected false must come from a mouse_over call in an open window.
    bool over_other = true;
    for (int f = 0; f < 2; ++f)
        ui.raw_frame([&](Context& c) {
            if (test_support::begin_test_window(c, "Below", {0, 0, 100, 100})) {
                over_other = mouse_over(c, wide);
                test_support::end_test_window(c);
            }
            // Same rect as Below but opened later, so it lies on top and becomes the hover window.
            // That is known from the second frame on, whose result is the one checked.
            if (test_support::begin_test_window(c, "Above", {0, 0, 100, 100})) test_support::end_test_window(c);
        });
    EXPECT_FALSE(over_other);
    // The right and bottom edges are outside.
    ui.window_rect = {0, 0, 800, 600};
    bool edge = true, corner = false;
    ui.move(20, 10);
    for (int f = 0; f < 2; ++f)
        ui.frame([&](Context& c) {
            // Rects are half-open: the pointer at (20, 10) is at x + w and y + h of the first
            // rect, so outside, and at the origin of the second, so inside. Touching widgets
            // therefore never both claim a pixel.
            edge = mouse_over(c, {10, 0, 10, 10});
            corner = mouse_over(c, {20, 10, 10, 10});
        });
    EXPECT_FALSE(edge);
    EXPECT_TRUE(corner);
}

}  // namespace

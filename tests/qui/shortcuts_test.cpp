// Commands and shortcuts through the headless harness: the registry (rebinding in place, unparsable
// strokes), performing and asking, expiry after three frames, exact modifier matching, several keys in
// one frame, and the frames in which nothing fires (a modal window, an active widget, key repeats).
#include <gtest/gtest.h>

#include <string>

#include "qui/shortcuts.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

// Runs empty frames until the next frame is `frame`.
void run_until(Ui_Harness& ui, i64 frame) {
    while (ui.ctx().current_frame + 1 < frame) ui.frame({});
}

TEST(Shortcuts, RegistryRebindsInPlace) {
    Ui_Harness ui;
    Shortcuts& s = ui.ctx().io.shortcuts;
    add_shortcut(&s, "ctrl+z", "undo");
    add_shortcut(&s, "ctrl+shift+z", "redo");
    add_shortcut(&s, "ctrl+=", "zoom-in");
    add_shortcut(&s, "ctrl+keypad_add", "zoom-in");
    add_shortcut(&s, "CTRL+Z", "redo");  // the same stroke in capitals: rebound where it stands
    add_shortcut(&s, "ctrl+", "x");       // no key: nothing
    add_shortcut(&s, "", "x");
    add_shortcut(&s, "ctrl+ z", "x");     // a blank before the key name: no key
    ASSERT_EQ(s.registered.size(), 4u);
    EXPECT_EQ(s.registered[0].key_stroke, (Key_Stroke{{Modifier_Key::Ctrl}, Key::Z}));
    EXPECT_EQ(s.registered[0].command, "redo");
    EXPECT_EQ(s.registered[1].command, "redo");
    EXPECT_EQ(s.registered[2].key_stroke, (Key_Stroke{{Modifier_Key::Ctrl}, Key::Equal}));
    EXPECT_EQ(s.registered[3].key_stroke, (Key_Stroke{{Modifier_Key::Ctrl}, Key::Kp_Add}));
    // The binding shown for a command is its first one.
    EXPECT_EQ(key_stroke_to_string(get_command_key_stroke(s, "zoom-in")), "Ctrl+=");
    EXPECT_EQ(key_stroke_to_string(get_command_key_stroke(s, "redo")), "Ctrl+Z");
    EXPECT_EQ(get_command_key_stroke(s, "nothing"), Key_Stroke{});
    // The registry owns its copies of the command texts.
    std::string command = "project-save";
    add_shortcut(&s, "ctrl+s", command);
    command.assign("overwritten!");
    EXPECT_EQ(s.registered.back().command, "project-save");
}

TEST(Shortcuts, CommandLabels) {
    Ui_Harness ui;
    Context& ctx = ui.ctx();
    EXPECT_EQ(get_command_label(ctx, "project-save-as"), "Project Save As");
    EXPECT_EQ(get_command_label(ctx, "toggle-profiler"), "Toggle Profiler");
    ctx.io.shortcuts.labels["project-save-as"] = "Save As...";
    EXPECT_EQ(get_command_label(ctx, "project-save-as"), "Save As...");
}

// Performed in frame 10 and not asked for: seen in frames 10, 11 and 12, gone from frame 13 on.
TEST(Shortcuts, PerformedCommandsExpireAfterThreeFrames) {
    for (i64 ask : {10, 11, 12, 13, 14}) {
        Ui_Harness ui;
        run_until(ui, 10);
        bool first = false, second = true;
        auto asking = [&](Context& ctx) {
            ASSERT_EQ(ctx.current_frame, ask);
            first = was_command_performed(ctx, "project-save");
            second = was_command_performed(ctx, "project-save");
        };
        ui.frame([&](Context& ctx) {
            ASSERT_EQ(ctx.current_frame, 10);
            perform_shortcut(ctx, "project-save");
            if (ask == 10) asking(ctx);
        });
        if (ask > 10) {
            run_until(ui, ask);
            ui.frame(asking);
        }
        EXPECT_EQ(first, ask <= 12) << "asked in frame " << ask;
        EXPECT_FALSE(second) << "a performance is reported once";
    }
}

TEST(Shortcuts, PerformingAgainRenewsTheEntry) {
    Ui_Harness ui;
    ui.frame([](Context& ctx) { perform_shortcut(ctx, "a"); });  // frame 1
    ui.frame({});
    ui.frame([](Context& ctx) { perform_shortcut(ctx, "a"); });  // frame 3
    ui.frame({});
    bool seen = false;
    ui.frame([&](Context& ctx) { seen = was_command_performed(ctx, "a"); });  // frame 5: 2 frames after 3
    EXPECT_TRUE(seen);
    EXPECT_FALSE(was_command_performed(ui.ctx(), "never-performed"));
}

class Shortcut_Keys : public ::testing::Test {
protected:
    Ui_Harness ui;
    void SetUp() override {
        Shortcuts& s = ui.ctx().io.shortcuts;
        add_shortcut(&s, "ctrl+z", "undo");
        add_shortcut(&s, "ctrl+shift+z", "redo");
        add_shortcut(&s, "delete", "delete-selection");
        add_shortcut(&s, "ctrl+a", "select-all");
        add_shortcut(&s, "ctrl+d", "duplicate");
    }
    // One frame in which the listed commands are asked for; the answers, in order.
    std::vector<bool> frame_asking(std::vector<std::string> commands,
                                   const std::function<void(Context&)>& body = {}) {
        std::vector<bool> out;
        ui.frame([&](Context& ctx) {
            if (body) body(ctx);
            for (const std::string& c : commands) out.push_back(was_command_performed(ctx, c));
        });
        return out;
    }
};

TEST_F(Shortcut_Keys, ModifiersMatchExactly) {
    ui.key_press(Key::Left_Ctrl);
    ui.key_press(Key::Z);
    EXPECT_EQ(frame_asking({"undo", "redo"}), (std::vector<bool>{true, false}));
    // Held, not pressed again: nothing.
    EXPECT_EQ(frame_asking({"undo", "redo"}), (std::vector<bool>{false, false}));
    ui.key_release(Key::Z);
    ui.key_press(Key::Right_Shift);
    ui.key_press(Key::Z);
    EXPECT_EQ(frame_asking({"undo", "redo"}), (std::vector<bool>{false, true}));
    ui.key_release(Key::Z);
    ui.key_release(Key::Left_Ctrl);
    ui.frame({});
    // A binding without modifiers does not fire while Shift is held; it does once Shift is up.
    ui.tap(Key::Delete);
    EXPECT_EQ(frame_asking({"delete-selection"}), (std::vector<bool>{false}));
    ui.key_release(Key::Right_Shift);
    ui.frame({});
    ui.tap(Key::Delete);
    EXPECT_EQ(frame_asking({"delete-selection"}), (std::vector<bool>{true}));
}

TEST_F(Shortcut_Keys, TwoKeysInOneFrameBothFire) {
    ui.key_press(Key::Left_Ctrl);
    ui.tap(Key::A);
    ui.tap(Key::D);
    EXPECT_EQ(frame_asking({"select-all", "duplicate", "undo"}), (std::vector<bool>{true, true, false}));
}

TEST_F(Shortcut_Keys, KeyRepeatsBlockMatching) {
    ui.key_press(Key::Left_Ctrl);
    ui.key_press(Key::Z);
    ui.ctx().io.key_repeat.add(Key::Z);
    EXPECT_EQ(frame_asking({"undo"}), (std::vector<bool>{false}));
    // The platform reports auto-repeats as presses: each one performs again.
    ui.key_press(Key::Z);
    EXPECT_EQ(frame_asking({"undo"}), (std::vector<bool>{true}));
    ui.key_press(Key::Z);
    EXPECT_EQ(frame_asking({"undo"}), (std::vector<bool>{true}));
}

// While a modal window is shown and in the first frame after the last one that showed it, no key stroke
// fires and nothing expires.
TEST_F(Shortcut_Keys, NothingFiresOrExpiresAroundModalFrames) {
    auto modal = [](Context& ctx) { ctx.modal_window_active = true; };
    ui.frame([](Context& ctx) { perform_shortcut(ctx, "kept"); });  // frame 1
    ui.frame({});                                                   // 2
    ui.frame(modal);                                                // 3: a modal window is shown
    ui.key_press(Key::Left_Ctrl);
    ui.tap(Key::Z);
    EXPECT_EQ(frame_asking({"undo"}, modal), (std::vector<bool>{false}));  // 4: still shown
    ui.tap(Key::Z);
    EXPECT_EQ(frame_asking({"undo", "kept"}), (std::vector<bool>{false, true}));  // 5: first frame after
    ui.tap(Key::Z);
    EXPECT_EQ(frame_asking({"undo"}), (std::vector<bool>{true}));  // 6
    EXPECT_FALSE(ui.ctx().modal_window_active);
}

TEST_F(Shortcut_Keys, AnActiveTextBoxKeepsKeyStrokes) {
    const Rect box{10, 10, 200, 24};
    const u64 id = ui.id("##text box");
    auto textbox = [&](Context& ctx) { update_control(ctx, id, box, Widget_Opt::Focusable); };
    ui.move(20, 20);
    ui.frame(textbox);  // the window becomes the hover window
    ui.frame(textbox);  // the field the hover widget
    ui.press();
    ui.frame(textbox);
    ui.release();
    ui.frame(textbox);
    ASSERT_EQ(ui.ctx().active_id, id) << "the field keeps the focus after the click";
    ui.key_press(Key::Left_Ctrl);
    ui.tap(Key::Z);
    EXPECT_EQ(frame_asking({"undo"}, textbox), (std::vector<bool>{false}));
    // A click elsewhere ends the editing; the next Ctrl+Z performs.
    ui.move(500, 500);
    ui.frame(textbox);
    ui.press();
    ui.frame(textbox);
    ui.release();
    ui.frame(textbox);
    ASSERT_EQ(ui.ctx().active_id, 0u);
    ui.tap(Key::Z);
    EXPECT_EQ(frame_asking({"undo"}, textbox), (std::vector<bool>{true}));
}

}  // namespace

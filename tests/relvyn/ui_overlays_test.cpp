// The input overlays in the headless harness: the feedback history (its length, the command of a stroke,
// its own copy of the command text), the fade, the lit boxes of held buttons and modifiers, the software
// cursor's visibility and the flash bars.
#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <memory>
#include <string>
#include <vector>

#include "graph/random.h"
#include "qui/shortcuts.h"
#include "relvyn/app/app.h"
#include "relvyn/ui/viewport/overlays.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using test_support::Ui_Harness;

qui::Key_Stroke stroke(std::string_view text) { return qui::parse_key_stroke(text).stroke; }

class Input_Overlays : public ::testing::Test {
protected:
    bool saved_flags[3]{};
    void SetUp() override {
        App& app = application();
        saved_flags[0] = app.input_feedback_enabled;
        saved_flags[1] = app.software_cursor_enabled;
        saved_flags[2] = app.cheat_effect_enabled;
        app.input_feedback_enabled = app.software_cursor_enabled = app.cheat_effect_enabled = false;
        input_flash_state() = {};
    }
    void TearDown() override {
        App& app = application();
        app.input_feedback_enabled = saved_flags[0];
        app.software_cursor_enabled = saved_flags[1];
        app.cheat_effect_enabled = saved_flags[2];
        input_flash_state() = {};
        graph::set_random_source(nullptr);
    }
};

TEST_F(Input_Overlays, HistoryKeepsTheSixNewestWithTheFirstRegisteredCommandAsItsOwnCopy) {
    qui::Shortcuts shortcuts;
    qui::add_shortcut(&shortcuts, "ctrl+s", "save-project");
    qui::add_shortcut(&shortcuts, "f2", "rename");
    Input_Feedback_History h;
    input_feedback_record(h, {}, 1.0, shortcuts);  // no stroke this frame
    EXPECT_TRUE(h.entries.empty());

    const char* strokes[] = {"a", "b", "ctrl+s", "c", "d", "f2", "e"};
    for (int i = 0; i < 7; ++i) input_feedback_record(h, stroke(strokes[i]), 10.0 + i, shortcuts);
    ASSERT_EQ(h.entries.size(), 6u);
    EXPECT_EQ(qui::key_stroke_to_string(h.entries[0].stroke), "E");
    EXPECT_EQ(h.entries[0].time, 16.0);
    EXPECT_EQ(h.entries[0].command, "");          // unbound
    EXPECT_EQ(h.entries[1].command, "rename");    // bound
    EXPECT_EQ(h.entries[3].command, "");
    EXPECT_EQ(h.entries[4].command, "save-project");
    EXPECT_EQ(qui::key_stroke_to_string(h.entries[5].stroke), "B");  // "a", the oldest, went

    // Plain "s" is not "ctrl+s": modifiers must match too.
    input_feedback_record(h, stroke("s"), 20.0, shortcuts);
    EXPECT_EQ(h.entries[0].command, "");

    // The registry frees its texts on a reset; the shown entries keep theirs.
    qui::delete_shortcuts(&shortcuts);
    shortcuts = {};
    EXPECT_EQ(h.entries[2].command, "rename");
    EXPECT_EQ(h.entries[5].command, "save-project");
}

TEST_F(Input_Overlays, FadeAndCursorVisibility) {
    EXPECT_DOUBLE_EQ(input_feedback_fade(0.0), 1.0);
    EXPECT_DOUBLE_EQ(input_feedback_fade(0.5), 0.75);
    EXPECT_DOUBLE_EQ(input_feedback_fade(1.6), 0.2);
    EXPECT_DOUBLE_EQ(input_feedback_fade(2.0), 0.2);

    struct Case {
        bool cursor, feedback;
        qui::Mouse_Cursor shape;
        bool visible;
    } cases[] = {
        {false, false, qui::Mouse_Cursor::Default, false}, {true, false, qui::Mouse_Cursor::Default, true},
        {false, true, qui::Mouse_Cursor::Default, true},   {true, true, qui::Mouse_Cursor::Hand, true},
        {true, true, qui::Mouse_Cursor::None, false},      {false, true, qui::Mouse_Cursor::None, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(software_cursor_visible(c.cursor, c.feedback, c.shape), c.visible)
            << c.cursor << c.feedback << int(c.shape);
}

// Primitives of one colour in the last frame.
int count_color(const Ui_Harness& ui, qui::Color c) {
    int n = 0;
    for (const auto& p : ui.decode().primitives)
        if (p.color.r == c.r && p.color.g == c.g && p.color.b == c.b && p.color.a == c.a) ++n;
    return n;
}

TEST_F(Input_Overlays, FeedbackLightsHeldButtonsAndModifiersAndListsStrokes) {
    Ui_Harness ui({800, 600});
    application().input_feedback_enabled = true;
    const qui::Color accent = ui.ctx().style.color(qui::Color_Id::Accent);
    ui.frame([](qui::Context& ctx) { input_overlays(ctx); });
    EXPECT_EQ(count_color(ui, accent), 0);
    EXPECT_TRUE(ui.assertions.empty()) << ui.assertions[0];

    ui.move(100, 100);
    ui.key_press(qui::Key::Left_Ctrl);
    ui.press();
    ui.frame([](qui::Context& ctx) { input_overlays(ctx); });
    EXPECT_EQ(count_color(ui, accent), 2);  // "Left" and "Ctrl"

    ui.release();
    ui.key_release(qui::Key::Left_Ctrl);
    ui.frame([](qui::Context& ctx) { input_overlays(ctx); });
    EXPECT_EQ(count_color(ui, accent), 0);

    // A stroke appears in the history state and in the frame's text; the box grows with it.
    ui.tap(qui::Key::K);
    usize clips_before = 0, clips_after = 0;
    ui.frame([&](qui::Context& ctx) {
        clips_before = ctx.clip_stack.size();
        input_overlays(ctx);
        clips_after = ctx.clip_stack.size();
    });
    EXPECT_EQ(clips_after, clips_before) << "the rows' clips are popped, so later rows are not clipped away";
    auto [history, found] = qui::get_state_object_by_id<Input_Feedback_History>(
        ui.ctx(), ui.id("##input_feedback_state"));
    ASSERT_TRUE(found);
    ASSERT_EQ(history->entries.size(), 1u);
    EXPECT_EQ(qui::key_stroke_to_string(history->entries[0].stroke), "K");
    EXPECT_TRUE(ui.assertions.empty()) << ui.assertions[0];
}

// The history is a state object of the UI context: its entries and their command texts stay until the
// context ends and are freed with it (under the address sanitizer freed memory reads as poisoned).
TEST_F(Input_Overlays, HistoryStorageIsFreedWhenTheUiContextEnds) {
#if defined(__SANITIZE_ADDRESS__)
    auto ui = std::make_unique<Ui_Harness>(qui::Int2{800, 600});
    application().input_feedback_enabled = true;
    // A command name longer than a string keeps in place, so the entry's copy has storage of its own.
    qui::add_shortcut(&ui->ctx().io.shortcuts, "j", "toggle-input-feedback-for-recordings");
    for (qui::Key k : {qui::Key::J, qui::Key::K, qui::Key::J}) {
        ui->tap(k);
        ui->frame([](qui::Context& ctx) { input_overlays(ctx); });
        ui->advance(0.1);
    }
    auto [history, found] =
        qui::get_state_object_by_id<Input_Feedback_History>(ui->ctx(), ui->id("##input_feedback_state"));
    ASSERT_TRUE(found);
    ASSERT_EQ(history->entries.size(), 3u);
    ASSERT_EQ(history->entries[0].command, "toggle-input-feedback-for-recordings");
    EXPECT_EQ(history->entries[1].command, "");
    const void* entries = history->entries.data();
    const char* command = history->entries[0].command.data();
    const auto* in_place = reinterpret_cast<const char*>(&history->entries[0].command);
    ASSERT_FALSE(command >= in_place && command < in_place + sizeof(std::string)) << "the text is kept in place";

    // Off, the overlay is not drawn and the history keeps its entries.
    application().input_feedback_enabled = false;
    ui->tap(qui::Key::K);
    ui->frame([](qui::Context& ctx) { input_overlays(ctx); });
    EXPECT_EQ(history->entries.size(), 3u);
    EXPECT_EQ(__asan_address_is_poisoned(entries), 0);
    EXPECT_EQ(__asan_address_is_poisoned(command), 0);

    ui.reset();
    EXPECT_EQ(__asan_address_is_poisoned(entries), 1) << "the entries outlive the UI context";
    EXPECT_EQ(__asan_address_is_poisoned(command), 1) << "the command text outlives the UI context";
#else
    GTEST_SKIP() << "needs the address sanitizer to see freed memory";
#endif
}

u64 fixed_bits() { return 0x8000000000000000ull; }

TEST_F(Input_Overlays, FlashBarsAlternateAndEndAfterAFifthOfASecond) {
    graph::set_random_source(fixed_bits);
    Ui_Harness ui({800, 600});
    application().cheat_effect_enabled = true;
    auto bars = [&] {
        std::vector<std::pair<f32, f32>> out;  // (w, h) of the long bars
        for (const auto& p : ui.decode().primitives)
            if (p.w >= 100000 || p.h >= 100000) out.push_back({p.w, p.h});
        return out;
    };
    ui.move(300, 200);
    ui.tap(qui::Key::A);
    ui.frame([](qui::Context& ctx) { input_overlays(ctx); });
    auto b = bars();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].first, 8);  // first event: odd count, vertical bar 8 wide at scale 1
    EXPECT_EQ(input_flash_state().event_count, 1u);

    ui.advance(0.1);
    ui.tap(qui::Key::B);
    ui.frame([](qui::Context& ctx) { input_overlays(ctx); });
    b = bars();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].second, 8);  // second event: horizontal

    ui.advance(0.1);
    ui.press();
    ui.frame([](qui::Context& ctx) { input_overlays(ctx); });
    EXPECT_EQ(bars().size(), 2u);  // bar and whole-window flash on a mouse press
    ui.release();

    ui.advance(0.2);
    ui.frame([](qui::Context& ctx) { input_overlays(ctx); });
    EXPECT_TRUE(bars().empty());
    EXPECT_TRUE(ui.assertions.empty()) << ui.assertions[0];
}

}  // namespace

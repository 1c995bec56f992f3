// The timeline's time units through the headless UI harness: the frame conversion, and the time box in
// frames and in seconds (typed values, bounds, the unit text by cell width, an untouched box).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qui/context.h"
#include "qui/layout.h"
#include "qui/widget_fixture.h"
#include "relvyn/app/app.h"
#include "relvyn/config/settings.h"
#include "relvyn/ui/timeline/timeline.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using qui::Key;

// The conversion runs at 60 frames per second, so 1.25 s gives 75, and a result exactly between
// two frames moves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
TEST(Timeline_Units, SecondsToFramesRoundsHalvesAwayFromZero) {
    constexpr f64 inf = std::numeric_limits<f64>::infinity();
    struct Case {
        f64 seconds;
        i64 frames;
    };
    // Beyond ordinary rounding (0.0123 s is 0.738 frames, so 1), the table pins inputs an i64
    // cannot hold: 1e30 and minus infinity saturate at the type's limits, and NaN gives 0.
    const Case cases[] = {
        {1.25, 75},          {2.5 / 60, 3},   {-2.5 / 60, -3},  {0, 0},  {-0.0, 0},        {1.0 / 60, 1},
        {0.4 / 60, 0},       {-0.4 / 60, 0},  {0.0123, 1},      {1.5, 90}, {1e30, INT64_MAX}, {-inf, INT64_MIN},
        {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.seconds));
        EXPECT_EQ(seconds_to_frames(c.seconds), c.frames);
    }
}

// Draws one time box per frame, bound to `time`. The unit setting is application-wide, so it is
// reset before and after each test to keep one test's choice from reaching the next.
class Time_Box : public ::testing::Test {
protected:
    test_support::Ui_Harness ui;
    f64 time = 0;
    i32 cell_width = 160;
    qui::Rect cell;

    void SetUp() override {
        application().settings = Application_Settings{};
        widget_test::fake_icons(ui.ctx(), {});
    }
    void TearDown() override { application().settings = Application_Settings{}; }

    void frame() {
        ui.frame([&](qui::Context& ctx) {
            qui::layout_row(ctx, {qui::Unit(cell_width)}, {qui::Unit(24)}, true);
            time_display(ctx, "#play_position", &time, qui::Widget_Opt::Round_Right_Corners_Only);
            // Pointer positions are derived from this rectangle, so a frame must have run before
            // `cell` is used.
            cell = ctx.last_rect;
        });
        ui.advance(1.0);
    }
    // Opens typed entry with a click, replaces the text and confirms it with Return.
    void type_in(const std::string& text) {
        frame();
        ui.move(cell.x + 20, cell.y + 10);
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
        // A fatal assertion here leaves only this helper and the calling test carries on, so
        // callers must still check `time` themselves.
        ASSERT_EQ(ui.ctx().text_edit_state.id, ui.id("#play_position"));
        ui.tap(Key::End);
        frame();
        // Backspaces go in one per frame. Eight are enough for the short starting text, such as
        // "30" for 0.5 s in frames; the assertion below catches any leftover.
        for (int i = 0; i < 8; ++i) {
            ui.tap(Key::Backspace);
            frame();
        }
        ASSERT_EQ(ui.ctx().text_edit_state.text, "");
        ui.type(text);
        frame();
        ui.tap(Key::Return);
        frame();
        frame();
        ui.move(700, 500);
        frame();
    }
};

TEST_F(Time_Box, TypedTimesInFramesAndSeconds) {
    struct Case {
        bool frames;
        const char* typed;
        f64 seconds;
    };
    // Bounds apply in the unit shown, 0 to 1,000,000: typing 2000000 stops at 1,000,000 frames
    // (about 16,667 s) in one mode and at 1,000,000 s in the other.
    const Case cases[] = {
        {true, "90", 1.5},
        {true, "-5", 0},
        {true, "2000000", 1'000'000.0 / 60},
        {true, "45", 0.75},
        {false, "2000000", 1'000'000.0},
        {false, "-5", 0},
        {false, "1.25", 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.frames ? "frames " : "seconds ") + c.typed);
        application().settings.use_frame_units = c.frames;
        // No case expects 0.5, so an entry that never took effect cannot pass.
        time = 0.5;
        type_in(c.typed);
        EXPECT_DOUBLE_EQ(time, c.seconds);
    }
}

TEST_F(Time_Box, UntouchedBoxNeverRewritesTheTime) {
    // A time between two frames, and times outside the box's bounds, are shown but kept.
    const f64 times[] = {0.0123, -3.0, 2e6, 1e30};
    for (bool frames : {true, false}) {
        application().settings.use_frame_units = frames;
        for (f64 t : times) {
            SCOPED_TRACE(std::to_string(t));
            time = t;
            frame();
            ui.move(cell.x + 20, cell.y + 10);
            frame();
            frame();
            ui.move(700, 500);
            frame();
            // Compared exactly: writing the displayed frame back would turn 0.0123 into 1/60, and
            // clamping would turn -3 into 0.
            EXPECT_EQ(time, t);
        }
    }
}

TEST_F(Time_Box, ShowsTheFrameNumberOfTheTime) {
    application().settings.use_frame_units = true;
    time = 2.5 / 60;  // frame 2.5 shows as 3
    frame();
    const auto text = widget_test::glyphs_in(ui, ui.ctx().style.color(qui::Color_Id::Text));
    // The unit text is drawn in Text_Dim, so the single glyph counted here is the number's one
    // digit.
    EXPECT_EQ(text.size(), 1u);
    // Typed entry starts from the frame number.
    ui.move(cell.x + 20, cell.y + 10);
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_EQ(ui.ctx().text_edit_state.text, "3");
    ui.tap(Key::Escape);
    frame();
}

TEST_F(Time_Box, UnitTextIsShortInCellsOf80PixelsOrLess) {
    struct Case {
        bool frames;
        i32 width;
        size_t glyphs;  // of the unit text
    };
    // Widths 80 and 81 sit on either side of the switch from the one-glyph unit to the long one,
    // checked in both units.
    const Case cases[] = {{true, 80, 1}, {true, 81, 6}, {false, 80, 1}, {false, 81, 7}, {true, 40, 1}, {false, 300, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + (c.frames ? " frames" : " seconds"));
        application().settings.use_frame_units = c.frames;
        cell_width = c.width;
        time = 1;
        frame();
        // Confirms the layout granted the requested width; otherwise the glyph count would say
        // nothing about the threshold.
        EXPECT_EQ(cell.w, c.width);
        EXPECT_EQ(widget_test::glyphs_in(ui, ui.ctx().style.color(qui::Color_Id::Text_Dim)).size(), c.glyphs);
    }
}

}  // namespace

// The timeline's time ruler through the headless UI harness: its cell, the unit it counts in (frames at 60
// per second or seconds), and the scrub request while it is held.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "qui/context.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "qui/widgets.h"
#include "relvyn/app/app.h"
#include "relvyn/config/settings.h"
#include "relvyn/ui/timeline/timeline.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;

// The drawn primitives' kinds and rectangles.
std::vector<std::tuple<int, f32, f32, f32, f32>> shapes(const test_support::Ui_Harness& ui) {
    std::vector<std::tuple<int, f32, f32, f32, f32>> out;
    for (const auto& p : ui.decode().primitives) out.emplace_back(int(p.kind), p.x, p.y, p.w, p.h);
    return out;
}

class Time_Ruler : public ::testing::Test {
protected:
    test_support::Ui_Harness ui;
    Timeline_State* state = nullptr;
    qui::Rect cell, ruler;

    void SetUp() override { application().settings = Application_Settings{}; }
    void TearDown() override { application().settings = Application_Settings{}; }
    void frame() {
        ui.frame([&](qui::Context& ctx) {
            state = &timeline_state(ctx);
            qui::layout_row(ctx, {qui::Unit(500)}, {qui::Unit(20)}, true);
            cell = qui::layout_next(ctx, false);
            qui::layout_queue_rect(ctx, cell);
            ruler = ui_timeline_ruler(ctx, *state);
        });
        ui.advance(0.05);
    }
    // The same frame drawn by the toolkit's ruler directly, over the rectangle the timeline gave it.
    std::vector<std::tuple<int, f32, f32, f32, f32>> direct(f64 scroll, f64 spacing) {
        test_support::Ui_Harness other;
        other.frame([&](qui::Context& ctx) {
            qui::layout_row(ctx, {qui::Unit(500)}, {qui::Unit(20)}, true);
            qui::layout_queue_rect(ctx, ruler);
            qui::timeruler(ctx, &scroll, &spacing);
        });
        return shapes(other);
    }
};

TEST_F(Time_Ruler, CountsFramesAt60PerSecondOrSeconds) {
    frame();
    const i32 spacing_y = ui.ctx().style.size(qui::Size_Id::Spacing_Y), divider = ui.ctx().style.size(qui::Size_Id::Divider);
    EXPECT_EQ(ruler.x, cell.x);
    EXPECT_EQ(ruler.w, cell.w);
    EXPECT_EQ(ruler.y, cell.y + 2);
    EXPECT_EQ(ruler.h, cell.h + spacing_y - 2 + divider);
    for (bool frames : {true, false}) {
        SCOPED_TRACE(frames ? "frames" : "seconds");
        application().settings.use_frame_units = frames;
        state->scroll = 35;
        state->zoom = 300;
        frame();
        EXPECT_EQ(shapes(ui), direct(35, frames ? 5.0 : 300.0));
        EXPECT_NE(shapes(ui), direct(35, frames ? 300.0 : 5.0));
    }
}

TEST_F(Time_Ruler, ScrubRequestedWhileHeld) {
    frame();
    EXPECT_FALSE(state->scrub_requested);
    ui.move(ruler.x + 40, ruler.y + 5);
    frame();
    EXPECT_FALSE(state->scrub_requested);  // hovering alone
    ui.press();
    frame();
    EXPECT_TRUE(state->scrub_requested);
    state->scrub_requested = false;  // as the body's scrubber consumes it
    ui.move(ruler.x + 90, ruler.y + 5);
    frame();
    EXPECT_TRUE(state->scrub_requested);
    state->scrub_requested = false;
    ui.release();
    frame();
    frame();
    EXPECT_FALSE(state->scrub_requested);
}

}  // namespace

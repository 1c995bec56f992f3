// The timeline's scroller through the headless UI harness: the thumb's geometry (including an empty ruler
// with no content), the drag that never moves the view left of time 0 at Padding_X pixels, the pointer put
// back where the drag began, and the thumb that shrinks as the view moves past the latest key; the pixel
// columns of times that saturate instead of overflowing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "graph/graph.h"
#include "qui/context.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "qui/widget_fixture.h"
#include "relvyn/ui/timeline/timeline.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;

TEST(Timeline_Scroller, PixelColumnsSaturate) {
    constexpr f64 inf = std::numeric_limits<f64>::infinity();
    const struct {
        f64 x;
        i32 px;
    } cases[] = {{2.9, 2}, {-2.9, -2}, {0, 0}, {1e30, INT32_MAX}, {-1e30, INT32_MIN}, {inf, INT32_MAX},
                 {-inf, INT32_MIN}, {std::nan(""), 0}, {2147483647.5, INT32_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(timeline_pixels(c.x), c.px);
    }
}

TEST(Timeline_Scroller, ThumbGeometry) {
    const struct {
        i32 track;
        f64 s, v, c;
        bool visible;
        i32 x, w;
    } cases[] = {
        {400, 0, 400, 0, true, 0, 400},       // everything in view
        {400, 100, 400, 200, true, 80, 320},  // T = V + s
        {400, 0, 100, 400, true, 0, 100},     // T = C
        {400, 300, 100, 400, true, 300, 100}, // at the end of the content
        {400, 0, 0, 0, false, 0, 0},          // zero-width ruler, no content: no thumb
        {0, 10, 10, 10, false, 0, 0},         // no track
        {400, 0, std::nan(""), 0, false, 0, 0},
        {400, 0, 10, 1e12, true, 0, 0},       // a long content makes a thin thumb
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.s << " " << c.v << " " << c.c);
        const Timeline_Scroller_Thumb t = timeline_scroller_thumb(c.track, c.s, c.v, c.c);
        EXPECT_EQ(t.visible, c.visible);
        if (!c.visible) continue;
        EXPECT_EQ(t.x, c.x);
        EXPECT_EQ(t.w, c.w);
        EXPECT_GE(t.x, 0);
        EXPECT_LE(t.x + t.w, c.track);
    }
}

TEST(Timeline_Scroller, LatestKeyTime) {
    std::vector<curve::Key> keys(3);
    keys[0].position = 2;
    keys[1].position = 7.5;
    keys[2].position = -4;
    graph::Node a, b;
    a.parameter_automation[1].lanes[2].keys = {&keys[0], &keys[1]};
    b.parameter_automation[3].lanes[0].keys = {&keys[2]};
    graph::Graph_Context g;
    EXPECT_EQ(timeline_latest_key_time(&g), 0);
    g.nodes = {&b};
    EXPECT_EQ(timeline_latest_key_time(&g), 0);  // only a negative key
    g.nodes = {&b, &a};
    EXPECT_EQ(timeline_latest_key_time(&g), 7.5);
    EXPECT_EQ(timeline_latest_key_time(nullptr), 0);
    g.nodes.clear();
}

class Scroller : public ::testing::Test {
protected:
    test_support::Ui_Harness ui;
    Timeline_State* state = nullptr;
    f64 latest = 0;
    qui::Rect track;
    static constexpr i32 width = 400;

    void frame() {
        ui.frame([&](qui::Context& ctx) {
            state = &timeline_state(ctx);
            qui::layout_row(ctx, {qui::Unit(width)}, {qui::Unit(10)}, true);
            ui_timeline_scroller(ctx, *state, width, latest);
            track = ctx.last_rect;
        });
        ui.advance(0.1);
    }
    std::vector<test_support::Decoded_Primitive> thumbs() {
        std::vector<test_support::Decoded_Primitive> out;
        for (const auto& p : widget_test::prims(ui, qui::renderer::Prim_Kind::Rect))
            if (p.color == ui.ctx().style.color(qui::Color_Id::Widget_Highlight)) out.push_back(p);
        return out;
    }
};

TEST_F(Scroller, DragNeverGoesLeftOfTimeZeroAndPutsThePointerBack) {
    frame();
    const f64 padding = f64(ui.ctx().style.size(qui::Size_Id::Padding_X));
    ASSERT_EQ(state->scroll, -padding);
    const qui::Int2 at{track.x + 50, track.y + 5};
    ui.move(at[0], at[1]);
    frame();
    ui.press();
    frame();
    ASSERT_EQ(ui.ctx().active_id, ui.id("#scroller"));
    ui.move(at[0] - 40, at[1]);
    frame();
    EXPECT_EQ(state->scroll, -padding);  // held at the lower limit
    ASSERT_FALSE(ui.pointer_warps.empty());
    EXPECT_EQ(ui.pointer_warps.back(), at);
    EXPECT_EQ(ui.ctx().io.mouse_cursor, qui::Mouse_Cursor::None);
    ui.move(at[0] + 30, at[1]);
    frame();
    EXPECT_EQ(state->scroll, -padding + 30);  // one pixel per pixel
    ui.move(at[0] + 25, at[1]);
    frame();
    EXPECT_EQ(state->scroll, -padding + 55);
    ui.move(at[0] - 200, at[1]);
    frame();
    EXPECT_EQ(state->scroll, -padding);
    ui.release();
    frame();
    ui.move(at[0] + 100, at[1]);
    frame();
    EXPECT_EQ(state->scroll, -padding);  // released: the pointer no longer scrolls
}

TEST_F(Scroller, ThumbShrinksAsTheViewMovesPastTheLatestKey) {
    latest = 10;  // 1400 pixels at 140 pixels per second
    frame();
    std::vector<i32> widths;
    for (f64 scroll : {0.0, 1000.0, 2000.0, 4000.0}) {
        state->scroll = scroll;
        frame();
        const auto t = thumbs();
        ASSERT_EQ(t.size(), 1u);
        widths.push_back(i32(t[0].w));
        EXPECT_GE(t[0].x, track.x);
        EXPECT_LE(t[0].x + t[0].w, track.x + track.w);
    }
    // Within the content the thumb keeps its width; past the latest key it shrinks.
    EXPECT_EQ(widths[0], widths[1]);
    EXPECT_GT(widths[1], widths[2]);
    EXPECT_GT(widths[2], widths[3]);
}

}  // namespace

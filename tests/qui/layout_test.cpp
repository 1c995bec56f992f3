// Layout: the worked examples, row patterns, queued cells, cuts, splits, fitted labels, the adaptive
// grid, row bands, alignment and the clip stack mirrored into the draw list.
#include <gtest/gtest.h>

#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

// A layout pushed straight onto a fresh context (no window), with a clip rect for the band test.
struct Layout_Test : ::testing::Test {
    // The second argument false leaves the fonts out, so cases built on this harness cannot
    // measure text.
    Ui_Harness ui{{800, 600}, false};
    // Members initialise in declaration order, so ui must stay declared above this reference to
    // its context.
    Context& ctx = ui.ctx();
    // Leaves the layout pushed; whoever calls it more than once in a test has to clear the stack
    // in between.
    void body(Rect r, Int2 scroll = {}) { push_layout(ctx, r, scroll); }
    // Takes n cells in a row. Each call moves the layout on or uses up a queued cell, so the order
    // of the result is part of what is compared.
    std::vector<Rect> next(int n) {
        std::vector<Rect> out;
        for (int i = 0; i < n; ++i) out.push_back(layout_next(ctx));
        return out;
    }
    // The streamed message is evaluated only when the expectation fails, so an empty list is never
    // indexed.
    void TearDown() override { EXPECT_TRUE(ui.assertions.empty()) << ui.assertions[0]; }
};

using R = std::vector<Rect>;

// Each case builds a layout in setup, then takes cells from it and compares them as one list. The
// expected numbers assume a gap of 8 px between cells and rows and a default row height of 22 px.
TEST_F(Layout_Test, WorkedExamples) {
    struct Case {
        const char* what;
        std::function<void(Layout_Test&)> setup;
        // Has to equal the length of expected, since whole vectors are compared, and be at least
        // 1, since the last expected cell is read too.
        int cells;
        R expected;
    };
    const std::vector<Case> cases = {
        {"two default cells", [](Layout_Test& t) { t.body({10, 20, 300, 200}); }, 2,
         R{{10, 20, 300, 22}, {10, 50, 300, 22}}},
        {"scroll offset moves cells up", [](Layout_Test& t) { t.body({10, 20, 300, 200}, {0, 30}); }, 2,
         R{{10, -10, 300, 22}, {10, 20, 300, 22}}},
        {"middle zero takes the rest",
         [](Layout_Test& t) {
             // The zero gets 400 - 100 - 50 less two gaps of 8, which is 234, and the last cell
             // starts at 108 + 234 + 8 = 350.
             t.body({0, 0, 400, 300});
             layout_row(t.ctx, {100, 0, 50}, {}, true);
         },
         3, R{{0, 0, 100, 22}, {108, 0, 234, 22}, {350, 0, 50, 22}}},
        {"only the last zero takes the rest",
         [](Layout_Test& t) {
             // The first zero stays 0 px wide but still costs a gap, so the second starts at 8 and
             // gets 392.
             t.body({0, 0, 400, 300});
             layout_row(t.ctx, {0, 0}, {}, true);
         },
         2, R{{0, 0, 0, 22}, {8, 0, 392, 22}}},
        {"empty heights keep the previous heights",
         [](Layout_Test& t) {
             t.body({0, 0, 400, 300});
             // This row only sets the height to 40. No cell is taken from it, so the next row
             // still starts at y 0.
             layout_row(t.ctx, {Unit(0)}, {Unit(40)}, true);
             layout_row(t.ctx, {100, 100}, {}, true);
         },
         2, R{{0, 0, 100, 40}, {108, 0, 100, 40}}},
        {"heights alternate row by row",
         [](Layout_Test& t) {
             t.body({0, 0, 400, 300});
             // One width and two heights: the rows start at 0, 0 + 22 + 8 = 30, 30 + 40 + 8 = 78
             // and 78 + 22 + 8 = 108.
             layout_row(t.ctx, {Unit(0)}, {22, 40}, true);
         },
         4, R{{0, 0, 400, 22}, {0, 30, 400, 40}, {0, 78, 400, 22}, {0, 108, 400, 40}}},
        {"queued rects come back last first and do not move the position",
         [](Layout_Test& t) {
             t.body({0, 0, 400, 300});
             layout_queue_rect(t.ctx, {1, 1, 1, 1});
             layout_queue_rect(t.ctx, {2, 2, 2, 2});
         },
         3, R{{2, 2, 2, 2}, {1, 1, 1, 1}, {0, 0, 400, 22}}},
        {"a new row starts below the tallest cell",
         [](Layout_Test& t) {
             t.body({0, 0, 400, 300});
             layout_row(t.ctx, {100, 100}, {22}, true);
             // The queued cell ends at y 60, so the second pattern row starts at 60 + 8 = 68 and
             // not at 22 + 8 = 30. It takes no column: the first pattern cell is still at x 0.
             layout_queue_rect(t.ctx, {0, 0, 100, 60});
             layout_next(t.ctx);  // a tall queued cell, then the pattern goes on
         },
         3, R{{0, 0, 100, 22}, {108, 0, 100, 22}, {0, 68, 100, 22}}},
        {"cut left and right",
         [](Layout_Test& t) {
             t.body({0, 0, 400, 30});
             // The left cut leaves 54 to 400 and the right cut then leaves 54 to 334, hence a cell
             // 280 wide. The right cut is made last and so comes back first. Both cuts take the
             // full body height of 30, the row cell only its own 22.
             layout_cut_left(t.ctx, 50, 4);
             layout_cut_right(t.ctx, 60, 6);
             layout_row(t.ctx, {Unit(0)}, {}, true);  // the automatic cells fill what is left
         },
         3, R{{340, 0, 60, 30}, {0, 0, 50, 30}, {54, 0, 280, 22}}},
        {"split in three",
         [](Layout_Test& t) {
             t.body({0, 0, 100, 300});
             push_clip_rect(t.ctx, {0, 0, 800, 600}, false);
             // The parts are 1 px apart: (100 - 2) / 3 truncates to 32, and the last part takes
             // the remainder, 100 - 66 = 34. The fourth cell is an ordinary one on the next row.
             layout_split(t.ctx, 3);
         },
         4, R{{0, 0, 32, 22}, {33, 0, 32, 22}, {66, 0, 34, 22}, {0, 30, 100, 22}}},
        {"split below 1 is one part",
         [](Layout_Test& t) {
             t.body({0, 0, 100, 300});
             push_clip_rect(t.ctx, {0, 0, 800, 600}, false);
             layout_split(t.ctx, 0);
         },
         2, R{{0, 0, 100, 22}, {0, 30, 100, 22}}},
        {"split into more parts than places: parts still left to right",
         [](Layout_Test& t) {
             t.body({0, 0, 300, 300});
             push_clip_rect(t.ctx, {0, 0, 800, 600}, false);
             for (int i = 0; i < 14; ++i) layout_queue_rect(t.ctx, {900, 900, 1, 1});
             // Queued last, so it is the next cell out and the one that gets split. Taking it
             // leaves 14 places in use. The two parts are (300 - 1) / 2 = 149 and the remaining
             // 150.
             layout_queue_rect(t.ctx, {0, 0, 300, 22});  // the cell to split
             layout_split(t.ctx, 40);                    // 2 free places: 2 parts
         },
         2, R{{0, 0, 149, 22}, {150, 0, 150, 22}}},
        {"adaptive grid of 2 on 1000",
         [](Layout_Test& t) {
             t.body({0, 0, 1000, 800});
             // Three columns would need 3 x 340 + 2 x 8 = 1036 px, so two fit, each (1000 - 8) / 2
             // = 496 wide.
             EXPECT_EQ(layout_adaptive_grid(t.ctx, 340, 234), 2);
         },
         3, R{{0, 0, 496, 234}, {504, 0, 496, 234}, {0, 242, 496, 234}}},
        {"adaptive grid narrower than the minimum",
         [](Layout_Test& t) {
             t.body({0, 0, 300, 800});
             // The result is 0 when not even one minimum width fits, yet the layout still hands
             // out a cell as wide as the body.
             EXPECT_EQ(layout_adaptive_grid(t.ctx, 340, 234), 0);
         },
         1, R{{0, 0, 300, 234}}},
        {"adaptive grid capped at 16 columns",
         [](Layout_Test& t) {
             t.body({0, 0, 1000, 800});
             // The cap leaves (1000 - 15 x 8) / 16 = 55 px per column, so the second starts at 55
             // + 8 = 63.
             EXPECT_EQ(layout_adaptive_grid(t.ctx, 10, 20), 16);
         },
         2, R{{0, 0, 55, 20}, {63, 0, 55, 20}}},
        {"adaptive grid with a zero minimum is one column",
         [](Layout_Test& t) {
             t.body({0, 0, 1000, 800});
             EXPECT_EQ(layout_adaptive_grid(t.ctx, Unit(), 20), 1);
         },
         1, R{{0, 0, 1000, 20}}},
        {"sub layout: rows continue below it",
         [](Layout_Test& t) {
             t.body({0, 0, 400, 300});
             layout_row(t.ctx, {Unit(0)}, {Unit(100)}, true);
             begin_sub_layout(t.ctx, 10, 10);
             EXPECT_EQ(layout_next(t.ctx), (Rect{10, 10, 380, 22}));
             // Reaches y 210, well past the parent's 100 px cell, so the parent has to take over
             // the extent of the sub layout: the next row starts at 210 + 8 = 218, not at 108.
             layout_queue_rect(t.ctx, {10, 10, 10, 200});
             layout_next(t.ctx);
             end_sub_layout(t.ctx);
             EXPECT_EQ(t.ctx.layout_stack.back().max, (Int2{400, 210}));  // the parent's cell reached 400
             layout_row(t.ctx, {Unit(0)}, {Unit(22)}, true);
         },
         1, R{{0, 218, 400, 22}}},
        {"seventeen widths: the zero after the sixteenth is not stored",
         [](Layout_Test& t) {
             t.body({0, 0, 400, 300});
             std::vector<Unit> w(16, Unit(10));
             w.push_back(Unit(0));
             layout_row(t.ctx, w, {}, true);
             // The two cells taken afterwards show only the first widths, so the cap is checked on
             // the stored count.
             EXPECT_EQ(t.ctx.layout_stack.back().widths.len, 16);
         },
         2, R{{0, 0, 10, 22}, {18, 0, 10, 22}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A case leaves its layout and perhaps a clip rect behind. Clip rects are popped one by
        // one instead of cleared, because each pop also takes the matching entry off the draw
        // list's own clip stack.
        ctx.layout_stack.clear();
        while (!ctx.clip_stack.empty()) pop_clip_rect(ctx);
        c.setup(*this);
        EXPECT_EQ(next(c.cells), c.expected);
        // Holds for queued cells as well as for pattern cells, whichever came last.
        EXPECT_EQ(ctx.last_rect, c.expected.back());
    }
    while (!ctx.clip_stack.empty()) pop_clip_rect(ctx);
}

TEST_F(Layout_Test, ExtentAndNoUpdate) {
    body({10, 20, 300, 200});
    // Until a cell is taken the extent holds this start value on both axes, not the corner of the
    // body.
    EXPECT_EQ(ctx.layout_stack.back().max, (Int2{layout_max_start, layout_max_start}));
    layout_next(ctx);
    EXPECT_EQ(ctx.layout_stack.back().max, (Int2{310, 42}));
    // Counted from the top of the body, 22 + 8, whereas max is in absolute coordinates: 10 + 300
    // and 20 + 22.
    EXPECT_EQ(ctx.layout_stack.back().next_row, 30);
    // With false the cell is placed as usual, at 20 + 30 = 50, but neither the extent nor the
    // start of the next row moves.
    const Rect r = layout_next(ctx, false);
    EXPECT_EQ(r, (Rect{10, 50, 300, 22}));
    EXPECT_EQ(ctx.layout_stack.back().max, (Int2{310, 42}));
    EXPECT_EQ(ctx.layout_stack.back().next_row, 30);
    pop_layout(ctx);
    EXPECT_TRUE(ctx.layout_stack.empty());
}

TEST_F(Layout_Test, FitLabelsAndRowBand) {
    // Has its own assertion list, which the fixture's TearDown does not look at, so the test
    // checks it at the end.
    Ui_Harness fonts;  // with the fonts loaded
    Context& c = fonts.ctx();
    push_layout(c, {0, 0, 400, 300}, {});
    const std::string_view labels[] = {"Short", "A longer label", "Two\nlines"};
    const i32 widest = renderer::text_width("A longer label", *c.style.font(Font_Id::Font));
    // A width of 0 would let the comparison below pass without any text having been measured.
    ASSERT_GT(widest, 0);
    layout_fit_labels(c, labels, false, 3);
    // The widest label, the extra 3 and a padding of 8 on both sides.
    EXPECT_EQ(layout_next(c), (Rect{0, 0, widest + 3 + 16, 22}));
    // The next fitted cell continues on the line while it fits and starts a row once it does not.
    layout_fit_labels(c, labels, true, 3);
    EXPECT_EQ(layout_next(c).y, 0);
    layout_fit_labels(c, std::span<const std::string_view>(labels, 1), true, 300);
    EXPECT_EQ(layout_next(c).y, 30);
    // The row band: the full visible width of the next cell's row; the widget still gets the cell.
    push_clip_rect(c, {5, 0, 300, 600}, false);
    layout_row(c, {100}, {}, true);
    // Peeking takes no cell: the layout_next after it still returns the one at y 60. The band
    // follows the clip rect, x 5 and 300 wide, while the cell keeps x 0 although that lies outside
    // the clip.
    const Rect band = layout_peek_row_band(c);
    EXPECT_EQ(band, (Rect{5, 60, 300, 22}));
    EXPECT_EQ(layout_next(c), (Rect{0, 60, 100, 22}));
    pop_clip_rect(c);
    pop_layout(c);
    EXPECT_TRUE(fonts.assertions.empty());
}

// In a 25 px container a 10 px rect is centred at 15 / 2 = 7 and sits at 15 against the right or
// bottom edge.
TEST(Layout, AlignRect) {
    const Rect c{0, 0, 25, 25};
    struct Case {
        Anchor a;
        Rect expected;
    };
    const Case cases[] = {
        {Anchor::Center, {7, 7, 10, 10}},    {Anchor::Top, {7, 0, 10, 10}},
        {Anchor::Left, {0, 7, 10, 10}},      {Anchor::Bottom, {7, 15, 10, 10}},
        {Anchor::Right, {15, 7, 10, 10}},    {Anchor::Top_Left, {0, 0, 10, 10}},
        {Anchor::Top_Right, {15, 0, 10, 10}}, {Anchor::Bottom_Left, {0, 15, 10, 10}},
        {Anchor::Bottom_Right, {15, 15, 10, 10}},
    };
    // The position 99, 99 must not show in any result: only the size of the first rect counts.
    for (const Case& k : cases) EXPECT_EQ(align_rect({99, 99, 10, 10}, c, k.a), k.expected) << i64(k.a);
    // The offset is added after aligning: 7 + 3 and 7 - 4.
    EXPECT_EQ(align_rect({0, 0, 10, 10}, c, Anchor::Center, {3, -4}), (Rect{10, 3, 10, 10}));
    // Halves truncate toward zero: a rect wider than its container.
    EXPECT_EQ(align_rect({0, 0, 30, 30}, c, Anchor::Center), (Rect{-2, -2, 30, 30}));
}

TEST(Layout, ClipRectsAndTheDrawList) {
    Ui_Harness ui({800, 600}, false);
    Context& ctx = ui.ctx();
    struct Case {
        const char* what;
        Rect rect;
        Widget_Opts opts;
        Rect expected;
        // Bit mask: 1 top left, 2 top right, 4 bottom right, 8 bottom left. A side cut off by the
        // parent loses its two corners, so sticking out left leaves 2 + 4 = 6. With both the top
        // and the left option set the left pair, 1 + 8 = 9, is expected, although top is listed
        // first.
        u8 corners;
        bool rounded;
    };
    const Rect parent{100, 100, 200, 100};
    const Case cases[] = {
        {"inside: all corners", {110, 110, 50, 50}, {}, {110, 110, 50, 50}, 15, true},
        {"sticks out left", {90, 110, 50, 50}, {}, {100, 110, 40, 50}, 6, true},
        {"sticks out top", {110, 90, 50, 50}, {}, {110, 100, 50, 40}, 12, true},
        {"sticks out right", {280, 110, 50, 50}, {}, {280, 110, 20, 50}, 9, true},
        {"sticks out bottom", {110, 180, 50, 50}, {}, {110, 180, 50, 20}, 3, true},
        {"right corners only", {110, 110, 50, 50}, Widget_Opt::Round_Right_Corners_Only, {110, 110, 50, 50}, 6, true},
        {"first option wins", {110, 110, 50, 50},
         Widget_Opts{Widget_Opt::Round_Top_Corners_Only, Widget_Opt::Round_Left_Corners_Only}, {110, 110, 50, 50}, 9,
         true},
        {"no round corners", {110, 110, 50, 50}, Widget_Opt::No_Round_Corners, {110, 110, 50, 50}, 0, false},
        {"wholly outside", {500, 500, 50, 50}, {}, {500, 500, 0, 0}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must start from an empty list, since exactly one primitive is expected below.
        renderer::reset_draw_list(*ctx.renderer.draw_list);
        push_clip_rect(ctx, parent, false);
        // The true makes this rect intersect with the parent, which spans 100 to 300 by 100 to
        // 200: 90 to 140 becomes 100 to 140, 40 wide.
        push_clip_rect(ctx, c.rect, true, c.opts);
        EXPECT_EQ(ctx.clip_stack.back(), c.expected);
        // Lies outside every clip in the table and is still recorded: the clip travels with the
        // primitive, which is also why it can be decoded after both pops.
        renderer::add_rect(ctx.renderer, {1, 2, 3, 4}, {0, 0}, {10, 10});
        pop_clip_rect(ctx);
        pop_clip_rect(ctx);
        EXPECT_TRUE(ctx.clip_stack.empty());
        EXPECT_TRUE(ctx.renderer.draw_list->clip_rect_stack.empty());
        const test_support::Decoded_Frame f = ui.decode();
        ASSERT_TRUE(f.errors.empty()) << f.errors[0];
        ASSERT_EQ(f.primitives.size(), 1u);
        const test_support::Decoded_Clip& clip = f.primitives[0].clip;
        ASSERT_TRUE(clip.clipped);
        // The wholly outside case has an empty clip, so its rounding flag is not compared, only
        // its position and zero size.
        if (c.expected.w > 0) {
            EXPECT_EQ(clip.rounded, c.rounded);
        }
        EXPECT_EQ(clip.rect.x, f32(c.expected.x));
        EXPECT_EQ(clip.rect.y, f32(c.expected.y));
        EXPECT_EQ(clip.rect.w, f32(c.expected.w));
        EXPECT_EQ(clip.rect.h, f32(c.expected.h));
        // The width check also keeps the division below away from a side of 0. For the 40 x 50
        // clip the value is 8 / 40 = 0.2.
        if (c.rounded && c.expected.w > 0) {
            EXPECT_EQ(clip.corners, c.corners);
            // Radius 4 relative to the smaller side: 2 x 4 / min(w, h).
            EXPECT_EQ(clip.rounding, renderer::rounding_byte(8.0f / f32(std::min(c.expected.w, c.expected.h))));
        }
    }
    // Wide corners use Corner_Radius2.
    renderer::reset_draw_list(*ctx.renderer.draw_list);
    push_clip_rect(ctx, {0, 0, 64, 32}, false, Widget_Opt::Wide_Round_Corners);
    renderer::add_rect(ctx.renderer, {1, 2, 3, 4}, {0, 0}, {10, 10});
    pop_clip_rect(ctx);
    // The same formula with a radius of 8 and the smaller side of 32: 2 x 8 / 32 = 0.5.
    EXPECT_EQ(ui.decode().primitives.at(0).clip.rounding, renderer::rounding_byte(16.0f / 32.0f));
    EXPECT_TRUE(ui.assertions.empty());
}

}  // namespace

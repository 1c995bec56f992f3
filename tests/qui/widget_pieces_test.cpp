// The small widget pieces through the harness: the time ruler's sub-ticks (labels, positions and order,
// checked against a frame drawn by hand), the loading dots' colours over time, the range handle's values
// and clamps, and the panel header with and without its note.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qui/button.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "qui/tooltip.h"
#include "qui/widget_pieces.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

// ---- timeruler_ticks -------------------------------------------------------------------------------------

TEST(Timeruler_Ticks, MiddleFirstThenTheHalvesWithTwoDecimalLabels) {
    // With this ruler a tick's top is at 40 + 30 - 4 - 2 = 64 and its label box covers y 40 to 55,
    // the upper half.
    const Rect ruler{0, 40, 800, 30};
    const Color colour{200, 10, 10, 255};
    struct Tick {
        i32 x;
        const char* label;
    };
    struct Case {
        const char* what;
        // The span begins at pixel `x` with the value `start`; its middle is at x + width / 2 with
        // the value start + half. Each half is then treated as a span of its own.
        f64 x, width, start, half;
        std::vector<Tick> expected;  // in drawing order
    };
    const f64 inf = std::numeric_limits<f64>::infinity();
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    // For 200 pixels from 100, the middle is 200 with label 3 + 0.5, then the 100-pixel halves
    // give 150 (3.25) and 250 (3.75), whose own 50-pixel halves are too narrow for a tick. In the
    // truncation row, 10.5 + 85 = 95.5 becomes 95. Non-finite input must draw nothing, since
    // converting such a position to an integer is undefined in C++.
    const Case cases[] = {
        {"80 pixels: nothing", 100, 80, 3, 0.5, {}},
        {"100 pixels: one tick", 100, 100, 3, 0.5, {{150, "3.50"}}},
        {"200 pixels: the middle, then quarters", 100, 200, 3, 0.5, {{200, "3.50"}, {150, "3.25"}, {250, "3.75"}}},
        {"fractional middle truncated", 10.5, 170, 7, 0.5, {{95, "7.50"}, {53, "7.25"}, {138, "7.75"}}},
        {"half span below the floor", 100, 1000, 3, 0.004, {}},
        {"infinite width", 100, inf, 3, 0.5, {}},
        {"NaN position", nan, 200, 3, 0.5, {}},
        {"infinite position", -inf, 200, 3, 0.5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ui_Harness ui;
        ui.frame([&](Context& ctx) { timeruler_ticks(ctx, ruler, 4, 2, colour, c.x, c.width, c.start, c.half); });
        // Taken before the next frame runs, because `primitive_lines` decodes only the last frame.
        const auto drawn = widget_test::primitive_lines(ui);
        // The expected frame is drawn by the same harness, so whatever the window itself draws is
        // in both lists and cancels out. For a row with no ticks this is a frame with an empty
        // body.
        ui.frame([&](Context& ctx) {
            for (const Tick& t : c.expected) {
                draw_rect(ctx, {t.x, ruler.y + ruler.h - 4 - 2, 2, 4}, colour);
                draw_label(ctx, {t.x - 40, ruler.y, 80, ruler.h / 2}, t.label, ctx.style.color(Color_Id::Text_Dim),
                           Font_Id::Font_Small, Widget_Opts{Widget_Opt::Text_Align_Center, Widget_Opt::No_Ellipses});
            }
        });
        EXPECT_EQ(drawn, widget_test::primitive_lines(ui));
        EXPECT_TRUE(ui.assertions.empty());
    }
}

TEST(Timeruler_Ticks, AFrameIntervalStopsSevenLevelsDown) {
    Ui_Harness ui;
    const Color colour{1, 2, 3, 255};
    // The span is so wide that pixel width never ends the halving: after seven halvings it is
    // still about 7800 pixels. Only the floor on the half span stops it, between 0.0078125, which
    // is drawn, and 0.00390625, which is not.
    ui.frame([&](Context& ctx) { timeruler_ticks(ctx, {0, 0, 800, 30}, 2, 1, colour, 0, 1e6, 0, 0.5); });
    i32 ticks = 0;
    // Labels are textured quads, so filtering on `Rect` and the unusual colour leaves just the
    // ticks.
    for (const auto& p : widget_test::prims(ui, renderer::Prim_Kind::Rect))
        if (p.color == colour) ++ticks;
    EXPECT_EQ(ticks, 127);  // seven levels, half spans 0.5 down to 0.0078125: 1 + 2 + ... + 64
}

// ---- loading_indicator -----------------------------------------------------------------------------------

TEST(Loading_Indicator, TheLitDotMovesAndFades) {
    struct Case {
        f64 time;
        i32 lit;
        f64 weight;  // of Text in the lit dot's colour
    };
    // The rows fit five steps a second, with the dot being the whole steps modulo 3 and the weight
    // 1 minus the fraction. At 0.25 s that is 1.25 steps: dot 1 at weight 0.75. At 0.6 s it is 3
    // steps, back to dot 0 at full weight, and at 100 s it is 500 steps, 500 mod 3 = 2.
    const Case cases[] = {{0.1, 0, 0.5}, {0.25, 1, 0.75}, {0.6, 0, 1.0}, {0.5, 2, 0.5}, {100.0, 2, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        Ui_Harness ui;
        widget_test::fake_icons(ui.ctx(), {"animation_curve_point"});
        // The clock is set before the frame because the dots' colours depend on the time at which
        // they are drawn.
        ui.time = c.time;
        Rect cell;
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(200)}, {Unit(20)}, true);
            loading_indicator(ctx, "Loading...");
            cell = ctx.last_rect;
        });
        const Color text = ui.ctx().style.color(Color_Id::Text), dim = ui.ctx().style.color(Color_Id::Dimmer);
        const auto mix = [&](f64 w) {
            // Channels are truncated, not rounded, since the colours below are compared exactly:
            // halfway between 255 and 100 is 177.5, which must come out as 177. Alpha is blended
            // in the same way.
            const auto ch = [w](u8 a, u8 b) { return u8(std::trunc(a * w + b * (1.0 - w))); };
            return Color{ch(text.r, dim.r), ch(text.g, dim.g), ch(text.b, dim.b), ch(text.a, dim.a)};
        };
        const auto dots = widget_test::icon_prims(ui);
        ASSERT_EQ(dots.size(), 3u);
        for (i32 i = 0; i < 3; ++i) {
            // Only one dot is lit at a time; the other two must be exactly `Dimmer`, with no trail
            // of the previous one.
            EXPECT_EQ(dots[usize(i)].color, i == c.lit ? mix(c.weight) : dim) << "dot " << i;
            // Each dot centred in its own 10-pixel slot.
            EXPECT_NEAR(dots[usize(i)].x + dots[usize(i)].w / 2, cell.x + 10 * i + 5, 1.0);
        }
        const auto glyphs = widget_test::glyphs_in(ui, text);
        ASSERT_FALSE(glyphs.empty());
        // The text starts after the three 10-pixel slots.
        EXPECT_GE(glyphs[0].x, f32(cell.x + 30));
    }
}

// ---- range_handle ----------------------------------------------------------------------------------------

struct Range_Case {
    const char* what;
    i32 index;
    f64 min, max;
    i32 track_width;
    std::vector<i32> moves;  // pointer x relative to the press point, one frame each
    bool right_button_too;
    // Both values are checked, so a row also shows that the other handle's value stayed as it was.
    f64 expected[2];
};

void run_range_case(const Range_Case& c) {
    SCOPED_TRACE(c.what);
    Ui_Harness ui;
    // The range rectangle is fixed and does not match the values: 20 of 0 to 100 on a 200-pixel
    // track would lie at x 60, not 40. The results therefore rest on the distance dragged, not on
    // where the handle is drawn.
    const Rect track{20, 100, c.track_width, 10};
    const Rect range{40, 100, 120, 10};
    f64 values[2] = {20, 80};
    // Both handles run in every frame on the same `values` array, so each sees the other's value
    // as its limit. The ids 7 and 8 keep their presses apart, and the last argument selects the
    // value to change.
    const auto frame = [&] {
        ui.frame([&](Context& ctx) {
            range_handle(ctx, 7, track, range, c.min, c.max, values, 0);
            range_handle(ctx, 8, track, range, c.min, c.max, values, 1);
        });
        ui.advance(1.0);
    };
    // Handle 0 sticks out left of the range by 12 pixels (16 wide, 4 overlapping), handle 1 right.
    const Int2 press = c.index == 0 ? Int2{40 + 4 - 8, 110} : Int2{40 + 120 - 4 + 8, 110};
    // The press points are the handles' centres, x 36 and x 164. Two frames pass before the press:
    // the window has to become the hover window before a control in it can take the hover.
    ui.move(press[0], press[1]);
    frame();
    frame();
    ui.press();
    if (c.right_button_too) ui.press(Mouse_Button::Right);
    frame();
    for (i32 m : c.moves) {
        // Moves are offsets from the press point, not from the previous position.
        ui.move(press[0] + m, press[1]);
        frame();
    }
    ui.release();
    if (c.right_button_too) ui.release(Mouse_Button::Right);
    frame();
    // Exact equality works because the table's drags give whole numbers, such as 30 * 100 / 200 =
    // 15.
    EXPECT_EQ(values[0], c.expected[0]);
    EXPECT_EQ(values[1], c.expected[1]);
}

TEST(Range_Handle, ValuesFollowThePointersDistanceAndNeverCross) {
    const f64 inf = std::numeric_limits<f64>::infinity();
    // A drag adds pixels * (max - min) / track width to the value held at the press: 20 + 15 = 35.
    // Summing the moves 10, 20 and 30 would give 50 instead. With equal bounds the held upper
    // value is clamped to 50 while the lower stays at 20, so an idle handle is not clamped. The
    // last three rows would divide by zero, reverse the drag or add infinity; the value must stay
    // put, not jump to 80.
    const Range_Case cases[] = {
        {"lower by 30 of 200 pixels", 0, 0, 100, 200, {30}, false, {35, 80}},
        {"from the press point, not summed", 0, 0, 100, 200, {10, 20, 30}, false, {35, 80}},
        {"lower past the upper value", 0, 0, 100, 200, {300}, false, {80, 80}},
        {"lower below the minimum", 0, 0, 100, 200, {-100}, false, {0, 80}},
        {"upper past the maximum", 1, 0, 100, 200, {100}, false, {20, 100}},
        {"upper below the lower value", 1, 0, 100, 200, {-200}, false, {20, 20}},
        {"press and release", 0, 0, 100, 200, {}, false, {20, 80}},
        {"two buttons held", 0, 0, 100, 200, {30}, true, {20, 80}},
        {"equal bounds: the drag adds nothing, the clamp stays", 1, 50, 50, 200, {30}, false, {20, 50}},
        {"track without width", 0, 0, 100, 0, {30}, false, {20, 80}},
        {"negative track width", 0, 0, 100, -5, {30}, false, {20, 80}},
        {"infinite range", 0, 0, inf, 200, {30}, false, {20, 80}},
    };
    for (const Range_Case& c : cases) run_range_case(c);
}

TEST(Range_Handle, ClampsEvenWithoutMovement) {
    Ui_Harness ui;
    f64 values[2] = {20, 80};
    const auto frame = [&] {
        // Only the lower handle is drawn, so nothing but its own clamp can change `values[0]`.
        ui.frame([&](Context& ctx) { range_handle(ctx, 7, {20, 100, 200, 10}, {40, 100, 120, 10}, 0, 100, values, 0); });
        ui.advance(1.0);
    };
    ui.move(36, 110);
    frame();
    frame();
    ui.press();
    frame();
    ui.move(46, 110);
    frame();
    // Ten pixels of 200 over a range of 100 add 5 to the starting 20.
    EXPECT_EQ(values[0], 25);
    values[1] = 10;  // the upper value moved under the held handle
    frame();         // no movement this frame
    // The dragged value 25 is now above the upper value, so the held handle is pulled down to 10
    // even in a still frame.
    EXPECT_EQ(values[0], 10);
}

// ---- header_row ------------------------------------------------------------------------------------------

TEST(Header_Row, TheNoteShowsInsideTheHeaderWhileTheAttentionIconIsHovered) {
    Ui_Harness ui;
    widget_test::fake_icons(ui.ctx(), {"node_height", "attention_small"});
    // Captured by reference in `frame`, so changing the string later changes what the next frame
    // draws.
    std::string note = "Known issue";
    Rect next;
    const auto frame = [&] {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(400)}, {}, true);
            header_row(ctx, "Noise", "Perlin", "node_height", note);
            // The cell after the header; its top edge serves below as the limit that the note must
            // not pass.
            next = layout_next(ctx);
        });
        ui.advance(1.0);
    };
    frame();
    auto icons = widget_test::icon_prims(ui);
    ASSERT_EQ(icons.size(), 2u);
    // The index is the icon's place in the `fake_icons` list, so this also fixes the drawing
    // order: the node's icon first, then the attention icon.
    EXPECT_EQ(widget_test::icon_index(icons[0]), 0);
    EXPECT_EQ(widget_test::icon_index(icons[1]), 1);
    const f32 header_bottom = f32(next.y);
    EXPECT_GT(icons[1].x, icons[0].x + 300);  // in the 30-pixel column at the right end
    // Hovering the attention icon shows the note at once, inside the header.
    ui.move(i32(icons[1].x + icons[1].w / 2), i32(icons[1].y + icons[1].h / 2));
    frame();
    frame();
    const test_support::Decoded_Frame f = ui.decode();
    i32 tooltip_prims = 0;
    for (const auto& p : f.primitives) {
        // The note's primitives are told apart from the header's own by their z index.
        if (p.z_index != tooltip_z_index) continue;
        ++tooltip_prims;
        EXPECT_LT(p.y, header_bottom);
        EXPECT_GT(p.x, f32(icons[0].x + icons[0].w));  // right of the icon, after the titles
    }
    // Without this count the loop above would pass even if no note was drawn.
    EXPECT_GT(tooltip_prims, 0);

    // Without a note: no attention icon, and no second cell taken.
    note.clear();
    // The pointer still rests where the attention icon was, so a note that outlived its text would
    // show up in the z index check.
    frame();
    icons = widget_test::icon_prims(ui);
    ASSERT_EQ(icons.size(), 1u);
    for (const auto& p : ui.decode().primitives) EXPECT_NE(p.z_index, tooltip_z_index);
}

TEST(Header_Row, WithoutAnIconTheTitleStartsAtTheCellsLeftEdge) {
    Ui_Harness ui;
    widget_test::fake_icons(ui.ctx(), {"node_height"});
    Rect cell;
    for (const bool with_icon : {false, true}) {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(400)}, {}, true);
            header_row(ctx, "Noise", "", with_icon ? "node_height" : "", "");
            // The left edge comes from the layout's body, which gives both passes the same
            // reference whether or not an icon stands before the title.
            cell = ctx.layout_stack.back().body;
        });
        // The subtitle and note are empty, so the first glyph in the `Text` colour belongs to the
        // title.
        const auto title = widget_test::glyphs_in(ui, ui.ctx().style.color(Color_Id::Text));
        ASSERT_FALSE(title.empty());
        // With an icon the title must leave more than 28 pixels for it; without one, no such gap
        // may remain.
        if (with_icon) EXPECT_GT(title[0].x, f32(cell.x + 28));
        else EXPECT_LT(title[0].x, f32(cell.x + 6));  // flush: Padding_X is 0 for the labels
    }
}

}  // namespace

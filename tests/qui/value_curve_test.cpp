// Value-curve re-sampling into the 256-point polyline, with points in any order, on exact sample indices,
// outside 0..1 and not finite; and the fixed label column of the parameter rows at two scales.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "qui/value_curve/main.h"
#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using namespace qui::value_curve;
using renderer::Prim_Kind;
using test_support::Ui_Harness;

constexpr f64 nan_ = std::numeric_limits<f64>::quiet_NaN();
constexpr f64 inf_ = std::numeric_limits<f64>::infinity();

// The curve's value at sample i (0..1), read back from an entry.
f64 value_at(const Value_Curve_State& s, usize i) { return (s.values[i].y + 1.0) / 2.0; }

void expect_entry_xs(const Value_Curve_State& s) {
    for (usize i = 0; i < 256; ++i) ASSERT_DOUBLE_EQ(s.values[i].x, 2.0 * f64(i) / 255.0 - 1.0) << i;
}

// A reference made point by point: constant outside, linear inside, ranges of the head, segments and tail.
TEST(Update_Curve_Values, TheThreeWorkedCases) {
    Value_Curve_State s;
    const std::vector<f64> xs1{0.5}, ys1{0.25};
    update_curve_values(s, xs1, ys1);
    expect_entry_xs(s);
    for (usize i = 0; i < 256; ++i) EXPECT_DOUBLE_EQ(s.values[i].y, -0.5) << i;

    for (bool reversed : {false, true}) {
        Value_Curve_State d;
        const std::vector<f64> xs = reversed ? std::vector<f64>{1, 0} : std::vector<f64>{0, 1};
        const std::vector<f64> ys = xs;
        update_curve_values(d, xs, ys);
        expect_entry_xs(d);
        for (usize i = 0; i < 256; ++i) EXPECT_NEAR(d.values[i].y, 2.0 * f64(i) / 255.0 - 1.0, 1e-12) << i;
    }

    Value_Curve_State r;
    const std::vector<f64> xs3{0.25, 0.75}, ys3{0, 1};
    update_curve_values(r, xs3, ys3);
    expect_entry_xs(r);
    for (usize i = 0; i <= 63; ++i) EXPECT_DOUBLE_EQ(r.values[i].y, -1.0) << i;
    for (usize i = 192; i <= 255; ++i) EXPECT_DOUBLE_EQ(r.values[i].y, 1.0) << i;
    for (usize i = 64; i <= 191; ++i) EXPECT_NEAR(value_at(r, i), (f64(i) / 255.0 - 0.25) / 0.5, 1e-12) << i;
    // 64 is the first index past 255 x 0.25 = 63.75, 191 the last before 255 x 0.75 = 191.25.
    EXPECT_GT(value_at(r, 64), 0.0);
    EXPECT_LT(value_at(r, 191), 1.0);
}

TEST(Update_Curve_Values, UnsortedPointsAndIndicesOnPoints) {
    // Points on exact sample indices (0.2 = 51/255, 0.6 = 153/255, 0.8 = 204/255) given out of order: the
    // index on the first point belongs to the head, the one on the last to the tail, the inner one to the
    // segment that starts there.
    Value_Curve_State s;
    const std::vector<f64> xs{0.6, 0.2, 0.8}, ys{1.0, 0.5, 0.0};
    update_curve_values(s, xs, ys);
    expect_entry_xs(s);
    for (usize i = 0; i <= 51; ++i) EXPECT_DOUBLE_EQ(value_at(s, i), 0.5) << i;
    for (usize i = 204; i <= 255; ++i) EXPECT_DOUBLE_EQ(value_at(s, i), 0.0) << i;
    EXPECT_NEAR(value_at(s, 153), 1.0, 1e-12);
    for (usize i = 52; i < 153; ++i) EXPECT_NEAR(value_at(s, i), 0.5 + 0.5 * (f64(i) - 51) / 102, 1e-9) << i;
    for (usize i = 154; i < 204; ++i) EXPECT_NEAR(value_at(s, i), 1.0 - (f64(i) - 153) / 51, 1e-9) << i;
}

// Two points with the same x on a sample index make a segment without width: that entry takes the later
// point's value (the later one given), and every entry stays a number.
TEST(Update_Curve_Values, ZeroWidthSegmentOnASampleIndex) {
    Value_Curve_State s;
    const std::vector<f64> xs{0.0, 0.4, 0.4, 1.0}, ys{0.0, 0.2, 0.9, 0.9};  // 0.4 = 102/255
    update_curve_values(s, xs, ys);
    for (usize i = 0; i < 256; ++i) ASSERT_TRUE(std::isfinite(s.values[i].y)) << i;
    EXPECT_NEAR(value_at(s, 102), 0.9, 1e-12);
    EXPECT_NEAR(value_at(s, 101), 0.2 * 101 / 102, 1e-9);
    EXPECT_NEAR(value_at(s, 103), 0.9, 1e-12);
}

// Coordinates outside 0..1 or not finite never write outside the 256 entries; an empty list (or one with
// no usable point) leaves the polyline as it was.
TEST(Update_Curve_Values, OutOfRangeNonFiniteAndEmpty) {
    Value_Curve_State s;
    const std::vector<f64> base_x{0, 1}, base_y{0, 1};
    update_curve_values(s, base_x, base_y);
    const Value_Curve_State before = s;
    for (const auto& [xs, ys] : std::vector<std::pair<std::vector<f64>, std::vector<f64>>>{
             {{}, {}}, {{nan_}, {0.5}}, {{0.5}, {inf_}}, {{inf_, -inf_}, {0.1, 0.2}}}) {
        update_curve_values(s, xs, ys);
        for (usize i = 0; i < 256; ++i) EXPECT_EQ(s.values[i], before.values[i]) << i;
    }

    struct Case {
        std::vector<f64> xs, ys;
        std::vector<std::pair<usize, f64>> checks;  // (index, value)
    } cases[] = {
        {{-0.5, 1.5}, {0, 1}, {{0, 0.5 / 2}, {255, 0.5 + 0.5 / 2}}},          // a line through the whole range
        {{-3, -2}, {0.3, 0.7}, {{0, 0.7}, {128, 0.7}, {255, 0.7}}},             // all points before: the tail
        {{2, 5}, {0.3, 0.7}, {{0, 0.3}, {128, 0.3}, {255, 0.3}}},               // all points after: the head
        {{1e300, -1e300}, {1, 0}, {{0, 0.5}, {255, 0.5}}},                     // 255 x is infinite
        {{nan_, 0.5, 0.25}, {1, 1, 0}, {{0, 0}, {255, 1}}},                     // the NaN point is left out
    };
    for (const Case& k : cases) {
        Value_Curve_State c;
        for (auto& e : c.values) e = {7, 7};
        update_curve_values(c, k.xs, k.ys);
        expect_entry_xs(c);
        for (usize i = 0; i < 256; ++i) ASSERT_TRUE(std::isfinite(c.values[i].y)) << i;
        for (const auto& [i, v] : k.checks) EXPECT_NEAR(value_at(c, i), v, 1e-6) << k.xs[0] << " at " << i;
    }
    // Lists of unequal length use the pairs they share.
    Value_Curve_State u;
    const std::vector<f64> xs{0.5, 0.9}, ys{0.25};
    update_curve_values(u, xs, ys);
    for (usize i = 0; i < 256; ++i) EXPECT_DOUBLE_EQ(u.values[i].y, -0.5);
}

// ---- label row ----------------------------------------------------------------------------------------------

TEST(Value_Curve_Label, ColumnsAtTwoScalesAndTheSameValueCellWithoutALabel) {
    struct Case {
        f64 scale;
        std::array<i32, 4> widths;
    } cases[] = {{1.0, {14, 184, 4, 418}}, {1.5, {21, 276, 6, 627}}};
    for (const Case& k : cases) {
        Ui_Harness ui({1200, 600});
        ui.window_rect = {0, 0, 1200, 600};
        set_ui_scale(ui.ctx(), k.scale);
        Rect labelled{}, plain{}, gap_cell{};
        u64 last_id = 0;
        ui.frame([&](Context& c) {
            layout_row(c, {Unit(0)}, {Unit(30)}, true);
            value_curve_label(c, "Falloff");
            last_id = c.last_id;
            gap_cell = c.last_rect;
            labelled = layout_next(c);
            value_curve_label_row(c);
            plain = layout_next(c);
        });
        SCOPED_TRACE(k.scale);
        const i32 sx = ui.ctx().style.size(Size_Id::Spacing_X), sy = ui.ctx().style.size(Size_Id::Spacing_Y);
        const i32 h = i32(round_half_away(30 * k.scale));
        const i32 label_x = k.widths[0] + sx, value_x = label_x + k.widths[1] + sx + k.widths[2] + sx;
        EXPECT_EQ(gap_cell, (Rect{0 + k.widths[0] + sx + k.widths[1] + sx, 0, k.widths[2], h}));  // the gap cell, taken last
        EXPECT_EQ(labelled, (Rect{value_x, 0, k.widths[3], h}));
        EXPECT_EQ(plain, (Rect{value_x, h + sy, k.widths[3], h}));
        // The label cell is the control "#label" and the last id; the label and its leader line are in it.
        EXPECT_EQ(last_id, ui.id("#label"));
        const auto f = ui.decode();
        int dashes = 0;
        for (const auto& p : f.primitives)
            if (p.kind == Prim_Kind::Dashed_Line) {
                ++dashes;
                EXPECT_EQ(p.x1, f32(label_x + k.widths[1]));
            }
        EXPECT_EQ(dashes, 1);
    }
}

TEST(Value_Curve_Label, LabelCellIsHoverable) {
    Ui_Harness ui;
    auto body = [](Context& c) {
        layout_row(c, {Unit(0)}, {Unit(22)}, true);
        value_curve_label(c, "Height");
    };
    ui.move(14 + 8 + 20, 10);
    ui.frame(body);
    ui.frame(body);
    EXPECT_EQ(ui.ctx().hover_id, ui.id("#label"));
    ui.move(5, 10);  // the indent
    ui.frame(body);
    ui.frame(body);
    EXPECT_EQ(ui.ctx().hover_id, 0u);
}

}  // namespace

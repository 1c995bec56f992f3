// Pictures of the value widgets for review, drawn by the harness through the "gl" back end with the
// built-in icons baked: a column of drag bars, number fields and range sliders, a time ruler with
// sub-ticks, and an editable and a read-only equalizer. Saved under <build>/test_output/ui_harness and
// sampled at a few places with a tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "picture_fixture.h"
#include "qui/button.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/widgets.h"

namespace {

using namespace qui;

class Value_Widgets_Picture : public picture_test::Widget_Picture {
protected:
    // The style colour as it shows over the black of the harness's root window.
    std::array<int, 3> over_black(Color_Id id) const {
        const Color c = ui->ctx().style.color(id);
        return {c.r * c.a / 255, c.g * c.a / 255, c.b * c.a / 255};
    }
};

TEST_F(Value_Widgets_Picture, ColumnOfDragsFieldsAndSliders) {
    if (!start({420, 230})) GTEST_SKIP() << ui->gl_skip_reason;
    f64 strength = 0.25, offset = -0.5, octaves = 6, scale = 1200;
    f64 height_range[2] = {120, 480}, slope_range[2] = {10, 12};
    std::vector<Rect> drags, sliders;
    const auto body = [&](Context& c) {
        drags.clear();
        sliders.clear();
        layout_row(c, {Unit(110), Unit(0)}, {Unit(24)}, true);
        label(c, "Strength");
        number_drag(c, "strength", &strength, "", 0, 1, 2, "%.3f");
        drags.push_back(c.last_rect);
        label(c, "Offset");
        number_drag(c, "offset", &offset, "m", -1, 1, 2, "%.2f");
        drags.push_back(c.last_rect);
        label(c, "Octaves");
        number_drag(c, "octaves", &octaves, "levels", 1, 12, 1, "%.0f");
        drags.push_back(c.last_rect);
        label(c, "Scale");
        number_field(c, "scale", &scale, "m", 1, 10000, "%v");
        label(c, "Height");
        range_slider(c, "height", height_range, "m", 0, 1000, "%.0f");
        sliders.push_back(c.last_rect);
        label(c, "Slope");
        range_slider(c, "slope", slope_range, "\u00b0", 0, 90, "%.0f");
        sliders.push_back(c.last_rect);
    };
    frame(body);
    frame(body);
    EXPECT_TRUE(ui->save_png("value_widgets_column"));
    ASSERT_EQ(drags.size(), 3u);
    // Strength 0.25 at power 2 fills half the bar; offset -0.5 of [-1, 1] at power 2 fills
    // 0.5 x (1 - 0.5^0.5) of it; octaves 6 of [1, 12] linearly 5/11.
    const f64 filled[3] = {0.5, 0.5 * (1 - std::sqrt(0.5)), 5.0 / 11.0};
    for (usize i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Rect r = drags[i];
        const i32 edge = r.x + i32(r.w * filled[i]), y = r.y + r.h - 3;
        const auto filled_part = rgb(r.x + 3, y), empty_part = rgb(r.x + r.w - 3, y);
        EXPECT_GT(distance(filled_part, empty_part), 8);
        EXPECT_LE(distance(rgb(edge - 3, y), filled_part), 4);
        EXPECT_LE(distance(rgb(edge + 3, y), empty_part), 4);
    }
    // The spans: [120, 480] of [0, 1000] and a 2-degree span drawn at least the divider's width.
    ASSERT_EQ(sliders.size(), 2u);
    const Rect h = sliders[0];
    const auto widget = rgb(h.x + 3, h.y + 2), span = rgb(h.x + i32(h.w * 0.3), h.y + 2);
    EXPECT_GT(distance(span, widget), 8);
    EXPECT_LE(distance(rgb(h.x + i32(h.w * 0.46), h.y + 2), span), 4);
    EXPECT_LE(distance(rgb(h.x + i32(h.w * 0.5), h.y + 2), widget), 4);
    const Rect s = sliders[1];
    EXPECT_LE(distance(rgb(s.x + i32(s.w * 10 / 90.0) + 1, s.y + 2), span), 4);
}

TEST_F(Value_Widgets_Picture, TimeRuler) {
    if (!start({640, 60})) GTEST_SKIP() << ui->gl_skip_reason;
    f64 offset = -40, spacing = 160;
    Rect cell;
    const auto body = [&](Context& c) {
        layout_row(c, {Unit(640)}, {Unit(40)}, true);
        c.layout_stack.back().position = {0, 10};
        timeruler(c, &offset, &spacing);
        cell = c.last_rect;
    };
    frame(body);
    EXPECT_TRUE(ui->save_png("value_widgets_time_ruler"));
    const auto bg = rgb(5, 5), dim = over_black(Color_Id::Text_Dim);
    // Unit 0 at x = 40: a long tick above the baseline; the baseline starts there.
    const int bottom = cell.y + cell.h - 1;

    EXPECT_LE(distance(rgb(40, bottom - 4), dim), 40);
    EXPECT_LE(distance(rgb(20, bottom), bg), 8);
    EXPECT_LE(distance(rgb(100, bottom), dim), 40);
    // A sub-tick at the half unit (120 pixels) and none between it and the unit.
    EXPECT_LE(distance(rgb(120, bottom - 2), dim), 40);
    EXPECT_LE(distance(rgb(110, bottom - 2), bg), 8);
    // Labels in the upper half over the units.
    EXPECT_GT(differing({200 - 10, cell.y, 20, cell.h / 2}, bg), 3);
}

TEST_F(Value_Widgets_Picture, EditableAndReadOnlyEqualizers) {
    if (!start({580, 180})) GTEST_SKIP() << ui->gl_skip_reason;
    std::vector<f64> a{0.9, 0.7, 0.45, 0.3, 0.6, 0.2}, b{0.2, 0.5, 0.8, 0.4};
    const std::vector<std::string> la{"1 m", "2 m", "4 m", "8 m", "16 m", "32 m"}, lb{"fine", "", "", "coarse"};
    Rect plots[2];
    const auto body = [&](Context& c) {
        layout_row(c, {Unit(200), Unit(60), Unit(200)}, {Unit(120)}, true);
        c.layout_stack.back().position = {50, 20};
        equalizer(c, a, la, Color{0, 0, 0, 0});
        plots[0] = c.last_rect;
        layout_next(c);  // room for the second plot's scale
        equalizer(c, b, lb, Color{230, 120, 40, 255}, Widget_Opt::No_Interact);
        plots[1] = c.last_rect;
    };
    frame(body);
    frame(body);
    EXPECT_TRUE(ui->save_png("value_widgets_equalizers"));
    const auto bg4 = over_black(Color_Id::Background4), bg = rgb(2, 2);
    for (const Rect& p : plots) {
        SCOPED_TRACE(p.x);
        // The background at the top corner area away from the curve, the curve and shading below it.
        EXPECT_LE(distance(rgb(p.x + p.w / 2, p.y + 3), bg4), 30);
        EXPECT_GT(differing({p.x + 4, p.y + p.h - 12, p.w - 8, 8}, bg4, 3), 20);
        // Captions below the plot.
        EXPECT_GT(differing({p.x - 10, p.y + p.h, p.w + 20, 18}, bg, 16), 3);
    }
    // The editable plot shows handles: the first point (0.9) near the top-left corner differs strongly.
    EXPECT_GT(differing({plots[0].x - 6, plots[0].y + 6, 12, 12}, bg4, 40), 8);
}

}  // namespace

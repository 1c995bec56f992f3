// Pictures of the colour widgets for review, drawn by the headless harness through the "gl" back end: the
// hue ring and triangle (ring hues and triangle colours compared with the CPU conversion), an RGBA colour
// button of alpha 0.5 over its checkerboard, and a whole picker window. Saved under
// <build>/test_output/ui_harness.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "qui/colorpicker.h"
#include "qui/layout.h"
#include "picture_fixture.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;

class Color_Picture : public picture_test::Widget_Picture {
protected:
    static std::array<int, 3> bytes(Rgb c) {
        return {int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255))};
    }
    void expect_near(int x, int y, std::array<int, 3> want, const std::string& what) const {
        const std::array<int, 3> got = rgb(x, y);
        for (usize i = 0; i < 3; ++i)
            EXPECT_LE(std::abs(got[i] - want[i]), 3) << what << " at " << x << "," << y << " channel " << i
                                                     << ": " << got[i] << " for " << want[i];
    }
};

TEST_F(Color_Picture, RingHuesAndTriangleColours) {
    if (!start({300, 240})) GTEST_SKIP() << ui->gl_skip_reason;
    const Rect cell{10, 10, 270, 170};
    Color_Picker_State state;
    Hsv hsv{1.0 / 16, 0.2, 0.6};  // the markers stay clear of the points sampled below
    const Rgb start_rgb = hsv_to_rgb(hsv);
    Rgba rgba{start_rgb[0], start_rgb[1], start_rgb[2], 1};
    Rgba button{1, 0, 0, 0.5};
    const Rect button_cell{28, 208, 60, 30};  // below the 200-pixel row, after a 20-pixel cell and the spacing
    frame([&](Context& c) {
        hue_ring_triangle(c, cell, &state, &hsv, &rgba);
        layout_row(c, {Unit(-300)}, {Unit(-200)}, true);
        layout_next(c);
        layout_row(c, {Unit(-20), Unit(-60)}, {Unit(-30)}, true);
        layout_next(c);
        color_button_alpha(c, "#pair", &button, nullptr);
    });
    ASSERT_TRUE(ui->save_png("colorpicker_ring_and_button"));

    const Hue_Ring_Geometry g = hue_ring_geometry(ui->ctx(), cell);
    const f64 tau = 2 * std::numbers::pi;
    const f64 mid = (g.inner + g.outer) / 2;
    for (int k = 0; k < 8; ++k) {
        const f64 a = -tau * k / 8;
        const int x = int(std::floor(g.cx + mid * std::cos(a))), y = int(std::floor(g.cy + mid * std::sin(a)));
        // The hue of the pixel's centre: angle measured counter-clockwise on screen.
        const f64 hue = std::atan2(-(y + 0.5 - g.cy), x + 0.5 - g.cx) / tau;
        expect_near(x, y, bytes(hsv_to_rgb({hue, 1, 1})), "ring hue " + std::to_string(k) + "/8");
    }

    // Triangle: hue, black and white corners interpolated as (H, 1, 1), (H, 1, 0), (H, 0, 1).
    const auto t = hue_triangle_corners(g, hsv[0], g.radius);
    const std::array<f64, 2> centroid{(t[0][0] + t[1][0] + t[2][0]) / 3, (t[0][1] + t[1][1] + t[2][1]) / 3};
    auto weights = [&](f64 px, f64 py) {
        const f64 d = (t[1][1] - t[2][1]) * (t[0][0] - t[2][0]) + (t[2][0] - t[1][0]) * (t[0][1] - t[2][1]);
        const f64 w0 = ((t[1][1] - t[2][1]) * (px - t[2][0]) + (t[2][0] - t[1][0]) * (py - t[2][1])) / d;
        const f64 w1 = ((t[2][1] - t[0][1]) * (px - t[2][0]) + (t[0][0] - t[2][0]) * (py - t[2][1])) / d;
        return std::array<f64, 3>{w0, w1, 1 - w0 - w1};
    };
    struct Sample {
        const char* what;
        std::array<f64, 2> at;
    };
    std::vector<Sample> samples{{"centroid", centroid}};
    const char* names[3] = {"hue corner", "black corner", "white corner"};
    for (usize i = 0; i < 3; ++i)
        samples.push_back({names[i], {centroid[0] + 0.85 * (t[i][0] - centroid[0]),
                                      centroid[1] + 0.85 * (t[i][1] - centroid[1])}});
    for (const Sample& s : samples) {
        const int x = int(std::floor(s.at[0])), y = int(std::floor(s.at[1]));
        const auto w = weights(x + 0.5, y + 0.5);
        expect_near(x, y, bytes(hsv_to_rgb({hsv[0], w[0] + w[1], w[0] + w[2]})), s.what);
    }

    // The button pair: the left half opaque red, the right half half-transparent red over dark and light
    // checker cells (10 pixels, dark first).
    const f64 a = 127.0 / 255;
    auto over = [&](f64 back) {
        return std::array<int, 3>{int(std::lround(255 * a + back * (1 - a))), int(std::lround(back * (1 - a))),
                                  int(std::lround(back * (1 - a)))};
    };
    expect_near(button_cell.x + 15, button_cell.y + 15, {255, 0, 0}, "opaque half");
    expect_near(button_cell.x + 35, button_cell.y + 5, over(128), "over a dark cell");
    expect_near(button_cell.x + 45, button_cell.y + 5, over(204), "over a light cell");
    expect_near(button_cell.x + 45, button_cell.y + 15, over(128), "over a dark cell, second row");
}

TEST_F(Color_Picture, PickerWindow) {
    if (!start({320, 560})) GTEST_SKIP() << ui->gl_skip_reason;
    Rgba colour{0.25, 0.5, 0.75, 0.6};
    Color_Presets presets;
    presets.recent = {{1, 0, 0, 1}, {0, 1, 0, 0.5}, {0.2, 0.4, 0.6, 1}};
    auto body = [&](Context& c) {
        layout_row(c, {Unit(-40)}, {Unit(-20)}, true);
        color_button_alpha(c, "#color", &colour, &presets);
    };
    ui->move(10, 10);
    frame(body);
    frame(body);
    ui->press();
    frame(body);
    ui->release();
    ui->advance(0.5);
    frame(body);
    ui->move(300, 540);
    for (int i = 0; i < 4; ++i) {
        ui->advance(0.2);
        frame(body);
    }
    ASSERT_TRUE(ui->save_png("colorpicker_window"));
    // The ring is drawn: a pixel on it has a full hue (its largest channel near 255, its smallest near 0).
    const Color_Picker_State& s = *color_picker_state(ui->ctx());
    const Rect w = s.window_rect;
    ASSERT_GT(w.w, 0);
    const Hue_Ring_Geometry g = hue_ring_geometry(ui->ctx(), {w.x, w.y + ui->ctx().style.size(Size_Id::Title_Height), 270, 170});
    const auto p = rgb(int(g.cx), int(g.cy - (g.inner + g.outer) / 2));
    EXPECT_GE(std::max({p[0], p[1], p[2]}), 240);
    EXPECT_LE(std::min({p[0], p[1], p[2]}), 15);
}

}  // namespace

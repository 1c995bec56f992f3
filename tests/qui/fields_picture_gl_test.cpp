// Pictures of the field rows and widget pieces for review, drawn by the headless harness through the "gl"
// back end with the built-in icon set baked: a parameter-like column of drag fields and path fields, a
// panel header with its note shown, a time ruler with sub-ticks, a curve with tangent handles and a plot
// with both axes. Saved under <build>/test_output/ui_harness and sampled at a few places with a tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qam/formats.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qts/qts.h"
#include "qui/button.h"
#include "qui/curve_handles.h"
#include "qui/draw.h"
#include "qui/fields.h"
#include "qui/icons.h"
#include "qui/layout.h"
#include "qui/widget_pieces.h"
#include "picture_fixture.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Harness_Backend;
using test_support::Ui_Harness;

class Fields_Picture : public picture_test::Widget_Picture {
protected:
    // One frame, then the clock moves on (so the next press is no double click).
    void frame(const std::function<void(Context&)>& body) {
        Widget_Picture::frame(body);
        ui->advance(0.05);
    }
    // Pixels in the region that differ from the colour by more than the tolerance.
    int differing(Rect r, std::array<int, 3> from, int tolerance = 24) const {
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) n += distance(rgb(x, y), from) > tolerance;
        return n;
    }
    std::array<int, 3> style_rgb(Color_Id id) const {
        const Color c = ui->ctx().style.color(id);
        return {c.r, c.g, c.b};
    }
};

TEST_F(Fields_Picture, ParameterColumnOfDragAndPathFields) {
    if (!start({360, 200})) GTEST_SKIP() << ui->gl_skip_reason;
    f64 strength = 0.75, angle = 45, octaves = 6;
    std::string heightmap = "/home/user/terrain/heightmaps/ridge.png", mesh = "export/mesh.obj";
    std::vector<Rect> cells;
    const auto body = [&](Context& c) {
        cells.clear();
        layout_row(c, {Unit(110), Unit(0)}, {Unit(24)}, true);
        const auto row = [&](std::string_view name) {
            label(c, name);
            return name;
        };
        row("Strength");
        number_drag_unit(c, "strength", &strength, "", 0, 1, 0.01);
        cells.push_back(c.last_rect);
        row("Angle");
        number_drag_unit(c, "angle", &angle, "\u00b0", 0, 360, 1);
        cells.push_back(c.last_rect);
        row("Octaves");
        number_drag_unit(c, "octaves", &octaves, "levels", 1, 12, 0.1);
        cells.push_back(c.last_rect);
        row("Heightmap");
        path_field(c, &heightmap, "Open heightmap", {}, "exe://", false);
        cells.push_back(c.last_rect);
        row("Mesh");
        path_field(c, &mesh, "Save mesh", {}, "exe://", true);
        cells.push_back(c.last_rect);
        layout_row(c, {Unit(0)}, {Unit(24)}, true);
        viewport_stat_row(c, "Triangles", "1048576");
        cells.push_back(c.last_rect);
    };
    frame(body);
    frame(body);
    EXPECT_TRUE(ui->save_png("fields_parameter_column"));
    ASSERT_EQ(cells.size(), 6u);
    const auto widget = style_rgb(Color_Id::Widget);
    for (usize i = 0; i < 3; ++i) {
        const Rect r = cells[i];
        SCOPED_TRACE(i);
        // The field's background in `Widget` at its right end, the value's text at its left.
        EXPECT_LE(distance(rgb(r.x + r.w - 4, r.y + r.h / 2), widget), 6);
        EXPECT_GT(differing({r.x + 4, r.y + 4, 40, r.h - 8}, widget), 5);
    }
    // The browse buttons: the folder icon at the right end of each path row (the last cell is the button).
    for (usize i = 3; i < 5; ++i) {
        const Rect b = cells[i];
        SCOPED_TRACE(i);
        EXPECT_GT(differing({b.x, b.y, b.w, b.h}, style_rgb(Color_Id::Background)), 4);
    }
}

TEST_F(Fields_Picture, HeaderRowWithItsNoteShown) {
    if (!start({420, 90})) GTEST_SKIP() << ui->gl_skip_reason;
    Rect cell;
    const auto body = [&](Context& c) {
        layout_row(c, {Unit(400)}, {}, true);
        header_row(c, "Erosion", "Hydraulic", "erosion_small", "Slow on large maps: lower the resolution first.");
        cell = c.layout_stack.back().body;
    };
    frame(body);
    // The attention icon sits in the 30-pixel column at the right end of the header.
    const i32 header_h = ui->ctx().style.size(Size_Id::Header_Height);
    ui->move(cell.x + 400 - 15, cell.y + header_h / 2);
    frame(body);
    frame(body);
    frame(body);
    EXPECT_TRUE(ui->save_png("fields_header_row_note"));
    // The note shows inside the header, to the right of the titles: its tooltip differs from the background
    // over the middle of the header.
    EXPECT_GT(differing({cell.x + 220, cell.y + 4, 140, header_h - 8}, style_rgb(Color_Id::Background)), 20);
    // The title at the left.
    EXPECT_GT(differing({cell.x, cell.y, 120, header_h}, style_rgb(Color_Id::Background)), 20);
}

TEST_F(Fields_Picture, TimeRulerWithSubTicks) {
    if (!start({640, 60})) GTEST_SKIP() << ui->gl_skip_reason;
    const Rect ruler{0, 10, 640, 40};
    const Color tick{230, 230, 230, 255};
    const auto body = [&](Context& c) {
        draw_rect(c, ruler, c.style.color(Color_Id::Widget));
        // Two frame intervals: 320 pixels each get the half and the quarters (an eighth is 80 pixels wide
        // and gets none).
        for (i32 f = 0; f < 2; ++f) {
            draw_rect(c, {f * 320, ruler.y + ruler.h - 12, 2, 12}, tick);
            timeruler_ticks(c, ruler, 6, 2, tick, f * 320.0, 320.0, f, 0.5);
        }
    };
    frame(body);
    EXPECT_TRUE(ui->save_png("fields_time_ruler"));
    // Ticks at the half and the quarters of each interval, 6 pixels long ending 2 above the bottom; none at
    // the eighths.
    const int tick_y = ruler.y + ruler.h - 2 - 3;
    for (i32 f = 0; f < 2; ++f)
        for (i32 k = 1; k < 8; ++k) {
            const int x = f * 320 + k * 40;
            SCOPED_TRACE(x);
            if (k % 2 == 0) EXPECT_LE(distance(rgb(x, tick_y), {tick.r, tick.g, tick.b}), 6);
            else EXPECT_LE(distance(rgb(x, tick_y), style_rgb(Color_Id::Widget)), 6);
        }
    // Between ticks the ruler's background.
    EXPECT_LE(distance(rgb(20, tick_y), style_rgb(Color_Id::Widget)), 6);
    // Labels in the upper half above the half-frame ticks.
    EXPECT_GT(differing({160 - 20, ruler.y, 40, ruler.h / 2}, style_rgb(Color_Id::Widget)), 5);
}

TEST_F(Fields_Picture, CurveWithTangentHandles) {
    if (!start({320, 200})) GTEST_SKIP() << ui->gl_skip_reason;
    curve::Key keys[2];
    keys[0].position = 0.2, keys[0].value = 0.3;
    keys[0].tangents[0] = {curve::Tangent_Mode::Bezier, -0.1, -0.1};
    keys[0].tangents[1] = {curve::Tangent_Mode::Bezier, 0.15, 0.2};
    keys[1].position = 0.8, keys[1].value = 0.7, keys[1].handle_type = curve::Tangent_Handle_Type::Free;
    keys[1].tangents[0] = {curve::Tangent_Mode::Bezier, -0.2, 0.15};
    keys[1].tangents[1] = {curve::Tangent_Mode::Bezier, 0.1, -0.05};
    const Rect area{10, 10, 300, 180};
    const f64 sx = area.w, sy = area.h;
    const auto to_screen = [&](f64 t, f64 v) { return Int2{area.x + i32(t * sx), area.y + area.h - i32(v * sy)}; };
    const Int2 marker{10, 10};
    std::vector<Int2> handle_centres;
    const auto body = [&](Context& c) {
        draw_rect(c, area, c.style.color(Color_Id::Widget));
        push_clip_rect(c, area, true);
        // The curve between the keys as a cubic Bezier through the tangent handles.
        const Int2 p0 = to_screen(keys[0].position, keys[0].value), p3 = to_screen(keys[1].position, keys[1].value);
        const Int2 p1 = to_screen(keys[0].position + keys[0].tangents[1].delta_time,
                                  keys[0].value + keys[0].tangents[1].delta_value);
        const Int2 p2 = to_screen(keys[1].position + keys[1].tangents[0].delta_time,
                                  keys[1].value + keys[1].tangents[0].delta_value);
        Int2 last = p0;
        for (i32 i = 1; i <= 32; ++i) {
            const f64 t = i / 32.0, u = 1 - t;
            const Int2 p{i32(u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0]),
                         i32(u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1])};
            draw_line(c, last, p, c.style.color(Color_Id::Accent));
            last = p;
        }
        handle_centres.clear();
        for (curve::Key& k : keys) {
            const Int2 centre = to_screen(k.position, k.value);
            const Int2 pos{centre[0] - marker[0] / 2, centre[1] - marker[1] / 2};
            tangent_handle(c, &k, pos, marker, false, sx, sy);
            tangent_handle(c, &k, pos, marker, true, sx, sy);
            draw_icon(c, {pos[0], pos[1], marker[0], marker[1]}, "animation_curve_point", c.style.color(Color_Id::Text));
            for (const curve::Tangent& t : k.tangents)
                handle_centres.push_back({centre[0] + i32(t.delta_time * sx), centre[1] - i32(t.delta_value * sy)});
        }
        pop_clip_rect(c);
    };
    frame(body);
    EXPECT_TRUE(ui->save_png("fields_curve_tangent_handles"));
    ASSERT_EQ(handle_centres.size(), 4u);
    for (const Int2 h : handle_centres) {
        SCOPED_TRACE(std::to_string(h[0]) + "," + std::to_string(h[1]));
        EXPECT_GT(differing({h[0] - 5, h[1] - 5, 10, 10}, style_rgb(Color_Id::Widget)), 4);
    }
}

TEST_F(Fields_Picture, PlotWithBothAxes) {
    if (!start({360, 220})) GTEST_SKIP() << ui->gl_skip_reason;
    const Rect plot{60, 20, 281, 161};
    const auto body = [&](Context& c) {
        draw_rect(c, plot, c.style.color(Color_Id::Widget));
        draw_graph_axes(c, plot, {0, 20, "%.0fk"}, {0, 100, "%.0f %%"});
    };
    frame(body);
    EXPECT_TRUE(ui->save_png("fields_plot_axes"));
    const auto widget = style_rgb(Color_Id::Widget);
    // A major tick of the vertical axis at 50 % (6 pixels into the plot) and none at 10 % past 3 pixels.
    const int y50 = plot.y + 50 * (plot.h - 1) / 100, y10 = plot.y + 90 * (plot.h - 1) / 100;
    EXPECT_GT(distance(rgb(plot.x + 4, y50), widget), 8);
    EXPECT_GT(distance(rgb(plot.x + 1, y10), widget), 8);
    EXPECT_LE(distance(rgb(plot.x + 4, y10), widget), 3);
    // A tick of the horizontal axis at 50 % pointing up from the bottom edge.
    const int x50 = plot.x + 50 * (plot.w - 1) / 100;
    EXPECT_GT(distance(rgb(x50, plot.y + plot.h - 2), widget), 8);
    // Labels left of the plot and below it.
    const auto bg = style_rgb(Color_Id::Background);
    EXPECT_GT(differing({0, y50 - 8, plot.x, 16}, bg, 16), 3);
    EXPECT_GT(differing({x50 - 30, plot.y + plot.h, 60, 20}, bg, 16), 3);
}

}  // namespace

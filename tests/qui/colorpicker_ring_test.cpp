// The hue ring and saturation-value triangle through the harness: geometry, which press grabs what, the
// drags and what they write, the drawn primitives and the markers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "qui/colorpicker.h"
#include "qui/context.h"
#include "qui/style.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;
using renderer::Prim_Kind;

constexpr f64 tau = 2 * std::numbers::pi;
const Rect cell{10, 20, 270, 170};  // centre (145, 105)

// A ring-and-triangle control with its own state, hsv and rgba, run one frame per call.
struct Ring {
    Ui_Harness ui;
    Rect rect = cell;
    Color_Picker_State state;
    Hsv hsv{};
    Rgba rgba{};

    explicit Ring(Rgba colour = {1, 0, 0, 1}) { set(colour); }
    void set(Rgba colour) {
        rgba = colour;
        hsv = rgb_to_hsv({colour[0], colour[1], colour[2]});
    }
    void frame() {
        ui.frame([&](Context& ctx) { hue_ring_triangle(ctx, rect, &state, &hsv, &rgba); });
    }
    void move(f64 x, f64 y) { ui.move(i32(std::lround(x)), i32(std::lround(y))); }
    void press_at(f64 x, f64 y) {
        move(x, y);
        frame();  // the hover window is known from the end of a frame on
        frame();
        ui.press();
        frame();
    }
    Hue_Ring_Geometry geometry() { return hue_ring_geometry(ui.ctx(), rect); }
};

TEST(Hue_Ring, GeometryAtScalesOneAndOneAndAHalf) {
    struct Case {
        f64 scale;
        Rect cell;
        f64 cx, cy, outer, inner, base, radius;
    };
    const Case cases[] = {
        {1.0, {10, 20, 270, 170}, 145, 105, 77, 59, 9, 50},
        {1.5, {0, 0, 405, 255}, 202, 127, 115, 88, 13.5, 74.5},  // Padding_X 12
        {1.0, {0, 0, 271, 171}, 135, 85, 77, 59, 9, 50},         // odd sizes halve by integer division
    };
    for (const Case& c : cases) {
        Ui_Harness ui;
        set_ui_scale(ui.ctx(), c.scale);
        const Hue_Ring_Geometry g = hue_ring_geometry(ui.ctx(), c.cell);
        EXPECT_EQ(g.cx, c.cx);
        EXPECT_EQ(g.cy, c.cy);
        EXPECT_EQ(g.outer, c.outer);
        EXPECT_EQ(g.inner, c.inner);
        EXPECT_EQ(g.base, c.base);
        EXPECT_EQ(g.radius, c.radius);
        // The hue corner points at the hue on the ring: hue 1/4 straight above the centre.
        const auto t = hue_triangle_corners(g, 0.25, g.radius);
        EXPECT_NEAR(t[0][0], c.cx, 1e-9);
        EXPECT_NEAR(t[0][1], c.cy - c.radius, 1e-9);
    }
}

TEST(Hue_Ring, WhatAPressGrabs) {
    // Pure red: the hue corner points right, the marker sits on it at (195, 105).
    struct Case {
        const char* what;
        f64 x, y;
        bool ring, triangle;
    };
    const Case cases[] = {
        {"on the ring", 145 + 68, 105, true, false},
        {"exactly at outer: outside everything", 145 + 77, 105, false, false},
        {"exactly at inner: the hit triangle's corner", 145 + 59, 105, false, true},
        {"inside the triangle", 140, 105, false, true},
        {"inside the ring, outside the triangle", 145 - 40, 105, false, false},
        {"next to the marker, outside the hit triangle", 145 + 52, 105 + 6, false, true},
        {"corner of the cell", 11, 21, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ring r;
        r.press_at(c.x, c.y);
        EXPECT_EQ(r.state.dragging_ring, c.ring);
        EXPECT_EQ(r.state.dragging_triangle, c.triangle);
        if (!c.ring && !c.triangle) {
            // Dragging from there changes nothing.
            r.move(145, 60);
            r.frame();
            EXPECT_EQ(r.rgba, (Rgba{1, 0, 0, 1}));
            EXPECT_EQ(r.hsv, (Hsv{0, 1, 1}));
        }
    }
}

TEST(Hue_Ring, RingDragsSetTheHueAndKeepItOnGrey) {
    Ring r({0.5, 0.5, 0.5, 0.25});
    r.press_at(145 + 68, 105);
    ASSERT_TRUE(r.state.dragging_ring);
    EXPECT_NEAR(r.hsv[0], 0, 1e-12);
    EXPECT_EQ(r.hsv[1], 0.0001);  // grey: saturation lifted to the drag minimum
    EXPECT_EQ(r.hsv[2], 0.5);
    struct Step {
        f64 x, y, hue;
    };
    for (const Step& s : {Step{145, 105 - 30, 0.25}, Step{145, 105 + 30, -0.25}, Step{145 - 30, 105, -0.5}}) {
        r.move(s.x, s.y);
        r.frame();
        EXPECT_NEAR(r.hsv[0], s.hue, 1e-12);
        const Rgb want = hsv_to_rgb({s.hue, 0.0001, 0.5});
        for (usize i = 0; i < 3; ++i) EXPECT_EQ(r.rgba[i], want[i]);
        EXPECT_EQ(r.rgba[3], 0.25);  // alpha is never touched
        // The next frame's conversion recovers the hue (wrapped).
        EXPECT_NEAR(rgb_to_hsv({r.rgba[0], r.rgba[1], r.rgba[2]})[0], s.hue - std::floor(s.hue), 1e-6);
    }
    // Releasing outside the cell ends the drag.
    r.move(700, 500);
    r.ui.release();
    r.frame();
    EXPECT_FALSE(r.state.dragging_ring);
    EXPECT_FALSE(r.state.dragging_triangle);
    const Rgba before = r.rgba;
    r.move(145, 105 - 30);
    r.frame();
    EXPECT_EQ(r.rgba, before);
}

TEST(Hue_Ring, TriangleDragsAtTheCornersAndTheCentre) {
    Ring r;  // hue 0: hue corner right, black upper left, white lower left
    const Hue_Ring_Geometry g = r.geometry();
    const auto t = hue_triangle_corners(g, 0, g.radius);
    r.press_at(g.cx, g.cy);
    ASSERT_TRUE(r.state.dragging_triangle);
    // The centroid: every weight 1/3, so v = 2/3 and s v = 1/3.
    EXPECT_NEAR(r.hsv[2], 2.0 / 3, 0.02);
    EXPECT_NEAR(r.hsv[1], 0.5, 0.02);
    struct Step {
        const char* what;
        f64 x, y, s, v, tolerance;
    };
    const Step steps[] = {
        {"hue corner", t[0][0], t[0][1], 1, 1, 0.02},
        {"white corner", t[2][0], t[2][1], 0.0001, 1, 0.02},
        {"beyond the black corner", t[1][0] - 20, t[1][1] - 20, -1, 0.0001, 0},
        {"far beyond the hue corner", t[0][0] + 60, t[0][1], 1, 1, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        r.move(s.x, s.y);
        r.frame();
        EXPECT_EQ(r.hsv[0], 0.0);  // the hue stays
        if (s.s >= 0) {
            EXPECT_NEAR(r.hsv[1], s.s, s.tolerance);
        }
        EXPECT_NEAR(r.hsv[2], s.v, s.tolerance);
        EXPECT_GE(r.hsv[1], 0.0001);
        EXPECT_GE(r.hsv[2], 0.0001);
        const Rgb want = hsv_to_rgb(r.hsv);
        for (usize i = 0; i < 3; ++i) EXPECT_EQ(r.rgba[i], want[i]);
    }
}

TEST(Hue_Ring, TriangleMappingIsTheInverseOfTheCornerWeights) {
    Ui_Harness ui;
    const Hue_Ring_Geometry g = hue_ring_geometry(ui.ctx(), cell);
    for (f64 hue : {0.0, 0.3, -0.2}) {
        const auto t = hue_triangle_corners(g, hue, g.radius);
        for (f64 s : {0.2, 0.5, 0.9})
            for (f64 v : {0.3, 0.7, 1.0}) {
                const std::array<f64, 2> p{t[0][0] * s * v + t[1][0] * (1 - v) + t[2][0] * (1 - s) * v,
                                           t[0][1] * s * v + t[1][1] * (1 - v) + t[2][1] * (1 - s) * v};
                const Hsv got = hue_triangle_drag(t, p, {hue, 0.5, 0.5});
                EXPECT_EQ(got[0], hue);
                EXPECT_NEAR(got[1], s, 1e-9);
                EXPECT_NEAR(got[2], v, 1e-9);
            }
    }
}

TEST(Hue_Ring, NoValueOfSaturationOnTheBlackCornersLineKeepsTheCurrentOne) {
    // Corners (hue, black, white) with exact coordinates: the pointer on the black corner gives 0 / 0
    // and the pointer at the origin of the mapping a division by zero; neither may reach the colour.
    const std::array<std::array<f64, 2>, 3> t{{{4, -2}, {0, 0}, {4, 2}}};
    for (const auto& p : {std::array<f64, 2>{0, 0}, std::array<f64, 2>{0, 2}, std::array<f64, 2>{0, -7}}) {
        const Hsv got = hue_triangle_drag(t, p, {0.1, 0.6, 0.5});
        EXPECT_EQ(got[0], 0.1);
        EXPECT_EQ(got[1], 0.6);
        EXPECT_EQ(got[2], 0.0001);
    }
}

TEST(Hue_Ring, DrawsTheRingTheTriangleAndTheMarkers) {
    Ring r({0.25, 0.5, 0.75, 0.5});
    r.frame();
    const Hue_Ring_Geometry g = r.geometry();
    const auto rings = widget_test::prims(r.ui, Prim_Kind::Color_Ring);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].x, 145);
    EXPECT_EQ(rings[0].y, 105);
    EXPECT_EQ(rings[0].inner_radius, 59);
    EXPECT_EQ(rings[0].outer_radius, 77);
    EXPECT_EQ(rings[0].angle_offset, 0);
    EXPECT_EQ(rings[0].z_index, Ui_Harness::root_z_index);

    const auto tri = widget_test::prims(r.ui, Prim_Kind::Vertex_HSV);
    ASSERT_EQ(tri.size(), 3u);
    const auto t = hue_triangle_corners(g, r.hsv[0], g.radius);
    const f32 sv[3][2] = {{1, 1}, {1, 0}, {0, 1}};
    for (usize i = 0; i < 3; ++i) {
        EXPECT_NEAR(tri[i].x, t[i][0], 1e-3);
        EXPECT_NEAR(tri[i].y, t[i][1], 1e-3);
        EXPECT_EQ(tri[i].hue, f32(7.0 / 12));
        EXPECT_EQ(tri[i].saturation, sv[i][0]);
        EXPECT_EQ(tri[i].value, sv[i][1]);
        EXPECT_EQ(tri[i].alpha, 1.0f);
    }

    // Ring marker first (pure hue, opaque), then the triangle marker (the colour with its alpha); three
    // circles each.
    const auto circles = widget_test::prims(r.ui, Prim_Kind::Circle);
    ASSERT_EQ(circles.size(), 6u);
    const Rgb pure = hsv_to_rgb({7.0 / 12, 1, 1});
    EXPECT_EQ(circles[0].color, color_to_bytes({pure[0], pure[1], pure[2], 1}));
    EXPECT_NEAR(circles[0].x, 145 + 68 * std::cos(-tau * 7 / 12), 1e-3);
    EXPECT_NEAR(circles[0].y, 105 + 68 * std::sin(-tau * 7 / 12), 1e-3);
    EXPECT_EQ(circles[0].outer_radius, 9);
    EXPECT_EQ(circles[3].color, (Color{63, 127, 191, 127}));
    EXPECT_EQ(circles[3].outer_radius, 9);

    // Dragging the triangle: its marker is ceil(1.75 x 9) = 16 and drawn last.
    r.press_at(145, 105);
    const auto dragged = widget_test::prims(r.ui, Prim_Kind::Circle);
    ASSERT_EQ(dragged.size(), 6u);
    EXPECT_EQ(dragged[0].outer_radius, 9);
    EXPECT_EQ(dragged[3].outer_radius, 16);
    // Dragging the ring: the ring marker grows and is drawn on top.
    r.ui.release();
    r.frame();
    r.press_at(145 + 68, 105);
    const auto ring_drag = widget_test::prims(r.ui, Prim_Kind::Circle);
    ASSERT_EQ(ring_drag.size(), 6u);
    EXPECT_EQ(ring_drag[0].outer_radius, 9);
    EXPECT_EQ(ring_drag[0].color, color_to_bytes(r.rgba));
    EXPECT_EQ(ring_drag[3].outer_radius, 16);
    EXPECT_EQ(ring_drag[3].color, (Color{255, 0, 0, 255}));
}

TEST(Hue_Ring, MarkerCircles) {
    struct Circle {
        f32 inner, outer;
        Color color;
    };
    struct Case {
        f64 r;
        std::vector<Circle> circles;
    };
    const Color c{10, 20, 30, 255};
    const Color white{255, 255, 255, 255}, dark{50, 50, 50, 155};
    const Case cases[] = {
        {9, {{0, 9, c}, {7, 8, white}, {8, 9, dark}}},
        {1, {{0, 1, c}, {0, 1, dark}}},  // the white ring's outer radius 0 is skipped
        {0, {}},
    };
    for (const Case& k : cases) {
        Ui_Harness ui;
        ui.frame([&](Context& ctx) { draw_color_marker(ctx, c, 40.5, 50, k.r); });
        const auto got = widget_test::prims(ui, Prim_Kind::Circle);
        ASSERT_EQ(got.size(), k.circles.size()) << k.r;
        for (usize i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, 40.5f);
            EXPECT_EQ(got[i].y, 50.0f);
            EXPECT_EQ(got[i].inner_radius, k.circles[i].inner);
            EXPECT_EQ(got[i].outer_radius, k.circles[i].outer);
            EXPECT_EQ(got[i].color, k.circles[i].color);
        }
    }
}

TEST(Hue_Ring, NothingDrawnWithoutClipWidth) {
    Ring r;
    r.ui.frame([&](Context& ctx) {
        push_clip_rect(ctx, {0, 0, 0, 100}, false);
        hue_ring_triangle(ctx, r.rect, &r.state, &r.hsv, &r.rgba);
        pop_clip_rect(ctx);
    });
    EXPECT_TRUE(widget_test::prims(r.ui, Prim_Kind::Color_Ring).empty());
    EXPECT_TRUE(widget_test::prims(r.ui, Prim_Kind::Circle).empty());
}

}  // namespace

// Curve handles, link control points and plot axes: tangent drags per handle type and side, the clip
// rule and unusable zoom factors; the control points for level, vertical, backward and very long links at
// two UI scales; the axis ticks and labels against a frame drawn by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qui/curve_handles.h"
#include "qui/draw.h"
#include "qui/label.h"
#include "qui/layout.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;
using curve::Tangent_Handle_Type;

// ---- tangent_handle --------------------------------------------------------------------------------------

struct Tangent_Case {
    const char* what;
    Tangent_Handle_Type type;
    bool out;
    // Pixels per unit of time and of value. A drag is divided by these, so zero, infinite and NaN
    // factors get cases of their own.
    f64 sx, sy;
    Int2 drag;  // pointer travel in pixels, in one held frame
    // Absolute values once the button is released, not changes from the starting tangent.
    f64 dragged[2];  // delta_time, delta_value of the dragged tangent after
    f64 other[2];    // of the other tangent
    // Dragging can turn an automatic type into a manual one; a drag that is ignored must leave the
    // type alone as well.
    Tangent_Handle_Type type_after;
};

// Plays one complete drag on a fresh harness and key: hover, press, move while held, release. The
// starting tangents are mirror images, (-1, -0.5) and (1, 0.5), so a case can tell a mirrored
// partner from one that was left untouched.
void run_tangent_case(const Tangent_Case& c) {
    SCOPED_TRACE(c.what);
    Ui_Harness ui;
    widget_test::fake_icons(ui.ctx(), {"pin", "circle"});
    curve::Key key;
    key.handle_type = c.type;
    key.tangents[0].delta_time = -1;
    key.tangents[0].delta_value = -0.5;
    key.tangents[1].delta_time = 1;
    key.tangents[1].delta_value = 0.5;
    const Int2 pos{200, 200}, size{10, 10};
    const auto frame = [&] {
        ui.frame([&](Context& ctx) { tangent_handle(ctx, &key, pos, size, c.out, c.sx, c.sy); });
        ui.advance(1.0);
    };
    // A reference, so the same name gives the starting position here and the dragged result in the
    // checks after the release.
    const curve::Tangent& t = key.tangents[c.out ? 1 : 0];
    // Converting an infinite or NaN double to an integer is undefined, so such offsets count as 0
    // and the pointer goes to the key itself. Finite offsets are cut toward zero.
    const auto px = [](f64 v) { return std::isfinite(v) ? i32(std::trunc(v)) : 0; };
    // The handle's centre: the key position plus the scaled tangent plus half of the 10 pixel
    // size. Value grows upwards while y grows downwards, hence the minus. With factors 100 and 50
    // the outgoing handle is at (200 + 100 + 5, 200 - 25 + 5) = (305, 180).
    const Int2 handle{pos[0] + px(t.delta_time * c.sx) + 5, pos[1] + px(-c.sy * t.delta_value) + 5};
    ui.move(handle[0], handle[1]);
    frame();
    frame();
    ui.press();
    frame();
    ui.move(handle[0] + c.drag[0], handle[1] + c.drag[1]);
    frame();
    ui.release();
    frame();
    const curve::Tangent& o = key.tangents[c.out ? 0 : 1];
    EXPECT_DOUBLE_EQ(t.delta_time, c.dragged[0]);
    EXPECT_DOUBLE_EQ(t.delta_value, c.dragged[1]);
    EXPECT_DOUBLE_EQ(o.delta_time, c.other[0]);
    EXPECT_DOUBLE_EQ(o.delta_value, c.other[1]);
    EXPECT_EQ(key.handle_type, c.type_after);
}

TEST(Tangent_Handle, DragRulesPerHandleType) {
    using T = Tangent_Handle_Type;
    const f64 inf = std::numeric_limits<f64>::infinity();
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    // Downward drags lower the value: 20 pixels at sy 50 is -0.4, taking the incoming -0.5 to
    // -0.9. In the two stop cases 150 pixels is 1.5 in time, which would carry the tangent past
    // its key, so delta_time ends at 0.
    const Tangent_Case cases[] = {
        // 20 pixels right is 0.2 in time, 10 up is +0.2 in value.
        {"free: only the dragged one", T::Free, true, 100, 50, {20, -10}, {1.2, 0.7}, {-1, -0.5}, T::Free},
        {"aligned: the other mirrors", T::Aligned, true, 100, 50, {20, -10}, {1.2, 0.7}, {-1.2, -0.7}, T::Aligned},
        {"auto clamped becomes aligned", T::Auto_Clamped, true, 100, 50, {20, -10}, {1.2, 0.7}, {-1.2, -0.7},
         T::Aligned},
        {"auto vectored becomes free", T::Auto_Vectored, true, 100, 50, {20, -10}, {1.2, 0.7}, {-1, -0.5}, T::Free},
        {"incoming, aligned", T::Aligned, false, 100, 50, {-30, 20}, {-1.3, -0.9}, {1.3, 0.9}, T::Aligned},
        {"outgoing stops at the key", T::Free, true, 100, 50, {-150, 0}, {0, 0.5}, {-1, -0.5}, T::Free},
        {"incoming stops at the key", T::Free, false, 100, 50, {150, 0}, {0, -0.5}, {1, 0.5}, T::Free},
        {"sx 0 ignores the drag", T::Aligned, true, 0, 50, {20, -10}, {1, 0.5}, {-1, -0.5}, T::Aligned},
        {"sy 0 ignores the drag", T::Auto_Clamped, true, 100, 0, {20, -10}, {1, 0.5}, {-1, -0.5}, T::Auto_Clamped},
        {"infinite sx ignores the drag", T::Free, true, inf, 50, {20, -10}, {1, 0.5}, {-1, -0.5}, T::Free},
        {"NaN sy ignores the drag", T::Free, true, 100, nan, {20, -10}, {1, 0.5}, {-1, -0.5}, T::Free},
    };
    for (const Tangent_Case& c : cases) run_tangent_case(c);
}

TEST(Tangent_Handle, OutsideTheClipRectNeitherDrawnNorInteractive) {
    Ui_Harness ui;
    widget_test::fake_icons(ui.ctx(), {"pin", "circle"});
    curve::Key key;
    key.tangents[1].delta_time = 0.05;  // the handle overlaps the marker, 5 pixels right of it
    for (const bool inside : {true, false}) {
        SCOPED_TRACE(inside);
        // x 207 lies within both the marker (200 to 210) and the handle (205 to 215), so the
        // handle has to win the hover where they overlap.
        ui.move(207, 205);
        for (i32 i = 0; i < 2; ++i)
            ui.frame([&](Context& ctx) {
                // The second rect ends at 100 on both axes, well short of the key at 200.
                push_clip_rect(ctx, inside ? Rect{150, 150, 100, 100} : Rect{0, 0, 100, 100}, true);
                tangent_handle(ctx, &key, {200, 200}, {10, 10}, true, 100, 50);
                pop_clip_rect(ctx);
            });
        const auto icons = widget_test::icon_prims(ui);
        EXPECT_EQ(icons.size(), inside ? 2u : 0u);  // pin and the hover circle
        EXPECT_EQ(ui.ctx().hover_id != 0, inside);
        EXPECT_TRUE(widget_test::prims(ui, renderer::Prim_Kind::Line_AA).empty() == !inside);
        // Both passes share one harness, so the pointer leaves and an empty frame runs; the second
        // pass then doesn't begin with the hover of the first.
        ui.move(600, 600);
        ui.frame([](Context&) {});
    }
}

TEST(Tangent_Handle, TheClipSpansTheWindowsHeightButNotPastTheSides) {
    Ui_Harness ui;
    widget_test::fake_icons(ui.ctx(), {"pin", "circle"});
    curve::Key key;
    key.tangents[1].delta_value = 10;  // 500 pixels above the key: outside the curve area
    ui.frame([&](Context& ctx) {
        // The clip covers y 300 to 400, while the handle's offset of 10 * 50 pixels puts it near y
        // -150. The pin must still be emitted, with the sides of this rect but the top and height
        // of the window.
        push_clip_rect(ctx, {100, 300, 400, 100}, true);
        tangent_handle(ctx, &key, {200, 350}, {10, 10}, true, 100, 50);
        pop_clip_rect(ctx);
    });
    const auto icons = widget_test::icon_prims(ui);
    // Fatal checks, because the lines below index the first icon and read its clip rect.
    ASSERT_EQ(icons.size(), 1u);
    ASSERT_TRUE(icons[0].clip.clipped);
    EXPECT_EQ(icons[0].clip.rect.x, 100);
    EXPECT_EQ(icons[0].clip.rect.w, 400);
    EXPECT_EQ(icons[0].clip.rect.y, 0);
    EXPECT_EQ(icons[0].clip.rect.h, f32(ui.ctx().io.window_size[1]));
}

// ---- link_control_points ---------------------------------------------------------------------------------

TEST(Link_Control_Points, LevelWithTheirEnds) {
    struct Case {
        const char* what;
        f64 scale;
        Int2 a, b;
        Int2 first, second;
    };
    // The expected points follow from a reach of 30 pixels times the scale, reduced in proportion
    // when the ends are less than 100 scaled pixels apart vertically. A backward link multiplies
    // it by 1 + distance / 50, up to 2.8: 45 back gives 30 * 1.9 = 57, and 90 or more gives 84.
    // The last case has an x difference of 4,000,000,000, beyond a signed 32-bit integer.
    const Case cases[] = {
        {"level pins: straight", 1, {0, 50}, {300, 50}, {0, 50}, {300, 50}},
        {"100 apart vertically: 30 out", 1, {0, 0}, {300, 100}, {30, 0}, {270, 100}},
        {"half as far: half as much", 1, {0, 0}, {300, 50}, {15, 0}, {285, 50}},
        {"backwards by 90: 2.8 times", 1, {90, 0}, {0, 100}, {174, 0}, {-84, 100}},
        {"backwards further: still 2.8", 1, {500, 0}, {0, 300}, {584, 0}, {-84, 300}},
        {"backwards by 45: 1.9 times", 1, {45, 0}, {0, 100}, {102, 0}, {-57, 100}},
        {"scale 2, 100 pixels: half bent", 2, {0, 0}, {300, 100}, {30, 0}, {270, 100}},
        {"scale 2, 200 pixels: 60", 2, {0, 0}, {300, 200}, {60, 0}, {240, 200}},
        {"ends beyond 32-bit squares", 1, {-60000, 0}, {60000, 100000}, {-59970, 0}, {59970, 100000}},
        {"level and far apart", 1, {-2000000000, 7}, {2000000000, 7}, {-2000000000, 7}, {2000000000, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ui_Harness ui;
        ui.ctx().style.scale = c.scale;
        const auto p = link_control_points(ui.ctx(), c.a, c.b);
        EXPECT_EQ(p[0], c.first);
        EXPECT_EQ(p[1], c.second);
    }
}

// ---- draw_graph_axes -------------------------------------------------------------------------------------

// The ticks and labels of the axes as drawn by hand, for the plot rect at scale 1.
void draw_expected_axes(Context& ctx, Rect r, const Graph_Axis* h, const std::vector<std::string>& h_labels,
                        const Graph_Axis* v, const std::vector<std::string>& v_labels) {
    // Affects the text inset of the labels below and must be matched by the pop at the end.
    push_size(ctx, Size_Id::Padding_X, Unit(5));
    const Color c = ctx.style.color(Color_Id::Dimmer);
    if (v) {
        usize label = 0;
        for (i32 i = 0; i <= 100; i += 10) {
            // Using the height minus one puts 0 on the bottom pixel row and 100 on the top one.
            // For y 100 and height 151, i = 0 gives 250, 50 gives 175 and 100 gives 100.
            const i32 y = r.y + (100 - i) * (r.h - 1) / 100;
            // The two ends get a label but no tick, which leaves nine ticks, the middle one
            // longer.
            if (i != 0 && i != 100) draw_rect(ctx, {r.x, y, i == 50 ? 6 : 3, 1}, c);
            // Labels are consumed in ascending order, so v_labels needs three entries. Each box
            // ends at the plot's left edge and is centred on its tick's row.
            if (i % 50 == 0)
                draw_label(ctx, {r.x - 1000, y - 10, 1000, 20}, v_labels[label++], c, Font_Id::Font_Small,
                           Widget_Opt::Text_Align_Right);
        }
    }
    if (h) {
        usize label = 0;
        for (i32 i = 0; i <= 100; i += 2) {
            const i32 x = r.x + i * (r.w - 1) / 100;
            // Ticks stand on the bottom edge and grow upwards, longer at every tenth step.
            const i32 len = i % 10 == 0 ? 6 : 3;
            if (i != 0 && i != 100) draw_rect(ctx, {x, r.y + r.h - len, 1, len}, c);
            // Eleven labels, ends included, each centred on its tick in a box wide enough not to
            // limit the text.
            if (i % 10 == 0)
                draw_label(ctx, {x - 500, r.y + r.h, 1000, 20}, h_labels[label++], c, Font_Id::Font_Small,
                           Widget_Opt::Text_Align_Center);
        }
    }
    pop_size(ctx);
}

TEST(Draw_Graph_Axes, TicksAndLabelsOfBothAxes) {
    // One more than 300 and 150, so every tick position divides out exactly: 3 pixels per
    // horizontal step of 1 and 15 per vertical step of 10.
    const Rect plot{200, 100, 301, 151};
    // A default axis stands for one that is not drawn; the "neither" case expects no ticks from
    // two of them.
    const Graph_Axis none{};
    const Graph_Axis percent{0, 100, "%.0f %%"};
    const Graph_Axis time{-1, 1, "%.1f"};
    const std::vector<std::string> percent_labels{"0 %", "50 %", "100 %"};
    std::vector<std::string> time_labels;
    for (i32 i = 0; i <= 100; i += 10) time_labels.push_back(fmt::format("{:.1f}", -1 + 2.0 * i / 100));
    struct Case {
        const char* what;
        const Graph_Axis* h;
        const Graph_Axis* v;
        // Horizontal ticks run from 2 to 98 in twos, which is 49; the vertical axis adds 9.
        usize ticks;
    };
    const Case cases[] = {
        {"the equalizer: vertical only", nullptr, &percent, 9},
        {"horizontal only", &time, nullptr, 49},
        {"both", &time, &percent, 58},
        {"neither", nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ui_Harness ui;
        i32 padding_before = 0, padding_after = 0;
        ui.frame([&](Context& ctx) {
            // Read on both sides of the call to show that the axes restore any padding they
            // change.
            padding_before = ctx.style.size(Size_Id::Padding_X);
            draw_graph_axes(ctx, plot, c.h ? *c.h : none, c.v ? *c.v : none);
            padding_after = ctx.style.size(Size_Id::Padding_X);
        });
        EXPECT_EQ(padding_after, padding_before);
        // Taken before the second frame, whose primitives are then compared with this copy. Both
        // frames use the same harness, so style and fonts match.
        const auto drawn = widget_test::primitive_lines(ui);
        EXPECT_EQ(widget_test::prims(ui, renderer::Prim_Kind::Rect).size(), c.ticks);
        ui.frame([&](Context& ctx) { draw_expected_axes(ctx, plot, c.h, time_labels, c.v, percent_labels); });
        EXPECT_EQ(drawn, widget_test::primitive_lines(ui));
    }
}

}  // namespace

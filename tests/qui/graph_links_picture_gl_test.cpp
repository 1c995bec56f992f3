// Link curves drawn through the GL back end at view scales 1 and 0.5 (a forward link, a backward one and a
// translucent one made opaque), read back and saved as PNG: the curve's pixels at its ends carry its
// colour, and the canvas away from the curves stays background.
#include <gtest/gtest.h>

#include <cstdlib>

#include "qui/graph/editor.h"
#include "qui/graph/links.h"
#include "qui/style.h"
#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using namespace qui::graph;
using test_support::Harness_Backend;
using test_support::Ui_Harness;

TEST(Graph_Links_Picture, CurvesAtTwoViewScales) {
    for (f64 scale : {1.0, 0.5}) {
        SCOPED_TRACE(scale);
        Ui_Harness ui({160, 120}, true, Harness_Backend::Gl);
        if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
        ui.window_rect = {0, 0, 160, 120};
        Graph_Editor_State state;
        state.view_scale = scale;
        const Color green{140, 234, 187, 255}, orange{255, 151, 107, 255}, faded{200, 200, 255, 128};
        std::array<Int2, 2> ends{};
        auto body = [&](Context& ctx) {
            ctx.style.scale = scale;
            ends = draw_link(state, ctx, {10, 10, 20, 10}, {120, 80, 20, 10}, green);
            draw_link(state, ctx, {120, 20, 20, 10}, {20, 60, 20, 10}, orange);  // runs backwards
            draw_link(state, ctx, {10, 100, 20, 10}, {130, 100, 20, 10}, faded);
            ctx.style.scale = 1.0;
        };
        ui.frame(body);
        ui.frame(body);
        EXPECT_TRUE(ui.save_png(scale == 1.0 ? "graph_links_scale_1" : "graph_links_scale_0_5"));
        const auto& pic = ui.picture();
        const auto near = [](Color a, Color b, int tol) {
            return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
        };
        const auto at = [&](i32 x, i32 y) {
            const usize i = (usize(y) * usize(pic.width) + usize(x)) * 4;
            return Color{pic.pixels[i], pic.pixels[i + 1], pic.pixels[i + 2], pic.pixels[i + 3]};
        };
        EXPECT_EQ(ends[0], (Int2{30, 15}));
        EXPECT_EQ(ends[1], (Int2{120, 85}));
        // The brightest pixel within two of a point (the lines are thin and antialiased).
        const auto brightest = [&](i32 x, i32 y) {
            Color best{};
            for (i32 dy = -2; dy <= 2; ++dy)
                for (i32 dx = -2; dx <= 2; ++dx) {
                    const Color c = at(x + dx, y + dy);
                    if (c.r + c.g + c.b > best.r + best.g + best.b) best = c;
                }
            return best;
        };
        for (Int2 p : {Int2{32, 15}, Int2{118, 85}}) {
            const Color c = brightest(p[0], p[1]);
            EXPECT_GT(c.g, c.r + 30) << p[0];  // green
            EXPECT_GT(c.g, 90) << p[0];
        }
        const Color o = brightest(141, 25);
        EXPECT_GT(o.r, o.b + 30);  // orange leaves the right side of its start pin
        // The translucent colour is drawn opaque at about half brightness: bluish, nowhere near white.
        const Color f = brightest(80, 105);
        EXPECT_GT(f.b, f.r);
        EXPECT_LE(f.b, 140);
        EXPECT_GT(f.b, 50);
        // Far from every curve the background shows.
        const Color bg = at(150, 5);
        EXPECT_FALSE(near(bg, green, 30));
    }
}

}  // namespace

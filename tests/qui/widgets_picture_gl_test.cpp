// Pictures of the small widgets through the GL back end, saved for review: a menu with detail texts and a
// hovered row, a tree with an open row, and a line graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "qui/widgets.h"
#include "qui/window.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Harness_Backend;
using test_support::Ui_Harness;

bool near_rgb(std::array<int, 4> p, std::array<int, 3> c, int tol) {
    return std::abs(p[0] - c[0]) <= tol && std::abs(p[1] - c[1]) <= tol && std::abs(p[2] - c[2]) <= tol;
}
// The colour over an opaque base.
std::array<int, 3> over(Color top, Color base) {
    const f64 a = top.a / 255.0;
    return {int(std::lround(top.r * a + base.r * (1 - a))), int(std::lround(top.g * a + base.g * (1 - a))),
            int(std::lround(top.b * a + base.b * (1 - a)))};
}
// Pixels brighter than a level in a region: text and lines.
int bright_in(const Ui_Harness& ui, Rect r, int level = 120) {
    int n = 0;
    for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) n += ui.picture().at(x, y)[0] > level;
    return n;
}

TEST(Widgets_Picture, MenuWithDetails) {
    Ui_Harness ui({240, 140}, true, Harness_Backend::Gl);
    if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
    ui.window_rect = {0, 0, 240, 140};
    const Widget_Opts row{Widget_Opt::No_Round_Corners, Widget_Opt::Hand_Cursor};
    auto body = [&](Context& c) {
        if (begin_window(c, "menu", {20, 20, 200, 104},
                         {Widget_Opt::No_Title, Widget_Opt::Popup, Widget_Opt::No_Content_Padding, Widget_Opt::No_Shadow})) {
            push_size(c, Size_Id::Spacing_Y, Unit(0));
            layout_row(c, {Unit(200)}, {Unit(26)}, true);
            menu_item(c, "New Project", "Ctrl+N", {}, row);
            menu_item(c, "Open...", "Ctrl+O", {}, row);
            menu_item(c, "PNG##export", "512x16px", {}, row);
            menu_item(c, "Quit", {}, {}, row);
            pop_size(c);
            end_window(c);
        }
    };
    ui.move(120, 20 + 26 + 13);  // over the second row
    ui.frame(body);
    ui.frame(body);
    ui.frame(body);
    EXPECT_TRUE(ui.save_png("menu_with_details"));
    const Color widget = ui.ctx().style.color(Color_Id::Widget);
    const Color selected = ui.ctx().style.color(Color_Id::Selected);
    // Plain rows in `Widget`; the hovered row in `Selected` instead, over the window's background, with the
    // hover frame's white on top.
    const Color background = ui.ctx().style.color(Color_Id::Background);
    EXPECT_TRUE(near_rgb(ui.picture().at(120, 20 + 13), {widget.r, widget.g, widget.b}, 3));
    const Color hover_frame{255, 255, 255, 10};
    const auto fill = over(selected, background);
    const Color hovered_fill{u8(fill[0]), u8(fill[1]), u8(fill[2]), 255};
    EXPECT_TRUE(near_rgb(ui.picture().at(120, 20 + 26 + 13), over(hover_frame, hovered_fill), 3));
    // Label text on the left of each row and detail text at the right, none in the middle.
    for (int i = 0; i < 3; ++i) {
        const int y = 20 + 26 * i + 5;
        EXPECT_GT(bright_in(ui, {28, y, 50, 16}), 5) << "label of row " << i;
        EXPECT_GT(bright_in(ui, {150, y, 62, 16}, 70), 3) << "detail of row " << i;
    }
    EXPECT_EQ(bright_in(ui, {150, 20 + 26 * 3 + 5, 62, 16}, 70), 0);  // "Quit" has no detail
}

TEST(Widgets_Picture, TreeWithAnOpenRow) {
    Ui_Harness ui({220, 130}, true, Harness_Backend::Gl);
    if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
    ui.window_rect = {0, 0, 220, 130};
    ui.ctx().style.color(Color_Id::Treenode_Background) = {60, 60, 70, 255};
    auto body = [&](Context& c) {
        if (begin_tree_node(c, "Terrain", {}, true)) {
            if (begin_tree_node(c, "Heightmap", {}, false, {}, {}, {}, Widget_Opt::No_Toggle)) end_tree_node(c, true);
            if (begin_tree_node(c, "Erosion", {}, false, {}, {}, {}, Widget_Opt::No_Toggle)) end_tree_node(c, true);
            end_tree_node(c, true);
        }
        if (begin_tree_node(c, "Colour", {}, false)) end_tree_node(c, true);
    };
    ui.move(200, 125);
    ui.frame(body);
    ui.frame(body);
    EXPECT_TRUE(ui.save_png("tree_rows"));
    const int sy = ui.ctx().style.size(Size_Id::Spacing_Y);
    const int indent = ui.ctx().style.size(Size_Id::Treenode_Indent) + ui.ctx().style.size(Size_Id::Spacing_X);
    // Four rows of 22 pixels, 8 apart; the two children start indented.
    for (int i = 0; i < 4; ++i) {
        const int y = i * (22 + sy) + 11;
        const int x = (i == 1 || i == 2) ? indent + 2 : 2;
        EXPECT_TRUE(near_rgb(ui.picture().at(x, y), {60, 60, 70}, 3)) << "row " << i;
        EXPECT_TRUE(near_rgb(ui.picture().at(210, y), {60, 60, 70}, 3)) << "row " << i;
        // The text follows the toggle square (the harness bakes no icons).
        EXPECT_GT(bright_in(ui, {x - 2 + 22, y - 7, 50, 14}), 5) << "row " << i;
    }
    // The indent is empty: the children's rows begin after it.
    EXPECT_TRUE(near_rgb(ui.picture().at(indent - 4, 1 * (22 + sy) + 11), {0, 0, 0}, 3));
}

TEST(Widgets_Picture, LineGraph) {
    Ui_Harness ui({220, 120}, true, Harness_Backend::Gl);
    if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
    ui.window_rect = {0, 0, 220, 120};
    ui.ctx().style.color(Color_Id::Background4) = {30, 40, 60, 255};
    std::vector<f64> values(48);
    for (usize i = 0; i < values.size(); ++i) values[i] = 0.8 * std::sin(f64(i) / 47.0 * 6.283185307179586);
    auto body = [&](Context& c) {
        layout_row(c, {Unit(2), Unit(200)}, {Unit(100)}, true);  // 2 + spacing 8: the graph starts at x 10
        layout_next(c);
        line_graph_1d(c, values, {});
    };
    ui.frame(body);
    ui.frame(body);
    EXPECT_TRUE(ui.save_png("line_graph"));
    // The background, the curve through its own points, and the dashed marker cross through the centre.
    const Rect cell{10, 0, 200, 100};
    EXPECT_TRUE(near_rgb(ui.picture().at(cell.x + 20, cell.y + 90), {30, 40, 60}, 3));
    int curve_hits = 0;
    for (usize i = 2; i + 2 < values.size(); i += 5) {
        const int x = cell.x + int(f64(i) / 47.0 * cell.w);
        const int y = cell.y + int(std::lround(50 - values[i] * 50));
        bool hit = false;
        for (int dy = -2; dy <= 2 && !hit; ++dy)
            for (int dx = -1; dx <= 1 && !hit; ++dx) hit = ui.picture().at(x + dx, y + dy)[0] > 120;
        curve_hits += hit;
    }
    EXPECT_GE(curve_hits, 8);
    int marker = 0;
    for (int x = cell.x + 1; x < cell.x + cell.w; ++x)
        marker += std::max(ui.picture().at(x, cell.y + 49)[0], ui.picture().at(x, cell.y + 50)[0]) > 35;
    EXPECT_GT(marker, 40);              // dashed: lit in parts
    EXPECT_LT(marker, cell.w - 10);     // and dark in the gaps
    EXPECT_EQ(bright_in(ui, {0, 0, 10, 100}, 40), 0);  // nothing outside the cell
}

}  // namespace

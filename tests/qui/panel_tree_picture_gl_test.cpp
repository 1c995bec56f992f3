// Four panels tiled by the panel tree with a drag in progress, drawn through the GL back end and saved.
#include <gtest/gtest.h>

#include "qui/draw.h"
#include "qui/panel_tree/panel_tree.h"
#include "qui/style.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using namespace qui::panel_tree;
using test_support::Harness_Backend;
using test_support::Ui_Harness;

TEST(PanelTree_Picture, DragFeedbackOverFourPanels) {
    Ui_Harness ui({200, 120}, true, Harness_Backend::Gl);
    if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
    ui.window_rect = {0, 0, 200, 120};
    const Id ids[4] = {1, 2, 3, 4};  // A, B, C, D
    const Color colors[4] = {{150, 60, 60, 255}, {60, 150, 60, 255}, {60, 60, 150, 255}, {150, 150, 60, 255}};
    Panel_Tree t;
    t.root = 1;
    t.nodes[1] = make_leaf(ids[0]);
    split_node(t, 1, 2, ids[1]);  // B right of A
    split_node(t, t.nodes[1].payload[1], 3, ids[2]);  // C below B
    split_node(t, t.nodes[1].payload[0], 3, ids[3]);  // D below A
    auto body = [&](Context& c) {
        layout_panel_tree(c, t);
        for (int i = 0; i < 4; ++i) draw_rect(c, t.rects[t.handles[ids[i]]], colors[i]);
        update_panel_drag(c, t);
    };
    ui.move(105, 30);  // over B, nearest to its left edge
    ui.frame(body);
    ui.frame(body);
    ui.press();
    t.dragging = t.handles[ids[0]];
    ui.frame(body);
    ui.frame(body);
    ASSERT_EQ(t.rects[t.handles[ids[1]]], (Rect{100, 0, 100, 59}));
    EXPECT_TRUE(ui.save_png("panel_tree_drag"));
    const auto at = [&](int x, int y) { return ui.picture().at(x, y); };
    const Color accent = ui.ctx().style.color(Color_Id::Accent);
    auto near = [](std::array<int, 4> p, Color c, int tol) {
        return std::abs(p[0] - c.r) <= tol && std::abs(p[1] - c.g) <= tol && std::abs(p[2] - c.b) <= tol;
    };
    EXPECT_TRUE(near(at(100, 30), accent, 3));        // the edge bar
    EXPECT_FALSE(near(at(120, 30), colors[1], 3));    // the tinted half of B
    EXPECT_TRUE(near(at(170, 30), colors[1], 3));     // B's other half untouched
    EXPECT_TRUE(near(at(150, 90), colors[2], 3));     // C
    EXPECT_FALSE(near(at(50, 30), colors[0], 3));     // A dimmed while dragged
    EXPECT_TRUE(near(at(50, 90), colors[3], 3));      // D
    ui.release();
    ui.frame(body);
}

}  // namespace

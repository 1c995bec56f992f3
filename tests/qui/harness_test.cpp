// The harness itself and the widget entry points on top of the interaction rules: draws land in the
// window's draw command at its z-index and inside its clip rect; begin_widget and end_tree_node.
#include <gtest/gtest.h>

#include "support/ui_harness.h"

namespace {

using namespace qui;
using test_support::Ui_Harness;

TEST(Harness, DrawsCarryTheWindowZIndexAndClip) {
    Ui_Harness ui;
    ui.raw_frame([](Context& c) {
        if (test_support::begin_test_window(c, "Back", {0, 0, 100, 100})) {
            renderer::add_rect(c.renderer, {10, 20, 30, 255}, {5, 5}, {20, 10});
            test_support::end_test_window(c);
        }
        if (test_support::begin_test_window(c, "Front", {50, 50, 100, 100}, Widget_Opt::No_Round_Corners)) {
            renderer::add_rect(c.renderer, {1, 2, 3, 255}, {60, 60}, {8, 8});
            test_support::end_test_window(c);
        }
    });
    const test_support::Decoded_Frame f = ui.decode();
    ASSERT_TRUE(f.errors.empty()) << f.errors[0];
    ASSERT_EQ(f.primitives.size(), 2u);
    const test_support::Decoded_Primitive& back = f.primitives[0];
    const test_support::Decoded_Primitive& front = f.primitives[1];
    EXPECT_EQ(back.kind, renderer::Prim_Kind::Rect);
    EXPECT_EQ(back.z_index, get_window(ui.ctx(), "Back")->z_index);
    EXPECT_EQ(front.z_index, get_window(ui.ctx(), "Front")->z_index);
    EXPECT_GT(front.z_index, back.z_index);
    EXPECT_EQ(back.color, (Color{10, 20, 30, 255}));
    EXPECT_EQ((std::array<f32, 4>{back.x, back.y, back.w, back.h}), (std::array<f32, 4>{5, 5, 20, 10}));
    EXPECT_EQ(back.texture, 0u);
    EXPECT_TRUE(back.clip.rounded);
    EXPECT_EQ(back.clip.rect.w, 100.0f);
    EXPECT_FALSE(front.clip.rounded);
    EXPECT_EQ(front.clip.rect.x, 50.0f);
    // Every stack is balanced after the frame.
    const Context& c = ui.ctx();
    EXPECT_TRUE(c.window_stack.empty() && c.panel_stack.empty() && c.layout_stack.empty() && c.clip_stack.empty() &&
                c.id_stack.empty());
    EXPECT_TRUE(c.renderer.draw_list->clip_rect_stack.empty());
    EXPECT_TRUE(ui.assertions.empty());
}

TEST(Harness, ClosedWindowRunsNothing) {
    Ui_Harness ui;
    get_window(ui.ctx(), ui.window_name)->open = false;
    bool ran = false;
    ui.frame([&](Context&) { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(ui.ctx().window_stack.empty());
}

TEST(Widgets, BeginWidgetTakesTheNextCell) {
    Ui_Harness ui;
    ui.window_rect = {10, 20, 300, 200};
    ui.move(50, 60);
    Begin_Widget_Result a, b;
    u64 last_after_a = 0;
    Rect last_rect_after_b;
    for (int f = 0; f < 2; ++f) {
        ui.frame([&](Context& c) {
            a = begin_widget(c, "First");
            last_after_a = c.last_id;
            b = begin_widget(c, "Second##x", Widget_Opt::Hand_Cursor);
            last_rect_after_b = c.last_rect;
        });
    }
    EXPECT_EQ(a.id, ui.id("First"));
    EXPECT_EQ(last_after_a, a.id);
    EXPECT_EQ(a.rect, (Rect{10, 20, 300, 22}));
    EXPECT_EQ(b.rect, (Rect{10, 50, 300, 22}));
    EXPECT_EQ(last_rect_after_b, b.rect);
    EXPECT_TRUE(b.result.has(Widget_Result::Hover_Began));
    EXPECT_EQ(ui.ctx().hover_id, b.id);
}

TEST(Widgets, EndTreeNodeClosesTheNestedScope) {
    Ui_Harness ui;
    ui.window_rect = {0, 0, 400, 300};
    Rect after;
    u64 inner = 0;
    ui.frame([&](Context& c) {
        // An open tree node as the tree-node widget leaves it: an indented layout, then the node's id.
        begin_sub_layout(c, 6, 0);
        layout_row(c, {Unit(0)}, {Unit(40)}, true);
        push_id(c, "node");
        inner = get_id(c, "child");
        layout_next(c);
        end_tree_node(c, false);  // closed: nothing happens
        EXPECT_EQ(c.id_stack.size(), 2u);
        end_tree_node(c, true);
        EXPECT_EQ(c.id_stack.size(), 1u);
        EXPECT_EQ(c.layout_stack.size(), 1u);
        after = layout_next(c);
    });
    EXPECT_NE(inner, ui.id("child"));
    // The parent continues below the nested rows, one full-width column of the standard height.
    EXPECT_EQ(after, (Rect{0, 48, 400, 22}));
    EXPECT_TRUE(ui.assertions.empty());
}

}  // namespace

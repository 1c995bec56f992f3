// The value-curve widget over two point lists: the ramp of an empty curve, adding a point with a press that
// goes on dragging it, removal by double click and by Delete (never the last point), the context menu,
// lists of different lengths, a box without area, and sampling only when the points change.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qui/context.h"
#include "qui/layout.h"
#include "qui/value_curve/main.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using namespace qui::value_curve;

class Value_Curve_Widget : public ::testing::Test {
protected:
    // The box: 256 x 128 pixels at (10, 10), so positions and values map to whole pixels.
    Rect box{10, 10, 256, 128};

    void frame() {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {Unit(0)}, {Size_Id::Height}, true);
            layout_queue_rect(ctx, box);
            push_id(ctx, "#wave");
            qui::value_curve::value_curve(ctx, &xs, &ys);
            push_id(ctx, "#wave");
            state_ = get_state_object_by_id<Value_Curve_State>(ctx, get_id(ctx, "##value_curve_ctx")).first;
            pop_id(ctx);
        });
        ui.advance(0.05);
    }
    // The widget's record as the last frame left it.
    Value_Curve_State* state() { return state_; }
    Int2 at(f64 x, f64 y) const { return {box.x + i32(box.w * x), box.y + i32((1 - y) * box.h)}; }
    // The pointer comes to rest (two frames: the hovered window is known from the frame before).
    void move(Int2 p) {
        ui.move(p[0], p[1]);
        frame();
        frame();
    }
    void click(Int2 p, Mouse_Button b = Mouse_Button::Left) {
        move(p);
        ui.press(b);
        frame();
        ui.release(b);
        frame();
    }

    test_support::Ui_Harness ui;
    std::vector<f64> xs, ys;
    Value_Curve_State* state_ = nullptr;
};

TEST_F(Value_Curve_Widget, EmptyCurveIsTheRampAndItsSamples) {
    frame();
    EXPECT_EQ(xs, (std::vector<f64>{0, 1}));
    EXPECT_EQ(ys, (std::vector<f64>{0, 1}));
    const Value_Curve_State* s = state();
    for (usize i = 0; i < 256; i += 17) EXPECT_NEAR(s->values[i].y, 2.0 * f64(i) / 255.0 - 1.0, 1e-12) << i;
    // A tent: up to the middle and down again.
    xs = {0, 0.5, 1};
    ys = {0, 1, 0};
    frame();
    EXPECT_NEAR(state()->values[0].y, -1, 1e-12);
    EXPECT_NEAR(state()->values[255].y, -1, 1e-12);
    EXPECT_NEAR(state()->values[64].y, 2 * (64.0 / 255 / 0.5) - 1, 1e-12);
}

TEST_F(Value_Curve_Widget, SamplesAreMadeOnlyWhenThePointsChange) {
    xs = {0, 1};
    ys = {1, 0};
    frame();
    Value_Curve_State* s = state();
    const u64 hash = s->points_hash;
    EXPECT_EQ(hash, value_curve_points_hash(xs, ys));
    s->values[10] = {9, 9};  // a mark that only a new sampling removes
    frame();
    frame();
    EXPECT_EQ(s->values[10], (Graph_Point{9, 9}));
    ys[0] = 0.5;
    frame();
    EXPECT_NE(s->values[10], (Graph_Point{9, 9}));
    EXPECT_NE(s->points_hash, hash);
    // The hash covers both lists in order: swapping them changes it.
    EXPECT_NE(value_curve_points_hash(xs, ys), value_curve_points_hash(ys, xs));
}

TEST_F(Value_Curve_Widget, PressAddsAPointAndKeepsDraggingIt) {
    xs = {0, 1};
    ys = {0, 0};
    move(at(0.25, 0.75));
    ui.press();
    frame();
    ASSERT_EQ(xs.size(), 3u);
    EXPECT_DOUBLE_EQ(xs[2], 0.25);
    EXPECT_DOUBLE_EQ(ys[2], 0.75);
    EXPECT_EQ(state()->selected, 2);
    move(at(0.5, 0.5));  // still held
    EXPECT_DOUBLE_EQ(xs[2], 0.5);
    EXPECT_DOUBLE_EQ(ys[2], 0.5);
    move({box.x + box.w + 40, box.y - 40});  // dragged outside: held in the square
    EXPECT_DOUBLE_EQ(xs[2], 1);
    EXPECT_DOUBLE_EQ(ys[2], 1);
    ui.release();
    frame();
    EXPECT_EQ(xs.size(), 3u);
}

TEST_F(Value_Curve_Widget, DoubleClickRemovesAPointButNeverTheLast) {
    xs = {0.5};
    ys = {0.5};
    frame();
    click(at(0.5, 0.5));
    click(at(0.5, 0.5));
    EXPECT_EQ(xs, (std::vector<f64>{0.5}));
    EXPECT_EQ(ys, (std::vector<f64>{0.5}));

    ui.advance(1);
    xs = {0.25, 0.5, 0.75};
    ys = {0.25, 0.5, 0.75};
    frame();
    click(at(0.25, 0.25));
    click(at(0.25, 0.25));
    // The third point took the first one's place.
    EXPECT_EQ(xs, (std::vector<f64>{0.75, 0.5}));
    EXPECT_EQ(ys, (std::vector<f64>{0.75, 0.5}));
    EXPECT_EQ(state()->selected, -1);
}

TEST_F(Value_Curve_Widget, DeleteRemovesTheSelectedPointOnly) {
    xs = {0.25, 0.5, 0.75};
    ys = {0.25, 0.5, 0.75};
    frame();
    // A press outside the box clears the selection: Delete then changes nothing.
    click({box.x + box.w + 100, box.y + box.h + 100});
    EXPECT_EQ(state()->selected, -1);
    ui.tap(Key::Delete);
    frame();
    EXPECT_EQ(xs.size(), 3u);
    // Selecting the first point and pressing Delete moves the third point to index 0.
    click(at(0.25, 0.25));
    EXPECT_EQ(state()->selected, 0);
    ui.tap(Key::Delete);
    frame();
    EXPECT_EQ(xs, (std::vector<f64>{0.75, 0.5}));
    EXPECT_EQ(ys, (std::vector<f64>{0.75, 0.5}));
}

TEST_F(Value_Curve_Widget, RightClickOpensTheContextMenuAndAddsNothing) {
    for (int i = 0; i < 10; ++i) {
        xs.push_back(i / 9.0);
        ys.push_back(0.3);
    }
    frame();
    click(at(0.05, 0.9), Mouse_Button::Right);  // empty space
    bool open = false;
    for (auto& [id, w] : ui.ctx().window_state)
        if (w->open && w->open_time > 0) open = true;
    EXPECT_TRUE(open);
    EXPECT_EQ(xs.size(), 10u);
}

TEST_F(Value_Curve_Widget, ListsOfDifferentLengthsAndBoxesWithoutArea) {
    // Only the first two points exist: Delete on the second removes it from both lists.
    xs = {0.25, 0.75, 0.9};
    ys = {0.25, 0.75};
    frame();
    EXPECT_EQ(xs.size(), 3u);  // nothing changed without an edit
    click(at(0.75, 0.75));
    EXPECT_EQ(state()->selected, 1);
    ui.tap(Key::Delete);
    frame();
    EXPECT_EQ(xs, (std::vector<f64>{0.25}));
    EXPECT_EQ(ys, (std::vector<f64>{0.25}));

    // Points beyond the unit square are still handled (drawn on the edge), and a box without width takes
    // no click.
    xs = {4, -3};
    ys = {-2, 1e300};
    frame();
    box.w = 0;
    move({box.x, box.y + 20});
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_EQ(xs.size(), 2u);
}

}  // namespace

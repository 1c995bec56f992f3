// The randomization range of the Randomized tab: the values a stored pair shows under bounds and slider
// powers (across zero, a zero-width side, bounds without extent, pairs outside 0..1 or not finite), pairs
// stored back from shown values, and the "#random" slider typed through the harness: ends beyond the
// bounds widen them as the bounds mode allows, mode 1 keeps them inside, and drawing alone changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/layout.h"
#include "relvyn/ui/parameters/parameters.h"
#include "support/ui_harness.h"

namespace {

using namespace graph_test;
using relvyn::random_range_values;
using relvyn::store_random_range;

constexpr f64 NaN = std::numeric_limits<f64>::quiet_NaN();

class Random_Range : public Graph_Test {
protected:
    graph::Node* node = nullptr;

    void SetUp() override {
        Graph_Test::SetUp();
        node = as_node(make<Node_Wave>());
        graph::add_parameter_randomization(node, P_FREQUENCY);
        graph::add_parameter_randomization(node, P_OFFSETS);
    }
    // The parameter's bounds (as an override), slider power and bounds mode.
    void shape(i64 index, f64 lo, f64 hi, f64 power, i64 mode = 0) {
        node->bounds_overrides[index] = {lo, hi};
        graph::Parameter_Info* info = graph::get_parameter_info(node, index);
        info->power = power;
        info->limit_mode = mode;
    }
    std::array<f64, 2>& pair(i64 index, i64 c) { return node->parameter_randomization.at(index)[usize(c)]; }
};

TEST_F(Random_Range, ShownValuesFollowBoundsAndPower) {
    struct Case {
        const char* what;
        f64 lo, hi, power;
        std::array<f64, 2> pair, shown;
    };
    const Case cases[] = {
        {"the example: zero a quarter along", -10, 30, 1, {0.25, 1}, {0, 30}},
        {"positive bounds, power 2", 0, 10, 2, {0.5, 1}, {2.5, 10}},
        {"positive lower bound", 10, 20, 2, {0, 0.5}, {10, 12.5}},
        {"across zero, power 2, upper side", -10, 30, 2, {0, 0.625}, {-10, 7.5}},
        {"across zero, power 2, lower side", -10, 30, 2, {0.125, 0.25}, {-2.5, 0}},
        {"across zero, power 3", -20, 20, 3, {0, 0.75}, {-20, 2.5}},
        {"power 0 counts as 1", 0, 8, 0, {0.25, 0.5}, {2, 4}},
        {"ends clamped to 0..1 on reading", 0, 10, 1, {-0.5, 1.5}, {0, 10}},
        {"a zero-width upper side", -10, 0, 1, {0.5, 1}, {-5, 0}},
        {"equal bounds", 5, 5, 2, {0.3, 0.7}, {5, 5}},
        {"reversed bounds stand for the same range", 10, 0, 1, {0.3, 0.7}, {3, 7}},
        {"a pair that is not a number", -10, 30, 1, {NaN, 0.5}, {-10, 30}},
        {"an infinite end", 0, 10, 1, {0.5, std::numeric_limits<f64>::infinity()}, {0, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shape(P_FREQUENCY, c.lo, c.hi, c.power);
        pair(P_FREQUENCY, 0) = c.pair;
        const std::array<f64, 2> v = random_range_values(node, P_FREQUENCY, 0);
        EXPECT_NEAR(v[0], c.shown[0], 1e-12);
        EXPECT_NEAR(v[1], c.shown[1], 1e-12);
    }
    // Each component has its own pair.
    shape(P_OFFSETS, 0, 10, 1);
    pair(P_OFFSETS, 2) = {0.1, 0.2};
    EXPECT_NEAR(random_range_values(node, P_OFFSETS, 2)[1], 2, 1e-12);
    EXPECT_NEAR(random_range_values(node, P_OFFSETS, 1)[1], 10, 1e-12);
    // No entry, no range.
    EXPECT_EQ(random_range_values(node, P_ROLL, 0), (std::array<f64, 2>{0, 0}));
}

TEST_F(Random_Range, StoredPairsMapBackToTheShownValues) {
    struct Case {
        f64 lo, hi, power;
        std::array<f64, 2> pair;
    };
    const Case cases[] = {
        {0, 10, 1, {0.2, 0.9}},   {0, 10, 2, {0.3, 0.8}},   {10, 20, 0.5, {0.1, 0.6}}, {-10, 30, 1, {0.1, 0.6}},
        {-10, 30, 2, {0.05, 0.9}}, {-10, 30, 3, {0.2, 0.25}}, {-20, 20, 2, {0.5, 1}},   {-10, 0, 2, {0.25, 0.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << " " << c.hi << " " << c.power << " " << c.pair[0]);
        shape(P_FREQUENCY, c.lo, c.hi, c.power);
        pair(P_FREQUENCY, 0) = c.pair;
        const std::array<f64, 2> shown = random_range_values(node, P_FREQUENCY, 0);
        pair(P_FREQUENCY, 0) = {-1, -1};
        store_random_range(node, P_FREQUENCY, 0, shown);
        EXPECT_NEAR(pair(P_FREQUENCY, 0)[0], c.pair[0], 1e-9);
        EXPECT_NEAR(pair(P_FREQUENCY, 0)[1], c.pair[1], 1e-9);
        const std::array<f64, 2> again = random_range_values(node, P_FREQUENCY, 0);
        EXPECT_NEAR(again[0], shown[0], 1e-9);
        EXPECT_NEAR(again[1], shown[1], 1e-9);
        EXPECT_EQ(graph::get_parameter_bounds(node, P_FREQUENCY), (std::array<f64, 2>{c.lo, c.hi})) << "unchanged";
    }
    // Bounds without extent and a value that is not a number store finite ends.
    shape(P_FREQUENCY, 5, 5, 2);
    store_random_range(node, P_FREQUENCY, 0, {5, 5});
    EXPECT_TRUE(std::isfinite(pair(P_FREQUENCY, 0)[0]) && std::isfinite(pair(P_FREQUENCY, 0)[1]));
    shape(P_FREQUENCY, 0, 10, 2);
    store_random_range(node, P_FREQUENCY, 0, {NaN, 5});
    EXPECT_TRUE(std::isfinite(pair(P_FREQUENCY, 0)[0]) && std::isfinite(pair(P_FREQUENCY, 0)[1]));
    // Ends outside the bounds widen them first; the pair lies within 0..1 of the new bounds.
    shape(P_FREQUENCY, 0, 10, 1);
    store_random_range(node, P_FREQUENCY, 0, {-10, 30});
    EXPECT_EQ(graph::get_parameter_bounds(node, P_FREQUENCY), (std::array<f64, 2>{-10, 30}));
    EXPECT_NEAR(pair(P_FREQUENCY, 0)[0], 0, 1e-12);
    EXPECT_NEAR(pair(P_FREQUENCY, 0)[1], 1, 1e-12);
}

// The slider in a 300-pixel cell: a click on a half types that end the next frame.
class Random_Range_Slider : public Random_Range {
protected:
    test_support::Ui_Harness ui;
    qui::Rect cell;

    void frame() {
        ui.frame([&](qui::Context& ctx) {
            qui::layout_row(ctx, {qui::Unit(300)}, {qui::Unit(24)}, true);
            relvyn::parameter_random_button(ctx, node, P_FREQUENCY, 0);
            cell = ctx.last_rect;
        });
        ui.advance(1.0);
    }
    void type_end(bool high, const char* text) {
        frame();
        ui.move(cell.x + (high ? cell.w - 40 : 40), cell.y + 4);
        frame();
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
        frame();
        ui.type(text);
        frame();
        ui.tap(qui::Key::Return);
        frame();
        ui.move(700, 500);
        frame();
        frame();
    }
};

TEST_F(Random_Range_Slider, TypedEndsWidenTheBoundsAsTheModeAllows) {
    struct Case {
        i64 mode;
        bool high;
        const char* typed;
        std::array<f64, 2> bounds, shown;
    };
    const Case cases[] = {
        {0, false, "-20", {-20, 10}, {-20, 6}}, {0, true, "50", {0, 50}, {2, 50}},
        {1, false, "-20", {0, 10}, {0, 6}},     {1, true, "50", {0, 10}, {2, 10}},
        {2, false, "-20", {-20, 10}, {-20, 6}}, {2, true, "50", {0, 10}, {2, 10}},
        {3, false, "-20", {0, 10}, {0, 6}},     {3, true, "50", {0, 50}, {2, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.high ? " high " : " low ") << c.typed);
        shape(P_FREQUENCY, 0, 10, 1, c.mode);
        pair(P_FREQUENCY, 0) = {0.2, 0.6};
        type_end(c.high, c.typed);
        EXPECT_EQ(graph::get_parameter_bounds(node, P_FREQUENCY), c.bounds);
        const std::array<f64, 2> v = random_range_values(node, P_FREQUENCY, 0);
        EXPECT_NEAR(v[0], c.shown[0], 1e-9);
        EXPECT_NEAR(v[1], c.shown[1], 1e-9);
        EXPECT_GE(pair(P_FREQUENCY, 0)[0], 0);
        EXPECT_LE(pair(P_FREQUENCY, 0)[1], 1 + 1e-12);
    }
}

// Drawing never writes: a stored pair beyond 0..1 or not finite, and bounds without extent, stay as they
// are frame after frame.
TEST_F(Random_Range_Slider, DrawingLeavesPairAndBoundsAlone) {
    struct Case {
        f64 lo, hi;
        std::array<f64, 2> pair;
    };
    const Case cases[] = {{0, 10, {-0.5, 1.5}}, {5, 5, {0.3, 0.7}}, {10, 0, {0.3, 0.7}}, {-10, 30, {0.25, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << " " << c.hi);
        shape(P_FREQUENCY, c.lo, c.hi, 2);
        pair(P_FREQUENCY, 0) = c.pair;
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(pair(P_FREQUENCY, 0), c.pair);
        EXPECT_EQ(node->bounds_overrides.at(P_FREQUENCY), (std::array<f64, 2>{c.lo, c.hi}));
    }
    pair(P_FREQUENCY, 0) = {NaN, 0.5};
    shape(P_FREQUENCY, 0, 10, 1);
    frame();
    EXPECT_TRUE(std::isnan(pair(P_FREQUENCY, 0)[0]));
}

}  // namespace

// A timeline key's value in its parameter's terms: the kinds and lane counts per parameter type, the
// number, boolean and enumeration mappings, and the box through the harness: the editing box limiting a
// key beyond 0..1, typed values stored under the bounds they widen while the parameter keeps its
// normalized position, the checkbox, and the display mode that changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "curve/curve.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/layout.h"
#include "qui/text_edit.h"
#include "relvyn/ui/timeline/timeline.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using namespace graph_test;

class Key_Value : public Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        w = make<Node_Wave>();
        n = &w->node;
    }

    // One frame with the key's box alone on the first row.
    void frame(i64 param, i64 component, curve::Key* key, qui::Widget_Opts opts = {}) {
        ui.frame([&](qui::Context& ctx) {
            qui::layout_row(ctx, {200}, {24}, true);
            key_value_box(ctx, n, param, component, key, opts, core::context().temp_allocator);
            box = ctx.last_rect;
        });
        ui.advance(0.1);
    }

    // Clicks the box (which opens typed entry), types the text and submits it with Return.
    void type_into(i64 param, i64 component, curve::Key* key, const std::string& text) {
        frame(param, component, key);
        ui.move(box.x + box.w / 2, box.y + box.h / 2);
        frame(param, component, key);
        frame(param, component, key);
        ui.press();
        frame(param, component, key);
        ui.release();
        frame(param, component, key);
        frame(param, component, key);
        ASSERT_NE(ui.ctx().text_edit_state.id, 0u) << "typed entry did not open";
        ui.type(text);
        frame(param, component, key);
        ui.tap(qui::Key::Return);
        frame(param, component, key);
        frame(param, component, key);
    }

    test_support::Ui_Harness ui;
    Node_Wave* w = nullptr;
    graph::Node* n = nullptr;
    qui::Rect box;
};

TEST_F(Key_Value, KindsAndLaneCountsFollowTheParameterType) {
    struct Case {
        i64 param;
        Key_Value_Kind kind;
        i64 lanes;
    };
    const Case cases[] = {
        {P_FREQUENCY, Key_Value_Kind::Number, 1},    {P_WAVEFORM, Key_Value_Kind::Enumeration, 1},
        {P_ROLL, Key_Value_Kind::Number, 1},         {P_SEED, Key_Value_Kind::Number, 1},
        {P_TINT, Key_Value_Kind::Number, 3},         {P_TINT_ALPHA, Key_Value_Kind::Number, 4},
        {P_TITLE, Key_Value_Kind::None, 1},          {P_ENABLED, Key_Value_Kind::Boolean, 1},
        {P_RANGE, Key_Value_Kind::Number, 2},        {P_RAMP, Key_Value_Kind::Number, 3},
        {P_OFFSETS, Key_Value_Kind::Number, 4},      {P_CELLS, Key_Value_Kind::Number, 3},
        {P_MODE, Key_Value_Kind::Enumeration, 1},    {P_SHAPE, Key_Value_Kind::Enumeration, 1},  // named enum
        {P_SPARE, Key_Value_Kind::None, 1},          {99, Key_Value_Kind::None, 1},              // missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        EXPECT_EQ(key_value_kind(n, c.param), c.kind);
        EXPECT_EQ(parameter_component_count(n, c.param), c.lanes);
    }
    EXPECT_EQ(key_value_kind(nullptr, 0), Key_Value_Kind::None);
    EXPECT_EQ(parameter_component_count(nullptr, 0), 1);
}

TEST_F(Key_Value, NumbersMapThroughBoundsAndPower) {
    struct Case {
        const char* what;
        f64 lo, hi, power, v, x;
    };
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const Case cases[] = {
        {"zero at a quarter", -1, 3, 1, 0.25, 0},
        {"lower bound", -1, 3, 1, 0, -1},
        {"upper bound", -1, 3, 1, 1, 3},
        {"above zero", -1, 3, 1, 0.625, 1.5},
        {"below zero", -1, 3, 1, 0.125, -0.5},
        {"power 2", 0, 10, 2, 0.5, 2.5},
        {"power 2 around zero", -2, 6, 2, 0.625, 1.5},
        {"beyond 1 shows the upper bound", 0, 10, 1, 1.3, 10},
        {"below 0 shows the lower bound", -1, 3, 1, -0.4, -1},
        {"NaN shows the lower bound", 2, 4, 1, nan, 2},
        {"equal bounds", 5, 5, 1, 0.7, 5},
        {"bad power counts as 1", 0, 10, -3, 0.25, 2.5},
        {"bad power counts as 1 (infinite)", 0, 10, std::numeric_limits<f64>::infinity(), 0.25, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        n->bounds_overrides[P_FREQUENCY] = {c.lo, c.hi};
        wave->parameters[P_FREQUENCY].power = c.power;
        const f64 x = key_number_value(n, P_FREQUENCY, c.v);
        EXPECT_NEAR(x, c.x, 1e-12);
    }
}

TEST_F(Key_Value, BooleansAndEnumerationsAreStepped) {
    EXPECT_TRUE(key_boolean_value(0.5));
    EXPECT_TRUE(key_boolean_value(1.3));
    EXPECT_FALSE(key_boolean_value(0.4999));
    EXPECT_FALSE(key_boolean_value(std::nan("")));
    // Four entries: the first at the top of the range, the last at the bottom.
    struct Case {
        f64 v;
        i64 index;
    };
    const Case cases[] = {{1, 0}, {0.76, 0}, {0.75, 1}, {0.625, 1}, {0.5, 2}, {0.2, 3}, {0, 3},
                          {-2, 3}, {1.5, 0}, {std::nan(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(key_enum_index(c.v, 4), c.index) << c.v;
    EXPECT_EQ(key_enum_index(0.3, 0), 0);  // an enumeration without entries
    EXPECT_EQ(key_enum_value(1, 4), 0.625);
    EXPECT_EQ(key_enum_value(0, 4), 0.875);
    EXPECT_EQ(key_enum_value(3, 4), 0.125);
    for (i64 i = 0; i < 4; ++i) EXPECT_EQ(key_enum_index(key_enum_value(i, 4), 4), i);
}

TEST_F(Key_Value, AnEditingBoxLimitsAKeyBeyondTheRangeInItsFirstFrame) {
    n->bounds_overrides[P_SEED] = {0, 10};
    w->seed.value = 4;
    curve::Key above{.value = 1.3};
    frame(P_SEED, 0, &above);
    EXPECT_EQ(above.value, 1);
    EXPECT_EQ(w->seed.value, 4);  // the parameter keeps its value
    curve::Key below{.value = -0.5};
    frame(P_SEED, 0, &below);
    EXPECT_EQ(below.value, 0);
    curve::Key nan{.value = std::nan("")};
    frame(P_SEED, 0, &nan);
    EXPECT_EQ(nan.value, 0);  // never NaN
    // Without input a key inside the range keeps its value.
    curve::Key inside{.value = 0.37};
    for (int i = 0; i < 3; ++i) frame(P_SEED, 0, &inside);
    EXPECT_NEAR(inside.value, 0.37, 1e-12);
    EXPECT_EQ(w->seed.value, 4);
    EXPECT_EQ(n->bounds_overrides[P_SEED], (std::array<f64, 2>{0, 10}));
    EXPECT_TRUE(assertions().empty());
}

TEST_F(Key_Value, ADisplayBoxChangesNothing) {
    n->bounds_overrides[P_SEED] = {0, 10};
    w->seed.value = 4;
    for (i64 param : {P_SEED, P_ENABLED, P_MODE, P_TITLE}) {
        SCOPED_TRACE(param);
        curve::Key key{.value = 1.3};
        frame(param, 0, &key, qui::Widget_Opt::No_Frame);
        frame(param, 0, &key, qui::Widget_Opt::No_Frame);
        EXPECT_EQ(key.value, 1.3);
    }
    EXPECT_EQ(w->seed.value, 4);
}

TEST_F(Key_Value, TypedValuesAreStoredUnderTheBoundsTheyWiden) {
    struct Case {
        const char* what;
        i64 limit_mode;
        const char* typed;
        f64 key;            // the key's value afterwards
        f64 hi;             // the parameter's upper bound afterwards
        f64 parameter;      // the parameter's value afterwards (it stood at 5)
    };
    const Case cases[] = {
        {"inside the bounds", 0, "2.5", 0.25, 10, 5},
        {"beyond the bounds, allowed", 0, "20", 1, 20, 10},
        {"beyond the bounds, upper hard", 2, "20", 1, 10, 5},
        {"beyond the bounds, both hard", 1, "20", 1, 10, 5},
        {"beyond the bounds, lower hard", 3, "20", 1, 20, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        n->bounds_overrides[P_SEED] = {0, 10};
        wave->parameters[P_SEED].limit_mode = c.limit_mode;
        w->seed.value = 5;
        curve::Key key{.value = 0};
        type_into(P_SEED, 0, &key, c.typed);
        EXPECT_NEAR(key.value, c.key, 1e-12);
        EXPECT_EQ(graph::get_parameter_bounds(n, P_SEED)[1], c.hi);
        EXPECT_NEAR(w->seed.value, c.parameter, 1e-12);
    }
}

TEST_F(Key_Value, TypedValuesUseThePowerAndTheComponent) {
    // frequency: [0, 10] with power 2; 2.5 lies at 0.5.
    curve::Key key{.value = 0};
    type_into(P_FREQUENCY, 0, &key, "2.5");
    EXPECT_NEAR(key.value, 0.5, 1e-12);
    // The third component of a colour: only that component is written and put back.
    n->bounds_overrides[P_TINT] = {0, 255};
    w->tint = graph::Color_Rgb{{10, 20, 30}};
    curve::Key blue{.value = 0};
    type_into(P_TINT, 2, &blue, "51");
    EXPECT_NEAR(blue.value, 0.2, 1e-12);
    EXPECT_EQ(w->tint.v[0], 10);
    EXPECT_EQ(w->tint.v[1], 20);
    EXPECT_NEAR(w->tint.v[2], 30, 1e-9);
    EXPECT_TRUE(assertions().empty());
}

TEST_F(Key_Value, TheCheckboxStoresOneOrZero) {
    // A key at 0.5 shows ticked, so a click clears it; one below shows clear, so a click sets it.
    struct Case {
        f64 before, after;
    };
    for (const Case c : {Case{0.5, 0}, Case{0.2, 1}, Case{0.9, 0}}) {
        SCOPED_TRACE(c.before);
        curve::Key key{.value = c.before};
        frame(P_ENABLED, 0, &key);
        ui.move(box.x + 8, box.y + box.h / 2);
        frame(P_ENABLED, 0, &key);
        frame(P_ENABLED, 0, &key);
        ui.press();
        frame(P_ENABLED, 0, &key);
        ui.release();
        frame(P_ENABLED, 0, &key);
        EXPECT_EQ(key.value, c.after);
        ui.move(700, 500);
        frame(P_ENABLED, 0, &key);
    }
    EXPECT_TRUE(w->enabled);  // the parameter is not touched
}

}  // namespace

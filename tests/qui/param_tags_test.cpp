// Layout tag rows through the harness: which strings are tags, text and blank rows, locked and flagged
// rows (names the type does not have draw nothing), curve rows with presets and flips, the modulator tag
// on a type without an output procedure, and the modulation-range conversions the "#range" sliders use.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "curve/curve.h"
#include "graph/graph_fixture.h"
#include "graph/mapping.h"
#include "qui/context.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/layout.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using namespace qui::graph::parameters;
using namespace graph_test;
using test_support::Ui_Harness;

class Param_Tags : public Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        n = &make<Node_Wave>()->node;
        pctx.tour_targets = &tour;
        widget_test::fake_icons(ui.ctx(), {"circle", "reset", "attention_color", "curve_align_up"});
    }
    // One frame with the tag's row; returns whether it was handled and how far the layout moved down.
    std::pair<bool, i32> row(std::string_view tag) {
        bool handled = false;
        i32 moved = 0;
        tour.clear();
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {0}, {Size_Id::Height}, true);
            const i32 before = ctx.layout_stack.back().next_row;
            handled = parameters_tag_row(ctx, &pctx, n, Color{200, 100, 50, 255}, tag);
            moved = ctx.layout_stack.back().next_row - before;
        });
        ui.advance(0.05);
        return {handled, moved};
    }
    usize primitive_count() { return ui.decode().primitives.size(); }

    Ui_Harness ui;
    ::graph::Node* n = nullptr;
    Parameter_Panel_Context pctx;
    std::unordered_map<std::string, Rect> tour;
};

TEST_F(Param_Tags, WhichStringsAreTagsAndWhatTheyDraw) {
    struct Case {
        std::string tag;
        bool handled;
        bool draws;
    };
    const Case cases[] = {
        {"#label Some words", true, true},
        {"#warning Careful", true, true},
        {"#text Yaw: 12.500", true, true},
        {"#text no colon here", true, false},
        {"#space", true, false},
        {"#spaces", false, false},
        {"#modulator_output", true, false},  // a type without an output procedure: nothing to preview
        {"#modulator_outputs", false, false},
        {"#locked frequency", true, true},
        {"#locked no_such_parameter", true, false},
        {"#attention exposed.roll Watch out", true, true},
        {"#attention no_such_parameter Watch out", true, false},
        {"#curve_data0", false, false},  // the node has no curves
        {"#filename", false, false},
        {"frequency", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const auto [handled, moved] = row(c.tag);
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(primitive_count() > 0, c.draws);
    }
    // "#space" leaves a gap of 8 units; the locked row is drawn as a parameter row (its tour targets).
    EXPECT_EQ(row("#space").second, resolve_unit(ui.ctx(), Unit(8)) + ui.ctx().style.size(Size_Id::Spacing_Y));
    row("#locked frequency");
    EXPECT_TRUE(tour.contains("node_details/first_parameter_name"));
    row("#locked no_such_parameter");
    EXPECT_TRUE(tour.empty()) << "parameter 0 must not be shown in its place";
}

TEST_F(Param_Tags, LockedRowsDoNotEdit) {
    reinterpret_cast<Node_Wave*>(n)->frequency = 4;
    row("#locked frequency");
    const Rect label = tour.at("node_details/first_parameter_name");
    // Drag across the value cell to the right of the label.
    const i32 y = label.y + label.h / 2;
    ui.move(label.x + label.w + 60, y);
    row("#locked frequency");
    ui.press();
    row("#locked frequency");
    ui.move(label.x + label.w + 200, y);
    row("#locked frequency");
    ui.release();
    row("#locked frequency");
    EXPECT_EQ(reinterpret_cast<Node_Wave*>(n)->frequency, 4);
}

TEST_F(Param_Tags, CurveRowsPresetsAndFlips) {
    n->curve_datas.resize(2);
    n->curve_datas[1].label = "Falloff";
    ::graph::apply_curve_preset(n, 1, curve::Curve_Preset::Ramp_up);
    EXPECT_TRUE(row("#curve_data1").first);
    EXPECT_FALSE(row("#curve_data5").first);
    EXPECT_FALSE(row("#curve_data").first);
    // "##On" through the row: found by hovering the preset strip below the editor.
    u64 on = 0;
    ui.frame([&](Context& ctx) {
        push_id(ctx, "#curve_data1");
        on = get_id(ctx, "##On");
        pop_id(ctx);
    });
    Int2 at{-1, -1};
    for (i32 y = 130; y < 220 && at[0] < 0; y += 4)
        for (i32 x = 270; x < 320 && at[0] < 0; x += 6) {
            ui.move(x, y);
            row("#curve_data1");
            row("#curve_data1");
            if (ui.ctx().hover_id == on) at = {x, y};
        }
    ASSERT_GE(at[0], 0);
    ui.press();
    row("#curve_data1");
    ui.release();
    row("#curve_data1");
    for (const curve::Key* k : n->curve_datas[1].keys) EXPECT_EQ(k->value, 1);

    // The other preset buttons sit right of "##On" on its line; each gives the keys its preset gives.
    n->curve_datas[0].label = "Reference";
    struct Button {
        std::string_view label;
        curve::Curve_Preset preset;
    };
    const Button buttons[] = {
        {"##Off", curve::Curve_Preset::All_off},
        {"##Down", curve::Curve_Preset::Ramp_down},
        {"##UpDown", curve::Curve_Preset::Ramp_up_down},
        {"##DownUp", curve::Curve_Preset::Ramp_down_up},
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.label);
        u64 id = 0;
        ui.frame([&](Context& ctx) {
            push_id(ctx, "#curve_data1");
            id = get_id(ctx, b.label);
            pop_id(ctx);
        });
        i32 x = -1;
        for (i32 px = at[0]; px < 800 && x < 0; px += 4) {
            ui.move(px, at[1]);
            row("#curve_data1");
            row("#curve_data1");
            if (ui.ctx().hover_id == id) x = px;
        }
        ASSERT_GE(x, 0);
        ::graph::apply_curve_preset(n, 1, curve::Curve_Preset::All_on);
        ui.press();
        row("#curve_data1");
        ui.release();
        row("#curve_data1");
        ::graph::apply_curve_preset(n, 0, b.preset);
        const curve::Key_List& got = n->curve_datas[1].keys;
        const curve::Key_List& want = n->curve_datas[0].keys;
        ASSERT_EQ(got.size(), want.size());
        for (usize j = 0; j < got.size(); ++j) {
            EXPECT_EQ(got[j]->position, want[j]->position);
            EXPECT_EQ(got[j]->value, want[j]->value);
        }
    }

    // Flips of a rising line.
    ::graph::apply_curve_preset(n, 1, curve::Curve_Preset::Ramp_up);
    curve::Key_List& keys = n->curve_datas[1].keys;
    ASSERT_GE(keys.size(), 2u);
    keys.front()->tangents[1].delta_time = 0.1;
    keys.front()->tangents[1].delta_value = 0.2;
    const f64 first_value = keys.front()->value, last_value = keys.back()->value;
    flip_curve_keys(keys, false);
    EXPECT_EQ(keys.front()->value, 1 - first_value);
    EXPECT_EQ(keys.back()->value, 1 - last_value);
    EXPECT_EQ(keys.front()->tangents[1].delta_value, -0.2);
    flip_curve_keys(keys, true);
    EXPECT_EQ(keys.front()->position, 1);  // the key that was at 0; the list now runs in falling order
    EXPECT_EQ(keys.front()->tangents[0].delta_time, -0.1) << "the outgoing tangent became the incoming one";
    EXPECT_EQ(keys.front()->tangents[0].delta_value, -0.2);
}

TEST(Param_Range_Conversions, BoundsToValuesAndBack) {
    struct Case {
        f64 min, max, power, bound, value;
    };
    const Case cases[] = {
        {-1, 1, 1, 0.5, 0},     {-1, 1, 1, 0, -1},     {-1, 1, 1, 1, 1},       // crossing 0
        {0, 10, 1, 0.25, 2.5},  {0, 10, 2, 0.5, 2.5},                          // starting at 0, power 2
        {-4, 0, 1, 1, 0},       {-4, 0, 1, 0, -4},                             // ending at 0
        {3, 3, 1, 0.7, 3},                                                     // equal bounds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " ^" << c.power << " @" << c.bound);
        const f64 v = ::graph::normalized_to_value(c.bound, c.min, c.max, c.power);
        EXPECT_NEAR(v, c.value, 1e-12);
        EXPECT_TRUE(std::isfinite(::graph::value_to_normalized(v, c.min, c.max, c.power)));
        if (c.min != c.max) { EXPECT_NEAR(::graph::value_to_normalized(v, c.min, c.max, c.power), c.bound, 1e-12); }
    }
}

}  // namespace

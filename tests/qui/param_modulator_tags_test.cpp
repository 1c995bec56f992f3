// The "#modulator_output" tag row on the graph's oscillator: the three preview graphs dimmed by the
// components its links feed, and the parameters it drives on two nodes, the upper node first with its
// header, each row under its list position.
#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <unordered_map>

#include "graph/modulator_fixture.h"
#include "qui/context.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/layout.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

// A node with two driven three-component parameters: one-letter component names and long ones.
struct Node_Triples {
    ::graph::Node node;
    f64 shortnames[3] = {};
    f64 longnames[3] = {};
};
CORE_RECORD(Node_Triples, node, shortnames, longnames);

using namespace qui;
using namespace qui::graph::parameters;
using namespace modulator_test;
using test_support::Ui_Harness;

class Modulator_Tag : public Modulator_Test {
protected:
    void SetUp() override {
        Modulator_Test::SetUp();
        g = ::graph::new_context(&registry);
        osc = ::graph::new_node(&registry, core::type_of<Oscillator>());
        upper = ::graph::new_node(&registry, core::type_of<Node_Receiver>());
        lower = ::graph::new_node(&registry, core::type_of<Node_Receiver>());
        for (::graph::Node* n : {osc, upper, lower}) ::graph::add_node_without_selecting(g, n);
        upper->pos = {0, -50};
        lower->pos = {0, 100};
        pctx.graph_context = g;
        pctx.tour_targets = &tour;
        widget_test::fake_icons(ui.ctx(), {"circle", "node_graph"});
        ui.window_rect = {0, 0, 1000, 600};
    }
    void TearDown() override {
        ::graph::delete_context(g);
        Modulator_Test::TearDown();
    }
    bool frame() {
        bool handled = false;
        tour.clear();
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {0}, {Size_Id::Height}, true);
            handled = parameters_tag_row(ctx, &pctx, osc, Color{200, 100, 50, 255}, "#modulator_output");
        });
        ui.advance(0.05);
        return handled;
    }
    usize dimmer_primitives() {
        const Color dimmer = ui.ctx().style.color(Color_Id::Dimmer);
        usize n = 0;
        for (const auto& p : ui.decode().primitives) n += p.color == dimmer;
        return n;
    }

    Ui_Harness ui;
    ::graph::Graph_Context* g = nullptr;
    ::graph::Node *osc = nullptr, *upper = nullptr, *lower = nullptr;
    Parameter_Panel_Context pctx;
    std::unordered_map<std::string, Rect> tour;
};

TEST_F(Modulator_Tag, PreviewAndDrivenParameters) {
    // Without links: three dimmed graphs and no driven rows.
    EXPECT_TRUE(frame());
    const usize unlinked = dimmer_primitives();
    EXPECT_FALSE(tour.contains("node_details/first_cycle_button"));

    // Driving one number parameter on each node: X drawn normally, Y and Z dimmed; one row per node.
    link(osc, ::graph::add_parameter_pin(lower, 0));
    link(osc, ::graph::add_parameter_pin(upper, 0));
    EXPECT_TRUE(frame());
    const usize one_component = dimmer_primitives();
    EXPECT_LT(one_component, unlinked);
    ASSERT_TRUE(tour.contains("node_details/first_cycle_button"));

    // The upper node's header comes first: a click on it makes that node current.
    u64 first_header = 0;
    ui.frame([&](Context& ctx) {
        const i64 j = 0;
        push_id_raw(ctx, get_id_bytes(ctx, &j, sizeof j));
        first_header = get_id(ctx, "Receiver");
        pop_id(ctx);
    });
    Int2 at{-1, -1};
    for (i32 y = 20; y < 200 && at[0] < 0; y += 4) {
        ui.move(300, y);
        frame();
        frame();
        if (ui.ctx().hover_id == first_header) at = {300, y};
    }
    ASSERT_GE(at[0], 0);
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_EQ(g->active_node_id, upper->id);
    EXPECT_TRUE(assertion_messages().empty()) << assertion_messages().front();
}

// The driven row's "#range" slider: its low handle dragged over half the track stores the lower
// modulation bound 0.5 (normalized through the parameter's mapping, 0 ... 10 here), the upper stays 1.
TEST_F(Modulator_Tag, RangeHandleDragStoresTheBound) {
    link(osc, ::graph::add_parameter_pin(upper, 0));
    EXPECT_TRUE(frame());
    u64 range_id = 0;
    ui.frame([&](Context& ctx) {
        const i64 j = 0, c = 0;
        push_id_raw(ctx, get_id_bytes(ctx, &j, sizeof j));
        push_id_raw(ctx, get_id_bytes(ctx, &j, sizeof j));
        push_id_raw(ctx, get_id_bytes(ctx, &c, sizeof c));
        range_id = get_id(ctx, "#range");
        pop_id(ctx);
        pop_id(ctx);
        pop_id(ctx);
    });
    auto hovered = [&](i32 x, i32 y) {
        ui.move(x, y);
        frame();
        frame();
        return ui.ctx().hover_id == range_id;
    };
    Int2 at{-1, -1};
    for (i32 y = 20; y < 300 && at[0] < 0; y += 4)
        for (i32 x = 200; x < 900 && at[0] < 0; x += 40)
            if (hovered(x, y)) at = {x, y};
    ASSERT_GE(at[0], 0);
    // The track's edges and bottom, found by the hover.
    i32 left = at[0], right = at[0], bottom = at[1];
    while (hovered(left - 1, at[1])) --left;
    while (hovered(right + 1, at[1])) ++right;
    while (hovered(at[0], bottom + 1)) ++bottom;
    const i32 width = right - left + 1;
    ASSERT_GT(width, 40);
    // The low handle hangs left of the span's start, across the track's bottom edge.
    const i32 u = resolve_unit(ui.ctx(), Unit(1));
    ui.move(left - 4 * u, bottom);
    frame();
    frame();
    ui.press();
    frame();
    ui.move(left - 4 * u + width / 2, bottom);
    frame();
    ui.release();
    frame();
    const auto it = upper->parameter_modulation_bounds.find(0);
    ASSERT_NE(it, upper->parameter_modulation_bounds.end());
    EXPECT_NEAR(it->second[0][0], 0.5, 0.5 / width + 1e-12);
    EXPECT_EQ(it->second[0][1], 1);
}

// The name column of driven rows: 4 units for one-letter component names, 20 for longer ones with the
// label 16 units narrower (168 instead of 184 on the further rows). Both keep the range sliders in one
// column: the slider of each component starts at the same x for both parameters.
TEST_F(Modulator_Tag, NameColumnKeepsTheSlidersAligned) {
    static ::graph::Node_Info info;  // the registry keeps a pointer to it past the test body
    info = {};
    info.base.label = "Triples";
    for (const char* name : {"shortnames", "longnames"}) {
        ::graph::Parameter_Info p;
        p.name = name;
        p.min = -1;
        p.max = 1;
        p.default_value = ::graph::Parameter_Default::of(std::array<f64, 3>{0, 0, 0});
        if (std::string_view(name) == "longnames") p.component_labels = {"Red", "Green", "Blue"};
        else p.component_labels = {"X", "Y", "Z"};
        info.parameters.push_back(p);
    }
    ASSERT_TRUE(::graph::registry_add_node<Node_Triples>(&registry, &info));
    ::graph::Node* t = ::graph::new_node(&registry, core::type_of<Node_Triples>());
    ::graph::add_node_without_selecting(g, t);
    link(osc, ::graph::add_parameter_pin(t, 0));
    link(osc, ::graph::add_parameter_pin(t, 1));
    EXPECT_TRUE(frame());
    // The left edge of row j's slider of component c, found by the hover.
    auto slider_left = [&](i64 j, i64 c) {
        u64 id = 0;
        ui.frame([&](Context& ctx) {
            push_id_raw(ctx, get_id_bytes(ctx, &j, sizeof j));
            push_id_raw(ctx, get_id_bytes(ctx, &j, sizeof j));
            push_id_raw(ctx, get_id_bytes(ctx, &c, sizeof c));
            id = get_id(ctx, "#range");
            pop_id(ctx);
            pop_id(ctx);
            pop_id(ctx);
        });
        auto hovered = [&](i32 x, i32 y) {
            ui.move(x, y);
            frame();
            frame();
            return ui.ctx().hover_id == id;
        };
        for (i32 y = 20; y < 580; y += 6)
            for (i32 x = 200; x < 900; x += 60)
                if (hovered(x, y)) {
                    i32 left = x;
                    while (hovered(left - 1, y)) --left;
                    return left;
                }
        return -1;
    };
    for (const i64 c : {0, 1}) {
        SCOPED_TRACE(c);
        const i32 short_left = slider_left(0, c), long_left = slider_left(1, c);
        ASSERT_GE(short_left, 0);
        EXPECT_EQ(long_left, short_left);
    }
}

TEST_F(Modulator_Tag, MathExpressionWithAMessage) {
    ::graph::Node* math = ::graph::new_node(&registry, core::type_of<Math>());
    ::graph::add_node_without_selecting(g, math);
    reinterpret_cast<Math*>(math)->fields.expressions[0] = "a +* 2";
    std::string attention;
    for (const std::string& e : ::graph::get_node_parameters(math, "Main"))
        if (e.rfind("#attention expressions.0 ", 0) == 0) attention = e;
    ASSERT_FALSE(attention.empty());
    for (const std::string& tag : {attention, std::string("#attention expressions.0")}) {
        SCOPED_TRACE(tag);
        tour.clear();
        bool handled = false;
        usize drawn = 0;
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {0}, {Size_Id::Height}, true);
            handled = parameters_tag_row(ctx, &pctx, math, Color{200, 100, 50, 255}, tag);
        });
        drawn = ui.decode().primitives.size();
        EXPECT_TRUE(handled);
        EXPECT_GT(drawn, 0u);
        EXPECT_TRUE(tour.contains("node_details/first_parameter_name"));
    }
    EXPECT_TRUE(assertion_messages().empty()) << assertion_messages().front();
}

}  // namespace

// The "#modulator_output" tag row on the graph's oscillator: the three preview graphs dimmed by the
// components its links feed, and the parameters it drives on two nodes, the upper node first with its
// header, each row under its list position.
#include <gtest/gtest.h>

#include <unordered_map>

#include "graph/modulator_fixture.h"
#include "qui/context.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/layout.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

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

TEST_F(Modulator_Tag, MathExpressionWithAMessage) {
    ::graph::Node* math = ::graph::new_node(&registry, core::type_of<Math>());
    ::graph::add_node_without_selecting(g, math);
    reinterpret_cast<Math*>(math)->fields.expressions[0] = "a +* 2";
    std::string attention;
    for (const std::string& e : ::graph::get_node_parameters(math, "Main"))
        if (e.rfind("#attention expressions.0 ", 0) == 0) attention = e;
    ASSERT_FALSE(attention.empty());
    for (const std::string tag : {attention, std::string("#attention expressions.0")}) {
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

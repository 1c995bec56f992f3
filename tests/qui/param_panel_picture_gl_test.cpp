// A picture of the parameter panel for review: a node with three tabs, the second section collapsed, the
// first section's header flashing after its tab was chosen, a framed row and the cycler's legend open
// over the first row. Saved under <build>/test_output/ui_harness and sampled with a tolerance.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "graph/graph.h"
#include "picture_fixture.h"
#include "qui/graph/node_ui.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/layout.h"
#include "qui/window.h"

namespace {

using namespace qui;
using namespace qui::graph::parameters;

struct Node_Terrace {
    ::graph::Node node;
    f64 p[8] = {};
    ::graph::Color_Rgb tint{};
};
CORE_RECORD(Node_Terrace, node, p, tint);

void terrace_parameters(::graph::Node*, std::string_view tab, std::vector<std::string>* res) {
    if (tab == "Main") *res = {"p.0", "p.1", "p.2", "tint"};
    else if (tab == "Steps") *res = {"p.3", "p.4"};
    else if (tab == "Finish") *res = {"p.5", "p.6", "p.7"};
}

class Param_Panel_Picture : public picture_test::Widget_Picture {
protected:
    void SetUp() override {
        info.base.label = "Terraces";
        info.base.tabs = {"Main", "Steps", "Finish"};
        info.base.vtable.get_parameters = terrace_parameters;
        for (int i = 0; i < 8; ++i) {
            ::graph::Parameter_Info p;
            p.name = fmt::format("p.{}", i);
            p.label = fmt::format("Step {}", i + 1);
            p.default_value = ::graph::Parameter_Default::of(0.1 * (i + 1));
            p.max = 1;
            info.parameters.push_back(p);
        }
        ::graph::Parameter_Info tint;
        tint.name = "tint";
        tint.default_value = ::graph::Parameter_Default::of(::graph::Color_Rgb{{0.9, 0.5, 0.2}});
        info.parameters.push_back(tint);
        ASSERT_TRUE(::graph::registry_add_node<Node_Terrace>(&registry, &info));
        node = &::graph::new_node<Node_Terrace>(&registry)->node;
        ::graph::add_parameter_automation(node, 2);
        node->bounds_overrides[1] = {0, 2};
        node->parameter_favorites[0] = true;
        ui_registry.infos[core::type_of<Node_Terrace>()] = {"", Color_Id::Node_Primitive2};
        pctx.node_ui_registry = &ui_registry;
        pctx.focus_request = &focus;
        pctx.tour_targets = &tour;
    }
    void TearDown() override {
        if (node) ::graph::delete_node(node);
        ::graph::registry_fini(&registry);
        Widget_Picture::TearDown();
    }
    ::graph::Registry registry;
    ::graph::Node_Info info;
    ::graph::Node* node = nullptr;
    qui::graph::Node_UI_Registry ui_registry;
    Parameter_Panel_Context pctx;
    Parameter_Focus focus;
    std::unordered_map<std::string, Rect> tour;
};

TEST_F(Param_Panel_Picture, PanelWithSectionsFlashFrameAndLegend) {
    if (!start({720, 480})) GTEST_SKIP() << ui->gl_skip_reason;
    seconds_per_frame = 0.15;
    const auto body = [&](Context& c) {
        tour.clear();
        layout_row(c, {0}, {0}, true);
        parameters_node(c, &pctx, node);
    };
    frame(body);
    // Collapse the second section.
    frame([&](Context& c) {
        push_id_raw(c, get_id_bytes(c, &node->id, sizeof node->id));
        push_id(c, "#parameters");
        const i64 section = 1;
        push_id_raw(c, get_id_bytes(c, &section, sizeof section));
        set_state(c, get_id(c, "Steps"), false);
        pop_id(c);
        pop_id(c);
        pop_id(c);
    });
    frame(body);
    const Rect cycler = tour.at("node_details/first_cycle_button");
    const Rect framed = tour.at("node_details/parameters/p.1");
    ui->move(cycler.x + cycler.w / 2, cycler.y + cycler.h / 2);
    for (int i = 0; i < 4; ++i) frame(body);  // the legend's delay passes
    // The first tab chosen (the view stays at the top) and the second row framed.
    focus = {"Main", false, 1, ui->time};
    frame(body);
    frame(body);
    EXPECT_TRUE(ui->save_png("param_panel_node"));

    // The framed row has an outline 4 units outside it, in the accent blue fading out (so blended with the
    // panel's dark background).
    const auto outline = rgb(framed.x + framed.w / 2, framed.y - 4);
    const auto inside = rgb(framed.x + framed.w / 2, framed.y - 2);
    EXPECT_GT(outline[2], outline[0] + 40);
    EXPECT_GT(distance(outline, inside), 60);
    // The legend's window is drawn beside or above the cycler: bright text on black somewhere right of it.
    EXPECT_GT(differing(Rect{cycler.x + cycler.w + 4, cycler.y - 10, 200, 120}, {0, 0, 0}, 40), 20);
    // The section below the collapsed one still shows its header and rows.
    EXPECT_TRUE(tour.contains("node_details/parameters/p.5"));
    EXPECT_FALSE(tour.contains("node_details/parameters/p.3"));
}

}  // namespace

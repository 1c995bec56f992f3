// The parameter panel of one node on the program's node types: the heightmap noise (three tabs with curve
// tags) and a type without tabs, with the program's node UI registry giving the accent. Tabs, sections,
// the tags handed to the tag procedure in layout order, a focus request naming a collapsed section, the
// scroll spy, and a cycler click on a real row.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "graph/graph.h"
#include "qui/context.h"
#include "qui/graph/node_ui.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/ui/nodes.h"
#include "support/ui_harness.h"

namespace {

using namespace relvyn;
using qui::graph::parameters::Parameter_Focus;
using qui::graph::parameters::Parameter_Panel_Context;

struct Seen_Tag {
    std::string tag;
    qui::Color accent;
};
std::vector<Seen_Tag> seen;

// The stand-in for the program's tag procedure: records the tag and the accent it was drawn with.
void record_tag(qui::Context& ctx, Parameter_Panel_Context*, graph::Node*, std::string_view tag, core::Allocator) {
    seen.push_back({std::string(tag), ctx.style.color(qui::Color_Id::Dynamic_Accent)});
    qui::layout_row(ctx, {0}, {qui::Unit(40)}, true);
    qui::layout_next(ctx);
}

class Ui_Parameters_Node : public ::testing::Test {
protected:
    void SetUp() override {
        nodes::register_node_types(&registry);
        node_ui_registry = qui::graph::Node_UI_Registry{};
        init_ui_node_registry();
        g = graph::new_context(&registry);
        pctx.graph_context = g;
        pctx.node_ui_registry = &node_ui_registry;
        pctx.focus_request = &focus;
        pctx.tour_targets = &tour;
        pctx.tag_widget = record_tag;
        ui.window_rect = {0, 0, 420, 360};
        seen.clear();
    }
    void TearDown() override {
        graph::delete_context(g);
        node_ui_registry = qui::graph::Node_UI_Registry{};
        graph::registry_fini(&registry);
    }
    graph::Node* add(std::string_view type_name) {
        const auto it = registry.node_string_type_map.find(std::string(type_name));
        if (it == registry.node_string_type_map.end()) return nullptr;
        graph::Node* n = graph::new_node(&registry, it->second);
        graph::add_node_without_selecting(g, n);
        return n;
    }
    std::vector<std::string> frame(graph::Node* n) {
        std::vector<std::string> result;
        tour.clear();
        seen.clear();
        ui.frame([&](qui::Context& ctx) {
            qui::layout_row(ctx, {0}, {0}, true);
            result = qui::graph::parameters::parameters_node(ctx, &pctx, n);
        });
        ui.advance(0.05);
        return result;
    }
    i64 top_tab(graph::Node* n) {
        i64 top = 0;
        ui.frame([&](qui::Context& ctx) {
            qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &n->id, sizeof n->id));
            top = qui::get_state_object_by_id<qui::graph::parameters::Node_Parameters_State>(
                      ctx, qui::get_id(ctx, "#node_parameters"))
                      .first->top_tab;
            qui::pop_id(ctx);
        });
        return top;
    }
    i64 index_of(graph::Node* n, std::string_view name) { return n->info->parameter_name_map.at(std::string(name)); }

    graph::Registry registry;
    graph::Graph_Context* g = nullptr;
    test_support::Ui_Harness ui;
    Parameter_Panel_Context pctx;
    Parameter_Focus focus;
    std::unordered_map<std::string, qui::Rect> tour;
};

TEST_F(Ui_Parameters_Node, HeightmapNoiseSectionsTagsAndAccent) {
    graph::Node* noise = add("Node_Heightmap_Noise");
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(graph::get_node_tabs(noise), (std::vector<std::string>{"Main", "Noise", "Postprocess"}));
    const std::vector<std::string> top = frame(noise);
    EXPECT_EQ(top, graph::get_node_parameters(noise, "Main"));
    EXPECT_EQ(top_tab(noise), 0);
    // Every tag of the three open sections went to the tag procedure, in layout order, under the type's accent.
    std::vector<std::string> expected;
    for (const std::string& tab : graph::get_node_tabs(noise))
        for (const std::string& e : graph::get_node_parameters(noise, tab))
            if (e[0] == '#') expected.push_back(e);
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> tags;
    for (const Seen_Tag& s : seen) tags.push_back(s.tag);
    EXPECT_EQ(tags, expected);
    const qui::Color accent = ui.ctx().style.color(qui::graph::node_ui_color(node_ui_registry, noise));
    EXPECT_NE(qui::graph::node_ui_color(node_ui_registry, noise), qui::Color_Id::Text);
    for (const Seen_Tag& s : seen) EXPECT_EQ(s.accent, accent) << s.tag;
    // Each parameter row and tag is published for the tours.
    for (const std::string& e : graph::get_node_parameters(noise, "Postprocess"))
        EXPECT_TRUE(tour.contains("node_details/parameters/" + e)) << e;
}

TEST_F(Ui_Parameters_Node, FocusOnACollapsedSectionAndTheSpy) {
    graph::Node* noise = add("Node_Heightmap_Noise");
    ASSERT_NE(noise, nullptr);
    frame(noise);
    const i32 spacing = ui.ctx().style.size(qui::Size_Id::Spacing_Y);
    const i32 panel_top = tour.at("node_details/parameters/position").y - 34 - spacing;
    // Collapse "Postprocess" (section 2) as a click on its header would.
    ui.frame([&](qui::Context& ctx) {
        qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &noise->id, sizeof noise->id));
        qui::push_id(ctx, "#parameters");
        const i64 section = 2;
        qui::push_id_raw(ctx, qui::get_id_bytes(ctx, &section, sizeof section));
        qui::set_state(ctx, qui::get_id(ctx, "Postprocess"), false);
        qui::pop_id(ctx);
        qui::pop_id(ctx);
        qui::pop_id(ctx);
    });
    frame(noise);
    EXPECT_FALSE(tour.contains("node_details/parameters/offset"));
    // A request for the tab opens it, jumps to it and points the spy at it.
    focus = {"Postprocess", false, -1, ui.time};
    frame(noise);
    EXPECT_TRUE(focus.tab.empty());
    EXPECT_EQ(top_tab(noise), 2);
    frame(noise);
    ASSERT_TRUE(tour.contains("node_details/parameters/offset"));
    const std::vector<std::string> post = graph::get_node_parameters(noise, "Postprocess");
    EXPECT_EQ(tour.at("node_details/parameters/" + post[0]).y, panel_top + 34 + spacing);
    EXPECT_EQ(top_tab(noise), 2) << "the spy keeps the section at the top";
    // A request for a row of the first section brings it back up and the spy follows.
    focus = {"", true, index_of(noise, "scale"), ui.time};
    frame(noise);
    frame(noise);
    EXPECT_EQ(tour.at("node_details/parameters/scale").y, panel_top + spacing);
    EXPECT_EQ(top_tab(noise), 0);
}

TEST_F(Ui_Parameters_Node, CyclerOnARealRowAndATypeWithoutTabs) {
    graph::Node* noise = add("Node_Heightmap_Noise");
    ASSERT_NE(noise, nullptr);
    frame(noise);
    const qui::Rect cycler = tour.at("node_details/first_cycle_button");
    ui.move(cycler.x + cycler.w / 2, cycler.y + cycler.h / 2);
    frame(noise);
    frame(noise);
    ui.press();
    frame(noise);
    ui.release();
    frame(noise);
    EXPECT_EQ(graph::get_parameter_override(noise, index_of(noise, "position")), graph::Parameter_Override::Automation);

    // A program type without tabs: one unnamed section, every entry, no spy.
    graph::Node* plain = nullptr;
    for (std::string_view name : nodes::node_registration_order()) {
        graph::Node* n = add(name);
        if (!n) continue;
        const std::vector<std::string> tabs = graph::get_node_tabs(n);
        if (tabs.size() == 1 && tabs[0].empty() && !graph::get_node_parameters(n, "").empty()) {
            plain = n;
            break;
        }
    }
    ASSERT_NE(plain, nullptr);
    const std::vector<std::string> entries = frame(plain);
    EXPECT_EQ(entries, graph::get_node_parameters(plain, ""));
    EXPECT_EQ(top_tab(plain), -1);
    for (const std::string& e : entries)
        if (e[0] != '#' && plain->info->parameter_name_map.contains(e)) {
            EXPECT_TRUE(tour.contains("node_details/parameters/" + e)) << e;
        }
}

}  // namespace

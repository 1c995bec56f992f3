// Pictures of the parameter lists and tag rows for review: the favourites list of two nodes with search
// matches highlighted, an oscillator's preview with the parameters it drives, and a curve row with its
// flip and preset buttons. Saved under <build>/test_output/ui_harness and sampled with a tolerance.
#include <gtest/gtest.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "graph/modulators.h"
#include "picture_fixture.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/layout.h"

namespace {

using namespace qui;
using namespace qui::graph::parameters;
using Oscillator = ::graph::Node_Oscillator<::graph::Node>;

// Each picture test draws real panel code into a harness window, saves the image and then counts
// pixels whose colour shows that something was painted. The fixture registers this small record as
// a node type, puts two such nodes in a graph context and points the panel context at both the
// graph and a map of published rectangles. A test alters the nodes first, then runs the same body
// lambda for two frames, and only then samples.
struct Node_Terrain_Bits {
    ::graph::Node node;
    f64 height = 0;
    f64 roughness = 0;
    ::graph::Min_Max_Float span{};
    ::graph::Color_Rgb tint{};
};
CORE_RECORD(Node_Terrain_Bits, node, height, roughness, span, tint);

// No window exists after SetUp: each test opens one of its own size with start, so a test that
// skips still hands TearDown a complete graph and registry.
class Lists_Picture : public picture_test::Widget_Picture {
protected:
    void SetUp() override {
        registry.compatible_types_modulator = ::graph::modulator_compatible_types<::graph::Node>();
        ASSERT_TRUE(::graph::register_modulator_node_types<::graph::Node>(&registry, &modulators));
        info.base.label = "Terrain Bits";
        auto add = [&](const char* name, const char* label, ::graph::Parameter_Default def, f64 max) {
            ::graph::Parameter_Info p;
            p.name = name;
            p.label = label;
            p.default_value = std::move(def);
            p.max = max;
            info.parameters.push_back(std::move(p));
        };
        // The order of these calls matches the record's fields, and the tests address parameters
        // by that position: 0 height, 1 roughness, 2 span, 3 tint. Reordering them changes which
        // rows are marked or driven.
        add("height", "Height", ::graph::Parameter_Default::of(0.4), 1);
        add("roughness", "Rough Height", ::graph::Parameter_Default::of(3.0), 10);
        add("span", "Span", ::graph::Parameter_Default::of(::graph::Min_Max_Float{{0.2, 0.7}}), 1);
        add("tint", "Tint", ::graph::Parameter_Default::of(::graph::Color_Rgb{{0.2, 0.6, 0.9}}), 1);
        ASSERT_TRUE(::graph::registry_add_node<Node_Terrain_Bits>(&registry, &info));
        g = ::graph::new_context(&registry);
        for (int i = 0; i < 2; ++i) {
            ::graph::Node* n = ::graph::new_node(&registry, core::type_of<Node_Terrain_Bits>());
            n->pos = {0, f64(i * 100)};
            ::graph::add_node_without_selecting(g, n);
            bits.push_back(n);
        }
        bits[1]->label = "Second Bits";
        pctx.graph_context = g;
        pctx.tour_targets = &tour;
    }
    // The context goes before the registry its nodes were created from, and the base fixture comes
    // last.
    void TearDown() override {
        ::graph::delete_context(g);
        ::graph::registry_fini(&registry);
        // The query is a global that outlives the fixture; left at "h" it would go on filtering
        // lists in later tests.
        parameter_search_query.clear();
        Widget_Picture::TearDown();
    }
    ::graph::Registry registry;
    ::graph::Modulator_Node_Infos modulators;
    ::graph::Node_Info info;
    ::graph::Graph_Context* g = nullptr;
    // Non-owning: the nodes were added to g, and nothing here deletes them one by one.
    std::vector<::graph::Node*> bits;
    Parameter_Panel_Context pctx;
    std::unordered_map<std::string, Rect> tour;
};

TEST_F(Lists_Picture, FavouritesWithHighlightedMatches) {
    if (!start({720, 360})) GTEST_SKIP() << ui->gl_skip_reason;
    // Three of the four marked rows contain the query "h": Height and Rough Height on the first
    // node, Rough Height on the second. Span has no such letter, so it exercises the filter.
    bits[0]->parameter_favorites = {{0, true}, {1, true}};
    bits[1]->parameter_favorites = {{1, true}, {2, true}};
    parameter_search_query = "h";
    std::vector<List_Entry> entries;
    for (::graph::Node* n : bits) entries.push_back({n, &n->parameter_favorites});
    const auto body = [&](Context& c) {
        // Emptied on every pass, so the rectangles read after the two frames belong to the second
        // one.
        tour.clear();
        layout_row(c, {0}, {0}, true);
        parameters_list(c, &pctx, "Favorites", "star", entries, "empty_favorites", "Nothing yet.");
    };
    frame(body);
    frame(body);
    EXPECT_TRUE(ui->save_png("param_list_favorites"));
    // Rows were drawn (the first one published) and the list has its light header bands.
    ASSERT_TRUE(tour.contains("node_details/first_parameter_name"));
    const Rect first = tour.at("node_details/first_parameter_name");
    // Text pixels must stand well clear of the dark panel background; more than ten of them means
    // the name was really painted.
    EXPECT_GT(differing(first, {24, 23, 23}, 60), 10);
}

TEST_F(Lists_Picture, OscillatorPreviewAndDrivenParameters) {
    if (!start({900, 420})) GTEST_SKIP() << ui->gl_skip_reason;
    ::graph::Node* osc = ::graph::new_node(&registry, core::type_of<Oscillator>());
    ::graph::add_node_without_selecting(g, osc);
    // One output drives three parameters over two nodes: height and span here, roughness of the
    // first node below. Each pin is created as an argument, so it exists before the link is made.
    for (i64 p : {i64(0), i64(2)})
        ASSERT_TRUE(::graph::link_pin(&registry, osc->outputs[0], ::graph::add_parameter_pin(bits[1], p)).ok);
    ASSERT_TRUE(::graph::link_pin(&registry, osc->outputs[0], ::graph::add_parameter_pin(bits[0], 1)).ok);
    const auto body = [&](Context& c) {
        tour.clear();
        layout_row(c, {0}, {Size_Id::Height}, true);
        parameters_tag_row(c, &pctx, osc, Color{200, 120, 60, 255}, "#modulator_output");
    };
    frame(body);
    frame(body);
    EXPECT_TRUE(ui->save_png("param_modulator_preview"));
    // This key is published by a parameter row, so it proves that the driven list was drawn and
    // not just the preview.
    EXPECT_TRUE(tour.contains("node_details/first_cycle_button"));
    // The preview graphs sit on their dark plot backgrounds at the top.
    EXPECT_GT(differing(Rect{250, 0, 500, 50}, {0, 0, 0}, 30), 100);
}

TEST_F(Lists_Picture, CurveRowWithItsButtons) {
    if (!start({700, 220})) GTEST_SKIP() << ui->gl_skip_reason;
    // Slot 0 has to exist before the label and the preset are written to it.
    bits[0]->curve_datas.resize(1);
    bits[0]->curve_datas[0].label = "Falloff";
    ::graph::apply_curve_preset(bits[0], 0, curve::Curve_Preset::Ramp_up_down);
    const auto body = [&](Context& c) {
        layout_row(c, {0}, {Size_Id::Height}, true);
        parameters_tag_row(c, &pctx, bits[0], Color{200, 120, 60, 255}, "#curve_data0");
    };
    frame(body);
    frame(body);
    EXPECT_TRUE(ui->save_png("param_curve_row"));
    // The accent-coloured curve crosses the editor's area.
    int orange = 0;
    for (int y = 0; y < 140; ++y)
        for (int x = 200; x < 650; ++x) {
            const auto p = rgb(x, y);
            // Adds 1 for each pixel near the accent 200, 120, 60. White fails on green and the
            // dark background on red, while an edge pixel blended three quarters over 24, 23, 23
            // gives about 156, 96, 51 and still counts.
            orange += p[0] > 150 && p[1] > 60 && p[1] < 160 && p[2] < 110;
        }
    EXPECT_GT(orange, 50);
}

}  // namespace

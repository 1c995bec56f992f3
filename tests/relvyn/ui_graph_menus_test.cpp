// The add-node menu's type row: a node added by add-now at the drop point at zoom 2, one click adding
// exactly one node and selecting only it, and a type at its instance limit shown inert.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/context.h"
#include "qui/clipboard.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/graph/editor.h"
#include "qui/layout.h"
#include "qui/selection.h"
#include "relvyn/ui/graph/graph.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
namespace qg = qui::graph;

class Ui_Graph_Menus : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        graph = g::new_context(&registry);
        state.graph = graph;
        state.context = &ec;
    }
    void TearDown() override {
        g::delete_context(graph);
        core::free_all_temp();
        Graph_Test::TearDown();
    }
    // The row in a cell at (10, 10), 200 x 20.
    g::Node* row(const g::Node_Info_Base* info, bool add_now) {
        g::Node* added = nullptr;
        ui.frame([&](qui::Context& ctx) {
            qui::layout_queue_rect(ctx, cell);
            added = relvyn::ui_graph::node_type_menu_entry(ctx, state, graph, origin, info, {}, add_now);
        });
        return added;
    }

    test_support::Ui_Harness ui;
    g::Graph_Context* graph = nullptr;
    qg::Graph_Editor_Context ec;
    qg::Graph_Editor_State state;
    qui::Rect cell{10, 10, 200, 20};
    qui::Int2 origin{30, 40};
};

TEST_F(Ui_Graph_Menus, AddNowPlacesTheNodeAtTheDropPointInGraphUnits) {
    state.view_scale = 2.0;  // zoom 2 at UI scale 1
    state.drop_point = {130, 41};
    g::Node* other = g::new_node(&registry, core::type_of<graph_test::Node_Sink>());
    g::add_node_without_selecting(graph, other);
    qui::select(state.selection, g::Entity_Ptr(other));
    EXPECT_EQ(row(&source->base, false), nullptr);
    EXPECT_EQ(graph->nodes.size(), 1u);
    g::Node* n = row(&source->base, true);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(graph->nodes.size(), 2u);
    EXPECT_EQ(n->info, &source->base);
    EXPECT_DOUBLE_EQ(n->pos[0], 50.0);
    EXPECT_DOUBLE_EQ(n->pos[1], 0.5);
    ASSERT_EQ(state.selection.selected.size(), 1u);
    EXPECT_TRUE(state.selection.selected.contains(g::Entity_Ptr(n)));
}

TEST_F(Ui_Graph_Menus, AClickAddsExactlyOneNode) {
    state.view_scale = 1.0;
    state.drop_point = {30, 40};
    ui.move(50, 20);
    row(&sink->base, false);
    row(&sink->base, false);
    ui.press();
    row(&sink->base, false);
    ui.release();
    g::Node* n = row(&sink->base, false);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(graph->nodes.size(), 1u);
    EXPECT_EQ(n->pos, (std::array<f64, 2>{0, 0}));
    row(&sink->base, false);
    EXPECT_EQ(graph->nodes.size(), 1u);
}

TEST_F(Ui_Graph_Menus, ATypeAtItsLimitIsInert) {
    sink->base.max_instances = 1;
    g::Node* first = g::new_node(&registry, core::type_of<graph_test::Node_Sink>());
    g::add_node_without_selecting(graph, first);
    ASSERT_FALSE(g::check_max_instances(graph, core::type_of<graph_test::Node_Sink>()).ok);
    EXPECT_EQ(row(&sink->base, true), nullptr);
    ui.move(50, 20);
    row(&sink->base, false);
    ui.press();
    row(&sink->base, false);
    ui.release();
    EXPECT_EQ(row(&sink->base, false), nullptr);
    EXPECT_EQ(graph->nodes.size(), 1u);
}

TEST(Ui_Graph_Menu_Helpers, PasteRowReadsTheKindFromSixteenCharactersAtMost) {
    u8 kind[8];
    for (int i = 0; i < 8; ++i) kind[i] = u8(qg::copied_nodes_and_groups_kind >> (8 * i));
    std::string payload(reinterpret_cast<const char*>(kind), 8);
    const std::string magic(qui::clipboard_magic);
    struct Case {
        std::string text;
        bool enabled;
    } cases[] = {
        {magic + core::base64_encode(payload + std::string(400, 'x')), true},
        {magic + core::base64_encode(payload), true},
        {magic + core::base64_encode(payload.substr(0, 7)), false},  // fewer than 8 bytes
        {magic + "!!!!" + core::base64_encode(payload), false},      // not base64
        {magic, false},
        {"plain text", false},
        {"", false},
        {magic + core::base64_encode(std::string(8, '\0') + "abc"), false},  // another kind
    };
    for (const Case& c : cases) EXPECT_EQ(relvyn::ui_graph::clipboard_holds_graph_items(c.text), c.enabled) << c.text;
}

TEST(Ui_Graph_Menu_Helpers, HighlightWrapsAndNeverCountsOverNothing) {
    using relvyn::ui_graph::step_search_highlight;
    EXPECT_EQ(step_search_highlight(0, 11, -1), 10);
    EXPECT_EQ(step_search_highlight(10, 11, 1), 0);
    i64 h = 0;
    for (int i = 0; i < 10; ++i) h = step_search_highlight(h, 11, 1);
    EXPECT_EQ(h, 10);  // the eleventh match
    EXPECT_EQ(step_search_highlight(3, 0, 1), 3);
    EXPECT_EQ(step_search_highlight(3, 0, -1), 3);
    EXPECT_EQ(step_search_highlight(7, 2, 1), 0);  // brought inside the shrunken list first
}

TEST_F(Ui_Graph_Menus, SearchFindsBothWordsAndSkipsTypesAtTheirLimit) {
    auto labels = [&](std::string_view text) {
        std::vector<std::string> out;
        for (const auto& m : relvyn::ui_graph::node_search_results(registry, graph, text)) out.push_back(m.info->label);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(labels("so"), (std::vector<std::string>{"Source"}));
    EXPECT_EQ(labels("nk si"), (std::vector<std::string>{"Sink"}));
    EXPECT_TRUE(labels("zzz").empty());
    const auto hits = relvyn::ui_graph::node_search_results(registry, graph, "sin");
    ASSERT_EQ(hits.size(), 1u);
    ASSERT_FALSE(hits[0].ranges.empty());
    EXPECT_EQ(hits[0].ranges[0], (qui::Text_Range{0, 3}));
    sink->base.max_instances = 1;
    g::Node* first = g::new_node(&registry, core::type_of<graph_test::Node_Sink>());
    g::add_node_without_selecting(graph, first);
    EXPECT_TRUE(labels("sink").empty());
}

TEST_F(Ui_Graph_Menus, AlignPutsThePinOnThePlacementPoint) {
    state.view_scale = 1.0;
    g::Node* n = g::new_node(&registry, core::type_of<graph_test::Node_Sink>());
    g::add_node_without_selecting(graph, n);
    const qui::Rect body{0, 0, 800, 600};
    struct Case {
        g::Pin* pin;
        bool output;
    } cases[] = {{n->outputs[0], true}, {n->inputs[1], false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        n->pos = {200, 150};
        qui::Rect p{};
        ui.frame([&](qui::Context& ctx) {
            qui::push_layout(ctx, body, {0, 0});
            relvyn::ui_graph::align_node_to_pin(ctx, state, graph, n, c.pin);
            qg::update_rects_cache(ctx, state, graph);
            p = qg::cached_rect(state, c.pin);
            qui::pop_layout(ctx);
        });
        const qui::Rect nr = qg::cached_rect(state, n);
        if (c.output) {
            EXPECT_NEAR(p.x + p.w, 200, 1);
        } else {
            EXPECT_EQ(nr.x, 200);
        }
        EXPECT_NEAR(p.y + p.h / 2, 150, 1);
    }
}

}  // namespace

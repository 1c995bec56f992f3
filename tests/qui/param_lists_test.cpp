// Parameter lists through the harness with two nodes and marked parameters: the notices with and
// without a search, only the second node matching, rows in parameter-index order, the header click with
// its z rule and the command performed, "Clear All" and "Clear Search"; the empty node-details notice.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/graph/parameters/parameters.h"
#include "qui/layout.h"
#include "qui/shortcuts.h"
#include "qui/window.h"
#include "support/ui_harness.h"
#include "widget_fixture.h"

namespace {

using namespace qui;
using namespace qui::graph::parameters;
using namespace graph_test;
using test_support::Ui_Harness;

class Param_Lists : public Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        g = ::graph::new_context(&registry);
        for (int i = 0; i < 2; ++i) {
            ::graph::Node* n = ::graph::new_node(&registry, core::type_of<Node_Wave>());
            ::graph::add_node_without_selecting(g, n);
            nodes.push_back(n);
        }
        pctx.graph_context = g;
        pctx.tour_targets = &tour;
        parameter_search_query.clear();
        widget_test::fake_icons(ui.ctx(), {"circle", "reset", "star_outlined", "star_filled", "empty_favorites"});
        ui.window_rect = {0, 0, 900, 500};
    }
    void TearDown() override {
        ::graph::delete_context(g);
        parameter_search_query.clear();
        Graph_Test::TearDown();
    }
    bool frame() {
        bool cleared = false;
        tour.clear();
        std::vector<List_Entry> entries;
        for (::graph::Node* n : nodes) entries.push_back({n, &n->parameter_favorites});
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {0}, {0}, true);
            cleared = parameters_list(ctx, &pctx, "Favorites", "star", entries, "empty_favorites", "Nothing here.");
            performed = was_command_performed(ctx, "switch-tab-to-parameters");
        });
        ui.advance(0.05);
        return cleared;
    }
    // Hovers down a column and returns where the id is hovered first.
    Int2 find(u64 id, i32 x, i32 y0 = 0, i32 y1 = 500) {
        for (i32 y = y0; y < y1; y += 4) {
            ui.move(x, y);
            frame();
            frame();
            if (ui.ctx().hover_id == id) return {x, y};
        }
        return {-1, -1};
    }
    bool click(Int2 at) {
        ui.move(at[0], at[1]);
        frame();
        frame();
        ui.press();
        bool r = frame();
        ui.release();
        r = frame() || r;
        return r;
    }
    u64 panel_id(std::string_view label) {
        u64 id = 0;
        ui.frame([&](Context& ctx) {
            push_id(ctx, "#parameters");
            id = get_id(ctx, label);
            pop_id(ctx);
        });
        return id;
    }
    // The cycler of the j-th row of a node.
    u64 cycler_id(::graph::Node* n, i64 j, i64 index) {
        u64 id = 0;
        ui.frame([&](Context& ctx) {
            push_id(ctx, "#parameters");
            push_id_raw(ctx, get_id_bytes(ctx, &n, sizeof n));
            push_id_raw(ctx, get_id_bytes(ctx, &j, sizeof j));
            const u64 key = u64(reinterpret_cast<uintptr_t>(n)) + u64(index);
            push_id_raw(ctx, get_id_bytes(ctx, &key, sizeof key));
            id = get_id(ctx, "###cycle");
            for (int i = 0; i < 4; ++i) pop_id(ctx);
        });
        return id;
    }

    Ui_Harness ui;
    ::graph::Graph_Context* g = nullptr;
    std::vector<::graph::Node*> nodes;
    Parameter_Panel_Context pctx;
    std::unordered_map<std::string, Rect> tour;
    bool performed = false;
};

TEST_F(Param_Lists, NoticesWithAndWithoutASearch) {
    // Nothing marked: the notice, no rows, no "Clear All".
    EXPECT_FALSE(frame());
    EXPECT_TRUE(tour.empty());
    EXPECT_EQ(find(ui.id("Clear All"), 850, 0, 80)[0], -1);

    // Marked rows that the search hides: "Clear Search" empties the query and the rows come back.
    nodes[0]->parameter_favorites[P_FREQUENCY] = true;
    parameter_search_query = "100% {} no such";
    frame();
    EXPECT_TRUE(tour.empty());
    const Int2 clear = find(panel_id("Clear Search"), 450, 80, 500);
    ASSERT_GE(clear[0], 0);
    click(clear);
    EXPECT_TRUE(parameter_search_query.empty());
    frame();
    EXPECT_TRUE(tour.contains("node_details/first_parameter_name"));
}

TEST_F(Param_Lists, OnlyTheSecondNodeMatchesAndRowsFollowTheIndexOrder) {
    nodes[0]->parameter_favorites[P_ROLL] = true;
    nodes[1]->parameter_favorites[P_TINT] = true;
    nodes[1]->parameter_favorites[P_FREQUENCY] = true;
    nodes[1]->parameter_favorites[P_SEED] = false;  // not marked
    nodes[1]->parameter_favorites[99] = true;       // beyond the type's parameters: never listed
    nodes[1]->parameter_label_overrides[P_TINT] = "Zebra tint";
    nodes[1]->parameter_label_overrides[P_FREQUENCY] = "Zebra speed";
    parameter_search_query = "zebra";
    frame();
    // The first row drawn is the second node's lowest index.
    const Rect first = tour.at("node_details/first_cycle_button");
    const i32 x = first.x + first.w / 2;
    const Int2 frequency = find(cycler_id(nodes[1], 0, P_FREQUENCY), x);
    const Int2 tint = find(cycler_id(nodes[1], 1, P_TINT), x);
    ASSERT_NE(frequency[0], -1);
    ASSERT_NE(tint[0], -1);
    EXPECT_LT(frequency[1], tint[1]);
    EXPECT_EQ(find(cycler_id(nodes[0], 0, P_ROLL), x)[0], -1);
    EXPECT_TRUE(assertions().empty()) << assertions()[0];
}

TEST_F(Param_Lists, HeaderClickAndClearAll) {
    nodes[0]->parameter_favorites[P_FREQUENCY] = true;
    frame();
    // The header is the button under the node's id, above its first row.
    const Rect row = tour.at("node_details/first_cycle_button");
    const Int2 header{200, row.y - 20};
    g->active_node_id = 0;
    const i32 top = g->top_z_index;
    ASSERT_NE(nodes[0]->z_index, top);
    click(header);
    EXPECT_EQ(g->active_node_id, nodes[0]->id);
    EXPECT_EQ(g->top_z_index, top + 1);
    EXPECT_EQ(nodes[0]->z_index, top + 1);
    EXPECT_TRUE(performed);
    // Already on top: the counter stays.
    click(header);
    EXPECT_EQ(g->top_z_index, top + 1);

    // "Clear All" in the title line reports the click.
    bool cleared = false;
    for (i32 y = 8; y < 90 && !cleared; y += 4) {
        ui.move(850, y);
        frame();
        frame();
        if (ui.ctx().hover_id == ui.id("Clear All")) cleared = click({850, y});
    }
    EXPECT_TRUE(cleared);
}

TEST_F(Param_Lists, EmptyNodeDetails) {
    bool drawn = false;
    auto once = [&] {
        ui.frame([&](Context& ctx) {
            layout_row(ctx, {0}, {0}, true);
            layout_next(ctx);
            drawn = empty_node_details(ctx, &pctx);
        });
    };
    g->active_node_id = 0;
    once();
    EXPECT_TRUE(drawn);
    g->active_node_id = nodes[1]->id;
    once();
    EXPECT_FALSE(drawn);
}

}  // namespace

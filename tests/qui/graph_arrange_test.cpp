// Auto-arrange, autolink and unlink over small graphs of source and sink nodes with cached rects: chains,
// longest paths, outside anchors, input order, group refits, left-to-right wiring and its refusals, and a
// 40-layer diamond lattice that arranging without the early stop could not finish.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/graph/arrange.h"
#include "qui/graph/editor.h"

namespace {

using namespace qui;
using namespace qui::graph;
namespace g = ::graph;

class Graph_Arrange : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        graph = g::new_context(&registry);
        state.graph = graph;
        state.view_scale = 1.0;
    }
    void TearDown() override {
        g::delete_context(graph);
        Graph_Test::TearDown();
    }

    // A node of the type at (x, y) whose cached rect is w x h at the same place.
    g::Node* add(core::Type type, f64 x, f64 y, i32 w = 100, i32 h = 50) {
        g::Node* n = g::new_node(&registry, type);
        g::add_node_without_selecting(graph, n);
        n->pos = {x, y};
        state.rects[n] = Rect{i32(x), i32(y), w, h};
        return n;
    }
    g::Node* source(f64 x, f64 y, i32 w = 100, i32 h = 50) {
        return add(core::type_of<graph_test::Node_Source>(), x, y, w, h);
    }
    g::Node* sink(f64 x, f64 y, i32 w = 100, i32 h = 50) {
        return add(core::type_of<graph_test::Node_Sink>(), x, y, w, h);
    }
    void link(g::Node* from, g::Node* to, usize input = 0) {
        ASSERT_TRUE(g::link_pin(&registry, from->outputs[0], to->inputs[input]).ok);
    }
    void select(std::initializer_list<g::Entity_Ptr> items) {
        for (g::Entity_Ptr item : items) qui::select(state.selection, item);
    }
    static bool linked(g::Node* from, g::Node* to, usize output = 0, usize input = 0) {
        for (g::Input_Pin* in : from->outputs[output]->outputs())
            if (in == to->inputs[input]) return true;
        return false;
    }
    static std::array<f64, 2> centroid(std::initializer_list<g::Node*> nodes) {
        std::array<f64, 2> c{};
        for (g::Node* n : nodes) c = {c[0] + n->pos[0], c[1] + n->pos[1]};
        return {c[0] / f64(nodes.size()), c[1] / f64(nodes.size())};
    }

    g::Graph_Context* graph = nullptr;
    Graph_Editor_State state;
};

TEST_F(Graph_Arrange, ChainBecomesColumnsRightToLeftKeepingTheCentroid) {
    g::Node* a = sink(0, 300, 120, 40);
    g::Node* b = sink(500, 0, 80, 60);
    g::Node* c = sink(40, 90, 100, 50);
    link(a, b);
    link(b, c);
    select({a, b, c});
    const auto c0 = centroid({a, b, c});
    auto_arrange(state, 20);
    EXPECT_LT(a->pos[0], b->pos[0]);
    EXPECT_LT(b->pos[0], c->pos[0]);
    // Gap from a column's right edge to the next column's left edge.
    EXPECT_NEAR(b->pos[0] - (a->pos[0] + 120), 28, 1e-9);
    EXPECT_NEAR(c->pos[0] - (b->pos[0] + 80), 28, 1e-9);
    const auto c1 = centroid({a, b, c});
    EXPECT_NEAR(c1[0], c0[0], 1e-9);
    EXPECT_NEAR(c1[1], c0[1], 1e-9);
    // Each column is centred on the node it feeds: B's middle on C's middle, A's on B's.
    EXPECT_NEAR(b->pos[1] + 30, c->pos[1] + 25, 1e-9);
    EXPECT_NEAR(a->pos[1] + 20, b->pos[1] + 30, 1e-9);
}

TEST_F(Graph_Arrange, LongestPathDecidesTheColumn) {
    // a feeds both b (depth 1) and the root c; it takes depth 2 and sits left of b.
    g::Node* a = source(0, 0);
    g::Node* b = sink(0, 100);
    g::Node* c = sink(0, 200);
    link(a, c, 0);
    link(a, b, 0);
    link(b, c, 0);
    select({c, b, a});
    auto_arrange(state, 20);
    EXPECT_NEAR(b->pos[0] - a->pos[0], 128, 1e-9);
    EXPECT_NEAR(c->pos[0] - b->pos[0], 128, 1e-9);
}

TEST_F(Graph_Arrange, TwoFreeRootsStackInTheirOrderAroundTheFirstRoot) {
    g::Node* r1 = sink(0, 200, 100, 50);
    g::Node* r2 = sink(300, 100, 100, 30);
    select({r1, r2});
    auto_arrange(state, 20);
    EXPECT_EQ(r1->pos[0], r2->pos[0]);
    // r2 was higher, so it comes first; 16 units apart.
    EXPECT_NEAR(r1->pos[1] - (r2->pos[1] + 30), 16, 1e-9);
    EXPECT_NEAR((r1->pos[1] + r2->pos[1]) / 2, 150, 1e-9);  // centroid kept
}

TEST_F(Graph_Arrange, ColumnFeedingAnOutsideNodeIsCentredOnIt) {
    // p feeds the root c and the unselected t: its column is centred on the mean of their middles.
    g::Node* c = sink(0, 0, 100, 50);
    g::Node* t = sink(1000, 1000, 100, 80);
    g::Node* p = source(300, 300, 100, 40);
    link(p, c);
    link(p, t);
    select({c, p});
    auto_arrange(state, 20);
    EXPECT_EQ(t->pos, (std::array<f64, 2>{1000, 1000}));
    // Before the block was re-centred c sat centred on its old y (middle 0), p on (0 + 1040) / 2.
    EXPECT_NEAR((p->pos[1] + 20) - (c->pos[1] + 25), 520, 1e-9);
}

TEST_F(Graph_Arrange, InputOrderWinsOverPreviousPositions) {
    g::Node* target = sink(1000, 0);
    g::Node* low = source(0, 900);   // feeds input 0
    g::Node* high = source(0, -900);  // feeds input 1
    link(low, target, 0);
    link(high, target, 1);
    select({target, high, low});
    auto_arrange(state, 20);
    EXPECT_LT(low->pos[1], high->pos[1]);
    EXPECT_EQ(low->pos[0], high->pos[0]);
}

TEST_F(Graph_Arrange, SelectedGroupsAreRefitAndOthersLeftAlone) {
    g::Node* a = sink(10, 10);
    g::Node* b = sink(400, 300);
    g::Node* outside = sink(2000, 2000);
    link(a, b);
    g::Group* held = g::add_group(graph);
    held->pos = {0, -40};
    held->size = {600, 500};
    state.rects[held] = Rect{0, -40, 600, 500};
    g::Group* empty = g::add_group(graph);
    empty->pos = {5000, 5000};
    empty->size = {100, 100};
    state.rects[empty] = Rect{5000, 5000, 100, 100};
    g::Group* unselected = g::add_group(graph);
    unselected->pos = {1990, 1990};
    unselected->size = {300, 300};
    state.rects[unselected] = Rect{1990, 1990, 300, 300};
    select({a, b, held, empty});
    auto_arrange(state, 20);
    EXPECT_EQ(outside->pos, (std::array<f64, 2>{2000, 2000}));
    const f64 lo_x = std::min(a->pos[0], b->pos[0]), lo_y = std::min(a->pos[1], b->pos[1]);
    const f64 hi_x = std::max(a->pos[0], b->pos[0]) + 100, hi_y = std::max(a->pos[1], b->pos[1]) + 50;
    EXPECT_NEAR(held->pos[0], lo_x - 12, 1e-9);
    EXPECT_NEAR(held->pos[1], lo_y - 20 - 12, 1e-9);
    EXPECT_NEAR(held->size[0], hi_x - lo_x + 24, 1e-9);
    EXPECT_NEAR(held->size[1], hi_y - (lo_y - 20) + 24, 1e-9);
    EXPECT_EQ(empty->pos, (std::array<f64, 2>{5000, 5000}));
    EXPECT_EQ(empty->size, (std::array<f64, 2>{100, 100}));
    EXPECT_EQ(unselected->pos, (std::array<f64, 2>{1990, 1990}));

    // Only the group selected: its nodes stay, the group fits them.
    state.selection = {};
    select({unselected});
    auto_arrange(state, 10);
    EXPECT_EQ(outside->pos, (std::array<f64, 2>{2000, 2000}));
    EXPECT_EQ(unselected->pos, (std::array<f64, 2>{2000 - 12, 2000 - 10 - 12}));
    EXPECT_EQ(unselected->size, (std::array<f64, 2>{124, 50 + 10 + 24}));
}

TEST_F(Graph_Arrange, DiamondLatticeGetsLongestDepthsWithoutWalkingEveryPath) {
    g::Node* top = source(0, 0);
    std::vector<g::Node*> all{top};
    std::vector<g::Node*> layer{top};
    for (int i = 0; i < 40; ++i) {
        std::vector<g::Node*> next{sink(0, 0), sink(0, 0)};
        for (g::Node* n : next)
            for (g::Node* up : layer) link(up, n);
        layer = next;
        all.insert(all.end(), next.begin(), next.end());
    }
    Node_Set arranged(all.begin(), all.end());
    Node_Depths depths;
    for (g::Node* root : layer) set_depth(depths, root, 0, arranged);
    EXPECT_EQ(depths[top], 40);
    EXPECT_EQ(depths[all[1]], 39);
    for (g::Node* n : all) qui::select(state.selection, g::Entity_Ptr(n));
    auto_arrange(state, 20);
    EXPECT_NEAR(layer[0]->pos[0] - top->pos[0], 40 * 128, 1e-6);
}

// A chain a -> b -> c feeding the unselected t, with damaged or far-off positions: no arranged
// position may become NaN or infinite, and the columns keep their order and gaps. A position that is
// not finite counts as 0, so with a at (NaN, 5) the block is where it is with a at (0, 5).
TEST_F(Graph_Arrange, DamagedOrFarPositionsArrangeFinite) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN(), inf = std::numeric_limits<f64>::infinity();
    const f64 big = 1.7e308;
    const struct {
        const char* name;
        std::array<f64, 2> a, b, c, t;
    } cases[] = {
        {"one x NaN", {nan, 5}, {200, 40}, {400, 80}, {900, 60}},
        {"one y infinite", {0, 5}, {200, -inf}, {400, 80}, {900, 60}},
        {"outside target NaN", {0, 5}, {200, 40}, {400, 80}, {nan, nan}},
        {"all near the largest double", {big, big}, {big, -big}, {-big, big}, {big, big}},
        {"opposite ends", {-big, -big}, {big, big}, {big, big}, {-big, big}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        g::Node* a = sink(0, 0);
        g::Node* b = sink(0, 0);
        g::Node* c = sink(0, 0);
        g::Node* t = sink(0, 0);
        link(a, b);
        link(b, c);
        link(c, t);
        a->pos = k.a;
        b->pos = k.b;
        c->pos = k.c;
        t->pos = k.t;
        state.selection.selected.clear();
        select({a, b, c});
        auto_arrange(state, 20);
        for (g::Node* n : {a, b, c})
            for (f64 v : n->pos) EXPECT_TRUE(std::isfinite(v)) << v;
        EXPECT_LT(a->pos[0], b->pos[0]);
        EXPECT_LT(b->pos[0], c->pos[0]);
        EXPECT_NEAR(c->pos[0] - b->pos[0], 128, 1);
        // The unselected node does not move, not even to mend its own damage.
        EXPECT_TRUE(t->pos == k.t || (std::isnan(t->pos[0]) && std::isnan(k.t[0])));
    }
    // The NaN taken as 0: the same chain with a at (0, 5) arranges to the same places.
    std::vector<std::array<f64, 2>> placed;
    for (f64 ax : {nan, 0.0}) {
        g::Node* a = sink(0, 0);
        g::Node* b = sink(0, 0);
        link(a, b);
        a->pos = {ax, 5};
        b->pos = {200, 40};
        state.selection.selected.clear();
        select({a, b});
        auto_arrange(state, 20);
        placed.push_back(a->pos);
        placed.push_back(b->pos);
    }
    EXPECT_EQ(placed[0], placed[2]);
    EXPECT_EQ(placed[1], placed[3]);
}

TEST_F(Graph_Arrange, AutolinkWiresLeftToRightOnce) {
    g::Node* a = sink(0, 0);
    g::Node* b = sink(200, 0);
    g::Node* c = sink(400, 0);
    std::vector<g::Node*> sel{c, a, b};
    autolink_nodes(state, sel);
    EXPECT_TRUE(linked(a, b));
    EXPECT_TRUE(linked(b, c));
    EXPECT_FALSE(linked(a, c, 0, 0));
    EXPECT_FALSE(linked(a, c, 0, 1));  // c is already downstream of a's output
    EXPECT_TRUE(are_any_nodes_directly_linked(sel));
}

TEST_F(Graph_Arrange, AutolinkSkipsNodesNotPastSeventyPercent) {
    struct Case {
        f64 bx;
        bool linked;
    } cases[] = {{70, false}, {71, true}, {0, false}, {-200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bx);
        g::Node* a = sink(0, 0);
        g::Node* b = sink(c.bx, 10);
        std::vector<g::Node*> sel{a, b};
        autolink_nodes(state, sel);
        // Same x: neither lies right of the other; left of a: b would feed a, which is not the test here.
        EXPECT_EQ(linked(a, b), c.linked);
        if (c.bx >= 0) {
            EXPECT_FALSE(linked(b, a));
        }
    }
}

TEST_F(Graph_Arrange, AutolinkKeepsOutsideLinksAndFillsFreeInputsInOrder) {
    g::Node* outside = source(-500, 0);
    g::Node* a = sink(0, 0);
    g::Node* b = sink(300, 0);
    link(outside, b, 1);  // b's singleton input is taken from outside
    std::vector<g::Node*> sel{a, b};
    autolink_nodes(state, sel);
    EXPECT_TRUE(linked(outside, b, 0, 1));
    EXPECT_FALSE(linked(a, b, 0, 1));
    EXPECT_TRUE(linked(a, b, 0, 0));
    EXPECT_EQ(b->inputs[1]->links.size(), 1u);
    EXPECT_FALSE(linked(outside, a));  // never links outside the selection
}

TEST_F(Graph_Arrange, UnlinkRemovesOnlyLinksInsideTheSelection) {
    g::Node* a = sink(0, 0);
    g::Node* b = sink(200, 0);
    g::Node* c = sink(400, 0);
    g::Node* d = sink(400, 200);
    link(a, b);
    link(b, c);
    link(a, d, 1);
    std::vector<g::Node*> ab{a, b};
    std::vector<g::Node*> ad_out{a, c};
    EXPECT_FALSE(are_any_nodes_directly_linked(ad_out));  // linked to unselected nodes only
    std::vector<g::Node*> ba{b, a};
    EXPECT_TRUE(are_any_nodes_directly_linked(ba));  // either direction
    unlink_nodes(ab);
    EXPECT_FALSE(linked(a, b));
    EXPECT_TRUE(linked(b, c));
    EXPECT_TRUE(linked(a, d, 0, 1));
    EXPECT_FALSE(are_any_nodes_directly_linked(ab));
    std::vector<g::Node*> none;
    unlink_nodes(none);
    EXPECT_TRUE(linked(b, c));
}

TEST_F(Graph_Arrange, CentringOnManyFarNodesDoesNotOverflow) {
    // 300 centres near two thousand million pixels: their sum needs 64 bits.
    std::vector<g::Node*> far;
    for (int i = 0; i < 300; ++i) {
        g::Node* n = sink(0, 0);
        state.rects[n] = Rect{2'000'000'000, 1'000'000'000 + i % 2, 100, 40};
        far.push_back(n);
    }
    Panel panel;
    center_view_on_nodes(state, panel, Rect{10, 20, 800, 600}, far);
    EXPECT_EQ(panel.scroll[0], 2'000'000'050 - 410);
    EXPECT_EQ(panel.scroll[1], 1'000'000'020 - 320);
}

}  // namespace

// The graph editor's shared link procedures: the group colour table, the curve of one link read back from
// the draw list (end points, 33 points, the opaque colour, widths at three view scales, alpha 0), "Link
// Selected" from an output and from a singleton input, and the upstream test on chains, a disconnected
// node and a 40-layer diamond lattice that walking every path could not answer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/curve_handles.h"
#include "qui/graph/editor.h"
#include "qui/graph/links.h"
#include "qui/renderer/draw_list.h"
#include "qui/style.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using namespace qui::graph;
namespace g = ::graph;
using qui::renderer::Prim_Kind;
using test_support::Ui_Harness;

TEST(Graph_Links, GroupColorsAndTheirFallback) {
    Style style;
    EXPECT_EQ(group_color(style, 3), (Color{106, 31, 55, 255}));
    EXPECT_EQ(group_color(style, 9), (Color{16, 52, 56, 255}));
    EXPECT_EQ(group_color(style, 1), (Color{34, 44, 99, 255}));
    for (i64 idx : {i64(0), i64(10), i64(-1), i64(1) << 40})
        EXPECT_EQ(group_color(style, idx), style.color(Color_Id::Group_Header)) << idx;
}

TEST(Graph_Links, TranslucentColoursBecomeOpaqueAndDarker) {
    struct Case {
        Color in, out;
    } cases[] = {
        {{200, 100, 50, 255}, {200, 100, 50, 255}},
        {{200, 100, 51, 128}, {100, 50, 26, 255}},  // 25.6 rounds up
        {{255, 255, 255, 1}, {1, 1, 1, 255}},
        {{1, 255, 0, 127}, {0, 127, 0, 255}},  // 0.498 rounds down; 127 exactly
        {{10, 20, 30, 0}, {10, 20, 30, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(opaque_link_color(c.in), c.out);
}

// The Line_AA segments of the last frame.
std::vector<test_support::Decoded_Primitive> segments(const Ui_Harness& ui) {
    std::vector<test_support::Decoded_Primitive> out;
    for (const auto& p : ui.decode().primitives)
        if (p.kind == Prim_Kind::Line_AA) out.push_back(p);
    return out;
}

TEST(Graph_Links, DrawLinkWritesThirtyTwoSegmentsBetweenThePinMiddles) {
    Ui_Harness ui;
    Graph_Editor_State state;
    const Rect from{10, 20, 30, 15}, to{200, 101, 40, 9};
    struct Case {
        f64 view_scale;
        f32 width;
    } cases[] = {{0.5, 0.5f}, {1.0, 1.0f}, {1.5, 3.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view_scale);
        state.view_scale = c.view_scale;
        std::array<Int2, 2> ends{};
        std::array<Int2, 2> control{};
        ui.frame([&](Context& ctx) {
            // Inside the canvas the style's scale is the view scale.
            ctx.style.scale = c.view_scale;
            control = link_control_points(ctx, Int2{40, 27}, Int2{200, 105});
            ends = draw_link(state, ctx, from, to, Color{200, 100, 51, 128});
            ctx.style.scale = 1.0;
        });
        EXPECT_EQ(ends[0], (Int2{40, 27}));   // 15 / 2 truncated
        EXPECT_EQ(ends[1], (Int2{200, 105}));  // 9 / 2 truncated
        const auto segs = segments(ui);
        ASSERT_EQ(segs.size(), 32u);
        EXPECT_EQ(segs.front().x, 40.0f);
        EXPECT_EQ(segs.front().y, 27.0f);
        EXPECT_EQ(segs.back().x1, 200.0f);
        EXPECT_EQ(segs.back().y1, 105.0f);
        // Consecutive segments share their ends; the middle point is the Bezier's at t = 0.5.
        for (usize i = 1; i < segs.size(); ++i) {
            EXPECT_EQ(segs[i].x, segs[i - 1].x1);
            EXPECT_EQ(segs[i].y, segs[i - 1].y1);
        }
        const f32 mx = 0.125f * 40 + 0.375f * f32(control[0][0]) + 0.375f * f32(control[1][0]) + 0.125f * 200;
        const f32 my = 0.125f * 27 + 0.375f * f32(control[0][1]) + 0.375f * f32(control[1][1]) + 0.125f * 105;
        EXPECT_NEAR(segs[15].x1, mx, 1e-3);
        EXPECT_NEAR(segs[15].y1, my, 1e-3);
        EXPECT_GT(control[0][0], 40);  // the curve leaves to the right
        for (const auto& s : segs) {
            EXPECT_EQ(s.color, (Color{100, 50, 26, 255}));
            EXPECT_FLOAT_EQ(s.thickness, c.width);
        }
    }
}

TEST(Graph_Links, DrawLinkWithAlphaZeroDrawsNothingButGivesTheEnds) {
    Ui_Harness ui;
    Graph_Editor_State state;
    std::array<Int2, 2> ends{};
    ui.frame([&](Context& ctx) { ends = draw_link(state, ctx, {0, 0, 7, 7}, {-50, -9, 3, 3}, Color{255, 0, 0, 0}); });
    EXPECT_EQ(ends[0], (Int2{7, 3}));
    EXPECT_EQ(ends[1], (Int2{-50, -8}));  // -9 + 3 / 2
    EXPECT_TRUE(segments(ui).empty());
}

class Graph_Links_Model : public graph_test::Graph_Test {
protected:
    g::Node* source() { return graph_test::as_node(make<graph_test::Node_Source>()); }
    g::Node* sink() { return graph_test::as_node(make<graph_test::Node_Sink>()); }
};

TEST_F(Graph_Links_Model, LinkSelectedFromAnOutputTakesEveryFittingInput) {
    g::Node* src = source();
    g::Node* a = sink();
    g::Node* b = sink();
    std::vector<g::Node*> nodes{a, src, b};  // the pin's own node is refused silently
    link_pin_to_nodes(&registry, g::Any_Pin_Ptr(src->outputs[0]), nodes);
    for (g::Node* n : {a, b})
        for (g::Input_Pin* in : n->inputs) {
            ASSERT_EQ(in->links.size(), 1u);
            EXPECT_EQ(in->links[0], src->outputs[0]);
        }
    EXPECT_EQ(src->outputs[0]->links.size(), 4u);
    // A second run links nothing twice.
    link_pin_to_nodes(&registry, g::Any_Pin_Ptr(src->outputs[0]), nodes);
    EXPECT_EQ(src->outputs[0]->links.size(), 4u);
}

TEST_F(Graph_Links_Model, LinkSelectedFromASingletonInputTakesTheFirstOutputOnly) {
    g::Node* s1 = source();
    g::Node* s2 = source();
    g::Node* target = sink();
    g::Input_Pin* only = target->inputs[1];  // singleton
    std::vector<g::Node*> nodes{s1, s2};
    link_pin_to_nodes(&registry, g::Any_Pin_Ptr(only), nodes);
    ASSERT_EQ(only->links.size(), 1u);
    EXPECT_EQ(only->links[0], s1->outputs[0]);
    EXPECT_TRUE(s2->outputs[0]->links.empty());
    // The plain input takes both.
    link_pin_to_nodes(&registry, g::Any_Pin_Ptr(target->inputs[0]), nodes);
    EXPECT_EQ(target->inputs[0]->links.size(), 2u);
}

TEST_F(Graph_Links_Model, UpstreamFollowsChainsOnly) {
    g::Node* src = source();
    g::Node* mid = sink();
    g::Node* end = sink();
    g::Node* other = sink();
    ASSERT_TRUE(g::link_pin(&registry, src->outputs[0], mid->inputs[0]).ok);
    ASSERT_TRUE(g::link_pin(&registry, mid->outputs[0], end->inputs[1]).ok);
    EXPECT_TRUE(is_pin_upstream_of_node(src->outputs[0], mid));
    EXPECT_TRUE(is_pin_upstream_of_node(src->outputs[0], end));
    EXPECT_TRUE(is_pin_upstream_of_node(mid->outputs[0], end));
    EXPECT_FALSE(is_pin_upstream_of_node(end->outputs[0], src));  // downstream is not upstream
    EXPECT_FALSE(is_pin_upstream_of_node(mid->outputs[0], mid));  // its own output does not feed it
    EXPECT_FALSE(is_pin_upstream_of_node(src->outputs[0], other));
    EXPECT_FALSE(is_pin_upstream_of_node(src->outputs[0], src));
}

TEST_F(Graph_Links_Model, UpstreamAnswersAtOnceOnADiamondLattice) {
    // 40 layers of two nodes, each fed by both nodes of the layer above: 2^40 paths from the top.
    g::Node* top = source();
    g::Node* stray = source();
    std::vector<g::Node*> layer{top};
    for (int i = 0; i < 40; ++i) {
        std::vector<g::Node*> next{sink(), sink()};
        for (g::Node* n : next)
            for (g::Node* up : layer) ASSERT_TRUE(g::link_pin(&registry, up->outputs[0], n->inputs[0]).ok);
        layer = next;
    }
    EXPECT_TRUE(is_pin_upstream_of_node(top->outputs[0], layer[1]));
    // The stray source feeds nothing: every upstream node is walked, each once.
    EXPECT_FALSE(is_pin_upstream_of_node(stray->outputs[0], layer[0]));
}

}  // namespace

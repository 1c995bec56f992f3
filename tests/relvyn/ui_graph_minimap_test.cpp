// The graph editor's minimap through the editor's whole frame: its place at every anchor and scale, the
// fit of the nodes' bounds, what it draws (groups clipped to it, the selection, the view, the border's
// brightness), the jump and the drag that move the canvas view, and the graphs where the fit is undefined
// (nothing but the background and the border, presses ignored).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/context.h"
#include "qui/graph/editor.h"
#include "qui/graph/links.h"
#include "qui/graph/minimap.h"
#include "qui/layout.h"
#include "relvyn/ui/graph/graph.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
namespace qg = qui::graph;
using qui::renderer::Prim_Kind;
using test_support::Decoded_Primitive;

TEST(Ui_Graph_Minimap_Rect, AnchorsScalesAndSettingsOutOfRange) {
    test_support::Ui_Harness ui;
    const qui::Context& ctx = ui.ctx();
    const qui::Rect C{50, 40, 700, 500};
    // 192 x 112 pixels at scale 1, 16 pixels from the canvas edges on the anchor's sides.
    struct Case {
        qui::Anchor anchor;
        qui::Int2 at;
    };
    const Case cases[] = {
        {qui::Anchor::Center, {50 + 16 + (668 - 192) / 2, 40 + 16 + (468 - 112) / 2}},
        {qui::Anchor::Top, {50 + 16 + (668 - 192) / 2, 56}},
        {qui::Anchor::Left, {66, 40 + 16 + (468 - 112) / 2}},
        {qui::Anchor::Bottom, {50 + 16 + (668 - 192) / 2, 524 - 112}},
        {qui::Anchor::Right, {734 - 192, 40 + 16 + (468 - 112) / 2}},
        {qui::Anchor::Top_Left, {66, 56}},
        {qui::Anchor::Top_Right, {734 - 192, 56}},
        {qui::Anchor::Bottom_Left, {66, 524 - 112}},
        {qui::Anchor::Bottom_Right, {734 - 192, 524 - 112}},
    };
    for (const Case& c : cases) {
        const qui::Rect m = qg::minimap_rect(ctx, C, 1.0, c.anchor);
        EXPECT_EQ(m.x, c.at[0]) << i64(c.anchor);
        EXPECT_EQ(m.y, c.at[1]) << i64(c.anchor);
        EXPECT_EQ(m.w, 192);
        EXPECT_EQ(m.h, 112);
    }
    // Below 0.1 counts as 0.1; NaN as 1; a huge scale fills the inset canvas and no more.
    const qui::Rect small = qg::minimap_rect(ctx, C, 0.05, qui::Anchor::Top_Left);
    const qui::Rect tenth = qg::minimap_rect(ctx, C, 0.1, qui::Anchor::Top_Left);
    EXPECT_EQ(small.w, tenth.w);
    EXPECT_EQ(small.h, tenth.h);
    EXPECT_EQ(tenth.w, 19);
    EXPECT_EQ(tenth.h, 11);
    const qui::Rect nan = qg::minimap_rect(ctx, C, std::numeric_limits<f64>::quiet_NaN(), qui::Anchor::Top_Left);
    EXPECT_EQ(nan.w, 192);
    EXPECT_EQ(nan.h, 112);
    for (f64 huge : {1e9, 1e300, std::numeric_limits<f64>::infinity()}) {
        const qui::Rect h = qg::minimap_rect(ctx, C, huge, qui::Anchor::Bottom_Right);
        EXPECT_EQ(h.x, 66) << huge;
        EXPECT_EQ(h.y, 56) << huge;
        EXPECT_EQ(h.w, 668) << huge;
        EXPECT_EQ(h.h, 468) << huge;
    }
}

TEST(Ui_Graph_Minimap_Rect, FitCentresTheBoundsOrIsUndefined) {
    // 2000 x 500 units in a 160 x 80 pixel area: k = 0.08, 40 of the 80 pixels used, centred vertically.
    const qg::Minimap_Fit fit = qg::minimap_fit({10, 20, 160, 80}, {100, -50}, {2100, 450});
    ASSERT_TRUE(fit.valid);
    EXPECT_DOUBLE_EQ(fit.scale, 0.08);
    EXPECT_NEAR(fit.offset[0] + 0.08 * 100, 10, 1e-9);
    EXPECT_NEAR(fit.offset[1] + 0.08 * -50, 20 + 20, 1e-9);
    EXPECT_NEAR(fit.offset[1] + 0.08 * 450, 20 + 60, 1e-9);
    // Extent along one axis only still fits (by the other); none at all, no room or NaN does not.
    EXPECT_TRUE(qg::minimap_fit({0, 0, 160, 80}, {0, 0}, {0, 100}).valid);
    EXPECT_FALSE(qg::minimap_fit({0, 0, 160, 80}, {5, 5}, {5, 5}).valid);
    EXPECT_FALSE(qg::minimap_fit({0, 0, 0, 80}, {0, 0}, {10, 10}).valid);
    EXPECT_FALSE(qg::minimap_fit({0, 0, -4, -4}, {0, 0}, {10, 10}).valid);
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    EXPECT_FALSE(qg::minimap_fit({0, 0, 160, 80}, {nan, 0}, {10, 10}).valid);
}

class Ui_Graph_Minimap : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        graph = g::new_context(&registry);
        ec.current_nodes = &current;
        ec.selected_node_ids = &selected_ids;
        ec.grid_type = &grid;
        ec.tree_visible = &tree_visible;
        ec.tree_split = &tree_split;
        ec.tour_targets = &tours;
        ec.minimap_settings = &minimap;
    }
    void TearDown() override {
        g::delete_context(graph);
        core::free_all_temp();
        Graph_Test::TearDown();
    }
    g::Node* add(std::array<f64, 2> pos) {
        g::Node* n = g::new_node(&registry, core::type_of<graph_test::Node_Source>());
        n->pos = pos;
        g::add_node_without_selecting(graph, n);
        return n;
    }
    void frame() {
        ui.frame([&](qui::Context& ctx) {
            qui::push_layout(ctx, canvas, {0, 0});
            relvyn::ui_graph::graph(ctx, graph, &ec, {}, false);
            panel = qui::get_panel_by_id(ctx, qui::get_id(ctx, "#node_graph"));
            state = qg::get_graph_editor_state(ctx);
            qui::pop_layout(ctx);
        });
    }
    void settle() {
        for (int i = 0; i < 3; ++i) frame();
    }
    void move(qui::Int2 p) {
        ui.move(p[0], p[1]);
        frame();
        frame();
    }
    std::vector<Decoded_Primitive> prims(Prim_Kind kind, qui::Color color) const {
        std::vector<Decoded_Primitive> out;
        const test_support::Decoded_Frame f = ui.decode();
        for (const Decoded_Primitive& p : f.primitives)
            if (p.kind == kind && p.color == color) out.push_back(p);
        return out;
    }
    // The view rectangle drawn in the last frame.
    std::optional<Decoded_Primitive> view_rect() const {
        const auto v = prims(Prim_Kind::Rect_Rounded, {255, 255, 255, 15});
        if (v.size() != 1) return std::nullopt;
        return v[0];
    }
    qui::Rect minimap_rect() { return qg::minimap_rect(ui.ctx(), canvas, scale, location); }

    test_support::Ui_Harness ui;
    qui::Rect canvas{50, 40, 700, 500};
    g::Graph_Context* graph = nullptr;
    std::unordered_map<core::Type, g::Node*> current;
    std::vector<u64> selected_ids;
    qg::Grid_Type grid = qg::Grid_Type::None;
    bool tree_visible = false;
    f64 tree_split = 0.2;
    std::unordered_map<std::string, qui::Rect> tours;
    bool show = true;
    f64 scale = 1.0;
    qui::Anchor location = qui::Anchor::Bottom_Right;
    qg::Minimap_Settings minimap{&show, &scale, &location};
    qg::Graph_Editor_Context ec;
    qui::Panel* panel = nullptr;
    qg::Graph_Editor_State* state = nullptr;
};

TEST_F(Ui_Graph_Minimap, DrawsGroupsNodesSelectionViewAndBorder) {
    add({0, 0});
    g::Node* b = add({600, 300});
    g::Group* far = g::add_group(graph);
    far->pos = {-3000, -3000};
    far->size = {200, 200};
    far->color_idx = 3;
    settle();
    state->selection.selected.clear();
    qui::select(state->selection, g::Entity_Ptr(b));
    frame();

    const qui::Rect M = minimap_rect();
    EXPECT_EQ(M.x, 50 + 700 - 16 - 192);
    EXPECT_EQ(M.y, 40 + 500 - 16 - 112);
    // The background fills the minimap.
    const auto back = prims(Prim_Kind::Rect, ui.ctx().style.color(qui::Color_Id::Background3));
    bool found = false;
    for (const Decoded_Primitive& p : back)
        found |= p.x == M.x && p.y == M.y && p.w == M.w && p.h == M.h;
    EXPECT_TRUE(found);
    // Two nodes inside the inner area, b drawn below and right of a.
    const qui::Color node_color{ui.ctx().style.color(qui::Color_Id(0)).r, ui.ctx().style.color(qui::Color_Id(0)).g,
                                ui.ctx().style.color(qui::Color_Id(0)).b, 120};
    const auto nodes = prims(Prim_Kind::Rect_Rounded, node_color);
    ASSERT_EQ(nodes.size(), 2u);
    for (const Decoded_Primitive& p : nodes) {
        EXPECT_GE(p.x, M.x + 16 - 0.01f);
        EXPECT_GE(p.y, M.y + 16 - 0.01f);
        EXPECT_LE(p.x + p.w, M.x + M.w - 16 + 0.01f);
        EXPECT_LE(p.y + p.h, M.y + M.h - 16 + 0.01f);
        EXPECT_EQ(p.clip.rect.x, M.x);
    }
    EXPECT_GT(nodes[1].x, nodes[0].x);
    EXPECT_GT(nodes[1].y, nodes[0].y);
    // The bounds span the inner area along one axis exactly.
    const bool spans_x = std::abs(nodes[1].x + nodes[1].w - nodes[0].x - (M.w - 32)) < 0.01f;
    const bool spans_y = std::abs(nodes[1].y + nodes[1].h - nodes[0].y - (M.h - 32)) < 0.01f;
    EXPECT_TRUE(spans_x || spans_y);
    // Only the selected node has the white outline, over its own rect.
    const auto outlines = prims(Prim_Kind::Rect_Rounded_Outline, {255, 255, 255, 180});
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_FLOAT_EQ(outlines[0].x, nodes[1].x);
    // The group far outside the nodes' bounds is drawn outside the minimap and clipped by it.
    const qui::Color gc = qg::GROUP_COLORS[3];
    const auto groups = prims(Prim_Kind::Rect_Rounded, {gc.r, gc.g, gc.b, 60});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_LT(groups[0].x + groups[0].w, M.x);
    ASSERT_TRUE(groups[0].clip.clipped);
    EXPECT_EQ(groups[0].clip.rect.x, M.x);
    EXPECT_EQ(groups[0].clip.rect.y, M.y);
    EXPECT_EQ(prims(Prim_Kind::Rect_Rounded_Outline, {gc.r, gc.g, gc.b, 100}).size(), 1u);
    // The view rectangle and its outline.
    EXPECT_TRUE(view_rect().has_value());
    EXPECT_EQ(prims(Prim_Kind::Rect_Rounded_Outline, {255, 255, 255, 120}).size(), 1u);

    // The border is faint away from the minimap and brighter under the pointer.
    move({10, 10});
    EXPECT_EQ(prims(Prim_Kind::Rect_Rounded_Outline, {255, 255, 255, 20}).size(), 1u);
    EXPECT_TRUE(prims(Prim_Kind::Rect_Rounded_Outline, {255, 255, 255, 40}).empty());
    move({M.x + 3, M.y + 3});
    EXPECT_EQ(prims(Prim_Kind::Rect_Rounded_Outline, {255, 255, 255, 40}).size(), 1u);
    EXPECT_TRUE(prims(Prim_Kind::Rect_Rounded_Outline, {255, 255, 255, 20}).empty());

    // Hidden when `show` is off.
    show = false;
    frame();
    EXPECT_FALSE(view_rect().has_value());
    EXPECT_TRUE(prims(Prim_Kind::Rect_Rounded_Outline, {255, 255, 255, 40}).empty());
}

TEST_F(Ui_Graph_Minimap, PressesJumpAndDragsMoveTheView) {
    add({0, 0});
    add({2400, 1600});
    settle();
    const qui::Rect M = minimap_rect();
    const auto centre = [](const Decoded_Primitive& p) { return std::array<f32, 2>{p.x + p.w / 2, p.y + p.h / 2}; };
    ASSERT_TRUE(view_rect());
    const Decoded_Primitive w0 = *view_rect();
    ASSERT_GT(w0.w, 2);
    // The press point the view's centre should move to: inside M, away from the view rectangle.
    auto outside_point = [&](const Decoded_Primitive& w) {
        const i32 x = w.x + w.w / 2 < M.x + M.w / 2 ? M.x + M.w - 20 : M.x + 20;
        return qui::Int2{x, M.y + M.h / 2};
    };

    // A single press outside the view rectangle centres the view on it.
    const f64 zoom = state->zoom;
    const qui::Int2 p = outside_point(w0);
    ui.advance(1);
    move(p);
    ui.press();
    frame();
    ui.release();
    frame();
    ASSERT_TRUE(view_rect());
    EXPECT_NEAR(centre(*view_rect())[0], p[0], 1.5);
    EXPECT_NEAR(centre(*view_rect())[1], p[1], 1.5);
    EXPECT_EQ(state->zoom, zoom);

    // A single press inside it moves nothing; dragging by 10 minimap pixels moves the view as far in the
    // minimap, and the canvas by 10 z / k pixels.
    const Decoded_Primitive w1 = *view_rect();
    const qui::Int2 in{i32(w1.x + 3), i32(w1.y + 3)};
    const qui::Int2 before = panel->scroll;
    ui.advance(1);
    move(in);
    ui.press();
    frame();
    EXPECT_EQ(panel->scroll, before);
    ui.move(in[0] + 10, in[1]);
    frame();
    frame();  // the view drawn from the scroll the drag wrote
    const Decoded_Primitive w2 = *view_rect();
    ui.release();
    frame();
    EXPECT_NEAR(w2.x - w1.x, 10, 1.01) << w1.x << " " << w2.x;
    EXPECT_NEAR(w2.y, w1.y, 1.01);
    // k from the view rectangle's drawn width: W.w = k C.w / z.
    const f64 z = state->ui_scale * state->zoom;
    const f64 k = f64(w1.w) * z / canvas.w;
    EXPECT_NEAR(panel->scroll[0] - before[0], 10 * z / k, 1.01);
    EXPECT_EQ(panel->scroll[1], before[1]);
    // Released: moving on changes nothing.
    const qui::Int2 after = panel->scroll;
    move({in[0] + 40, in[1] + 5});
    EXPECT_EQ(panel->scroll, after);

    // A double click inside the view rectangle centres the view on it as well.
    const Decoded_Primitive w3 = *view_rect();
    const qui::Int2 q{i32(w3.x + 2), i32(w3.y + w3.h - 3)};
    ui.advance(1);
    move(q);
    ui.press();
    frame();
    ui.release();
    frame();
    EXPECT_EQ(panel->scroll, after);
    ui.advance(0.1);
    ui.press();
    frame();
    ui.release();
    frame();
    ASSERT_TRUE(view_rect());
    EXPECT_NEAR(centre(*view_rect())[0], q[0], 1.5);
    EXPECT_NEAR(centre(*view_rect())[1], q[1], 1.5);
}

TEST_F(Ui_Graph_Minimap, UndefinedFitDrawsOnlyBackgroundAndBorderAndIgnoresPresses) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    struct Case {
        const char* name;
        int nodes;  // 0: none; 1: one node; 2: nodes on one point with no size
        f64 scale;
    };
    const Case cases[] = {{"no nodes", 0, 1.0}, {"one node", 1, 1.0}, {"NaN scale", 1, nan}, {"huge scale", 1, 1e9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (g::Node* n : std::vector<g::Node*>(graph->nodes)) g::remove_node(graph, n);
        if (c.nodes >= 1) add({100, 100});
        scale = c.scale;
        settle();
        const qui::Rect M = minimap_rect();
        ASSERT_GT(M.w, 0);
        const test_support::Decoded_Frame f = ui.decode();
        for (const Decoded_Primitive& p : f.primitives) {
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.w) && std::isfinite(p.h));
        }
        EXPECT_EQ(prims(Prim_Kind::Rect_Rounded_Outline, {255, 255, 255, 20}).size() +
                      prims(Prim_Kind::Rect_Rounded_Outline, {255, 255, 255, 40}).size(),
                  1u);
        if (c.nodes == 0) {
            EXPECT_FALSE(view_rect().has_value());
            const qui::Int2 before = panel->scroll;
            ui.advance(1);
            move({M.x + 5, M.y + 5});
            ui.press();
            frame();
            ui.move(M.x + 30, M.y + 20);
            frame();
            ui.release();
            frame();
            EXPECT_EQ(panel->scroll, before);
            move({5, 5});
        } else {
            // One node has its own extent: drawn, and the view rectangle with it.
            EXPECT_TRUE(view_rect().has_value());
        }
        EXPECT_TRUE(ui.assertions.empty());
    }
}

}  // namespace

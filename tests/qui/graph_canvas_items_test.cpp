// The graph canvas's corner handles (each handle at view scales 1 and 0.5, the 60-unit floor, the fixed
// opposite corner, no handles in a frame with a release) and the drag set built at a drag's start (nested
// groups by geometry, items only partly inside left out).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/graph/canvas_items.h"
#include "qui/graph/editor.h"
#include "support/ui_harness.h"

namespace {

using namespace qui;
using namespace qui::graph;
namespace g = ::graph;
using test_support::Ui_Harness;

TEST(Graph_Canvas_Items, EachHandleKeepsTheOppositeCornerAtBothScales) {
    struct Case {
        usize handle;
        f64 scale;
        Int2 delta;
        std::array<f64, 2> pos, size;
    } cases[] = {
        {0, 1.0, {30, 40}, {10, 20}, {230, 140}},
        {0, 0.5, {30, -100}, {10, 20}, {260, 60}},  // y floored at 60
        {1, 1.0, {-50, 10}, {-40, 20}, {250, 110}},
        {1, 0.5, {20, 0}, {50, 20}, {160, 100}},
        {2, 1.0, {10, -20}, {10, 0}, {210, 120}},
        {2, 0.5, {-10, 30}, {10, 60}, {180, 60}},  // y floored: the bottom edge stays
        {3, 1.0, {30, 40}, {40, 60}, {170, 60}},
        {3, 0.5, {30, 40}, {70, 60}, {140, 60}},
        {3, 1.0, {500, 500}, {150, 60}, {60, 60}},  // both floored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "handle " << c.handle << " scale " << c.scale);
        std::array<f64, 2> pos{10, 20}, size{200, 100};
        resize_item(pos, size, {200, 100}, c.delta, RESIZE_HANDLES[c.handle], c.scale);
        EXPECT_EQ(pos, c.pos);
        EXPECT_EQ(size, c.size);
        // The corner opposite the handle is where it was.
        const std::array<f64, 2> pf = RESIZE_HANDLES[c.handle].pos_factor;
        const std::array<f64, 2> near{10, 20}, far{210, 120};
        for (usize k = 0; k < 2; ++k) {
            const f64 fixed_before = pf[k] == 1 ? far[k] : near[k];
            const f64 fixed_after = pf[k] == 1 ? pos[k] + size[k] : pos[k];
            EXPECT_EQ(fixed_after, fixed_before) << k;
        }
    }
}

class Graph_Canvas_Handles : public ::testing::TestWithParam<f64> {};

TEST_P(Graph_Canvas_Handles, DraggingTheTopLeftHandleResizesFromThePress) {
    const f64 scale = GetParam();
    Ui_Harness ui;
    Graph_Editor_State state;
    state.view_scale = scale;
    std::array<f64, 2> pos{100, 100}, size{200, 100};
    const Rect rect{100, 100, 200, 100};
    bool hot = false;
    auto frame = [&] { ui.frame([&](Context& ctx) { hot = resize_handles(ctx, state, rect, pos, size); }); };
    // Handle 3 is 16 pixels square at the top-left of the rect grown by 5.
    ui.move(96, 96);
    frame();
    frame();
    EXPECT_TRUE(hot);
    EXPECT_EQ(ui.ctx().io.mouse_cursor, Mouse_Cursor::Nwse_Resize);
    ui.press();
    frame();
    ui.move(96 + 40, 96 + 20);
    frame();
    EXPECT_EQ(size, (std::array<f64, 2>{200 - 40 / scale, std::max(100 - 20 / scale, 60.0)}));
    EXPECT_EQ(pos[0] + size[0], 300.0);
    EXPECT_EQ(pos[1] + size[1], 200.0);
    // Each frame starts again from the size at the press.
    ui.move(96 + 10, 96);
    frame();
    EXPECT_EQ(size, (std::array<f64, 2>{200 - 10 / scale, 100}));
    // The release frame has no handles: nothing is hovered and the size stays.
    ui.move(96 + 30, 96);
    ui.release();
    frame();
    EXPECT_FALSE(hot);
    EXPECT_EQ(size, (std::array<f64, 2>{200 - 10 / scale, 100}));
    // The bottom-right handle sits at the grown rect's corner.
    ui.move(300 + 5 - 2, 200 + 5 - 2);
    frame();
    frame();
    EXPECT_TRUE(hot);
    EXPECT_EQ(ui.ctx().io.mouse_cursor, Mouse_Cursor::Nwse_Resize);
    ui.move(300 + 5 - 2, 100 - 5 + 2);  // top-right
    frame();
    frame();
    EXPECT_EQ(ui.ctx().io.mouse_cursor, Mouse_Cursor::Nesw_Resize);
    ui.move(200, 150);  // the middle: no handle
    frame();
    frame();
    EXPECT_FALSE(hot);
}

INSTANTIATE_TEST_SUITE_P(Scales, Graph_Canvas_Handles, ::testing::Values(1.0, 0.5));

class Graph_Drag_Set : public graph_test::Graph_Test {};

TEST_F(Graph_Drag_Set, SelectedGroupsCarryWhatLiesWhollyInsideThemAndTheirInnerGroups) {
    g::Graph_Context* graph = g::new_context(&registry);
    auto node = [&] {
        g::Node* n = g::new_node(&registry, core::type_of<graph_test::Node_Source>());
        g::add_node_without_selecting(graph, n);
        return n;
    };
    Graph_Editor_State state;
    state.graph = graph;
    g::Group* outer = g::add_group(graph);
    g::Group* inner = g::add_group(graph);
    g::Group* apart = g::add_group(graph);
    g::Node* deep = node();
    g::Node* partly = node();
    g::Node* loose = node();
    g::Node* elsewhere = node();
    g::Note* deep_note = g::add_note(graph);
    g::Note* loose_note = g::add_note(graph);
    state.rects[outer] = {0, 0, 500, 400};
    state.rects[inner] = {50, 50, 200, 200};
    state.rects[apart] = {600, 0, 100, 100};
    state.rects[deep] = {60, 80, 50, 40};
    state.rects[partly] = {450, 10, 100, 40};  // leaves the outer group on the right
    state.rects[loose] = {800, 800, 10, 10};
    state.rects[elsewhere] = {610, 10, 10, 10};
    state.rects[deep_note] = {100, 150, 60, 60};
    state.rects[loose_note] = {900, 900, 60, 60};
    select(state.selection, g::Entity_Ptr(outer));
    select(state.selection, g::Entity_Ptr(loose));
    select(state.selection, g::Entity_Ptr(loose_note));
    state.drag_set[g::Entity_Ptr(apart)] = true;  // from an earlier drag
    start_drag_set(state);
    for (g::Entity_Ptr e : {g::Entity_Ptr(outer), g::Entity_Ptr(inner), g::Entity_Ptr(deep), g::Entity_Ptr(deep_note),
                            g::Entity_Ptr(loose), g::Entity_Ptr(loose_note)})
        EXPECT_TRUE(state.drag_set.contains(e));
    EXPECT_EQ(state.drag_set.size(), 6u);
    EXPECT_FALSE(state.drag_set.contains(g::Entity_Ptr(partly)));
    EXPECT_FALSE(state.drag_set.contains(g::Entity_Ptr(apart)));
    // Only the inner group selected: the outer one and what lies outside the inner one stay.
    state.selection.selected.clear();
    select(state.selection, g::Entity_Ptr(inner));
    start_drag_set(state);
    EXPECT_EQ(state.drag_set.size(), 3u);
    EXPECT_TRUE(state.drag_set.contains(g::Entity_Ptr(deep)));
    EXPECT_TRUE(state.drag_set.contains(g::Entity_Ptr(deep_note)));
    EXPECT_FALSE(state.drag_set.contains(g::Entity_Ptr(outer)));
    g::delete_context(graph);
}

TEST_F(Graph_Drag_Set, NodesStackByZIndexStablyAndComeToTheFront) {
    g::Graph_Context* graph = g::new_context(&registry);
    std::vector<g::Node*> made;
    for (i32 z : {2, 0, 1, 0, 2, 0}) {
        g::Node* n = g::new_node(&registry, core::type_of<graph_test::Node_Source>());
        g::add_node_without_selecting(graph, n);
        n->z_index = z;  // after adding, which hands out the next z-index
        made.push_back(n);
    }
    graph->top_z_index = 2;
    EXPECT_EQ(nodes_in_stacking_order(*graph),
              (std::vector<g::Node*>{made[1], made[3], made[5], made[2], made[0], made[4]}));
    bring_to_front(*graph, made[3]);
    EXPECT_EQ(made[3]->z_index, 3);
    EXPECT_EQ(nodes_in_stacking_order(*graph).back(), made[3]);
    bring_to_front(*graph, made[1]);
    EXPECT_EQ(made[1]->z_index, 4);
    EXPECT_EQ(graph->top_z_index, 4);
    g::delete_context(graph);
}

TEST(Graph_Canvas_Items, NodeFrameColours) {
    Style style;
    const Color accent = style.color(Color_Id::Accent), background = style.color(Color_Id::Background);
    EXPECT_EQ(node_frame_color(style, true, true, true), accent);
    EXPECT_EQ(node_frame_color(style, false, true, true), style.color(Color_Id::Error));
    EXPECT_EQ(node_frame_color(style, false, false, false), background);
    const Color hovered = node_frame_color(style, false, true, false);
    EXPECT_EQ(hovered.r, u8(std::trunc(background.r * 0.7 + accent.r * 0.3)));
    EXPECT_EQ(hovered.g, u8(std::trunc(background.g * 0.7 + accent.g * 0.3)));
    EXPECT_EQ(hovered.b, u8(std::trunc(background.b * 0.7 + accent.b * 0.3)));
}

}  // namespace

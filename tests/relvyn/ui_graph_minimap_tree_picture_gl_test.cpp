// The graph editor with its tree and minimap drawn through the GL back end, saved as PNG for review: the
// minimap in the canvas's bottom right corner with a selected node, the tree beside the canvas with one
// row expanded two levels, a selected row and a row being dragged. The pictures are checked where the
// frame is certain: the minimap's background, its selected node's white outline and the selected row's
// strip.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/graph/editor.h"
#include "qui/graph/minimap.h"
#include "qui/selection.h"
#include "qui/style.h"
#include "relvyn/ui/graph/graph.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
namespace qg = qui::graph;
using test_support::Harness_Backend;
using test_support::Ui_Harness;

bool near(std::array<int, 4> px, qui::Color c, int tolerance) {
    return std::abs(px[0] - c.r) <= tolerance && std::abs(px[1] - c.g) <= tolerance && std::abs(px[2] - c.b) <= tolerance;
}

class Ui_Graph_Minimap_Tree_Picture : public graph_test::Graph_Test {};

TEST_F(Ui_Graph_Minimap_Tree_Picture, CanvasMinimapAndTree) {
    Ui_Harness ui({800, 480}, true, Harness_Backend::Gl);
    if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
    ui.window_rect = {0, 0, 800, 480};
    g::Graph_Context* graph = g::new_context(&registry);
    auto add = [&](core::Type type, std::array<f64, 2> pos, std::string label) {
        g::Node* n = g::new_node(&registry, type);
        n->pos = pos;
        n->label = std::move(label);
        g::add_node_without_selecting(graph, n);
        return n;
    };
    const core::Type src = core::type_of<graph_test::Node_Source>(), snk = core::type_of<graph_test::Node_Sink>();
    g::Node* noise = add(src, {0, 0}, "Noise");
    g::Node* blend = add(snk, {260, 40}, "Blend");
    g::Node* out = add(snk, {520, 80}, "Output");
    add(src, {0, 220}, "Rocks");
    add(src, {0, 420}, "Sand");
    ASSERT_TRUE(g::link_pin(&registry, noise->outputs[0], blend->inputs[0]).ok);
    ASSERT_TRUE(g::link_pin(&registry, blend->outputs[0], out->inputs[0]).ok);
    g::Group* group = g::add_group(graph);
    group->pos = {-30, 180};
    group->size = {260, 320};
    group->color_idx = 2;
    graph->active_node_id = blend->id;  // selected by the first frame

    std::unordered_map<core::Type, g::Node*> current;
    std::vector<u64> selected_ids;
    qg::Grid_Type grid = qg::Grid_Type::Dot;
    bool tree_visible = true, show = true;
    f64 tree_split = 0.25, scale = 1.0;
    qui::Anchor location = qui::Anchor::Bottom_Right;
    qg::Minimap_Settings minimap{&show, &scale, &location};
    qg::Graph_Editor_Context ec;
    ec.current_nodes = &current;
    ec.selected_node_ids = &selected_ids;
    ec.grid_type = &grid;
    ec.tree_visible = &tree_visible;
    ec.tree_split = &tree_split;
    ec.minimap_settings = &minimap;

    const qui::Rect area{0, 0, 800, 480};
    qg::Graph_Editor_State* state = nullptr;
    auto frame = [&] {
        ui.frame([&](qui::Context& ctx) {
            qui::push_layout(ctx, area, {0, 0});
            relvyn::ui_graph::graph(ctx, graph, &ec, {}, false);
            state = qg::get_graph_editor_state(ctx);
            qui::pop_layout(ctx);
        });
    };
    for (int i = 0; i < 3; ++i) frame();

    // The tree takes the left quarter; its rows are Height pixels high from the top.
    const i32 h = ui.ctx().style.size(qui::Size_Id::Height);
    const i32 tree_w = i32(area.w * tree_split);
    auto row = [&](i64 i) { return qui::Int2{30, i32(i * h + h / 2)}; };
    auto click = [&](qui::Int2 p) {
        ui.advance(1);
        ui.move(p[0], p[1]);
        frame();
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
    };
    click(row(2));  // Output: Blend below it
    click(row(3));  // Blend under Output: Noise below it, two levels down
    // Drag the last row (Sand) up over the second; the picture shows the drop marker.
    ui.advance(1);
    ui.move(row(6)[0], row(6)[1]);
    frame();
    frame();
    ui.press();
    frame();
    ui.move(row(1)[0], row(1)[1] - h / 4);
    frame();
    frame();
    EXPECT_TRUE(ui.save_png("graph_minimap_and_tree"));
    EXPECT_TRUE(state->selection.selected.contains(g::Entity_Ptr(blend)));

    const test_support::Rgba_Image& pic = ui.picture();
    EXPECT_EQ(pic.width, 800);
    // The minimap's background, 8 pixels inside its right edge at mid height (outside the inner area).
    const qui::Rect M = qg::minimap_rect(ui.ctx(), {tree_w, 0, area.w - tree_w, area.h}, 1.0, qui::Anchor::Bottom_Right);
    const qui::Color back = ui.ctx().style.color(qui::Color_Id::Background3);
    EXPECT_TRUE(near(pic.at(M.x + M.w - 8, M.y + M.h / 2), back, 12));
    // Somewhere in the minimap's inner area a white outline (the selected node) is drawn: a pixel far
    // brighter than the background and the node fills.
    int bright = 0;
    for (int y = M.y + 12; y < M.y + M.h - 12; ++y)
        for (int x = M.x + 12; x < M.x + M.w - 12; ++x) {
            const auto px = pic.at(x, y);
            if (px[0] > 150 && px[1] > 150 && px[2] > 150) ++bright;
        }
    EXPECT_GT(bright, 4);
    // The selected row (Blend, row 1) has the Selected strip near the tree's right edge; the unselected
    // top-level row of Rocks (row 5) has none.
    const auto sel = pic.at(tree_w - 60, row(1)[1] - h / 2 + 2);
    const auto plain = pic.at(tree_w - 60, row(5)[1] - h / 2 + 2);
    EXPECT_GT(sel[0] + sel[1] + sel[2], plain[0] + plain[1] + plain[2] + 30);
    ui.release();
    frame();
    g::delete_context(graph);
}

}  // namespace

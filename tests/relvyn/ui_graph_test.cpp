// The graph editor's frame through the headless harness, with the application's node types in a real
// project: the first frame centred on the nodes, wheel zoom about the pointer (limits, pointer outside),
// "reset-graph-zoom", a panel resize and a UI-scale change, the grid in the draw list, the style scaled
// for the canvas and restored after it, the graph panel in the main window's slot, and frames that
// follow an undo or a removal while the editor holds pointers into the graph.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "qui/context.h"
#include "qui/graph/editor.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/config/settings.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/graph/graph.h"
#include "relvyn/ui/main.h"
#include "support/ui_harness.h"
#include "undo/undo.h"

namespace {

using namespace relvyn;
namespace qg = qui::graph;

class Ui_Graph : public ::testing::Test {
protected:
    void SetUp() override {
        nodes::register_node_types(&registry);
        project_environment() = Project_Environment{};
        project_environment().registry = &registry;
        project = new_project_with_graph();
        application().settings = Application_Settings{};
        ec.current_nodes = &current;
        ec.selected_node_ids = &selected_ids;
        ec.grid_type = &grid;
        ec.tree_visible = &tree_visible;
        ec.tree_split = &tree_split;
    }
    void TearDown() override {
        delete_project(project);
        project_environment() = Project_Environment{};
        graph::registry_fini(&registry);
        application().settings = Application_Settings{};
    }

    graph::Node* add(core::Type type, std::array<f64, 2> pos) {
        graph::Node* n = graph::new_node(&registry, type);
        n->pos = pos;
        graph::add_node_without_selecting(project->graph, n);
        return n;
    }

    // One frame of the editor over the canvas rect.
    void frame() {
        ui.frame([&](qui::Context& ctx) {
            qui::push_layout(ctx, canvas, {0, 0});
            ui_graph::graph(ctx, project->graph, &ec, {}, false);
            panel = qui::get_panel_by_id(ctx, qui::get_id(ctx, "#node_graph"));
            state = qg::get_graph_editor_state(ctx);
            qui::pop_layout(ctx);
        });
    }

    // The graph point shown at a pixel of the window, by the state and scroll of the last frame.
    std::array<f64, 2> graph_point(qui::Int2 pixel) const {
        return {(pixel[0] - canvas.x + panel->scroll[0]) / state->view_scale,
                (pixel[1] - canvas.y + panel->scroll[1]) / state->view_scale};
    }

    graph::Registry registry;
    Project* project = nullptr;
    test_support::Ui_Harness ui;
    qui::Rect canvas{100, 50, 600, 400};
    std::unordered_map<core::Type, graph::Node*> current;
    std::vector<u64> selected_ids;
    qg::Grid_Type grid = qg::Grid_Type::Dot;
    bool tree_visible = false;
    f64 tree_split = 0.2;
    qg::Graph_Editor_Context ec;
    qui::Panel* panel = nullptr;
    qg::Graph_Editor_State* state = nullptr;
};

TEST_F(Ui_Graph, FirstFrameCentresOnTheNodesAtZoomOne) {
    graph::Node* a = add(core::type_of<nodes::Node_Camera>(), {900, 700});
    graph::Node* b = add(core::type_of<nodes::Node_Renderer>(), {1300, 900});
    frame();
    EXPECT_EQ(state->zoom, 1.0);
    frame();
    const qui::Rect ra = qg::cached_rect(*state, a), rb = qg::cached_rect(*state, b);
    const f64 cx = (ra.x + ra.w / 2.0 + rb.x + rb.w / 2.0) / 2, cy = (ra.y + ra.h / 2.0 + rb.y + rb.h / 2.0) / 2;
    EXPECT_NEAR(cx, canvas.x + canvas.w / 2, 1.0);
    EXPECT_NEAR(cy, canvas.y + canvas.h / 2, 1.0);
}

TEST_F(Ui_Graph, EmptyGraphStaysAtScrollZero) {
    frame();
    frame();
    EXPECT_EQ(panel->scroll, (qui::Int2{0, 0}));
    EXPECT_TRUE(state->rects.empty());
}

TEST_F(Ui_Graph, WheelZoomKeepsThePointUnderThePointer) {
    add(core::type_of<nodes::Node_Camera>(), {0, 0});
    frame();
    frame();
    const qui::Int2 pointer{250, 180};
    ui.move(pointer[0], pointer[1]);
    frame();
    struct Step {
        i32 notches;
        f64 want_zoom;  // 0: zoom * (1 + 40 * notches / 300)
    };
    const Step steps[] = {{1, 0}, {3, 0}, {-2, 0}, {-20, 0.2}, {-1, 0.2}, {100, 2.0}, {2, 2.0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.notches);
        const std::array<f64, 2> before = graph_point(pointer);
        const qui::Int2 scroll_before = panel->scroll;
        const f64 zoom_before = state->zoom;
        ui.scroll(0, s.notches);
        frame();
        const f64 want = s.want_zoom != 0 ? s.want_zoom
                                          : std::clamp(zoom_before * (1 + 40.0 * s.notches / 300), 0.2, 2.0);
        EXPECT_NEAR(state->zoom, want, 1e-12);
        frame();  // view_scale follows the zoom in the next frame
        const std::array<f64, 2> after = graph_point(pointer);
        EXPECT_NEAR(after[0], before[0], 1.0 / state->zoom);
        EXPECT_NEAR(after[1], before[1], 1.0 / state->zoom);
        if (zoom_before == want) { EXPECT_EQ(panel->scroll, scroll_before); }
    }
    // A wheel over the window outside the canvas does not zoom.
    const f64 z = state->zoom;
    ui.move(20, 20);
    ui.scroll(0, -3);
    frame();
    EXPECT_EQ(state->zoom, z);
}

TEST_F(Ui_Graph, ResetZoomResizeAndUiScaleKeepTheCentre) {
    add(core::type_of<nodes::Node_Camera>(), {0, 0});
    frame();
    ui.move(150, 100);
    ui.scroll(0, 4);
    frame();
    frame();
    auto centre = [&] { return graph_point({canvas.x + canvas.w / 2, canvas.y + canvas.h / 2}); };
    std::array<f64, 2> c = centre();
    ui.frame([&](qui::Context& ctx) { qui::perform_shortcut(ctx, "reset-graph-zoom"); });
    frame();
    EXPECT_EQ(state->zoom, 1.0);
    frame();
    EXPECT_NEAR(centre()[0], c[0], 1.0);
    EXPECT_NEAR(centre()[1], c[1], 1.0);

    // The panel grows and shrinks: the graph point at its centre stays.
    c = centre();
    canvas = {100, 50, 700, 351};
    frame();
    EXPECT_NEAR(centre()[0], c[0], 1.0);
    EXPECT_NEAR(centre()[1], c[1], 1.0);
    canvas = {100, 50, 300, 200};
    frame();
    EXPECT_NEAR(centre()[0], c[0], 1.0);
    EXPECT_NEAR(centre()[1], c[1], 1.0);

    // UI scale 2: the scroll doubles, the view shows the same content.
    const qui::Int2 scroll = panel->scroll;
    qui::set_ui_scale(ui.ctx(), 2.0);
    frame();
    EXPECT_EQ(panel->scroll, (qui::Int2{scroll[0] * 2, scroll[1] * 2}));
    EXPECT_EQ(state->view_scale, 2.0);
    EXPECT_EQ(state->ui_scale, 2.0);
}

TEST_F(Ui_Graph, GridRectsInTheDrawListAndNoneWhenTooSmall) {
    auto count = [&](qui::Color_Id id) {
        const qui::Color c = ui.ctx().style.color(id);
        int n = 0;
        for (const auto& p : ui.decode().primitives)
            if (p.color.r == c.r && p.color.g == c.g && p.color.b == c.b && p.color.a == c.a && p.w > 0 &&
                p.x >= canvas.x - 14 && p.x < canvas.x + canvas.w + 14)
                ++n;
        return n;
    };
    frame();
    // Dots every 14 pixels over the canvas, 2 pixels square: at least the whole rows and columns inside it.
    const int dots = count(qui::Color_Id::Grid_Dot);
    EXPECT_GE(dots, (canvas.w / 14) * (canvas.h / 14));
    EXPECT_LE(dots, (canvas.w / 14 + 2) * (canvas.h / 14 + 2));
    for (const auto& p : ui.decode().primitives)
        if (p.color.a == ui.ctx().style.color(qui::Color_Id::Grid_Dot).a && p.w == 2) { EXPECT_EQ(p.h, 2); }
    grid = qg::Grid_Type::Grid;
    frame();
    const int lines = count(qui::Color_Id::Grid_Line);
    EXPECT_GE(lines, canvas.w / 14 + canvas.h / 14);
    EXPECT_LE(lines, canvas.w / 14 + canvas.h / 14 + 4);
    grid = qg::Grid_Type::None;
    frame();
    EXPECT_EQ(count(qui::Color_Id::Grid_Line), 0);
    // At zoom 0.35 the spacing is 5 pixels: no grid.
    grid = qg::Grid_Type::Dot;
    state->zoom = 0.35;
    frame();
    EXPECT_EQ(count(qui::Color_Id::Grid_Dot), 0);
}

TEST_F(Ui_Graph, StyleScaledInsideTheCanvasAndRestoredAfter) {
    graph::Node* a = add(core::type_of<nodes::Node_Camera>(), {0, 0});
    frame();
    const qui::Style before = ui.ctx().style;
    const qui::Rect at_one = qg::cached_rect(*state, a);
    state->zoom = 2.0;
    frame();
    const qui::Rect at_two = qg::cached_rect(*state, a);
    // Everything but the title measure doubles exactly with the sizes.
    EXPECT_EQ(at_two.h, 2 * at_one.h);
    EXPECT_EQ(ui.ctx().style.sizes, before.sizes);
    EXPECT_EQ(ui.ctx().style.font_sizes, before.font_sizes);
    EXPECT_EQ(ui.ctx().style.fonts, before.fonts);
    EXPECT_EQ(ui.ctx().style.scale, before.scale);
}

TEST_F(Ui_Graph, FramesAfterUndoOrRemovalWhileHoldingPointers) {
    graph::Node* a = add(core::type_of<nodes::Node_Camera>(), {0, 0});
    graph::Node* b = add(core::type_of<nodes::Node_Renderer>(), {300, 0});
    ASSERT_TRUE(undo::commit(&project->undo, project->graph));
    graph::Node* c = add(core::type_of<nodes::Node_Camera>(), {0, 300});
    ASSERT_TRUE(undo::commit(&project->undo, project->graph));
    frame();
    auto hold = [&](graph::Node* x, graph::Node* y) {
        qui::select(state->selection, graph::Entity_Ptr(x));
        qui::select(state->selection, graph::Entity_Ptr(y));
        state->drag_set[graph::Entity_Ptr(y)] = true;
        if (!x->outputs.empty() && !y->inputs.empty()) state->grabbed_link = {x->outputs[0], y->inputs[0], 2};
        if (!y->inputs.empty()) state->menu_pin = graph::Any_Pin_Ptr(y->inputs[0]);
        if (!y->outputs.empty()) state->menu_pin = graph::Any_Pin_Ptr(y->outputs[0]);
        state->rename_node = y;
    };
    hold(a, c);
    // Undo frees the graph under the selection.
    ASSERT_TRUE(undo::_undo(&project->undo, &project->graph, -1));
    frame();
    frame();
    EXPECT_TRUE(state->selection.selected.empty());
    EXPECT_EQ(state->rename_node, nullptr);
    EXPECT_TRUE(selected_ids.empty());
    // A node removed through the model.
    a = project->graph->nodes[0];
    b = project->graph->nodes[1];
    frame();
    hold(a, b);
    // a is the graph's current node, so the single node left selected stays selected.
    project->graph->active_node_id = a->id;
    state->current_node_id = a->id;
    graph::remove_node(project->graph, b);
    frame();
    frame();
    EXPECT_EQ(selected_ids, std::vector<u64>{a->id});
    EXPECT_EQ(state->menu_pin.pin, nullptr);
    EXPECT_TRUE(state->drag_set.empty());
}

TEST_F(Ui_Graph, TreeSplitTakesPartOfThePanelOnlyWhileShown) {
    frame();
    EXPECT_EQ(state->canvas_size, (std::array<i32, 2>{canvas.w, canvas.h}));
    tree_visible = true;
    frame();
    EXPECT_LT(state->canvas_size[0], canvas.w);
    EXPECT_GT(state->canvas_size[0], canvas.w / 2);
    EXPECT_EQ(state->canvas_size[1], canvas.h);
    tree_visible = false;
    frame();
    EXPECT_EQ(state->canvas_size, (std::array<i32, 2>{canvas.w, canvas.h}));
    EXPECT_EQ(tree_split, 0.2);
}

TEST_F(Ui_Graph, PanelDrawsTheEditorBelowItsHeader) {
    add(core::type_of<nodes::Node_Camera>(), {10, 10});
    current_project() = project;
    qui::Rect cell{0, 0, 500, 300};
    for (int i = 0; i < 2; ++i)
        ui.frame([&](qui::Context& ctx) {
            qui::push_layout(ctx, cell, {0, 0});
            ui_graph::ui_graph(ctx, nullptr);
            qui::pop_layout(ctx);
        });
    bool dots = false;
    const qui::Color c = ui.ctx().style.color(qui::Color_Id::Grid_Dot);
    for (const auto& p : ui.decode().primitives) dots |= p.color.r == c.r && p.color.a == c.a && p.w == 2 && p.h == 2;
    EXPECT_TRUE(dots);
    current_project() = nullptr;
}

}  // namespace

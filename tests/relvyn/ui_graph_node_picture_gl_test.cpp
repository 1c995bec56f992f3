// The graph canvas drawn through the GL back end at zoom 1 and 0.5 (the harness has no icon atlas, so icons
// are the toolkit's placeholder), saved as PNG
// for review: terrain, planet and signal pins (a planet input fed by terrain warns), a disabled node and
// a switched-off one, a selected node and a hovered one, a coloured group holding a note. The pictures
// are checked where the frame is certain. Links too: every colour, a hovered and a warned one, and a
// dragged link refused by its target, with its tooltip, over a node with an export bar; the pictures
// are checked where the frame is certain: the selected node's outline is Accent, the dimmed bodies are
// darker than a lit one, and the group's header shows its colour.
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
#include "qui/graph/links.h"
#include "qui/selection.h"
#include "qui/style.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/ui/graph/graph.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
namespace qg = qui::graph;
using relvyn::nodes::Texture_Type;
using relvyn::nodes::texture_types;
using test_support::Harness_Backend;
using test_support::Ui_Harness;

struct Node_Flat {
    g::Node node;
};
CORE_RECORD(Node_Flat, node);
struct Node_Round {
    g::Node node;
};
CORE_RECORD(Node_Round, node);
struct Node_Layers {
    g::Node node;
};
CORE_RECORD(Node_Layers, node);
struct Node_Blend {
    g::Node node;
};
CORE_RECORD(Node_Blend, node);

g::Pin_Info typed(std::string label, u32 types) {
    g::Pin_Info p = graph_test::pin(std::move(label));
    p.texture_data_type = types;
    return p;
}

class Ui_Graph_Node_Picture : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        const u32 height = texture_types({Texture_Type::Heightmap});
        const u32 mask = texture_types({Texture_Type::Mask});
        const u32 planet = texture_types({Texture_Type::Planet_Heightmap});
        g::Node_Info flat = graph_test::simple_info("Terrain", "", {typed("Mask", mask)}, {typed("Height", height)});
        flat.base.toggleable = true;
        ASSERT_TRUE(g::registry_add_node<Node_Flat>(&registry, keep(std::move(flat))));
        ASSERT_TRUE(g::registry_add_node<Node_Round>(
            &registry, keep(graph_test::simple_info("Planet", "", {typed("Surface", planet)}, {typed("Out", planet)}))));
        const u32 color = texture_types({Texture_Type::Color}), domain = texture_types({Texture_Type::Domain});
        const u32 any = height | mask | color | domain;
        ASSERT_TRUE(g::registry_add_node<Node_Layers>(
            &registry, keep(graph_test::simple_info("Layers", "", {}, {typed("Height", height), typed("Mask", mask),
                                                                      typed("Color", color), typed("Domain", domain)}))));
        ASSERT_TRUE(g::registry_add_node<Node_Blend>(
            &registry, keep(graph_test::simple_info("Blend", "", {typed("A", any), typed("B", any), typed("C", any),
                                                                 typed("D", any), typed("E", any)},
                                                    {typed("Out", height)}))));
        icons.infos[core::type_of<Node_Flat>()].icon = "heightmap_noise";
        icons.infos[core::type_of<Node_Round>()].icon = "planet";
        ec.current_nodes = &current;
        ec.selected_node_ids = &selected_ids;
        ec.grid_type = &grid;
        ec.tree_visible = &tree_visible;
        ec.tree_split = &tree_split;
        ec.node_ui_registry = &icons;
    }
    void TearDown() override {
        core::free_all_temp();
        Graph_Test::TearDown();
    }
    g::Node* add(g::Graph_Context* graph, core::Type type, std::array<f64, 2> pos) {
        g::Node* n = g::new_node(&registry, type);
        n->pos = pos;
        g::add_node_without_selecting(graph, n);
        return n;
    }

    qg::Node_UI_Registry icons;
    std::unordered_map<core::Type, g::Node*> current;
    std::vector<u64> selected_ids;
    qg::Grid_Type grid = qg::Grid_Type::Dot;
    bool tree_visible = false;
    f64 tree_split = 0.2;
    qg::Graph_Editor_Context ec;
};

TEST_F(Ui_Graph_Node_Picture, NodesPinsGroupAndNoteAtTwoZooms) {
    for (const f64 zoom : {1.0, 0.5}) {
        SCOPED_TRACE(zoom);
        Ui_Harness ui({640, 400}, true, Harness_Backend::Gl);
        if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
        ui.window_rect = {0, 0, 640, 400};
        g::Graph_Context* graph = g::new_context(&registry);
        g::Group* group = g::add_group(graph);
        group->comment = "Ridges";
        group->pos = {0, 0};
        group->size = {420, 170};
        group->color_idx = 7;
        g::Note* note = g::add_note(graph, "A note *inside* the group");
        note->pos = {250, 40};
        note->size = {150, 110};
        g::Node* terrain = add(graph, core::type_of<Node_Flat>(), {20, 40});
        g::Node* planet = add(graph, core::type_of<Node_Round>(), {20, 200});
        g::Node* signal = add(graph, core::type_of<graph_test::Node_Source>(), {220, 200});
        g::Node* off = add(graph, core::type_of<Node_Flat>(), {460, 40});
        g::Node* disabled = add(graph, core::type_of<Node_Round>(), {460, 200});
        off->on = false;
        disabled->disabled = true;
        // Terrain into the planet node's input: its pin warns.
        ASSERT_TRUE(g::link_pin(&registry, terrain->outputs[0], planet->inputs[0]).ok);
        graph->active_node_id = terrain->id;  // selected by the first frame

        const qui::Rect canvas{0, 0, 640, 400};
        qg::Graph_Editor_State* state = nullptr;
        auto body = [&](qui::Context& ctx) {
            qui::push_layout(ctx, canvas, {0, 0});
            relvyn::ui_graph::graph(ctx, graph, &ec, {}, false);
            state = qg::get_graph_editor_state(ctx);
            qui::pop_layout(ctx);
        };
        ui.frame(body);
        state->zoom = zoom;
        for (int i = 0; i < 3; ++i) ui.frame(body);
        // Hover the signal node's title.
        const qui::Rect sr = qg::cached_rect(*state, signal);
        ui.move(sr.x + sr.w / 2, sr.y + 4);
        ui.frame(body);
        ui.frame(body);
        EXPECT_TRUE(ui.save_png(zoom == 1.0 ? "graph_nodes_zoom_1" : "graph_nodes_zoom_0_5"));

        const auto& pic = ui.picture();
        const auto at = [&](i32 x, i32 y) {
            const usize i = (usize(y) * usize(pic.width) + usize(x)) * 4;
            return std::array<int, 3>{pic.pixels[i], pic.pixels[i + 1], pic.pixels[i + 2]};
        };
        // The selected node's outline: bluish (Accent) pixels along the middle of its left edge, which no
        // other outline has; at zoom 0.5 the line is half a pixel wide, so blended.
        const qui::Rect tr = qg::cached_rect(*state, terrain), pr = qg::cached_rect(*state, planet);
        const auto bluish = [&](qui::Rect r) {
            bool found = false;
            for (i32 dx = -2; dx <= 2; ++dx) {
                const auto p = at(r.x + dx, r.y + r.h / 2);
                found |= p[2] > p[0] + 30;
            }
            return found;
        };
        const bool outline = bluish(tr);
        EXPECT_FALSE(bluish(pr));
        EXPECT_TRUE(outline);
        // Dimmed bodies differ from a lit one of the same type, just below the header.
        const auto body_at = [&](g::Node* n) {
            const qui::Rect r = qg::cached_rect(*state, n);
            return at(r.x + r.w / 2, r.y + r.h - 3);
        };
        EXPECT_NE(body_at(off), body_at(terrain));
        EXPECT_NE(body_at(disabled), body_at(planet));
        // The group's header carries its colour.
        const qui::Rect gr = qg::cached_rect(*state, group);
        const qui::Color c = qg::GROUP_COLORS[7];
        const auto h = at(gr.x + gr.w - 8, gr.y + 3);
        EXPECT_LT(std::abs(h[0] - c.r) + std::abs(h[1] - c.g) + std::abs(h[2] - c.b), 30);
        g::delete_context(graph);
    }
}

// Links of every colour, one hovered and one warned; then a link dragged onto a pin that refuses it, with
// its red verdict and tooltip, over a node with an export bar.
TEST_F(Ui_Graph_Node_Picture, LinksAndARefusedDrag) {
    Ui_Harness ui({640, 400}, true, Harness_Backend::Gl);
    if (!ui.gl_skip_reason.empty()) GTEST_SKIP() << ui.gl_skip_reason;
    ui.window_rect = {0, 0, 640, 400};
    g::Graph_Context* graph = g::new_context(&registry);
    g::Node* layers = add(graph, core::type_of<Node_Layers>(), {0, 0});
    g::Node* blend = add(graph, core::type_of<Node_Blend>(), {320, 40});
    g::Node* src = add(graph, core::type_of<graph_test::Node_Source>(), {0, 220});
    g::Node* sink = add(graph, core::type_of<graph_test::Node_Sink>(), {320, 260});
    g::Node* terrain = add(graph, core::type_of<Node_Flat>(), {0, 320});
    g::Node* planet = add(graph, core::type_of<Node_Round>(), {320, 330});
    for (usize i = 0; i < 4; ++i) ASSERT_TRUE(g::link_pin(&registry, layers->outputs[i], blend->inputs[i]).ok);
    ASSERT_TRUE(g::link_pin(&registry, src->outputs[0], sink->inputs[0]).ok);
    ASSERT_TRUE(g::link_pin(&registry, terrain->outputs[0], planet->inputs[0]).ok);  // warned
    graph->active_node_id = 0;
    const qui::Rect canvas{0, 0, 640, 400};
    qg::Graph_Editor_State* state = nullptr;
    auto body = [&](qui::Context& ctx) {
        qui::push_layout(ctx, canvas, {0, 0});
        relvyn::ui_graph::graph(ctx, graph, &ec, {}, false);
        state = qg::get_graph_editor_state(ctx);
        qui::pop_layout(ctx);
    };
    for (int i = 0; i < 3; ++i) ui.frame(body);
    const auto& pic = ui.picture();
    const auto near_colour = [&](qui::Int2 p, qui::Color want, int tol) {
        for (i32 dy = -2; dy <= 2; ++dy)
            for (i32 dx = -2; dx <= 2; ++dx) {
                const usize i = (usize(p[1] + dy) * usize(pic.width) + usize(p[0] + dx)) * 4;
                if (std::abs(pic.pixels[i] - want.r) <= tol && std::abs(pic.pixels[i + 1] - want.g) <= tol &&
                    std::abs(pic.pixels[i + 2] - want.b) <= tol)
                    return true;
            }
        return false;
    };
    const auto middle = [&](const g::Pin* out, const g::Pin* in) {
        const qui::Rect a = qg::cached_rect(*state, out), b = qg::cached_rect(*state, in);
        return qui::Int2{(a.x + a.w + b.x) / 2, (a.y + a.h / 2 + b.y + b.h / 2) / 2};
    };
    // Hover the mask link at its middle.
    const qui::Int2 mask_mid = middle(layers->outputs[1], blend->inputs[1]);
    ui.move(mask_mid[0], mask_mid[1]);
    for (int i = 0; i < 3; ++i) ui.frame(body);
    EXPECT_TRUE(ui.save_png("graph_links_colours"));
    const qui::Style& style = ui.ctx().style;
    EXPECT_EQ(state->hovered_link.output, layers->outputs[1]);
    const qui::Color text = style.color(qui::Color_Id::Text);
    const auto over_background = [&](qui::Color c) {  // the colour's alpha over the dark canvas
        const auto f = [&](u8 v) { return u8(std::trunc(f64(v) * c.a / 255.0 + 30.0 * (1 - c.a / 255.0))); };
        return qui::Color{f(c.r), f(c.g), f(c.b), 255};
    };
    EXPECT_TRUE(near_colour(mask_mid, over_background(text), 48));
    EXPECT_TRUE(near_colour(middle(terrain->outputs[0], planet->inputs[0]), style.color(qui::Color_Id::Attention), 40));
    EXPECT_TRUE(near_colour(middle(layers->outputs[2], blend->inputs[2]),
                            relvyn::ui_graph::link_color(style, *state, layers->outputs[2], blend->inputs[2]), 40));

    // Drag from the blend node's output onto its own input: refused.
    sink->export_progress = 0.5;
    const qui::Rect out = qg::cached_rect(*state, blend->outputs[0]), in = qg::cached_rect(*state, blend->inputs[4]);
    ui.move(out.x + out.w - 4, out.y + out.h / 2);
    ui.frame(body);
    ui.frame(body);
    ui.press();
    ui.frame(body);
    ui.move(out.x + out.w + 60, out.y + 60);
    ui.frame(body);
    ui.move(in.x + 4, in.y + in.h / 2);
    for (int i = 0; i < 4; ++i) {
        ui.advance(0.1);  // the tooltip fades in
        ui.frame(body);
    }
    EXPECT_TRUE(ui.save_png("graph_links_refused_drag"));
    EXPECT_EQ(state->dragged_output_pin, blend->outputs[0]);
    // The curve leaves the output to the right before it turns back to the input: red there.
    const qui::Color error = style.color(qui::Color_Id::Error);
    EXPECT_TRUE(near_colour({out.x + out.w + 6, out.y + out.h / 2}, over_background(error), 60));
    ui.release();
    ui.frame(body);
    EXPECT_TRUE(blend->inputs[4]->links.empty());
    g::delete_context(graph);
}

}  // namespace

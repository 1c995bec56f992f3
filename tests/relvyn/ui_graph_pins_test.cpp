// Pin colours, icons, the colour fade and the three input warnings of the graph editor, over small
// graph-level nodes whose pins carry chosen texture types and families.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/graph/editor.h"
#include "qui/style.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/ui/graph/graph.h"
#include "support/ui_harness.h"

namespace {

namespace g = ::graph;
using relvyn::nodes::PLANET_TEXTURE_TYPES;
using relvyn::nodes::TERRAIN_TEXTURE_TYPES;
using relvyn::nodes::Texture_Type;
using relvyn::nodes::texture_types;
using namespace relvyn::ui_graph;

struct Node_Flat {
    g::Node node;
};
CORE_RECORD(Node_Flat, node);
struct Node_Round {
    g::Node node;
};
CORE_RECORD(Node_Round, node);
struct Node_Mix {
    g::Node node;
};
CORE_RECORD(Node_Mix, node);

g::Pin_Info typed(std::string label, u32 types) {
    g::Pin_Info p = graph_test::pin(std::move(label));
    p.texture_data_type = types;
    return p;
}

class Ui_Graph_Pins : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        const u32 height = texture_types({Texture_Type::Heightmap});
        const u32 planet = texture_types({Texture_Type::Planet_Heightmap});
        ASSERT_TRUE(g::registry_add_node<Node_Flat>(
            &registry, keep(graph_test::simple_info("Flat", "", {typed("In", height)}, {typed("Out", height)}))));
        ASSERT_TRUE(g::registry_add_node<Node_Round>(
            &registry, keep(graph_test::simple_info("Round", "", {typed("In", planet)}, {typed("Out", planet)}))));
        const u32 both = TERRAIN_TEXTURE_TYPES | PLANET_TEXTURE_TYPES;
        ASSERT_TRUE(g::registry_add_node<Node_Mix>(
            &registry, keep(graph_test::simple_info("Mix", "", {typed("A", both), typed("B", both), typed("C", height)},
                                                    {typed("Out", both)}))));
    }
    template <class T>
    g::Node* node() {
        return graph_test::as_node(make<T>());
    }
    void link(g::Node* from, g::Node* to, usize input) {
        ASSERT_TRUE(g::link_pin(&registry, from->outputs[0], to->inputs[input]).ok);
    }

    qui::graph::Graph_Editor_State state;
};

TEST_F(Ui_Graph_Pins, PlanetAndTerrainPinsFedByTheOtherFamilyWarn) {
    g::Node* flat = node<Node_Flat>();
    g::Node* round = node<Node_Round>();
    g::Node* flat2 = node<Node_Flat>();
    // This registry has no pin rule, so links across families can be made (loaded projects can hold them).
    link(flat, round, 0);
    link(round, flat2, 0);
    state.pin_soft_types = {{flat->outputs[0], 1}, {round->inputs[0], 2}, {round->outputs[0], 2},
                            {flat2->inputs[0], 1}, {flat->inputs[0], 1}};
    EXPECT_EQ(get_pin_warning(state, round->inputs[0]).message, "Planet pin is recieving terrain");
    EXPECT_FALSE(get_pin_warning(state, round->inputs[0]).ok);
    EXPECT_EQ(get_pin_warning(state, flat2->inputs[0]).message, "Terrain pin is recieving planet");
    // Unlinked: ok, whatever its family.
    EXPECT_TRUE(get_pin_warning(state, flat->inputs[0]).ok);
    // A source without a family, or a family shared: no warning.
    state.pin_soft_types[flat->outputs[0]] = 0;
    EXPECT_TRUE(get_pin_warning(state, round->inputs[0]).ok);
    state.pin_soft_types[flat->outputs[0]] = 3;
    EXPECT_TRUE(get_pin_warning(state, round->inputs[0]).ok);
    // A pin of no family fed by terrain is not warned by the first rule.
    state.pin_soft_types[flat->outputs[0]] = 1;
    state.pin_soft_types.erase(round->inputs[0]);
    EXPECT_TRUE(get_pin_warning(state, round->inputs[0]).ok);
}

TEST_F(Ui_Graph_Pins, MixedInputsWarnOnTheInputThatDiffersFromTheFirst) {
    g::Node* flat = node<Node_Flat>();
    g::Node* round = node<Node_Round>();
    g::Node* mix = node<Node_Mix>();
    link(flat, mix, 0);
    link(round, mix, 1);
    state.pin_soft_types = {{flat->outputs[0], 1}, {round->outputs[0], 2}, {mix->inputs[0], 1}, {mix->inputs[1], 2}};
    EXPECT_TRUE(get_pin_warning(state, mix->inputs[0]).ok);
    const Pin_Warning w = get_pin_warning(state, mix->inputs[1]);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.message, "Mixed terrain and planet input");
    // The same family on both: no warning.
    state.pin_soft_types[mix->inputs[1]] = 1;
    state.pin_soft_types[round->outputs[0]] = 1;
    EXPECT_TRUE(get_pin_warning(state, mix->inputs[1]).ok);
    // A single-type pin is not compared with the others.
    g::Node* round2 = node<Node_Round>();
    link(round2, mix, 2);
    state.pin_soft_types[round2->outputs[0]] = 0;
    state.pin_soft_types[mix->inputs[2]] = 2;
    EXPECT_TRUE(get_pin_warning(state, mix->inputs[2]).ok);
}

TEST_F(Ui_Graph_Pins, ColoursIconsAndFade) {
    qui::Style style;
    g::Node* flat = node<Node_Flat>();
    g::Node* round = node<Node_Round>();
    g::Node* mix = node<Node_Mix>();
    g::Node* source = graph_test::as_node(make<graph_test::Node_Source>());
    EXPECT_EQ(pin_color(style, flat->outputs[0]), style.color(qui::Color_Id::Pin_Heightmap));
    EXPECT_EQ(pin_color(style, round->inputs[0]), style.color(qui::Color_Id::Pin_Heightmap));
    EXPECT_EQ(pin_color(style, mix->outputs[0]), style.color(qui::Color_Id::Pin_Heightmap));  // height first
    EXPECT_EQ(pin_color(style, source->outputs[0]), style.color(qui::Color_Id::Text_Dim));
    struct Case {
        u32 types;
        qui::Color_Id id;
    } cases[] = {
        {texture_types({Texture_Type::Planet_Mask, Texture_Type::Domain}), qui::Color_Id::Pin_Mask},
        {texture_types({Texture_Type::Color, Texture_Type::Domain}), qui::Color_Id::Pin_Color},
        {texture_types({Texture_Type::Planet_Domain}), qui::Color_Id::Pin_Domain},
    };
    g::Pin_Info info = typed("X", 0);
    g::Output_Pin pin;
    pin.info = &info.base;
    for (const Case& c : cases) {
        info.texture_data_type = c.types;
        EXPECT_EQ(pin_color(style, &pin), style.color(c.id));
    }
    info.texture_data_type = texture_types({Texture_Type::RenderHDR});
    EXPECT_EQ(pin_color(style, &pin), (qui::Color{220, 220, 220, 255}));

    EXPECT_EQ(pin_icon_name(1), "pin_terrain");
    EXPECT_EQ(pin_icon_name(2), "pin_planet");
    EXPECT_EQ(pin_icon_name(3), "pin_combined");
    EXPECT_EQ(pin_icon_name(0), "pin");
    EXPECT_EQ(pin_icon_name(7), "pin");

    const qui::Color a{200, 100, 0, 150}, b{0, 255, 51, 255};
    EXPECT_EQ(lerp_color(a, b, 0), a);
    EXPECT_EQ(lerp_color(a, b, 1), b);
    EXPECT_EQ(lerp_color(a, b, 0.5), (qui::Color{100, 177, 25, 202}));  // 177.5, 25.5, 202.5 truncated
}

}  // namespace

namespace {

// Pin rows of three nodes in a graph, each pin at a fixed rect, driven through the harness.
class Ui_Graph_Pin_Rows : public Ui_Graph_Pins {
protected:
    void SetUp() override {
        Ui_Graph_Pins::SetUp();
        graph = g::new_context(&registry);
        flat = add(core::type_of<Node_Flat>());
        source = add(core::type_of<graph_test::Node_Source>());
        sink = add(core::type_of<graph_test::Node_Sink>());
        // Each node's pins in one column: outputs at x 200, inputs at x 10, 30 pixels apart.
        i32 y = 10;
        for (g::Node* n : {flat, source, sink}) {
            for (g::Output_Pin* p : n->outputs) state.rects[p] = qui::Rect{200, y, 100, 20}, y += 30;
            for (g::Input_Pin* p : n->inputs) state.rects[p] = qui::Rect{10, y, 100, 20}, y += 30;
        }
        state.graph = graph;
        ec.preview_output = &preview;
        state.context = &ec;
    }
    void TearDown() override {
        g::delete_context(graph);
        Ui_Graph_Pins::TearDown();
    }
    g::Node* add(core::Type type) {
        g::Node* n = g::new_node(&registry, type);
        g::add_node_without_selecting(graph, n);
        return n;
    }
    // One frame of every node's rows; true when any pin started a drag.
    bool frame() {
        bool started = false;
        ui.frame([&](qui::Context& ctx) {
            for (g::Node* n : {flat, source, sink}) started |= pin_rows(ctx, state, n, {0, 0, 320, 400}, 300);
        });
        return started;
    }
    // Moves over the pin; two frames let the window and then the pin take the hover.
    void point_at(const g::Pin* pin) {
        const qui::Rect r = state.rects.at(pin);
        ui.move(r.x + r.w / 2, r.y + r.h / 2);
        frame();
        frame();
    }
    // Press and release over the pin, one frame each.
    void click(const g::Pin* pin) {
        point_at(pin);
        ui.press();
        frame();
        ui.release();
        frame();
    }
    bool selected(g::Node* n) const { return state.selection.selected.contains(g::Entity_Ptr(n)); }

    test_support::Ui_Harness ui;
    g::Graph_Context* graph = nullptr;
    g::Node *flat = nullptr, *source = nullptr, *sink = nullptr;
    u64 viewed_node = 0, viewed_output = 7;
    qui::graph::Preview_Output preview{&viewed_node, &viewed_output};
    qui::graph::Graph_Editor_Context ec;
};

TEST_F(Ui_Graph_Pin_Rows, ClicksSetThePreviewOrSelectTheNode) {
    // A terrain output shows its output in the viewport and leaves the selection alone.
    click(flat->outputs[0]);
    EXPECT_EQ(viewed_node, flat->id);
    EXPECT_EQ(viewed_output, 0u);
    EXPECT_TRUE(state.selection.selected.empty());
    EXPECT_EQ(state.menu_pin.output(), flat->outputs[0]);
    // A signal output selects its node alone; Ctrl adds, Ctrl again removes.
    click(source->outputs[0]);
    EXPECT_TRUE(selected(source));
    EXPECT_TRUE(state.selection.item_pressed);
    EXPECT_EQ(viewed_node, flat->id);
    click(sink->inputs[0]);
    EXPECT_TRUE(selected(sink));
    EXPECT_FALSE(selected(source));
    EXPECT_EQ(state.menu_pin.input(), sink->inputs[0]);
    ui.key_press(qui::Key::Left_Ctrl);
    click(source->outputs[0]);
    EXPECT_TRUE(selected(source));
    EXPECT_TRUE(selected(sink));
    click(sink->inputs[1]);
    EXPECT_FALSE(selected(sink));
    EXPECT_TRUE(selected(source));
    ui.key_release(qui::Key::Left_Ctrl);
}

TEST_F(Ui_Graph_Pin_Rows, InputsDragOnPressOutputsOnlyOnceHeldAway) {
    point_at(sink->inputs[0]);
    ui.press();
    EXPECT_TRUE(frame());
    EXPECT_EQ(state.dragged_input_pin, sink->inputs[0]);
    ui.release();
    frame();
    state.dragged_input_pin = nullptr;

    point_at(flat->outputs[0]);
    ui.press();
    EXPECT_FALSE(frame());  // pressed, still inside the drag protection
    EXPECT_EQ(state.dragged_output_pin, nullptr);
    ui.move(230, 60);
    EXPECT_TRUE(frame());
    EXPECT_EQ(state.dragged_output_pin, flat->outputs[0]);
    // Over an input the dragged link would end there.
    point_at(sink->inputs[0]);
    EXPECT_EQ(state.target_input_pin, sink->inputs[0]);
    ui.release();
    frame();
}

TEST_F(Ui_Graph_Pin_Rows, DoubleClicksRemoveEveryLinkOfThePin) {
    g::Node* other = add(core::type_of<graph_test::Node_Source>());
    ASSERT_TRUE(g::link_pin(&registry, source->outputs[0], sink->inputs[0]).ok);
    ASSERT_TRUE(g::link_pin(&registry, other->outputs[0], sink->inputs[0]).ok);
    ASSERT_TRUE(g::link_pin(&registry, source->outputs[0], sink->inputs[1]).ok);
    for (const g::Pin* pin : {static_cast<const g::Pin*>(sink->inputs[0]), static_cast<const g::Pin*>(source->outputs[0])}) {
        click(pin);
        ui.press();
        frame();
        ui.release();
        frame();
        EXPECT_TRUE(pin->links.empty());
    }
    EXPECT_TRUE(sink->inputs[1]->links.empty());
    EXPECT_TRUE(other->outputs[0]->links.empty());
}

TEST_F(Ui_Graph_Pin_Rows, BlockedPinsFollowCheckLinkWithReplacingAllowed) {
    ASSERT_TRUE(g::link_pin(&registry, flat->outputs[0], sink->inputs[1]).ok);  // the singleton is occupied
    EXPECT_FALSE(is_pin_blocked(state, sink->inputs[0], false));  // no drag
    EXPECT_FALSE(is_pin_blocked(state, flat->outputs[0], true));
    state.dragged_output_pin = source->outputs[0];
    EXPECT_TRUE(is_pin_blocked(state, flat->outputs[0], true));  // output to output
    EXPECT_FALSE(is_pin_blocked(state, sink->inputs[0], false));
    EXPECT_FALSE(is_pin_blocked(state, sink->inputs[1], false));  // occupied singleton may be replaced
    state.dragged_output_pin = sink->outputs[0];
    EXPECT_TRUE(is_pin_blocked(state, sink->inputs[0], false));  // the same node
    state.dragged_output_pin = nullptr;
    state.dragged_input_pin = flat->inputs[0];
    EXPECT_TRUE(is_pin_blocked(state, sink->inputs[0], false));  // input to input
    EXPECT_FALSE(is_pin_blocked(state, source->outputs[0], true));
    EXPECT_TRUE(is_pin_blocked(state, flat->outputs[0], true));  // the same node
    // A link from the sink into the flat node would close a cycle (flat feeds sink).
    EXPECT_TRUE(is_pin_blocked(state, sink->outputs[0], true));
}

TEST_F(Ui_Graph_Pin_Rows, WarnedInputsPostTheirWarningAtOnce) {
    g::Node* round = add(core::type_of<Node_Round>());
    state.rects[round->inputs[0]] = qui::Rect{10, 300, 100, 20};
    ASSERT_TRUE(g::link_pin(&registry, flat->outputs[0], round->inputs[0]).ok);
    state.pin_soft_types = {{flat->outputs[0], 1}, {round->inputs[0], 2}};
    ui.move(50, 310);
    for (int i = 0; i < 2; ++i)
        ui.frame([&](qui::Context& ctx) { pin_rows(ctx, state, round, {0, 0, 320, 400}, 300); });
    EXPECT_EQ(state.pending_tooltip.text, "Planet pin is recieving terrain");
    EXPECT_EQ(state.pending_tooltip.icon, "attention_small");
    EXPECT_TRUE(state.pending_tooltip.show_at_once);
    EXPECT_EQ(state.pending_tooltip.rect, (qui::Rect{10, 300, 100, 20}));
}

}  // namespace

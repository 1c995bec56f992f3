// The enable toggle's Ctrl and Shift rules over nodes of two toggleable types and one that is not, and the
// current-node request (the node, or a null entry for the current node, in the frame's temporary memory).
#include <gtest/gtest.h>

#include "core/context.h"
#include "graph/graph.h"
#include "graph/graph_fixture.h"
#include "qui/graph/editor.h"
#include "qui/selection.h"
#include "relvyn/ui/graph/graph.h"

namespace {

namespace g = ::graph;
using namespace relvyn::ui_graph;

struct Node_Lamp {
    g::Node node;
};
CORE_RECORD(Node_Lamp, node);
struct Node_Fan {
    g::Node node;
};
CORE_RECORD(Node_Fan, node);

class Ui_Graph_Toggles : public graph_test::Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        for (auto [label, add] : {std::pair{"Lamp", &g::registry_add_node<Node_Lamp>},
                                  std::pair{"Fan", &g::registry_add_node<Node_Fan>}}) {
            g::Node_Info info = graph_test::simple_info(label, "", {}, {});
            info.base.toggleable = true;
            ASSERT_TRUE(add(&registry, keep(std::move(info))));
        }
        graph = g::new_context(&registry);
        state.graph = graph;
    }
    void TearDown() override {
        g::delete_context(graph);
        core::free_all_temp();
        Graph_Test::TearDown();
    }
    template <class T>
    g::Node* add() {
        g::Node* n = g::new_node(&registry, core::type_of<T>());
        n->on = true;
        g::add_node_without_selecting(graph, n);
        return n;
    }
    // The toggle of `n` was clicked with the modifiers: it flips, then the rules apply.
    void toggle(g::Node* n, qui::Modifier_Set m) {
        n->on = !n->on;
        apply_enable_toggle(state, n, m);
    }

    g::Graph_Context* graph = nullptr;
    qui::graph::Graph_Editor_State state;
};

const qui::Modifier_Set SHIFT{qui::Modifier_Key::Shift};
const qui::Modifier_Set CTRL{qui::Modifier_Key::Ctrl};

TEST_F(Ui_Graph_Toggles, ShiftAlternatesBetweenTheNodeAloneAndAllOfItsType) {
    g::Node* a = add<Node_Lamp>();
    g::Node* b = add<Node_Lamp>();
    g::Node* c = add<Node_Lamp>();
    g::Node* fan = add<Node_Fan>();
    toggle(b, SHIFT);
    EXPECT_TRUE(b->on);
    EXPECT_FALSE(a->on);
    EXPECT_FALSE(c->on);
    EXPECT_TRUE(fan->on);  // another type
    toggle(b, SHIFT);  // b flips off first, yet ends on with all the others
    EXPECT_TRUE(a->on && b->on && c->on);
    // One of the others off: all on.
    a->on = false;
    toggle(c, SHIFT);
    EXPECT_TRUE(a->on && b->on && c->on);
    // The only node of its type stays on whatever it was.
    toggle(fan, SHIFT);
    EXPECT_TRUE(fan->on);
    fan->on = false;
    apply_enable_toggle(state, fan, SHIFT);
    EXPECT_TRUE(fan->on);
}

TEST_F(Ui_Graph_Toggles, CtrlGivesEverySelectedToggleableNodeTheValue) {
    g::Node* lamp = add<Node_Lamp>();
    g::Node* fan = add<Node_Fan>();
    g::Node* other_lamp = add<Node_Lamp>();
    g::Node* plain = graph_test::as_node(make<graph_test::Node_Source>());
    plain->on = true;
    g::add_node_without_selecting(graph, plain);
    release(plain);
    for (g::Node* n : {lamp, fan, plain}) qui::select(state.selection, g::Entity_Ptr(n));
    toggle(lamp, CTRL);
    EXPECT_FALSE(lamp->on);
    EXPECT_FALSE(fan->on);
    EXPECT_TRUE(plain->on);       // not toggleable
    EXPECT_TRUE(other_lamp->on);  // not selected
    // Plain clicks and other modifier sets change the node alone.
    toggle(lamp, qui::Modifier_Set{});
    EXPECT_TRUE(lamp->on);
    EXPECT_FALSE(fan->on);
    toggle(lamp, qui::Modifier_Set{qui::Modifier_Key::Ctrl, qui::Modifier_Key::Shift});
    EXPECT_FALSE(lamp->on);
    EXPECT_TRUE(other_lamp->on);
}

TEST_F(Ui_Graph_Toggles, CurrentNodeRequestsTheNodeOrANullEntry) {
    g::Node* lamp = add<Node_Lamp>();
    qui::graph::Graph_Editor_Context ec;
    request_current_node(ec, lamp, false);
    EXPECT_EQ(ec.request_kind, 4);
    EXPECT_EQ(ec.request_type, core::type_of<Node_Lamp>());
    ASSERT_EQ(ec.request_count, 1);
    ASSERT_NE(ec.request_nodes, nullptr);
    EXPECT_EQ(ec.request_nodes[0], lamp);
    request_current_node(ec, lamp, true);
    ASSERT_NE(ec.request_nodes, nullptr);
    EXPECT_EQ(ec.request_nodes[0], nullptr);
    EXPECT_EQ(ec.request_type, core::type_of<Node_Lamp>());
    // The list lives in the frame's temporary memory (the leak checker sees nothing to free).
}

TEST_F(Ui_Graph_Toggles, DisabledNodeTooltipsOfferEnableOnlyWithinTheLimit) {
    const std::string notice =
        "This node has been disabled as it exceeds the maximum number of instances allowed for this node type.";
    const std::string with_hint = notice + " The node can be enabled by right clicking it and selecting the \"Enable\" option";
    g::Node* a = add<Node_Lamp>();
    add<Node_Lamp>();
    add<Node_Lamp>();
    g::Node* d = add<Node_Lamp>();  // three enabled nodes of the type beside it
    a->info->description = "Lights the scene.";
    EXPECT_EQ(node_tooltip_texts(graph, a).title, "Lamp");
    EXPECT_EQ(node_tooltip_texts(graph, a).body, "Lights the scene.");
    d->disabled = true;
    struct Case {
        i64 max;
        const std::string& body;
    } cases[] = {{1, with_hint}, {3, notice}, {4, with_hint}, {0, notice}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.max);
        d->info->max_instances = k.max;
        const Node_Tooltip_Texts t = node_tooltip_texts(graph, d);
        EXPECT_EQ(t.title, "Disabled Node");
        EXPECT_EQ(t.body, k.body);
    }
}

}  // namespace

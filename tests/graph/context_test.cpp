// The graph context: z-order, the active node, instance limits, groups, notes and walks.
#include "graph_fixture.h"

namespace graph_test {
namespace {

// Exercises the graph context by calling the graph functions and then reading the context's own
// lists and counters. Tests start from the registry that Graph_Test fills, and `add` hands each
// node it makes to the context, whose deletion then covers it. SetUp therefore needs the base
// fixture first, and TearDown deletes the context while the registry is still alive. Walk_Test
// puts a small linked graph on top of this, and the last test builds its own registry and context
// so that it can vary the order of the nodes.
class Context_Test : public Graph_Test {
protected:
    void SetUp() override {
        Graph_Test::SetUp();
        ctx = graph::new_context(&registry);
    }
    void TearDown() override {
        graph::delete_context(ctx);
        Graph_Test::TearDown();
    }

    // A new node of type T, added to the context.
    template <class T>
    graph::Node* add() {
        auto* n = reinterpret_cast<graph::Node*>(make<T>());
        // The fixture's list has to forget the node before the context takes it; otherwise
        // delete_context and Graph_Test::TearDown would both delete it.
        release(n);
        return graph::add_node_without_selecting(ctx, n);
    }

    graph::Graph_Context* ctx = nullptr;
};

TEST_F(Context_Test, AddedNodesStackUpAndTheLastIsActive) {
    graph::Node* a = add<Node_Source>();
    graph::Node* b = add<Node_Sink>();
    graph::Node* c = add<Node_Sink>();
    EXPECT_EQ(a->z_index, 1);
    EXPECT_EQ(b->z_index, 2);
    EXPECT_EQ(c->z_index, 3);
    EXPECT_EQ(ctx->active_node_id, c->id);
    EXPECT_EQ(graph::get_active_node(ctx), c);
    EXPECT_EQ(ctx->nodes, (std::vector<graph::Node*>{a, b, c}));

    // Activating a node raises it to the next value of the top counter, here 3 + 1 = 4. The others
    // keep their values, so z indices may have gaps: 4, 2, 3.
    graph::set_active_node(ctx, a);
    EXPECT_EQ(a->z_index, 4);
    EXPECT_EQ(ctx->active_node_id, a->id);
    // The node is already active, so a second call must not use up another z value.
    graph::set_active_node(ctx, a);
    EXPECT_EQ(a->z_index, 4);
    EXPECT_EQ(ctx->top_z_index, 4);

    // Null clears the selection: id 0 stands for no active node, and the stacking order is left as
    // it was.
    graph::set_active_node(ctx, nullptr);
    EXPECT_EQ(ctx->active_node_id, 0u);
    EXPECT_EQ(graph::get_active_node(ctx), nullptr);
    EXPECT_EQ(a->z_index, 4);
    EXPECT_EQ(b->z_index, 2);
    EXPECT_EQ(c->z_index, 3);
}

TEST_F(Context_Test, RemovingANodeKeepsTheOrderAndUnlinksIt) {
    graph::Node* a = add<Node_Source>();
    graph::Node* b = add<Node_Sink>();
    graph::Node* c = add<Node_Sink>();
    // The chain a -> b -> c gives b a link on either side, so its removal has to clean up the pins
    // of both neighbours.
    ASSERT_TRUE(graph::link_pin(&registry, a->outputs[0], b->inputs[0]).ok);
    ASSERT_TRUE(graph::link_pin(&registry, b->outputs[0], c->inputs[0]).ok);
    graph::remove_node(ctx, b);
    EXPECT_EQ(ctx->nodes, (std::vector<graph::Node*>{a, c}));
    EXPECT_TRUE(a->outputs[0]->links.empty());
    EXPECT_TRUE(c->inputs[0]->links.empty());

    // This node was never added to the context. Removing it records one assertion and leaves the
    // list unchanged; the node stays in the fixture's list and is deleted in TearDown.
    graph::Node* stranger = reinterpret_cast<graph::Node*>(make<Node_Sink>());
    graph::remove_node(ctx, stranger);
    EXPECT_EQ(assertions().size(), 1u);
    EXPECT_EQ(ctx->nodes.size(), 2u);
}

TEST_F(Context_Test, InstanceLimits) {
    // The limits are written after registration, so the check must read the descriptors the
    // registry was given by pointer, not values copied earlier.
    wave->base.max_instances = 2;
    source->base.max_instances = 1;
    EXPECT_TRUE(graph::check_max_instances(ctx, core::type_of<Node_Wave>()).ok);
    add<Node_Wave>();
    add<Node_Sink>();
    // One Wave and one Sink exist. Nodes of other types do not count, so 1 is still below the
    // limit of 2.
    EXPECT_TRUE(graph::check_max_instances(ctx, core::type_of<Node_Wave>()).ok);
    add<Node_Wave>();
    // The check asks whether one more node would fit, so it already refuses when the count equals
    // the limit (2 of 2). The message is built from the limit and the descriptor's label.
    const graph::Check_Result full = graph::check_max_instances(ctx, core::type_of<Node_Wave>());
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.message, "There can only be a maximum of 2 Wave nodes");

    add<Node_Source>();
    EXPECT_EQ(graph::check_max_instances(ctx, core::type_of<Node_Source>()).message,
              "There can only be a maximum of 1 Source node");

    // No limit: never refused.
    for (int i = 0; i < 5; ++i) add<Node_Sink>();
    const graph::Check_Result free = graph::check_max_instances(ctx, core::type_of<Node_Sink>());
    EXPECT_TRUE(free.ok);
    EXPECT_TRUE(free.message.empty());
}

TEST_F(Context_Test, GroupsAreNumberedByTheirCount) {
    graph::Group* g1 = graph::add_group(ctx);
    EXPECT_EQ(g1->comment, "Comment 1");
    EXPECT_EQ(g1->pos, (std::array<f64, 2>{0, 0}));
    EXPECT_EQ(g1->size, (std::array<f64, 2>{400, 200}));
    EXPECT_EQ(g1->color_idx, 0);
    graph::Group* g2 = graph::add_group(ctx);
    EXPECT_EQ(g2->comment, "Comment 2");
    graph::remove_group(ctx, g1);
    EXPECT_EQ(ctx->groups, std::vector<graph::Group*>{g2});
    // The number is the current count plus one. With only g2 left that is 1 + 1 = 2, so two groups
    // now share a comment, and it cannot serve as an identifier.
    EXPECT_EQ(graph::add_group(ctx)->comment, "Comment 2");

    // This group lives on the stack, so remove_group must not free it: it records an assertion and
    // keeps both real groups.
    graph::Group stray;
    graph::remove_group(ctx, &stray);
    EXPECT_EQ(assertions().size(), 1u);
    EXPECT_EQ(ctx->groups.size(), 2u);
}

TEST_F(Context_Test, NotesHoldACopyOfTheirText) {
    std::string text = "remember the rivers";
    graph::Note* n = graph::add_note(ctx, text);
    // Changing the caller's string after the call would show in the note if it only referred to
    // that string.
    text[0] = 'R';
    EXPECT_EQ(n->text, "remember the rivers");
    EXPECT_EQ(n->size, (std::array<f64, 2>{200, 200}));
    graph::Note* empty = graph::add_note(ctx);
    EXPECT_TRUE(empty->text.empty());
    graph::remove_note(ctx, n);
    EXPECT_EQ(ctx->notes, std::vector<graph::Note*>{empty});
}

TEST_F(Context_Test, ItemsKeepTheirAddressesWhileTheGraphGrows) {
    graph::Node* first = add<Node_Source>();
    graph::Group* group = graph::add_group(ctx);
    graph::Note* note = graph::add_note(ctx, "first");
    graph::Output_Pin* out = first->outputs[0];
    // Each list grows from 1 to 201 entries. Links, `self` and callers hold plain pointers, so
    // growth must not move the nodes, pins, groups or notes themselves.
    for (int i = 0; i < 200; ++i) {
        add<Node_Sink>();
        graph::add_group(ctx);
        graph::add_note(ctx, "more");
    }
    EXPECT_EQ(ctx->nodes[0], first);
    EXPECT_EQ(first->outputs[0], out);
    EXPECT_EQ(first->self, first);
    EXPECT_EQ(ctx->groups[0], group);
    EXPECT_EQ(group->comment, "Comment 1");
    EXPECT_EQ(ctx->notes[0], note);
    EXPECT_EQ(note->text, "first");
}

// s feeds a twice (both inputs) and b; a feeds c.
class Walk_Test : public Context_Test {
protected:
    void SetUp() override {
        Context_Test::SetUp();
        s = add<Node_Source>();
        a = add<Node_Sink>();
        b = add<Node_Sink>();
        c = add<Node_Sink>();
        // The order of these calls fixes the order in which the walks below visit a and b.
        ASSERT_TRUE(graph::link_pin(&registry, s->outputs[0], a->inputs[0]).ok);
        ASSERT_TRUE(graph::link_pin(&registry, s->outputs[0], a->inputs[1]).ok);
        ASSERT_TRUE(graph::link_pin(&registry, s->outputs[0], b->inputs[0]).ok);
        ASSERT_TRUE(graph::link_pin(&registry, a->outputs[0], c->inputs[0]).ok);
    }
    graph::Node *s = nullptr, *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(Walk_Test, ConnectedNodesOncePerPath) {
    std::vector<graph::Node*> out;
    graph::get_all_connected_graph_nodes(s, &out);
    // The walk is depth first and follows each link: s reaches a through its first input and then
    // c, the same pair again through the second input, and finally b.
    EXPECT_EQ(out, (std::vector<graph::Node*>{s, a, c, a, c, b}));

    out.clear();
    // A node that is switched off is left out together with whatever is reached only through it,
    // so both visits to c vanish as well.
    a->on = false;
    graph::get_all_connected_graph_nodes(s, &out);
    EXPECT_EQ(out, (std::vector<graph::Node*>{s, b}));

    out.clear();
    // The start node is tested like the others, so a disabled start gives an empty result.
    s->disabled = true;
    graph::get_all_connected_graph_nodes(s, &out);
    EXPECT_TRUE(out.empty());
}

TEST_F(Walk_Test, ConnectedNodesWithoutDuplicates) {
    using D = graph::Node_Traversal_Direction;
    std::vector<graph::Node*> out;
    graph::get_all_connected_graph_nodes_no_duplicate(s, D::Downstream, &out);
    // The second link from s to a adds nothing, but the order of first visits is the same as in
    // the walk above.
    EXPECT_EQ(out, (std::vector<graph::Node*>{s, a, c, b}));

    out.clear();
    a->disabled = true;  // not looked at
    graph::get_all_connected_graph_nodes_no_duplicate(c, D::Upstream, &out);
    // Upstream follows inputs instead of outputs, and s appears once although both inputs of a
    // lead to it.
    EXPECT_EQ(out, (std::vector<graph::Node*>{c, a, s}));

    out.clear();
    // In this direction the result is the start node alone, even though a has links on both sides.
    graph::get_all_connected_graph_nodes_no_duplicate(a, D::Source, &out);
    EXPECT_EQ(out, std::vector<graph::Node*>{a});

    out.clear();
    // With no inputs to follow, the walk still reports its start node.
    graph::get_all_connected_graph_nodes_no_duplicate(s, D::Upstream, &out);
    EXPECT_EQ(out, std::vector<graph::Node*>{s});
}

TEST_F(Recording_Test, DeletingALinkedGraphInAnyOrder) {
    // Nodes added downstream first and upstream first: each deletion disconnects what it leaves.
    for (bool upstream_first : {true, false}) {
        // Every pass gets a fresh registry, released inside the loop. The nodes come straight from
        // new_node, so no fixture list holds them and the context alone has to delete them.
        graph::Registry registry;
        auto source = std::make_unique<graph::Node_Info>(simple_info("Source", "level", {}, {pin("Out")}));
        auto sink = std::make_unique<graph::Node_Info>(simple_info("Sink", "gain", {pin("In")}, {pin("Out")}));
        ASSERT_TRUE(graph::registry_add_node<Node_Source>(&registry, source.get()));
        ASSERT_TRUE(graph::registry_add_node<Node_Sink>(&registry, sink.get()));
        graph::Graph_Context* ctx = graph::new_context(&registry);
        auto* s = reinterpret_cast<graph::Node*>(graph::new_node<Node_Source>(&registry));
        auto* k1 = reinterpret_cast<graph::Node*>(graph::new_node<Node_Sink>(&registry));
        auto* k2 = reinterpret_cast<graph::Node*>(graph::new_node<Node_Sink>(&registry));
        for (graph::Node* n : upstream_first ? std::vector<graph::Node*>{s, k1, k2} : std::vector<graph::Node*>{k2, k1, s})
            graph::add_node_without_selecting(ctx, n);
        ASSERT_TRUE(graph::link_pin(&registry, s->outputs[0], k1->inputs[0]).ok);
        ASSERT_TRUE(graph::link_pin(&registry, k1->outputs[0], k2->inputs[0]).ok);
        // Parameter 0 of a Sink is "gain". The added pin makes the deletion cover a pin that the
        // descriptor's pin lists did not create.
        ASSERT_TRUE(graph::add_parameter_pin(k2, 0));
        graph::add_group(ctx);
        graph::add_note(ctx, "n");
        graph::delete_context(ctx);  // the sanitizer reports any use after free or leak
        graph::registry_fini(&registry);
    }
    EXPECT_TRUE(assertions().empty());
}

}  // namespace
}  // namespace graph_test

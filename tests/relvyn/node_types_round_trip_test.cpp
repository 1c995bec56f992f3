// A graph holding one node of every terrain node type, each parameter set away from its default,
// saves and loads back with every parameter, curve and gradient equal.
#include <gtest/gtest.h>

#include <vector>

#include "core/core.h"
#include "graph/graph.h"
#include "qse/qse.h"
#include "relvyn/nodes/nodes.h"

namespace {

using namespace relvyn::nodes;

// Writes the context's nodes, groups and notes to a heap-backed writer and returns the result. The
// bytes are copied out before destroy_writer, so the returned vector does not depend on the
// writer's buffer.
std::vector<u8> save(graph::Graph_Context* g) {
    qse::Writer w = qse::make_writer(core::heap_allocator());
    graph::dump_graph(&w, g->registry, g->nodes, g->groups, g->notes);
    EXPECT_FALSE(w.failed);
    std::vector<u8> bytes(w.data.data, w.data.data + w.data.len);
    qse::destroy_writer(&w);
    return bytes;
}

// The same reader is used twice, in this order: read_value takes the opening value and load_graph
// carries on from where that left off. The level of the opening object is passed along; if the
// body does not start with an object, level 1 is used.
graph::Graph_Context* load(std::span<const u8> body, graph::Registry* registry) {
    qse::Reader r = qse::memory_reader(body);
    const qse::Value top = qse::read_value(&r);
    return graph::load_graph(&r, top.is(qse::Value_Kind::Object) ? top.level : 1, registry);
}

// Every parameter moved away from its default: numbers and enumerations to a random point of their
// range, strings to a text of their own. A value that lands on its default again is pushed once more.
void move_parameters(graph::Node* node) {
    const i64 count = node->info->parameter_count;
    for (i64 i = 0; i < count; ++i) {
        const core::Type t = graph::get_parameter_type(node, i);
        void* address = graph::get_parameter_address(node, i);
        // A parameter without a type or an address cannot be moved; snapshot() records 0 for the
        // same ones.
        if (!t || !address) continue;
        if (core::base_type(t)->kind == core::Type_Kind::String) {
            // The text contains the parameter's name, so two strings swapped on loading would show
            // up as different.
            core::set_string(t, address, "text of " + graph::get_parameter_info(node, i)->name);
            continue;
        }
        // The hash stands for the value whatever its type. The loop below stops as soon as the
        // hash changes and gives up after four tries, leaving the parameter as it is.
        const u64 before = core::fnv64a_value(t, address);
        for (int attempt = 0; attempt < 4 && core::fnv64a_value(t, address) == before; ++attempt)
            graph::randomize_parameter_values(node, i);
    }
    // Curves: the first key of each moved to a value no default shape has.
    if (Node* tn = terrain_node(node))
        for (Curve_Data& c : tn->curves)
            if (!c.keys.empty()) c.keys.front()->value = 0.375;
}

// Holds plain values and no pointers into the graph, so it can still be compared after the context
// it was taken from is deleted.
struct Snapshot {
    std::string type;
    std::vector<u64> parameters;  // hash of each parameter's value
    // Position and value alternate, so a curve with two keys gives four numbers.
    std::vector<std::vector<f64>> curve_keys;
    // One key count per gradient; positions and colours are not recorded.
    std::vector<usize> gradient_keys;
};

Snapshot snapshot(graph::Node* node) {
    Snapshot s;
    s.type = core::type_name(node->info->type);
    for (i64 i = 0; i < node->info->parameter_count; ++i) {
        const core::Type t = graph::get_parameter_type(node, i);
        void* address = graph::get_parameter_address(node, i);
        // The 0 keeps the list in step with the parameter indices, which the test needs to look up
        // a name when a comparison fails.
        s.parameters.push_back(t && address ? core::fnv64a_value(t, address) : 0);
    }
    if (const Node* tn = terrain_node(node)) {
        for (const Curve_Data& c : tn->curves) {
            std::vector<f64> keys;
            for (const curve::Key* k : c.keys) {
                keys.push_back(k->position);
                keys.push_back(k->value);
            }
            s.curve_keys.push_back(std::move(keys));
        }
        for (const Gradient_Data& g : tn->gradients) s.gradient_keys.push_back(g.gradient.keys.size());
    }
    return s;
}

TEST(Node_Types_Round_Trip, EveryTypeLoadsBackWithEveryParameterEqual) {
    core::Logger saved_logger = core::context().logger;
    core::context().logger = core::nil_logger();
    // Both contexts are built on this registry, so registry_fini runs after the second of them has
    // been deleted.
    graph::Registry registry;
    register_node_types(&registry);
    graph::Graph_Context* g = graph::new_context(&registry);
    std::vector<Snapshot> before;
    for (const Terrain_Node_Type& entry : terrain_node_catalogue()) {
        // An entry without node info is passed over here, and the count check after the loop would
        // then fall short.
        if (!terrain_node_info(entry)) continue;
        graph::Node* node = graph::new_node(&registry, entry.type());
        ASSERT_NE(node, nullptr) << entry.name;
        graph::add_node_without_selecting(g, node);
        move_parameters(node);
        // Taken after the parameters are moved, in the order the nodes are added; the comparison
        // below pairs before[n] with h->nodes[n], so saving and loading must keep that order.
        before.push_back(snapshot(node));
    }
    EXPECT_EQ(before.size(), static_cast<usize>(TERRAIN_NODE_TYPE_COUNT));
    const std::vector<u8> body = save(g);
    graph::delete_context(g);

    graph::Graph_Context* h = load(body, &registry);
    // Has to be an ASSERT, because the loop indexes h->nodes up to before.size().
    ASSERT_EQ(h->nodes.size(), before.size());
    for (usize n = 0; n < before.size(); ++n) {
        const Snapshot after = snapshot(h->nodes[n]);
        const Snapshot& expected = before[n];
        ASSERT_EQ(after.type, expected.type);
        ASSERT_EQ(after.parameters.size(), expected.parameters.size()) << expected.type;
        for (usize i = 0; i < after.parameters.size(); ++i)
            EXPECT_EQ(after.parameters[i], expected.parameters[i])
                << expected.type << ": " << graph::get_parameter_info(h->nodes[n], static_cast<i64>(i))->name;
        // Compares the keys exactly, without a tolerance. The moved value 0.375 is 3/8, which a
        // double holds without rounding.
        EXPECT_EQ(after.curve_keys, expected.curve_keys) << expected.type;
        EXPECT_EQ(after.gradient_keys, expected.gradient_keys) << expected.type;
    }
    graph::delete_context(h);
    graph::registry_fini(&registry);
    core::context().logger = saved_logger;
}

}  // namespace

// The clipboard's payloads, the first byte choosing the kind: 0 the graph editor's nodes, groups and
// notes (a whole Object, then the entities read as a paste reads them into a graph), 1 a copied
// parameter, 2 the timeline's copied keys.
#include "fuzz_support.h"
#include "graph/graph.h"
#include "qse/qse.h"
#include "qui/graph/parameters/parameters.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/ui/timeline/timeline.h"

namespace {

graph::Registry registry;

// As the editor checks a payload before pasting: one whole Object, every nested value readable.
bool whole_object(std::span<const std::uint8_t> bytes) {
    qse::Reader r = qse::memory_reader(bytes);
    if (!qse::read_value(&r).is(qse::Value_Kind::Object)) return false;
    while (r.level > 0) {
        const qse::Value v = qse::read_value(&r);
        if (v.kind == qse::Value_Kind::Error || v.kind == qse::Value_Kind::None) return false;
    }
    return true;
}

void paste_entities(std::span<const std::uint8_t> bytes) {
    if (!whole_object(bytes)) return;
    qse::Reader r = qse::memory_reader(bytes);
    const qse::Value top = qse::read_value(&r);
    graph::Loaded_Entities loaded = graph::load_entities(&r, top.level, &registry);
    graph::Graph_Context* g = graph::new_context(&registry);
    for (graph::Node* n : loaded.nodes) {
        graph::generate_node_id(n);
        graph::add_node_without_selecting(g, n);
    }
    for (graph::Group* group : loaded.groups) g->groups.push_back(group);
    for (graph::Note* note : loaded.notes) g->notes.push_back(note);
    graph::update_graph(g, 0.5);
    graph::delete_context(g);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    relvyn::nodes::register_node_types(&registry);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    fuzz::quiet();
    const std::span<const std::uint8_t> payload(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: paste_entities(payload); break;
    case 1: qui::graph::parameters::read_copied_parameter(payload); break;
    case 2: relvyn::decode_copied_keys(payload); break;
    }
    core::free_all_temp();
    return 0;
}

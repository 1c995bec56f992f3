// Node presets, read as the parameter panel's "Load" reads one: the first value must open an Object, a
// fresh node of the stored type is read from it, its settings are dumped and applied again, and the
// input is applied to that node as preset bytes too.
#include "fuzz_support.h"
#include "graph/graph.h"
#include "qse/qse.h"
#include "relvyn/nodes/registration.h"

namespace {
graph::Registry registry;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    relvyn::nodes::register_node_types(&registry);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    qse::Reader r = qse::memory_reader({data, size});
    const qse::Value first = qse::read_value(&r);
    if (first.is(qse::Value_Kind::Object)) {
        if (graph::Node* fresh = graph::load_node(&r, &registry, first.level, nullptr, nullptr)) {
            const std::span<const std::uint8_t> settings = graph::dump_node_preset(fresh, nullptr);
            graph::apply_node_preset(fresh, settings);
            graph::apply_node_preset(fresh, {data, size});
            graph::delete_node(fresh);
        }
    }
    core::free_all_temp();
    return 0;
}

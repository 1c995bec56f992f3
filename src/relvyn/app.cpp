#include <cstdio>

#include "core/core.h"
#include "graph/graph.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/relvyn.h"

namespace relvyn {

std::string_view banner() {
    static constexpr std::string_view text =
        "\n"
        " ____   _____  _     __     __ __   __ _   _    \n"
        "|  _ \\ | ____|| |    \\ \\   / / \\ \\ / /| \\ | |   \n"
        "| |_) ||  _|  | |     \\ \\ / /   \\ V / |  \\| |   \n"
        "|  _ < | |___ | |___   \\ V /     | |  | |\\  |   \n"
        "|_| \\_\\|_____||_____|   \\_/      |_|  |_| \\_|   \n"
        "                                                \n";
    return text;
}

int run(int, char**) {
    core::log(core::Info, banner());
    // The node-type registry of the run: every graph and terrain node type, registered in the fixed
    // order saved graphs rely on. A type that cannot be registered is a build defect, reported here.
    graph::Registry registry;
    for (std::string_view name : nodes::register_node_types(&registry))
        core::log_error("Node type '{}' is not registered", name);
    graph::registry_fini(&registry);
    return 0;
}

}  // namespace relvyn

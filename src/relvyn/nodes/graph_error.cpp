// Graph errors shown over the viewport.
#include "relvyn/nodes/graph_error.h"

#include "relvyn/nodes/node_heightmap_dent.h"
#include "relvyn/nodes/node_heightmap_splatter.h"

namespace relvyn::nodes {

namespace {

// Whether the node's input `index` has a link; a missing pin has none.
bool input_linked(const graph::Node* node, usize index) {
    // The order of the tests matters: the bounds check guards the indexing, and the null check
    // guards the read of `links`.
    return index < node->inputs.size() && node->inputs[index] && !node->inputs[index]->links.empty();
}

}  // namespace

// The views refer to string literals, so they stay valid after the vector and the nodes are gone.
// Messages are not merged: two unlinked Dent nodes give the same text twice.
std::vector<std::string_view> get_all_graph_errors(std::span<graph::Node* const> nodes, bool instruct) {
    std::vector<std::string_view> errors;
    for (graph::Node* node : nodes) {
        if (!node) continue;
        if (graph::node_as<Node_Heightmap_Dent>(node)) {
            // Inputs count from 0, so index 1 is the second pin; reordering the Dent's pins means
            // changing this number.
            if (!input_linked(node, 1))
                errors.push_back(instruct ? "Connect a domain warping in the Warp pin of the Dent node"
                                          : "Dent nodes require a warp to be connected in order to work.");
        } else if (graph::node_as<Node_Heightmap_Splatter>(node)) {
            // Index 2 is the third pin, under the same rule.
            if (!input_linked(node, 2))
                errors.push_back(instruct ? "Connect a terrain or a planet in the Base heightmap of all splatter nodes"
                                          : "Splatter nodes require a terrain or planet base heightmap");
        }
    }
    return errors;
}

}  // namespace relvyn::nodes

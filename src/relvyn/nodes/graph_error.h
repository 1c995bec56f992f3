#pragma once
// Graph errors: node types that cannot produce anything without a particular input, listed for the
// viewport, which shows the messages every frame while the list is not empty.
#include <span>
#include <string_view>
#include <vector>

#include "graph/graph.h"

namespace relvyn::nodes {

// One message per Dent node whose "Warp" input (its second) has no link and per Splatter node whose
// "Base Heightmap" input (its third) has none, in node order. `instruct` selects the wording that
// tells the user what to connect. The messages are constant texts.
std::vector<std::string_view> get_all_graph_errors(std::span<graph::Node* const> nodes, bool instruct);

}  // namespace relvyn::nodes

#pragma once
// Registration of the program's node types with the node-type registry: the registry's set-up (the
// terrain procedures as its default table, the terrain pin rule, the type lists), then the eleven
// graph node types and the 76 terrain node types in a fixed order. Main thread, at start-up.
#include <span>
#include <string_view>
#include <vector>

#include "graph/graph.h"
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

// The 87 registered names in registration order: the graph node types, then the terrain node types.
std::span<const std::string_view> node_registration_order();

// Empties both maps and installs the descriptor getters, the terrain pin rule, `Pin_Info` as the
// parameter pins' descriptor record, the terrain procedure table as the default and the three lists
// of node types that feed parameter pins.
void init_node_registry(graph::Registry* registry);

// Registers a catalogued terrain type with the given descriptor, which must outlive the registry: the
// descriptor is completed from the catalogue, then registered. A type already registered is left as
// it is, descriptor included (true). False for a name outside the catalogue, no descriptor, or a
// descriptor the registry's checks refuse (reported to the assertion path).
bool register_terrain_node_type(graph::Registry* registry, std::string_view name, Node_Info* descriptor);

// `init_node_registry`, then every node type of `node_registration_order` that can be registered,
// in that order. Returns the names that were not registered: terrain types without a descriptor.
std::vector<std::string_view> register_node_types(graph::Registry* registry);

}  // namespace relvyn::nodes

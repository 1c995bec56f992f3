#pragma once
// The node type "Escarpment  (NOT WORKING)" (in no menu): replaces the terrain by a saw-tooth profile
// computed row by row, climbing at a constant rate and falling at a rate set by the input height.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Heightmap_Escarpment {
    Node node;
    f64 raise_slope = 0;  // % climbed per texel, in hundredths
    f64 fall_slope = 0;
};
CORE_RECORD(Node_Heightmap_Escarpment, node, raise_slope, fall_slope);

void build_node_heightmap_escarpment_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Escarpment> = build_node_heightmap_escarpment_info;

}  // namespace relvyn::nodes

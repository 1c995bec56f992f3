#pragma once
// The node type "From Mask" (in the menu "Height source"): a mask, remapped by a curve, picks a
// height between two altitudes.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

struct Node_Heightmap_From_Mask {
    Node node;
    graph::Min_Max_Float range{};  // meters: the altitudes of a black and of a white mask
};
CORE_RECORD(Node_Heightmap_From_Mask, node, range);

void build_node_heightmap_from_mask_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_From_Mask> = build_node_heightmap_from_mask_info;

}  // namespace relvyn::nodes

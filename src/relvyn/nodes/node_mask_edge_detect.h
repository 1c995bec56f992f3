#pragma once
// The node type "Mask Edge Detect" (in the menu "Mask modifier"): turns a mask into a line along its iso-
// contour: a soft threshold around a centre value, then the gradient magnitude.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Edge_Detect {
    Node node;
    f64 sharpness = 0;  // percent
    f64 center = 0;     // percent
};
CORE_RECORD(Node_Mask_Edge_Detect, node, sharpness, center);

void build_node_mask_edge_detect_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Edge_Detect> = build_node_mask_edge_detect_info;

}  // namespace relvyn::nodes

#pragma once
// The record of the node type "Blend Warp" (in the menu "Domain warping"): a foreground and a
// background warp combined under a weight mask.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Warp_Blend {
    Node node;
    Warp_Blending blend_mode = Warp_Blending::Alpha;
    f64 blend_intensity = 0;  // %
};
CORE_RECORD(Node_Warp_Blend, node, blend_mode, blend_intensity);

void build_node_warp_blend_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Warp_Blend> = build_node_warp_blend_info;

}  // namespace relvyn::nodes

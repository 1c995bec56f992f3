#pragma once
// The node type "Denoise" (in the menu "Mask modifier"): smooths a mask with an edge-preserving bilateral
// filter (the mask denoiser; a heightmap type has the same label).
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Denoise {
    Node node;
    f64 sigma = 0;      // meters
    f64 threshold = 0;  // percent
};
CORE_RECORD(Node_Mask_Denoise, node, sigma, threshold);

void build_node_mask_denoise_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Denoise> = build_node_mask_denoise_info;

}  // namespace relvyn::nodes

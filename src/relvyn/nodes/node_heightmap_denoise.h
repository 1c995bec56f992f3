#pragma once
// The record of the node type "Denoise" of the menu "Height modifier" (the mask modifier of the same
// label is another type): an edge-preserving bilateral filter of the heights.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Denoise {
    Node node;
    f64 sigma = 0;  // meters
    f64 sigma_modulation = 0;
    f64 threshold = 0;
    f64 threshold_modulation = 0;
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
};
CORE_RECORD(Node_Heightmap_Denoise, node, sigma, sigma_modulation, threshold, threshold_modulation, blending,
            blending_mode, soft_radius);

void build_node_heightmap_denoise_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Denoise> = build_node_heightmap_denoise_info;

}  // namespace relvyn::nodes

#pragma once
// The node type "Mask Adjust" (in the menu "Mask modifier"): remaps a mask through a curve relative to its
// own range, after re-weighting its frequency bands with the equalizer on a terrain, and blends the result
// with the input.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Adjust {
    Node node;
    f64 blending = 0;  // percent
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;          // meters, terrain
    f64 soft_radius_percent = 0;  // percent, planet
};
CORE_RECORD(Node_Mask_Adjust, node, blending, blending_mode, soft_radius, soft_radius_percent);

void build_node_mask_adjust_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Adjust> = build_node_mask_adjust_info;

}  // namespace relvyn::nodes

#pragma once
// The record of the node type "Adjust" (in the menu "Height modifier"): the input's heights,
// normalised by their own range, passed through a curve, mapped back, amplified and blended with the
// input; on a terrain the node's equalizer re-weights the input's frequency bands first.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Adjust {
    Node node;
    f64 offset = 0;          // meters (terrain)
    f64 offset_percent = 0;  // % (planet)
    f64 amplify = 0;         // %
    f64 blending = 0;        // %
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;          // meters (terrain)
    f64 soft_radius_percent = 0;  // % (planet)
};
CORE_RECORD(Node_Heightmap_Adjust, node, offset, offset_percent, amplify, blending, blending_mode, soft_radius,
            soft_radius_percent);

void build_node_heightmap_adjust_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Adjust> = build_node_heightmap_adjust_info;

}  // namespace relvyn::nodes

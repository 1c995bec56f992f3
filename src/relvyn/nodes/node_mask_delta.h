#pragma once
// The node type "Mask Delta" (in the menu "Mask source"): the absolute difference of two heightmaps, remapped
// by a curve and merged with a background mask.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Delta {
    Node node;
    graph::Min_Max_Float in_range{};                               // meters
    Mask_Blending input_mask_operation = Mask_Blending::Multiply;  // background (first) op new mask
    f64 input_mask_smoothness = 0;                                 // smoothing width of the smooth operators, percent
    f64 input_mask_intensity = 0;  // how far the result moves from the background, percent
};
CORE_RECORD(Node_Mask_Delta, node, in_range, input_mask_operation, input_mask_smoothness, input_mask_intensity);

void build_node_mask_delta_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Delta> = build_node_mask_delta_info;

}  // namespace relvyn::nodes

#pragma once
// The node type "Blend Mask" (in the menu "Mask modifier"): combines a foreground and a background mask by
// one of eight operators, weighted by a third mask, each input optionally remapped by a curve.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Blend {
    Node node;
    Mask_Blending blend_mode = Mask_Blending::Alpha;
    f64 soft_radius = 0;                  // smoothness of the smooth operators, percent
    f64 blend_intensity = 0;              // percent
    bool adjust_A = false;                // remap the foreground
    graph::Min_Max_Float inputA_range{};  // percent
    bool adjust_B = false;                // remap the background
    graph::Min_Max_Float inputB_range{};  // percent
};
CORE_RECORD(Node_Mask_Blend, node, blend_mode, soft_radius, blend_intensity, adjust_A, inputA_range, adjust_B,
            inputB_range);

void build_node_mask_blend_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Blend> = build_node_mask_blend_info;

}  // namespace relvyn::nodes

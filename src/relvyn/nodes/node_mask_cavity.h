#pragma once
// The node type "Mask Cavity" (in the menu "Mask source"): a cavity mask of a heightmap (the product
// of the changes of the surface normal across each texel) over a band of scales; a twin of "Mask
// Curvature", whose descriptor builder it shares.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Cavity {
    Node node;
    MIP_Accuracy reference_coarse_size = MIP_Accuracy::_1024m;
    f64 reference_fine_adjust = 0;
    f64 reference_width = 0;
    f64 contrast = 0;
    Mask_Blending input_mask_operation = Mask_Blending::Alpha;
    f64 input_mask_smoothness = 0;
    f64 input_mask_intensity = 0;
};
CORE_RECORD(Node_Mask_Cavity, node, reference_coarse_size, reference_fine_adjust, reference_width, contrast,
            input_mask_operation, input_mask_smoothness, input_mask_intensity);

void build_node_mask_cavity_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Cavity> = build_node_mask_cavity_info;

}  // namespace relvyn::nodes

#pragma once
// The node type "Mask Orientation" (in the menu "Mask source"): selects the parts of a terrain
// heightmap by the compass direction its slopes face, over a band of scales; shares the descriptor
// builder of "Mask Slope".
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Orientation {
    Node node;
    f64 azimuth = 0;  // degrees; 0 faces +y
    graph::Min_Max_Float angle_range{};
    MIP_Accuracy reference_coarse_size = MIP_Accuracy::_1024m;
    f64 reference_fine_adjust = 0;
    f64 reference_width = 0;
    f64 contrast = 0;
    Mask_Blending input_mask_operation = Mask_Blending::Alpha;
    f64 input_mask_smoothness = 0;
    f64 input_mask_intensity = 0;
};
CORE_RECORD(Node_Mask_Orientation, node, azimuth, angle_range, reference_coarse_size, reference_fine_adjust,
            reference_width, contrast, input_mask_operation, input_mask_smoothness, input_mask_intensity);

void build_node_mask_orientation_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Orientation> = build_node_mask_orientation_info;

}  // namespace relvyn::nodes

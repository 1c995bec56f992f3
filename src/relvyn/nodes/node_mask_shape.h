#pragma once
// The node type "Mask Shape" (in the menu "Mask source"): one basic shape placed, rotated, scaled and warped
// in the plane, merged with a background mask.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Shape {
    Node node;
    f64 position[2] = {};        // meters
    f64 rotation = 0;            // degrees
    f64 rotation_pivot[2] = {};  // meters
    f64 scale = 0;               // meters
    f64 width = 0;               // percent
    f64 inner_width = 0;         // percent
    Shape_type shape_type = Shape_type::Cone;
    f64 warp_amplitude = 0;                                            // percent
    Shape_masking_type shape_masking_type = Shape_masking_type::None;  // secondary masking shape
    f64 masking_amplitude = 0;                                         // percent
    Mask_Blending input_mask_operation = Mask_Blending::Multiply;      // background (first) op new mask
    f64 input_mask_smoothness = 0;  // smoothing width of the smooth operators, percent
    f64 input_mask_intensity = 0;   // how far the result moves from the background, percent
};
CORE_RECORD(Node_Mask_Shape, node, position, rotation, rotation_pivot, scale, width, inner_width, shape_type,
            warp_amplitude, shape_masking_type, masking_amplitude, input_mask_operation, input_mask_smoothness,
            input_mask_intensity);

void build_node_mask_shape_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Shape> = build_node_mask_shape_info;

}  // namespace relvyn::nodes

#pragma once
// The node type "Shape" (in the menu "Height source"): one of the basic shapes stamped as a
// heightmap, its width profile and height given by curves, optionally cut off by a secondary mask
// shape.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Shape {
    Node node;
    f64 position[2] = {};        // meters
    f64 rotation = 0;            // degrees
    f64 rotation_pivot[2] = {};  // meters
    f64 scale = 0;               // meters
    f64 amplitude = 0;           // %
    f64 width = 0;               // %
    f64 inner_width = 0;         // %
    Shape_type shape_type = Shape_type::Cone;
    f64 warp_amplitude = 0;
    f64 offset = 0;  // meters
    Shape_masking_type shape_masking_type = Shape_masking_type::None;
    f64 masking_amplitude = 0;
};
CORE_RECORD(Node_Heightmap_Shape, node, position, rotation, rotation_pivot, scale, amplitude, width, inner_width,
            shape_type, warp_amplitude, offset, shape_masking_type, masking_amplitude);

void build_node_heightmap_shape_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Shape> = build_node_heightmap_shape_info;

}  // namespace relvyn::nodes

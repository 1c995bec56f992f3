#pragma once
// The node type "Mask Shadow" (in the menu "Mask source"): marks the parts of a terrain heightmap that
// lie in the shadow of a virtual directional light, marching towards the light over a chosen mip
// level of the heightmap.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Shadow {
    Node node;
    f64 azimuth = 0;    // degrees; 0 points to +y
    f64 elevation = 0;  // degrees
    f64 penumbra = 0;   // degrees
    bool lock_to_light_direction = false;
    graph::Integer mipmap_level{};  // level of the heightmap the march reads
    Mask_Blending input_mask_operation = Mask_Blending::Alpha;
    f64 input_mask_smoothness = 0;
    f64 input_mask_intensity = 0;
};
CORE_RECORD(Node_Mask_Shadow, node, azimuth, elevation, penumbra, lock_to_light_direction, mipmap_level,
            input_mask_operation, input_mask_smoothness, input_mask_intensity);

void build_node_mask_shadow_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Shadow> = build_node_mask_shadow_info;

}  // namespace relvyn::nodes

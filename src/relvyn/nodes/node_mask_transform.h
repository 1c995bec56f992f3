#pragma once
// The node type "Mask transform" (in the menu "Mask modifier"): places a mask as an element on the terrain:
// moved, rotated, scaled, flipped, mirrored, warped and border-faded.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Transform {
    Node node;
    f64 position[2] = {};        // meters
    f64 rotation = 0;            // degrees
    f64 rotation_pivot[2] = {};  // meters
    f64 scale = 0;               // meters
    f64 warp_amplitude = 0;      // percent
    f64 offset = 0;
    f64 in_width = 0;   // meters
    f64 out_width = 0;  // meters
    bool flip_h = false;
    bool flip_v = false;
    bool mirror_h = false;
    bool mirror_v = false;
};
CORE_RECORD(Node_Mask_Transform, node, position, rotation, rotation_pivot, scale, warp_amplitude, offset, in_width,
            out_width, flip_h, flip_v, mirror_h, mirror_v);

void build_node_mask_transform_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Transform> = build_node_mask_transform_info;

}  // namespace relvyn::nodes

#pragma once
// The record of the node type "Transform" (in the menu "Height modifier"): a heightmap placed as an
// element on the terrain (moved, rotated, scaled, flipped, mirrored, warped, remapped, faded).
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Transform {
    Node node;
    f64 position[2] = {};        // meters
    f64 rotation = 0;            // °
    f64 rotation_pivot[2] = {};  // meters
    f64 scale = 0;               // meters
    f64 warp_amplitude = 0;      // %
    f64 offset = 0;
    f64 in_width = 0;   // meters
    f64 out_width = 0;  // meters
    bool flip_h = false;
    bool flip_v = false;
    bool mirror_h = false;
    bool mirror_v = false;
};
CORE_RECORD(Node_Heightmap_Transform, node, position, rotation, rotation_pivot, scale, warp_amplitude, offset,
            in_width, out_width, flip_h, flip_v, mirror_h, mirror_v);

void build_node_heightmap_transform_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Transform> = build_node_heightmap_transform_info;

}  // namespace relvyn::nodes

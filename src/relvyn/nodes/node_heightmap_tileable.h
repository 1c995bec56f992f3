#pragma once
// The record of the node type "Tile Heightmap" (in the menu "Height modifier"): a heightmap made
// tileable by blending it near its borders with its own mirror images.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Tileable {
    Node node;
    bool tileable_horizontal = false;
    bool tileable_vertical = false;
    f64 tileable_blend_distance = 0;  // %
    Tileable_Mode tileable_blend_mode = Tileable_Mode::Alpha_blend;
};
CORE_RECORD(Node_Heightmap_Tileable, node, tileable_horizontal, tileable_vertical, tileable_blend_distance,
            tileable_blend_mode);

void build_node_heightmap_tileable_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Tileable> = build_node_heightmap_tileable_info;

}  // namespace relvyn::nodes

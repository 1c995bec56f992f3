#pragma once
// The node type "Tile Mask" (in the menu "Mask modifier"): makes a mask tileable by blending it with its
// mirror images near the borders.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Tileable {
    Node node;
    bool tileable_horizontal = false;
    bool tileable_vertical = false;
    f64 tileable_blend_distance = 0;  // percent
    Tileable_Mode tileable_blend_mode = Tileable_Mode::Alpha_blend;
};
CORE_RECORD(Node_Mask_Tileable, node, tileable_horizontal, tileable_vertical, tileable_blend_distance,
            tileable_blend_mode);

void build_node_mask_tileable_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Tileable> = build_node_mask_tileable_info;

}  // namespace relvyn::nodes

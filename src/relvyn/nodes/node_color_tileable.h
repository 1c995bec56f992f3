#pragma once
// The node type "Tile Color" (in the menu "Color"): makes a colour map tile horizontally, vertically
// or both by cross-fading it with its mirror image near the edges.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Color_Tileable {
    Node node;
    bool tileable_horizontal = false;
    bool tileable_vertical = false;
    f64 tileable_blend_distance = 0;  // percentage of the half width blended
};
CORE_RECORD(Node_Color_Tileable, node, tileable_horizontal, tileable_vertical, tileable_blend_distance);

void build_node_color_tileable_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Color_Tileable> = build_node_color_tileable_info;

}  // namespace relvyn::nodes

#pragma once
// The node type "Dent" (in the menu "Height modifier"): stretches the terrain along the direction of a
// warp field, each texel becoming a weighted average of the heights met on a walk along it.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Dent {
    Node node;
    f64 distance = 0;           // metres of stretching along the warp direction
    f64 distance_modulate = 0;  // % of the distance the Mask modulates
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
};
CORE_RECORD(Node_Heightmap_Dent, node, distance, distance_modulate, blending, blending_mode, soft_radius);

void build_node_heightmap_dent_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Dent> = build_node_heightmap_dent_info;

}  // namespace relvyn::nodes

#pragma once
// The record of the node type "Crystallizer" (in the menu "Height modifier"): the terrain broken into
// faceted blocks over a jittered cell lattice.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Crystallizer {
    Node node;
    f64 position[2] = {};
    f64 seed = 0;
    f64 scale = 0;       // meters
    f64 smoothness = 0;  // %
    f64 warp_intensity = 0;
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
};
CORE_RECORD(Node_Heightmap_Crystallizer, node, position, seed, scale, smoothness, warp_intensity, blending,
            blending_mode, soft_radius);

void build_node_heightmap_crystallizer_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Crystallizer> =
    build_node_heightmap_crystallizer_info;

}  // namespace relvyn::nodes

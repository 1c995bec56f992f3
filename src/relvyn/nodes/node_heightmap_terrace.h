#pragma once
// The record of the node type "Terrace" (in the menu "Height modifier"): heights cut into jittered
// steps of treads and cliffs, with a mask of where the terracing took effect.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Terrace {
    Node node;
    graph::Min_Max_Float range{};  // meters
    f64 slope = 0;                 // %
    f64 slope_orientation = 0;     // °
    f64 warp_intensity = 0;
    f64 spacing = 0;  // meters
    f64 randomization = 0;
    f64 seed = 0;
    f64 bias = 0;  // meters
    f64 cliff_width = 0;
    f64 gradient = 0;
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
};
CORE_RECORD(Node_Heightmap_Terrace, node, range, slope, slope_orientation, warp_intensity, spacing, randomization,
            seed, bias, cliff_width, gradient, blending, blending_mode, soft_radius);

void build_node_heightmap_terrace_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Terrace> = build_node_heightmap_terrace_info;

}  // namespace relvyn::nodes

#pragma once
// The record of the node type "Blur" (in the menu "Height modifier"): a spiral-sampled Gaussian blur
// that keeps cliffs sharp, with a mask of the blend weight applied.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Blur {
    Node node;
    graph::Min_Max_Float delta_range{};  // meters
    f64 radius = 0;                      // meters
    f64 radius_modulation = 0;           // %
    f64 intensity = 0;
    f64 intensity_modulation = 0;
    f64 offset = 0;  // meters
    f64 offset_modulation = 0;
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
};
CORE_RECORD(Node_Heightmap_Blur, node, delta_range, radius, radius_modulation, intensity, intensity_modulation, offset,
            offset_modulation, blending, blending_mode, soft_radius);

void build_node_heightmap_blur_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Blur> = build_node_heightmap_blur_info;

}  // namespace relvyn::nodes

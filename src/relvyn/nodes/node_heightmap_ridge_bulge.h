#pragma once
// The node type "Ridge & Bulge" (in the menu "Height modifier"): resamples the terrain again and again
// at positions pushed along its own surface normal, sharpening ridges or swelling bulges.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Ridge_Bulge {
    Node node;
    graph::Integer iterations{};  // Main-stage runs
    f64 ridge_intensity = 0;      // metres; positive bulges, negative ridges
    graph::Min_Max_Float mask_range{};
    f64 bias_azimuth = 0;  // degrees
    f64 bias_intensity = 0;
    f64 warp_amplitude = 0;
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
};
CORE_RECORD(Node_Heightmap_Ridge_Bulge, node, iterations, ridge_intensity, mask_range, bias_azimuth, bias_intensity,
            warp_amplitude, blending, blending_mode, soft_radius);

void build_node_heightmap_ridge_bulge_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Ridge_Bulge> =
    build_node_heightmap_ridge_bulge_info;

}  // namespace relvyn::nodes

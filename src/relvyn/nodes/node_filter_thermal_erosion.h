#pragma once
// The record of the node type "Thermal Erosion" (in the menu "Filters"): steep bedrock breaks down into
// loose sediment that slides until it rests, run coarse to fine over the mip levels (a simulation
// filter). The type's parameter fields follow the terrain node head.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Filter_Thermal_Erosion {
    Node node;
    MIP_Accuracy min_mip = MIP_Accuracy::_1024m;  // coarsest level the simulation starts at
    graph::Integer iterations{};                  // simulation steps per level
    f64 slope_limit_erosion = 0;                  // bedrock angle above which material is carved
    f64 max_eroded_thickness = 0;
    f64 slope_limit_sediment = 0;                 // angle of stability of loose sediment
    f64 include_sediment_amount = 0;              // share of the loose sediment left on the output
    f64 mask_max_sediment = 0;
    f64 mask_cleanup_amount = 0;
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
};
CORE_RECORD(Node_Filter_Thermal_Erosion, node, min_mip, iterations, slope_limit_erosion, max_eroded_thickness,
            slope_limit_sediment, include_sediment_amount, mask_max_sediment, mask_cleanup_amount, blending,
            blending_mode, soft_radius);

void build_node_filter_thermal_erosion_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Filter_Thermal_Erosion> =
    build_node_filter_thermal_erosion_info;

}  // namespace relvyn::nodes

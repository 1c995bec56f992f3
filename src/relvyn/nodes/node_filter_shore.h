#pragma once
// The node type "Shore" (in the menu "Filters"): flattens the land and raises the sea floor towards the water
// line over two bands, and drops sand on the shore that slides down steep slopes, coarse to fine.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Filter_Shore {
    Node node;
    f64 shore_intensity = 0;                   // percent
    f64 shore_intensity_modulation = 0;        // percent
    f64 seashore_distance = 0;                 // meters, inland band
    f64 seashore_modulation = 0;               // percent
    f64 nearshore_distance = 0;                // meters, offshore band
    f64 nearshore_modulation = 0;              // percent
    f64 sand_amount = 0;                       // meters
    MIP_Accuracy min_mip = MIP_Accuracy::_4m;  // coarsest level of the sand simulation
    graph::Integer iterations{};               // sand steps per level
    f64 slope_limit_sand = 0;                  // degrees
    f64 mask_max_sand = 0;                     // meters
    f64 blending = 0;                          // percent
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;  // meters
};
CORE_RECORD(Node_Filter_Shore, node, shore_intensity, shore_intensity_modulation, seashore_distance,
            seashore_modulation, nearshore_distance, nearshore_modulation, sand_amount, min_mip, iterations,
            slope_limit_sand, mask_max_sand, blending, blending_mode, soft_radius);

void build_node_filter_shore_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Filter_Shore> = build_node_filter_shore_info;

}  // namespace relvyn::nodes

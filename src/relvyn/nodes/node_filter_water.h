#pragma once
// The node type "Filter Water" (in the menu "Filters"): rains water on a terrain and lets it run
// downhill four or eight ways until it pools; outputs the terrain with the water, a water mask and a
// warp field of the flow. A simulation filter: runs coarse to fine over the mip levels with an
// iteration loop per level.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Filter_Water {
    Node node;
    f64 emission_time = 0;  // percentage of the run over which water is injected
    MIP_Accuracy min_mip = MIP_Accuracy::_16m;
    graph::Integer iterations{};
    f64 emission_amount = 0;        // meters
    f64 water_weight = 0;           // share of the neighbours' water counted in the flow
    bool height_ways_flow = false;  // eight flow directions instead of four
    f64 flow_speed = 0;
    f64 mask_max_water = 0;       // meters
    f64 mask_cleanup_amount = 0;  // meters
    f64 water_amount = 0;         // share of the water added to the output heights
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
};
CORE_RECORD(Node_Filter_Water, node, emission_time, min_mip, iterations, emission_amount, water_weight,
            height_ways_flow, flow_speed, mask_max_water, mask_cleanup_amount, water_amount, blending, blending_mode,
            soft_radius);

// The variants of the three specialized techniques, in the order they declare them.
inline constexpr u64 FILTER_WATER_FOUR_WAYS = 0;
inline constexpr u64 FILTER_WATER_HEIGHT_WAYS = 1;

void build_node_filter_water_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Filter_Water> = build_node_filter_water_info;

}  // namespace relvyn::nodes

#pragma once
// The node type "Filter Sediment" (in the menu "Filters"): spreads loose sediment over a terrain and
// lets it flow downhill like a viscous fluid, pushed by wind, gusts and a warp field, until it settles.
// A simulation filter: runs coarse to fine over the mip levels with an iteration loop per level.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Filter_Sediment {
    Node node;
    f64 emission_time = 0;  // percentage of the run over which sediment is injected
    MIP_Accuracy min_mip = MIP_Accuracy::_16m;
    graph::Integer iterations{};
    graph::Integer iteration_stabilization{};  // last iterations of a level without wind and warp
    f64 sediment_hardness = 0;                 // viscosity, percentage
    f64 emission_amount = 0;                   // meters
    bool remove_sediment = false;              // the injected sediment is taken from the terrain
    f64 wind_direction = 0;                    // degrees
    f64 wind_intensity = 0;
    f64 wind_chaos = 0;
    f64 wind_chaos_scale = 0;  // meters
    f64 warp_intensity = 0;
    f64 mask_max_sediment = 0;    // meters
    f64 mask_cleanup_amount = 0;  // meters
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
};
CORE_RECORD(Node_Filter_Sediment, node, emission_time, min_mip, iterations, iteration_stabilization,
            sediment_hardness, emission_amount, remove_sediment, wind_direction, wind_intensity, wind_chaos,
            wind_chaos_scale, warp_intensity, mask_max_sediment, mask_cleanup_amount, blending, blending_mode,
            soft_radius);

void build_node_filter_sediment_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Filter_Sediment> = build_node_filter_sediment_info;

}  // namespace relvyn::nodes

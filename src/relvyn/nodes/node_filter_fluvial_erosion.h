#pragma once
// The record of the node type "Fluvial Erosion" (in the menu "Filters"): a particle simulation of rain
// water eroding the terrain, run coarse to fine over the mip levels (a simulation filter). The type's
// parameter fields follow the terrain node head.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Filter_Fluvial_Erosion {
    Node node;
    graph::Integer iterations{};  // simulation steps per level
    MIP_Accuracy min_mip = MIP_Accuracy::_1024m;  // coarsest level the simulation starts at
    f64 relative_max_lifetime = 0;  // particle lifetime as a fraction of `iterations`
    f64 inertia = 0;
    f64 gravity = 0;
    f64 max_speed = 0;
    f64 wind_direction = 0;
    f64 wind_intensity = 0;
    f64 warp_intensity = 0;
    f64 water_amount = 0;
    f64 max_erosion_depth = 0;
    f64 sediment_capacity_factor = 0;
    f64 deposit_speed = 0;
    f64 erode_speed = 0;
    f64 evaporate_speed = 0;
    f64 sediment_stabilization = 0;
    f64 sediment_mask_max = 0;
    f64 sediment_mask_cleanup_amount = 0;
    f64 humidity_mask_max = 0;
    f64 humidity_mask_cleanup_amount = 0;
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
};
CORE_RECORD(Node_Filter_Fluvial_Erosion, node, iterations, min_mip, relative_max_lifetime, inertia, gravity,
            max_speed, wind_direction, wind_intensity, warp_intensity, water_amount, max_erosion_depth,
            sediment_capacity_factor, deposit_speed, erode_speed, evaporate_speed, sediment_stabilization,
            sediment_mask_max, sediment_mask_cleanup_amount, humidity_mask_max, humidity_mask_cleanup_amount,
            blending, blending_mode, soft_radius);

void build_node_filter_fluvial_erosion_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Filter_Fluvial_Erosion> =
    build_node_filter_fluvial_erosion_info;

}  // namespace relvyn::nodes

#pragma once
// The node type "Filter Crease" (in the menu "Filters"): releases particles on the slopes that dig
// narrow grooves along their downhill tracks, coarse to fine over the mip levels, and outputs the
// creased heightmap with a mask of the dug depth.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Filter_Crease {
    Node node;
    f64 seed = 0;
    f64 density = 0;  // percentage of texels releasing a particle, scaled by 1/8
    MIP_Accuracy min_mip = MIP_Accuracy::_16m;
    graph::Integer iterations{};  // particle steps per level
    f64 min_spawn_angle = 0;      // degrees
    f64 relative_depth = 0;
    f64 post_raise = 0;  // meters
    f64 randomize_depth = 0;
    f64 randomize_depth_distribution = 0;
    f64 modulate_depth_by_slope = 0;
    graph::Min_Max_Float slope_min_max{};  // degrees
    graph::Integer max_width{};            // half width of a groove in texels
    f64 modulate_width_by_depth = 0;
    f64 required_deviation = 0;  // degrees
    f64 local_normal = 0;
    f64 inertia = 0;
    f64 randomize_scale = 0;  // meters
    f64 randomize_intensity = 0;
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
    f64 max_mask_dig = 0;  // meters
};
CORE_RECORD(Node_Filter_Crease, node, seed, density, min_mip, iterations, min_spawn_angle, relative_depth, post_raise,
            randomize_depth, randomize_depth_distribution, modulate_depth_by_slope, slope_min_max, max_width,
            modulate_width_by_depth, required_deviation, local_normal, inertia, randomize_scale, randomize_intensity,
            blending, blending_mode, soft_radius, max_mask_dig);

void build_node_filter_crease_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Filter_Crease> = build_node_filter_crease_info;

}  // namespace relvyn::nodes

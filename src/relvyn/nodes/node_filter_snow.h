#pragma once
// The node type "Filter Snow" (in the menu "Filters"): lays snow on a terrain and lets it slide off
// slopes too steep for its hardness. A simulation filter: runs coarse to fine over the mip levels with
// an iteration loop per level.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Filter_Snow {
    Node node;
    f64 emission_time = 0;  // percentage of the run over which the snow falls
    MIP_Accuracy min_mip = MIP_Accuracy::_16m;
    graph::Integer iterations{};
    f64 snow_hardness = 0;    // percentage
    f64 emission_amount = 0;  // meters
    f64 mask_max_snow = 0;        // meters
    f64 mask_cleanup_amount = 0;  // meters
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
};
CORE_RECORD(Node_Filter_Snow, node, emission_time, min_mip, iterations, snow_hardness, emission_amount, mask_max_snow,
            mask_cleanup_amount, blending, blending_mode, soft_radius);

void build_node_filter_snow_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Filter_Snow> = build_node_filter_snow_info;

}  // namespace relvyn::nodes

#pragma once
// The node type "Mask Propagation (experimental)" (in the menu "Mask source"): grows a mask outward
// from a source mask over a terrain heightmap, one cellular step per Main run, where the neighbour,
// slope, water and height rules allow it and the forbidden mask does not block it.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Propagation {
    Node node;
    graph::Integer iterations{};  // growth steps
    bool invert_forbidden_mask = false;
    bool use_neighbors = false;
    graph::Min_Max_Float neighbor_required{};  // fractions of the eight neighbours (percentages)
    f64 neighbor_required_transition = 0;
    bool use_slope = false;
    graph::Min_Max_Float slope_angle{};  // degrees
    f64 slope_angle_transition = 0;
    bool use_water = false;
    graph::Min_Max_Float water_proximity{};  // metres above the water level
    f64 water_proximity_transition = 0;
    bool use_height = false;
    graph::Min_Max_Float height_range{};  // metres
    f64 height_range_transition = 0;
    f64 chances_of_growth = 0;  // percentage
    Mask_Blending input_mask_operation = Mask_Blending::Alpha;
    f64 input_mask_smoothness = 0;
    f64 input_mask_intensity = 0;
};
CORE_RECORD(Node_Mask_Propagation, node, iterations, invert_forbidden_mask, use_neighbors, neighbor_required,
            neighbor_required_transition, use_slope, slope_angle, slope_angle_transition, use_water, water_proximity,
            water_proximity_transition, use_height, height_range, height_range_transition, chances_of_growth,
            input_mask_operation, input_mask_smoothness, input_mask_intensity);

void build_node_mask_propagation_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Propagation> = build_node_mask_propagation_info;

}  // namespace relvyn::nodes

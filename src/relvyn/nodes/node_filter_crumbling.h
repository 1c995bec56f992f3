#pragma once
// The node type "Filter Crumbling" (in the menu "Filters"): debris breaks loose from steep slopes, digging
// holes, rolls downhill with inertia, friction and collisions, and is deposited where it stops.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Filter_Crumbling {
    Node node;
    graph::Integer iterations{};  // physics steps
    f64 seed = 0;
    f64 amount = 0;                         // number of debris particles
    graph::Min_Max_Float spawn_angle{};     // degrees
    graph::Min_Max_Float debris_min_max{};  // meters
    Rock_Style rock_style = Rock_Style::Simple;
    graph::Min_Max_Float variation{};              // percent
    f64 dig_intensity = 0;                         // percent
    f64 dig_offset = 0;                            // meters
    f64 fill_intensity = 0;                        // percent
    f64 fill_offset = 0;                           // meters
    graph::Min_Max_Float inertia_range{};          // percent
    graph::Min_Max_Float friction_range{};         // percent
    graph::Min_Max_Float initial_impulse_range{};  // percent
    f64 blending = 0;                              // percent
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;    // meters
    f64 max_mask_dig = 0;   // meters
    f64 max_mask_fill = 0;  // meters
};
CORE_RECORD(Node_Filter_Crumbling, node, iterations, seed, amount, spawn_angle, debris_min_max, rock_style, variation,
            dig_intensity, dig_offset, fill_intensity, fill_offset, inertia_range, friction_range,
            initial_impulse_range, blending, blending_mode, soft_radius, max_mask_dig, max_mask_fill);

void build_node_filter_crumbling_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Filter_Crumbling> = build_node_filter_crumbling_info;

}  // namespace relvyn::nodes

#pragma once
// The record of the node type "Faulting" (in the menu "Height modifier"): lifts or drops the terrain
// along random faults, one fault per Main-stage run. Terrains only. The type's parameter fields follow
// the terrain node head.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Faulting {
    Node node;
    f64 seed = 0;
    graph::Integer iterations{};  // number of faults
    f64 warp_amplitude = 0;
    f64 base_value = 0;  // ground-zero level of the profile
    f64 intensity = 0;   // fault height
    f64 intensity_randomization = 0;
    f64 rotation = 0;
    f64 rotation_randomization = 0;
    bool rotation_from_position = false;
    f64 width = 0;
    f64 width_randomization = 0;
    f64 position[2] = {};  // central position, relative to the terrain centre
    graph::Min_Max_Float position_randomization{};  // distance range of the fault centres
    f64 path_scale = 0;
    f64 shape_scale = 0;
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;
};
CORE_RECORD(Node_Heightmap_Faulting, node, seed, iterations, warp_amplitude, base_value, intensity,
            intensity_randomization, rotation, rotation_randomization, rotation_from_position, width,
            width_randomization, position, position_randomization, path_scale, shape_scale, blending, blending_mode,
            soft_radius);

void build_node_heightmap_faulting_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Faulting> = build_node_heightmap_faulting_info;

}  // namespace relvyn::nodes

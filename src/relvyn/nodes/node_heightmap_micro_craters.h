#pragma once
// The record of the node type "Micro Craters" (in the menu "Height modifier"): many small craters in
// one pass, sites on a planar Fibonacci spiral on terrains and on the spherical Fibonacci set on
// planets. The type's parameter fields follow the terrain node head.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Micro_Craters {
    Node node;
    f64 seed = 0;
    graph::Min_Max_Float grid_size{};         // spiral density of the first and last layer (terrain)
    graph::Min_Max_Float grid_size_planet{};  // points of the spherical set, first and last layer (planet)
    f64 visibility_randomization = 0;
    f64 visibility_mask = 0;
    f64 visibility_mask_smoothness = 0;
    graph::Min_Max_Float microcratersRange{};  // radius range, relative to the site spacing
    f64 microcratersRadiusDistribution = 0;
    f64 scale_from_mask = 0;
    graph::Min_Max_Float microcratersAgeRange{};
    f64 microcratersMaskAge = 0;
    f64 microcratersDepth = 0;
    f64 microcratersHeight = 0;
    graph::Min_Max_Float microcratersBorderRange{};
    f64 microcratersIrregularity = 0;
    f64 microcratersInnerSmoothness = 0;
    f64 microcratersGroundFlat = 0;     // terrain
    f64 microcratersMaxHeightDrop = 0;  // terrain
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;          // terrain
    f64 soft_radius_percent = 0;  // planet
};
CORE_RECORD(Node_Heightmap_Micro_Craters, node, seed, grid_size, grid_size_planet, visibility_randomization,
            visibility_mask, visibility_mask_smoothness, microcratersRange, microcratersRadiusDistribution,
            scale_from_mask, microcratersAgeRange, microcratersMaskAge, microcratersDepth, microcratersHeight,
            microcratersBorderRange, microcratersIrregularity, microcratersInnerSmoothness, microcratersGroundFlat,
            microcratersMaxHeightDrop, blending, blending_mode, soft_radius, soft_radius_percent);

void build_node_heightmap_micro_craters_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Micro_Craters> =
    build_node_heightmap_micro_craters_info;

}  // namespace relvyn::nodes

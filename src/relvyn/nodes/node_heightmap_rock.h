#pragma once
// The record of the node type "Rock" (in the menu "Height modifier"): scatters procedural rocks over a
// base heightmap, placed as the Splatter node places its elements (a grid of cells per layer on
// terrains, a spherical Fibonacci point set per layer on planets). The type's parameter fields follow
// the terrain node head.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

// How a rock sits on the ground.
enum class Spawn_Rock_Orientation_Rule : u8 { Flat = 0, Follow_ground = 1, Slope_oriented = 2 };
CORE_ENUM(Spawn_Rock_Orientation_Rule, Flat, Follow_ground, Slope_oriented);

struct Node_Heightmap_Rock {
    Node node;
    f64 seed = 0;
    graph::Min_Max_Float grid_size{};         // cells per side, first and last layer (terrain)
    graph::Min_Max_Float grid_size_planet{};  // points of the spherical set, first and last layer (planet)
    graph::Integer iterations{};              // layer count
    f64 warp_amplitude = 0;
    Rock_Style rock_style = Rock_Style::Simple;
    bool orientation_from_slope = false;  // terrain
    graph::Min_Max_Float rotation_range{};
    graph::Min_Max_Float variation{};  // range of the per-rock variation value of the style
    graph::Min_Max_Float scale_range{};
    f64 scale_from_mask = 0;
    graph::Min_Max_Float vertical_scale_range{};
    graph::Min_Max_Float horizontal_scale_range{};
    f64 max_height = 0;
    f64 position_randomization = 0;
    f64 height_offset = 0;          // terrain
    f64 height_offset_percent = 0;  // planet
    Spawn_Rock_Orientation_Rule orientation_rule = Spawn_Rock_Orientation_Rule::Flat;
    MIP_Accuracy underlying_ground_level = MIP_Accuracy::_1024m;  // detail level of the ground under a rock
    f64 visibility_randomization = 0;
    f64 visibility_mask = 0;
    f64 visibility_mask_smoothness = 0;
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;          // terrain
    f64 soft_radius_percent = 0;  // planet
};
CORE_RECORD(Node_Heightmap_Rock, node, seed, grid_size, grid_size_planet, iterations, warp_amplitude, rock_style,
            orientation_from_slope, rotation_range, variation, scale_range, scale_from_mask, vertical_scale_range,
            horizontal_scale_range, max_height, position_randomization, height_offset, height_offset_percent,
            orientation_rule, underlying_ground_level, visibility_randomization, visibility_mask,
            visibility_mask_smoothness, blending, blending_mode, soft_radius, soft_radius_percent);

void build_node_heightmap_rock_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Rock> = build_node_heightmap_rock_info;

}  // namespace relvyn::nodes

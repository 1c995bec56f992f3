#pragma once
// The node type "Splatter" (in the menu "Height modifier"): stamps many small elements (built-in
// shapes or tiles of a heightmap atlas) onto a base heightmap, one grid of cells per layer on a
// terrain and a spherical Fibonacci point set per layer on a planet.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

// How an element sits on the ground.
enum class Spawn_Orientation_Rule : u8 { Flat = 0, Follow_ground = 1, Slope_oriented = 2, Dig = 3 };
CORE_ENUM(Spawn_Orientation_Rule, Flat, Follow_ground, Slope_oriented, Dig);

// The specialization of the techniques that follow the orientation rule (the Splatter's, and Rock's,
// whose rules are the same four): USE_FLAT, USE_FOLLOW_GROUND, USE_SLOPE_ORIENTED, USE_DIG on a
// terrain, then the same four for planets.
constexpr u128 orientation_rule_specialization(u128 rule, bool planet) { return planet ? rule + 4 : rule; }

struct Node_Heightmap_Splatter {
    Node node;
    Shape_type_extended shape_type = Shape_type_extended::Input;  // Input: tiles of the Input Heightmap
    f64 inner_width = 0;
    Splatter_Atlas_Size atlas_size = Splatter_Atlas_Size::_1;
    f64 atlas_addressing_chaos = 0;
    f64 seed = 0;
    graph::Min_Max_Float grid_size{};         // cells per side, first and last layer (terrain)
    graph::Min_Max_Float grid_size_planet{};  // points of the spherical set, first and last layer (planet)
    graph::Integer iterations{};              // layer count
    f64 warp_amplitude = 0;
    bool orientation_from_slope = false;
    graph::Min_Max_Float rotation_range{};
    graph::Min_Max_Float scale_range{};
    f64 scale_from_mask = 0;
    graph::Min_Max_Float vertical_scale_range{};
    graph::Min_Max_Float horizontal_scale_range{};
    f64 position_randomization = 0;
    f64 height_offset = 0;
    Spawn_Orientation_Rule orientation_rule = Spawn_Orientation_Rule::Flat;
    bool flip_randomization = false;
    f64 visibility_randomization = 0;
    f64 visibility_mask = 0;
    f64 visibility_mask_smoothness = 0;
    f64 blending = 0;
    Self_Blend_mode blending_mode = Self_Blend_mode::Alpha;
    f64 soft_radius = 0;          // terrain
    f64 soft_radius_percent = 0;  // planet
    f64 intensity_mask = 0;
};
CORE_RECORD(Node_Heightmap_Splatter, node, shape_type, inner_width, atlas_size, atlas_addressing_chaos, seed,
            grid_size, grid_size_planet, iterations, warp_amplitude, orientation_from_slope, rotation_range,
            scale_range, scale_from_mask, vertical_scale_range, horizontal_scale_range, position_randomization,
            height_offset, orientation_rule, flip_randomization, visibility_randomization, visibility_mask,
            visibility_mask_smoothness, blending, blending_mode, soft_radius, soft_radius_percent, intensity_mask);

void build_node_heightmap_splatter_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Splatter> = build_node_heightmap_splatter_info;

}  // namespace relvyn::nodes

#pragma once
// The node type "Color Splatter" (in the menu "Color"): stamps layers of randomly placed, rotated,
// scaled and tinted elements (built-in shapes or tiles of a brush atlas) over a base colour map, on a
// grid per layer on terrains and on a spherical point set on planets.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Color_Splatter {
    Node node;
    Shape_type_extended shape_type = Shape_type_extended::Input;
    f64 inner_width = 0;
    Splatter_Atlas_Size atlas_size = Splatter_Atlas_Size::_1;
    f64 atlas_addressing_chaos = 0;
    f64 seed = 0;
    graph::Min_Max_Float grid_size{};         // cells per side of a terrain, first .. last layer
    graph::Min_Max_Float grid_size_planet{};  // points of the planet's set, first .. last layer
    graph::Integer iterations{};              // layer count
    f64 warp_amplitude = 0;
    graph::Min_Max_Float rotation_range{};
    graph::Min_Max_Float scale_range{};
    f64 scale_from_mask = 0;
    graph::Min_Max_Float horizontal_scale_range{};
    graph::Min_Max_Float opacity_range{};
    f64 opacity_from_mask = 0;
    graph::Min_Max_Float luminance_range{};
    f64 luminance_from_mask = 0;
    graph::Min_Max_Float hue_range{};
    f64 hue_from_mask = 0;
    graph::Min_Max_Float saturation_range{};
    f64 saturation_from_mask = 0;
    f64 position_randomization = 0;
    bool flip_randomization = false;
    f64 visibility_randomization = 0;
    f64 visibility_mask = 0;
    f64 visibility_mask_smoothness = 0;
};
CORE_RECORD(Node_Color_Splatter, node, shape_type, inner_width, atlas_size, atlas_addressing_chaos, seed, grid_size,
            grid_size_planet, iterations, warp_amplitude, rotation_range, scale_range, scale_from_mask,
            horizontal_scale_range, opacity_range, opacity_from_mask, luminance_range, luminance_from_mask, hue_range,
            hue_from_mask, saturation_range, saturation_from_mask, position_randomization, flip_randomization,
            visibility_randomization, visibility_mask, visibility_mask_smoothness);

// Specializations of the layer technique, by index.
inline constexpr u128 COLOR_SPLATTER_PLANET_SPECIALIZATION = 0;
inline constexpr u128 COLOR_SPLATTER_TERRAIN_SPECIALIZATION = 1;

void build_node_color_splatter_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Color_Splatter> = build_node_color_splatter_info;

}  // namespace relvyn::nodes

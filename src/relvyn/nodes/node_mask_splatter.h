#pragma once
// The node type "Mask Splatter" (in the menu "Mask modifier"): stamps many small elements (shapes or tiles of
// a mask atlas) into a mask, and outputs one random value per element.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Splatter {
    Node node;
    Shape_type_extended shape_type = Shape_type_extended::Cone;
    f64 inner_width = 0;  // percent
    Splatter_Atlas_Size atlas_size = Splatter_Atlas_Size::_1;
    f64 atlas_addressing_chaos = 0;  // percent
    f64 seed = 0;
    graph::Min_Max_Float grid_size{};               // cells per side, terrain
    graph::Min_Max_Float grid_size_planet{};        // points, planet
    graph::Integer iterations{};                    // layers
    f64 warp_amplitude = 0;                         // percent
    graph::Min_Max_Float rotation_range{};          // degrees
    graph::Min_Max_Float scale_range{};             // percent
    f64 scale_from_mask = 0;                        // percent
    graph::Min_Max_Float vertical_scale_range{};    // percent
    graph::Min_Max_Float horizontal_scale_range{};  // percent
    f64 position_randomization = 0;                 // percent
    f64 height_offset = 0;                          // meters
    bool flip_randomization = false;
    f64 visibility_randomization = 0;    // percent
    f64 visibility_mask = 0;             // percent
    f64 visibility_mask_smoothness = 0;  // percent
};
CORE_RECORD(Node_Mask_Splatter, node, shape_type, inner_width, atlas_size, atlas_addressing_chaos, seed, grid_size,
            grid_size_planet, iterations, warp_amplitude, rotation_range, scale_range, scale_from_mask,
            vertical_scale_range, horizontal_scale_range, position_randomization, height_offset, flip_randomization,
            visibility_randomization, visibility_mask, visibility_mask_smoothness);

void build_node_mask_splatter_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Splatter> = build_node_mask_splatter_info;

}  // namespace relvyn::nodes

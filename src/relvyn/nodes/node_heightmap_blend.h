#pragma once
// The record of the node type "Blend Heightmap" (in the menu "Height modifier"): a foreground
// heightmap combined with a background heightmap by one of nine operators, with a mask of where the
// foreground changed the background.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

// The fields in record order; the descriptor lists the parameters in panel order, which differs.
struct Node_Heightmap_Blend {
    Node node;
    Blend_mode blend_mode = Blend_mode::Add;
    bool rebase_foreground = false;
    f64 foreground_offset = 0;  // meters (terrain)
    f64 background_offset = 0;
    f64 output_offset = 0;
    f64 soft_radius = 0;
    f64 foreground_offset_percent = 0;  // % (planet)
    f64 background_offset_percent = 0;
    f64 output_offset_percent = 0;
    f64 soft_radius_percent = 0;
    Soft_blend_type soft_type = Soft_blend_type::Inner;
    f64 blend_intensity = 0;  // %
};
CORE_RECORD(Node_Heightmap_Blend, node, blend_mode, rebase_foreground, foreground_offset, background_offset,
            output_offset, soft_radius, foreground_offset_percent, background_offset_percent, output_offset_percent,
            soft_radius_percent, soft_type, blend_intensity);

void build_node_heightmap_blend_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Blend> = build_node_heightmap_blend_info;

}  // namespace relvyn::nodes

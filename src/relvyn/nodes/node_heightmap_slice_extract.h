#pragma once
// The node type "Slice Extract" (in the menu "Height source"): a heightmap from the distance of every texel
// to the border of a thresholded mask, through an inner and an outer profile.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Heightmap_Slice_Extract {
    Node node;
    f64 slice_selection = 0;           // percent
    f64 offset = 0;                    // meters
    f64 warp_amplitude = 0;            // percent
    f64 inner_distance_from_mask = 0;  // meters
    f64 inner_height_scale = 0;        // meters
    f64 outer_distance_from_mask = 0;  // meters
    f64 outer_height_scale = 0;        // meters
};
CORE_RECORD(Node_Heightmap_Slice_Extract, node, slice_selection, offset, warp_amplitude, inner_distance_from_mask,
            inner_height_scale, outer_distance_from_mask, outer_height_scale);

void build_node_heightmap_slice_extract_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Heightmap_Slice_Extract> =
    build_node_heightmap_slice_extract_info;

}  // namespace relvyn::nodes

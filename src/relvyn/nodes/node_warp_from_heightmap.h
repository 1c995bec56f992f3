#pragma once
// The record of the node type "Heightmap To Warp" (in the menu "Domain warping"): a warp pushing
// positions down the slope of a heightmap measured over a band of mip levels.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Warp_From_Heightmap {
    Node node;
    f64 amplitude_meters = 0;
    f64 amplitude_modulation = 0;  // %
    f64 rotation = 0;              // °
    MIP_Accuracy reference_coarse_size = MIP_Accuracy::_1024m;
    f64 reference_fine_adjust = 0;  // mips
    f64 reference_width = 0;        // mips
};
CORE_RECORD(Node_Warp_From_Heightmap, node, amplitude_meters, amplitude_modulation, rotation, reference_coarse_size,
            reference_fine_adjust, reference_width);

void build_node_warp_from_heightmap_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Warp_From_Heightmap> = build_node_warp_from_heightmap_info;

}  // namespace relvyn::nodes

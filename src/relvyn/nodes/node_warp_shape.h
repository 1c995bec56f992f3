#pragma once
// The record of the node type "Warp Shape" (in the menu "Domain warping"): a warp built from simple
// fields around a centre (attraction, swirl, two profile distortions along the axes, a bias).
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Warp_Shape {
    Node node;
    f64 position[2] = {};        // meters
    f64 rotation = 0;            // °
    f64 rotation_pivot[2] = {};  // meters
    f64 scale = 0;               // meters
    f64 amplitude_meters = 0;
    f64 warp_amplitude = 0;  // %
    f64 attract = 0;         // %
    f64 rotate = 0;          // °
    f64 spiral_rotation = 0; // %
    f64 horizontal_modulation_amplitude = 0;
    f64 horizontal_modulation_phase = 0;
    f64 horizontal_modulation_frequency = 0;
    bool horizontal_tiling = false;
    f64 vertical_modulation_amplitude = 0;
    f64 vertical_modulation_phase = 0;
    f64 vertical_modulation_frequency = 0;
    bool vertical_tiling = false;
    f64 bias_rotation = 0;
    f64 bias_amplitude = 0;
};
CORE_RECORD(Node_Warp_Shape, node, position, rotation, rotation_pivot, scale, amplitude_meters, warp_amplitude,
            attract, rotate, spiral_rotation, horizontal_modulation_amplitude, horizontal_modulation_phase,
            horizontal_modulation_frequency, horizontal_tiling, vertical_modulation_amplitude,
            vertical_modulation_phase, vertical_modulation_frequency, vertical_tiling, bias_rotation, bias_amplitude);

void build_node_warp_shape_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Warp_Shape> = build_node_warp_shape_info;

}  // namespace relvyn::nodes

#pragma once
// The node type "Blend Terrain" (in the menu "Filters"): merges two terrains, each with its colour
// map, by the higher, the lower or a weight mask, with a soft band where the surfaces cross.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

// How Blend Terrain chooses the weight of the foreground.
enum class Blend_Terrain_Mode : u8 { Maximum = 0, Minimum = 1, Alpha = 2 };
CORE_ENUM(Blend_Terrain_Mode, Maximum, Minimum, Alpha);

struct Node_Filter_Blend {
    Node node;
    Blend_Terrain_Mode blend_mode = Blend_Terrain_Mode::Maximum;
    f64 foreground_offset = 0;  // meters
    f64 background_offset = 0;  // meters
    f64 blend_distance = 0;     // meters: height band of the transition
    f64 blend_smoothing = 0;    // percentage of smoothstep easing
};
CORE_RECORD(Node_Filter_Blend, node, blend_mode, foreground_offset, background_offset, blend_distance,
            blend_smoothing);

void build_node_filter_blend_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Filter_Blend> = build_node_filter_blend_info;

}  // namespace relvyn::nodes

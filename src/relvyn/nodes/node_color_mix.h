#pragma once
// The node type "Color Mix" (in the menu "Color"): blends a foreground colour map over a background
// one by one of nineteen blend modes, weighted by a remapped mask and an intensity.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Color_Mix {
    Node node;
    Color_Blend_Mode blend_mode = Color_Blend_Mode::Alpha;
    f64 intensity = 0;  // percentage
};
CORE_RECORD(Node_Color_Mix, node, blend_mode, intensity);

void build_node_color_mix_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Color_Mix> = build_node_color_mix_info;

}  // namespace relvyn::nodes

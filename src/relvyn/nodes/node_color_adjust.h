#pragma once
// The node type "Color Adjust" (in the menu "Color"): lift, gamma and gain tints, value and
// saturation curves, hue, saturation, value and vibrance offsets, applied to a colour map through a
// mask.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Color_Adjust {
    Node node;
    f64 hue_adjust = 0;  // percentages
    f64 saturation_adjust = 0;
    f64 value_adjust = 0;
    f64 vibrance_adjust = 0;
    graph::Color_Rgb shadows_color{};  // lift tint
    graph::Color_Rgb midtones_color{};  // gamma tint
    graph::Color_Rgb highlights_color{};  // gain tint
};
CORE_RECORD(Node_Color_Adjust, node, hue_adjust, saturation_adjust, value_adjust, vibrance_adjust, shadows_color,
            midtones_color, highlights_color);

void build_node_color_adjust_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Color_Adjust> = build_node_color_adjust_info;

}  // namespace relvyn::nodes

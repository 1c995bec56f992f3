#pragma once
// The node type "Mask Filter" (in the menu "Mask modifier"): blurs, expands, shrinks or sharpens a mask with
// a separable filter, then optionally blurs it a little.
#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

// The filter a Mask Filter node applies.
enum class Mask_Filter_Type : u8 { Gaussian_blur = 0, Expand = 1, Shrink = 2, Sharpen = 3 };
CORE_ENUM(Mask_Filter_Type, Gaussian_blur, Expand, Shrink, Sharpen);

struct Node_Mask_Filter {
    Node node;
    Mask_Filter_Type mask_filter_type = Mask_Filter_Type::Gaussian_blur;
    f64 radius = 0;                     // meters
    f64 intensity = 0;                  // percent
    graph::Integer post_blur_radius{};  // taps per side of the post blur
};
CORE_RECORD(Node_Mask_Filter, node, mask_filter_type, radius, intensity, post_blur_radius);

void build_node_mask_filter_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Filter> = build_node_mask_filter_info;

}  // namespace relvyn::nodes

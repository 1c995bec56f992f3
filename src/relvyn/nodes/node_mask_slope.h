#pragma once
// The node type "Mask Slope" (in the menu "Mask source"): selects the parts of a terrain heightmap by
// the angle between the surface normal and a reference direction, over a band of scales (the design
// of "Mask Curvature"). "Mask Orientation" shares its descriptor builder and update.
#include <vector>

#include "graph/graph.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_enums.h"

namespace relvyn::nodes {

struct Node_Mask_Slope {
    Node node;
    f64 azimuth = 0;    // degrees, of the reference direction
    f64 elevation = 0;  // degrees, of the reference direction
    graph::Min_Max_Float angle_range{};
    MIP_Accuracy reference_coarse_size = MIP_Accuracy::_1024m;
    f64 reference_fine_adjust = 0;
    f64 reference_width = 0;
    f64 contrast = 0;
    Mask_Blending input_mask_operation = Mask_Blending::Alpha;
    f64 input_mask_smoothness = 0;
    f64 input_mask_intensity = 0;
};
CORE_RECORD(Node_Mask_Slope, node, azimuth, elevation, angle_range, reference_coarse_size, reference_fine_adjust,
            reference_width, contrast, input_mask_operation, input_mask_smoothness, input_mask_intensity);

void build_node_mask_slope_info(Node_Info* out);
template <>
inline constexpr Node_Info_Builder node_info_builder<Node_Mask_Slope> = build_node_mask_slope_info;

// ---- Shared with "Mask Orientation" ----------------------------------------------------------------

// A direction mask type (Slope, Orientation): what its descriptor has of its own.
struct Direction_Mask_Kind {
    const char* label;
    const char* description;
    const char* output_description;
    std::vector<graph::Parameter_Info> direction_parameters;  // the rows before the band rows
    const char* pre_technique;
    const char* main_technique;
    graph::Node_Proc update;
    graph::Node_Get_Parameters_Proc get_parameters;
};

// Fills the descriptor shared by the two direction masks (flat terrains only, no specialized stage).
void build_direction_mask_info(Node_Info* out, Direction_Mask_Kind kind);

// The direction masks' update: the common update, then the band shown by the equalizer; the technique
// variant is left as it is.
void update_direction_mask(graph::Node* node, MIP_Accuracy coarse, f64 fine, f64 width);

}  // namespace relvyn::nodes

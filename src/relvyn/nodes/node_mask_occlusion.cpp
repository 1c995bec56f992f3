// "Mask Occlusion": its record's procedures over the descriptor it shares with "Mask Curvature".
#include "relvyn/nodes/node_mask_occlusion.h"

#include "relvyn/nodes/node_mask_curvature.h"

namespace relvyn::nodes {

namespace {

// The node's record; none for a node of another type.
Node_Mask_Occlusion* record(graph::Node* node) { return graph::node_as<Node_Mask_Occlusion>(node); }

void update_node(graph::Node* gnode) {
    const Node_Mask_Occlusion* n = record(gnode);
    if (!n) return;
    update_relief_mask(gnode, n->reference_coarse_size, n->reference_fine_adjust, n->reference_width);
}

void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* rows) {
    if (const Node_Mask_Occlusion* n = record(gnode)) get_mask_band_parameters(tab, {}, n->input_mask_operation, rows);
}

}  // namespace

void build_node_mask_occlusion_info(Node_Info* out) {
    build_relief_mask_info(out, {"Mask Occlusion", "Compute an occlusion mask based on a heightmap.",
                                 "mask_mipgen_occlusion", "mask_occlusion", update_node, get_parameters});
}

}  // namespace relvyn::nodes

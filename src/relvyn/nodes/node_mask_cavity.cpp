// "Mask Cavity": its record's procedures over the descriptor it shares with "Mask Curvature".
#include "relvyn/nodes/node_mask_cavity.h"

#include "relvyn/nodes/node_mask_curvature.h"

namespace relvyn::nodes {

void build_node_mask_cavity_info(Node_Info* out) {
    build_relief_mask_info(out, {"Mask Cavity", "Compute a cavity mask based on a heightmap.",
                                 "mask_mipgen_cavity", "mask_cavity", update_relief_mask_record<Node_Mask_Cavity>,
                                 get_relief_mask_parameters<Node_Mask_Cavity>});
}

}  // namespace relvyn::nodes

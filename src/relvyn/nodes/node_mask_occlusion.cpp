// "Mask Occlusion": its record's procedures over the descriptor it shares with "Mask Curvature".
#include "relvyn/nodes/node_mask_occlusion.h"

#include "relvyn/nodes/node_mask_curvature.h"

namespace relvyn::nodes {

void build_node_mask_occlusion_info(Node_Info* out) {
    build_relief_mask_info(out, {"Mask Occlusion", "Compute an occlusion mask based on a heightmap.",
                                 "mask_mipgen_occlusion", "mask_occlusion", update_relief_mask_record<Node_Mask_Occlusion>,
                                 get_relief_mask_parameters<Node_Mask_Occlusion>});
}

}  // namespace relvyn::nodes

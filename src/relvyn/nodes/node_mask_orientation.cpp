// "Mask Orientation": its record's procedures over the descriptor it shares with "Mask Slope".
#include "relvyn/nodes/node_mask_orientation.h"

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/node_mask_curvature.h"
#include "relvyn/nodes/node_mask_slope.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;

// The node's record; none for a node of another type.
Node_Mask_Orientation* record(graph::Node* node) { return graph::node_as<Node_Mask_Orientation>(node); }

// The three values passed on describe the band of scales the mask looks at. For a node of another
// type the function returns before any update work is done.
void update_node(graph::Node* gnode) {
    const Node_Mask_Orientation* n = record(gnode);
    if (!n) return;
    update_direction_mask(gnode, n->reference_coarse_size, n->reference_fine_adjust, n->reference_width);
}

// Names just the two rows that are this type's own; the shared helper places them and adds the
// rest for the given tab, using the combining operation to choose among the combining rows.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* rows) {
    if (const Node_Mask_Orientation* n = record(gnode))
        get_mask_band_parameters(tab, {"azimuth", "angle_range"}, n->input_mask_operation, rows);
}

}  // namespace

// The braces fill a struct by position. The two shader names stand side by side as plain strings,
// so swapping them would still compile; the mipgen shader comes first. Azimuth is a direction and
// may be negative, so -90 and 270 mean the same heading, while angle_range is a distance from that
// heading and starts at 0.
void build_node_mask_orientation_info(Node_Info* out) {
    build_direction_mask_info(
        out, {"Mask Orientation",
              "Compute a mask based on terrain exposed in a given direction.",
              "Represents a mask defined by orientation.",
              {
                  parameter("azimuth", "Azimuth", "°", Parameter_Default::of(0.0), -360, 360, 1,
                            "Direction of the reference angle."),
                  parameter("angle_range", "Angle range", "°", Parameter_Default::of(graph::Min_Max_Float{{0, 15}}), 0,
                            90, 1,
                            "The mask will be defined by all pieces of the terrain facing the reference direction "
                            "within the given range of angles."),
              },
              "mask_mipgen_orientation",
              "mask_orientation",
              update_node,
              get_parameters});
}

}  // namespace relvyn::nodes

// "Mask Edge Detect": descriptor, parameter rows and update.
#include "relvyn/nodes/node_mask_edge_detect.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/nodes/terrain_or_planet.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// Both rows appear whatever the values are, so the record serves only to check the type. Tabs
// other than "Main" stay empty.
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    if (!checked_node<Node_Mask_Edge_Detect>(node)) return;
    if (tab == "Main") append_rows(rows, {"sharpness", "center"});
}

}  // namespace

void build_node_mask_edge_detect_info(Node_Info* out) {
    out->base.label = "Mask Edge Detect";
    out->base.description = "This node represents an edge detect filter for masks.";
    out->base.tabs = {"Main"};
    out->base.vtable.get_parameters = get_parameters;
    // The shared template is used directly because this type has no settings of its own to add
    // after the common step, unlike "Mask Adjust", which wraps that step in its own procedure.
    out->base.vtable.update = update_terrain_or_planet<Node_Mask_Edge_Detect>;
    out->gpu_node = true;

    // Both values are percentages from 0 to 100. The default centre of 50 places the edge halfway
    // through the mask's value range, and raising it moves the line inwards.
    out->parameters = {
        parameter("sharpness", "Sharpness", "%", Parameter_Default::of(50.0), 0, 100, 1,
                  "Sharpness of the detected edge. Higher values will result in thinner edge."),
        parameter("center", "Center", "%", Parameter_Default::of(50.0), 0, 100, 1,
                  "Center value of the edge.Lower values will place it on the outside of the mask, higher values will "
                  "place it in the inside of the mask."),
    };

    // One set for both pins, so plain and planet masks are accepted on the input as well as the
    // output.
    const Texture_Type_Set masks = texture_types({T::Mask, T::Planet_Mask});
    out->input_pins = {input_pin("Mask", "Input mask", "input_mask", masks)};
    out->output_pins = {output_pin("Mask", "Edge of the mask.", "output_mask", masks)};
    // The trailing `true` marks the Main technique as specialized; the Post technique is not.
    out->shaders = {
        shader(ShaderStage::Main, "mask_edge_detect", L::Zero, L::Zero, true),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

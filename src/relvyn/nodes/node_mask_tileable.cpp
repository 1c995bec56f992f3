// "Tile Mask": descriptor, parameter rows and update.
#include "relvyn/nodes/node_mask_tileable.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// The rows are the same whatever the node's settings; the record is fetched only to check the
// type. "#curveData0" is not in the parameter list: it refers to the curve at index 0, here "Mask
// remap".
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    if (!checked_node<Node_Mask_Tileable>(node)) return;
    if (tab == "Main")
        append_rows(rows, {"#curveData0", "tileable_horizontal", "tileable_vertical", "tileable_blend_distance",
                           "tileable_blend_mode"});
}

// The common update, once the node is known to be a Tile Mask.
void own_update(graph::Node* node) {
    if (!checked_node<Node_Mask_Tileable>(node)) return;
    relvyn::nodes::update(node);
}

}  // namespace

// The tab name "Main" has to stay equal to the one tested in get_parameters, or the node would
// show no rows.
void build_node_mask_tileable_info(Node_Info* out) {
    out->base.label = "Tile Mask";
    out->base.description = "This node makes a mask tileable.";
    out->base.tabs = {"Main"};
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = own_update;
    out->gpu_node = true;
    out->has_presets = true;

    // The two directions are separate switches, both on by default, whereas a bare record starts
    // with both off and a distance of 0. The distance range starts at 5%, so it offers no blend of
    // zero width.
    out->parameters = {
        parameter("tileable_horizontal", "Tileable horizontal", Parameter_Default::of(true),
                  "Makes the mask tileable horizontally."),
        parameter("tileable_vertical", "Tileable vertical", Parameter_Default::of(true),
                  "Makes the mask tileable vertically."),
        parameter("tileable_blend_distance", "Tileable distance", "%", Parameter_Default::of(50.0), 5, 100, 1,
                  "Distance of terrain blending on itself."),
        parameter("tileable_blend_mode", "Tileable mode", Parameter_Default::of(Tileable_Mode::Alpha_blend),
                  "How the terrain will be blended with itself."),
    };

    out->input_pins = {input_pin("Mask", "Input mask", "input_mask", texture_types({T::Mask}))};
    out->output_pins = {output_pin("Mask", "Represents the adjusted mask.", "output_mask", texture_types({T::Mask}))};
    out->curves = {{"Mask remap", Ramp_type::Ramp_up, false}};
    // No Pre stage is needed, as no pyramid of the input is declared here. Main writes level zero
    // and Post handles the levels from One up.
    out->shaders = {
        shader(ShaderStage::Main, "mask_tileable", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

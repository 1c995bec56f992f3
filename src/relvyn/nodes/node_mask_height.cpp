// "Mask Height": descriptor and parameter rows.
#include "relvyn/nodes/node_mask_height.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/mask_combining.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// Rows are added behind whatever the list already holds. A node that fails the type check leaves
// the list as it was, and so does a tab name that matches neither branch.
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    const auto* n = checked_node<Node_Mask_Height>(node);
    if (!n) return;
    if (tab == "Main")
        append_rows(rows, {"in_range", "offset_by_water", "#curveData0"});
    else if (tab == MASK_COMBINING_TAB)
        append_mask_combining_rows(n->input_mask_operation, rows);
}

}  // namespace

void build_node_mask_height_info(Node_Info* out) {
    out->base.label = "Mask Height";
    out->base.description = "This node represents a mask based on the height of a heightmap.";
    // These names have to equal the ones get_parameters compares against, letter for letter; a tab
    // whose name matches no branch there gets no rows.
    out->base.tabs = {"Main", std::string(MASK_COMBINING_TAB)};
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = relvyn::nodes::update;  // the common update and nothing else
    out->gpu_node = true;
    out->has_presets = true;

    // Example: with the default range of 0 to 50 and water at altitude 20, switching on
    // offset_by_water moves the selected band from 0..50 to 20..70, because altitude 0 then sits
    // on the water level.
    out->parameters = {
        parameter("in_range", "In range", "meters", Parameter_Default::of(graph::Min_Max_Float{{0, 50}}), -1024, 1024,
                  1, "Range of altitudes that will be used as mask."),
        parameter("offset_by_water", "Offset by water level", Parameter_Default::of(false),
                  "Sets altitude 0 on water level."),
    };
    // This must come after the assignment above, which replaces the whole list and would drop
    // combining parameters added earlier.
    for (graph::Parameter_Info& p : mask_combining_parameters()) out->parameters.push_back(std::move(p));

    // The background pin takes the same two mask types as the output pin, so the output of one
    // such node can serve as the background of the next.
    out->input_pins = {
        input_pin("Heightmap", "Input heightmap", "input_height", texture_types({T::Heightmap, T::Planet_Heightmap})),
        background_mask_pin(texture_types({T::Mask, T::Planet_Mask})),
    };
    out->output_pins = {output_pin("Mask", "Output mask.", "output_mask", texture_types({T::Mask, T::Planet_Mask}))};
    out->curves = {{"Remap", Ramp_type::Ramp_up, false}};
    out->shaders = {
        shader(ShaderStage::Main, "mask_height", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

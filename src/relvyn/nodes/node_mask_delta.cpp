// "Mask Delta": descriptor and parameter rows.
#include "relvyn/nodes/node_mask_delta.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/mask_combining.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// The "Main" rows are fixed, while those of the combining tab depend on the record's current
// operation. A node of another type or an unknown tab adds no rows.
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    const auto* n = checked_node<Node_Mask_Delta>(node);
    if (!n) return;
    if (tab == "Main")
        append_rows(rows, {"in_range", "#curveData0"});
    else if (tab == MASK_COMBINING_TAB)
        append_mask_combining_rows(n->input_mask_operation, rows);
}

}  // namespace

void build_node_mask_delta_info(Node_Info* out) {
    out->base.label = "Mask Delta";
    out->base.description = "Compute a mask based on the differences between two heightmaps.";
    // The second tab uses the same constant that `get_parameters` compares with, so a renamed tab
    // keeps its rows.
    out->base.tabs = {"Main", std::string(MASK_COMBINING_TAB)};
    out->base.vtable.get_parameters = get_parameters;
    out->gpu_node = true;

    // With the default range of 0 to 20 m, a difference of 25 m lies above the maximum and counts
    // as fully masked. The limits let either end reach at most 100 m.
    out->parameters = {
        parameter("in_range", "In range", "meters", Parameter_Default::of(graph::Min_Max_Float{{0, 20}}), 0, 100, 1,
                  "Range of altitude differences defining the mask. Differences below the minimum value will be "
                  "ignored, differences above the maximum value will be 100% masked."),
    };
    // Must follow the assignment above, which would otherwise discard the combining parameters.
    for (graph::Parameter_Info& p : mask_combining_parameters()) out->parameters.push_back(std::move(p));

    const Texture_Type_Set heightmaps = texture_types({T::Heightmap, T::Planet_Heightmap});
    out->input_pins = {
        input_pin("Heightmap A", "First input heightmap", "input_first", heightmaps),
        input_pin("Heightmap B", "Second input heightmap", "input_second", heightmaps),
        background_mask_pin(texture_types({T::Mask, T::Planet_Mask})),
    };
    out->output_pins = {output_pin("Mask", "Represents a mask defined by the difference between two heightmaps.",
                                   "output_mask", texture_types({T::Mask}))};
    out->curves = {{"Remap", Ramp_type::Ramp_up, false}};
    // Main produces level 0 from the two heightmaps and the background mask; Post then covers the
    // levels from One to Max.
    out->shaders = {
        shader(ShaderStage::Main, "mask_delta", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

// "Escarpment  (NOT WORKING)": descriptor and parameter rows. The update is the common one.
#include "relvyn/nodes/node_heightmap_escarpment.h"

#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

void get_parameters(graph::Node*, std::string_view tab, std::vector<std::string>* rows) {
    // Only "Final remap" is shown: no stage reads "Raising" and "Falling" (they stay in the descriptor
    // and in saved data).
    if (tab == "Main") rows->insert(rows->end(), {"raise_slope", "fall_slope", "#curveData0"});
}

}  // namespace

void build_node_heightmap_escarpment_info(Node_Info* out) {
    out->base.label = "Escarpment  (NOT WORKING)";
    out->base.description = "This node represents an escarpment filter.";
    out->base.tabs = {"Main"};
    out->base.vtable.get_parameters = get_parameters;

    out->parameters = {
        parameter("raise_slope", "Raise slope", "%", Parameter_Default::of(80.0), 1, 200, 1, ""),
        parameter("fall_slope", "Fall slope", "%", Parameter_Default::of(80.0), 1, 200, 1, ""),
    };

    out->input_pins = {input_pin("Heightmap", "Input heightmap", "input_main", texture_types({T::Heightmap}))};
    // The output keeps a mip chain, so that nodes reading coarse levels (Blur, Adjust's equalizer) find them.
    out->output_pins = {output_pin("Heightmap", "Represents the adjusted heightmap.", "output_main",
                                   texture_types({T::Heightmap}))};

    // "Final remap" shapes the profile; "Raising" and "Falling" are read by no stage.
    out->curves = {
        {"Final remap", Ramp_type::Ramp_up, false},
        {"Raising", Ramp_type::Ramp_up, false},
        {"Falling", Ramp_type::Ramp_up, false},
    };
    out->shaders = {
        shader(ShaderStage::Main, "heightmap_escarpment", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

// "Escarpment  (NOT WORKING)": descriptor and parameter rows. The update is the common one.
#include "relvyn/nodes/node_heightmap_escarpment.h"

#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

void get_parameters(graph::Node*, std::string_view tab, std::vector<std::string>* rows) {
    if (tab == "Main")
        rows->insert(rows->end(), {"raise_slope", "fall_slope", "#curveData0", "#curveData1", "#curveData2"});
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
    out->output_pins = {output_pin("Heightmap", "Represents the adjusted heightmap.", "output_main",
                                   texture_types({T::Heightmap}), /*mipmaps=*/false)};

    // "Final remap" shapes the profile; the panel shows "Raising" and "Falling", which no stage reads.
    out->curves = {
        {"Final remap", Ramp_type::Ramp_up, false},
        {"Raising", Ramp_type::Ramp_up, false},
        {"Falling", Ramp_type::Ramp_up, false},
    };
    out->shaders = {shader(ShaderStage::Main, "heightmap_escarpment", L::Zero, L::Zero)};
}

}  // namespace relvyn::nodes

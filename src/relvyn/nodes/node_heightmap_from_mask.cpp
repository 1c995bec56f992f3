// The From Mask node: descriptor and the rows of its one tab.
#include "relvyn/nodes/node_heightmap_from_mask.h"

#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

namespace {

using L = Shader_execution_mip_level;
using T = Texture_Type;

// Turns a mask into a terrain heightmap node by filling its descriptor and listing the rows of its
// single tab. The builder stores get_parameters in the vtable, and the names it appends have to
// match the ids the builder declares; "#curveData0" stands for entry 0 of the curve list. If the
// node cast gives null or the list is null, nothing is appended.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    if (!graph::node_as<Node_Heightmap_From_Mask>(gnode) || !res) return;
    if (tab == "Main") {
        res->emplace_back("#curveData0");
        res->emplace_back("range");
    }
}

}  // namespace

void build_node_heightmap_from_mask_info(Node_Info* out) {
    out->base.label = "From Mask";
    out->base.description = "Create heightmap based on a mask.";
    out->base.tabs = {"Main"};
    out->base.vtable.get_parameters = get_parameters;
    out->gpu_node = true;

    out->parameters = {parameter("range", "Output range", "meters",
                                 graph::Parameter_Default::of(graph::Min_Max_Float{{0, 512}}), 0, 2048, 1, "")};
    out->input_pins = {
        input_pin("Mask", "Mask used to generate heightmap;", "input_mask_source", texture_types({T::Mask}))};
    out->output_pins = {
        output_pin("Output", "Heightmap of the terrain.", "output_main", texture_types({T::Heightmap}))};
    out->curves = {{"Final remap", Ramp_type::Ramp_up, false}};
    // Main writes level zero only, so the Post pass has to follow it to fill levels one and up of
    // output_main.
    out->shaders = {shader(ShaderStage::Main, "heightmap_from_mask", L::Zero, L::Zero),
                    shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max)};
}

}  // namespace relvyn::nodes

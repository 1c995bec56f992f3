// "Denoise" (the mask denoiser): descriptor and parameter rows.
#include "relvyn/nodes/node_mask_denoise.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    // The record is needed only as a type check, since the rows do not depend on its values; a
    // node of another type gets none.
    if (!checked_node<Node_Mask_Denoise>(node)) return;
    if (tab == "Main") append_rows(rows, {"sigma", "threshold"});
}

}  // namespace

void build_node_mask_denoise_info(Node_Info* out) {
    out->base.label = "Denoise";
    out->base.description = "This node represents a mask denoise filter.";
    out->base.tabs = {"Main"};
    out->base.vtable.get_parameters = get_parameters;
    out->gpu_node = true;

    // The intensity goes up to 150 %, a factor of 1.5, so code that reads `threshold` cannot take
    // it for a fraction between 0 and 1. The radius may be 0, so a division by `sigma` needs its
    // own guard.
    out->parameters = {
        parameter("sigma", "Radius", "meters", Parameter_Default::of(5.0), 0, 20, 1, "Radius of the denoising."),
        parameter("threshold", "Intensity", "%", Parameter_Default::of(30.0), 0, 150, 2, "Intensity of the denoising."),
    };

    // Input and output take the plain mask type only, with no planet variant.
    out->input_pins = {input_pin("Mask", "Terrain input map", "input_mask", texture_types({T::Mask}))};
    out->output_pins = {output_pin("Mask", "Represents a denoised mask.", "output_mask", texture_types({T::Mask}))};
    out->shaders = {
        shader(ShaderStage::Main, "mask_denoise", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

// The height Denoise node: descriptor and parameter rows.
#include "relvyn/nodes/node_heightmap_denoise.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

// The "Main" rows are fixed, while the "Modifier weight" rows are built from the node's current
// blending_mode, so that list has to be fetched again once the mode changes.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const Node_Heightmap_Denoise* n = checked_node<Node_Heightmap_Denoise>(gnode);
    if (!n) return;
    if (tab == "Main")
        append_rows(res, {"sigma", "sigma_modulation", "threshold", "threshold_modulation"});
    else if (tab == "Modifier weight")
        append_blending_rows(res, n->blending_mode);
}

}  // namespace

// Only get_parameters is set in the vtable here; the update entry keeps whatever out held on
// entry.
void build_node_heightmap_denoise_info(Node_Info* out) {
    using graph::Parameter_Default;
    using L = Shader_execution_mip_level;
    using T = Texture_Type;
    out->base.label = "Denoise";
    out->base.description = "Heightmap denoising filter.";
    // These titles are the strings get_parameters compares against, letter by letter. A title
    // changed in one place only would give a tab without rows.
    out->base.tabs = {"Main", "Modifier weight"};
    out->has_presets = false;
    // Both modulation ranges are signed, -100 to 100 %, so code reading them has to accept
    // negative values. The defaults are in the unit shown: an intensity of 30.0 means 30 %, within
    // 0 to 150 %.
    out->parameters = {
        parameter("sigma", "Radius", "meters", Parameter_Default::of(5.0), 0, 20, 1, "Radius of the denoising."),
        parameter("sigma_modulation", "Radius modulation", "%", Parameter_Default::of(100.0), -100, 100, 1,
                  "Modulation of the denoising radius using the Mask input pin."),
        parameter("threshold", "Intensity", "%", Parameter_Default::of(30.0), 0, 150, 2, "Intensity of the denoising."),
        parameter("threshold_modulation", "Threshold modulation", "%", Parameter_Default::of(100.0), -100, 100, 1,
                  "Modulation of the intensity of the denoising using the Mask input pin."),
    };
    // The reference is non-const so that std::move can hand each entry over instead of copying it.
    for (graph::Parameter_Info& p : blending_parameters()) out->parameters.push_back(std::move(p));

    // The Mask pin takes two texture types, Mask and Planet_Mask, so a stage reading input_mask
    // can be given either one.
    out->input_pins = {
        input_pin("Heightmap", "Heightmap of the terrain to denoise.", "input_heightmap",
                  texture_types({T::Heightmap})),
        input_pin("Mask", "Modulation mask", "input_mask", texture_types({T::Mask, T::Planet_Mask})),
    };
    out->output_pins = {output_pin("Heightmap", "Heightmap of the terrain.", "output_main", texture_types({T::Heightmap}))};
    out->shaders = {
        shader(ShaderStage::Main, "heightmap_denoise", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
    };
    out->base.vtable.get_parameters = get_parameters;
}

}  // namespace relvyn::nodes

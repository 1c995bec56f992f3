// "Color Mix": descriptor and parameter rows.
#include "relvyn/nodes/node_color_mix.h"

#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// Fills the descriptor of a node that blends two colour maps under a mask, and names the rows its
// single tab shows. build_node_color_mix_info stores get_parameters in the vtable, and the names
// appended here have to match those given to parameter(); #curveData0 is the exception, with no
// entry in that list. A tab other than Main adds no rows.
void get_parameters(graph::Node*, std::string_view tab, std::vector<std::string>* rows) {
    if (tab == "Main") rows->insert(rows->end(), {"blend_mode", "intensity", "#curveData0"});
}

}  // namespace

void build_node_color_mix_info(Node_Info* out) {
    out->base.label = "Color Mix";
    out->base.description = "This node represents a color mixer.";
    out->base.tabs = {"Main"};
    out->base.vtable.get_parameters = get_parameters;
    out->has_presets = false;

    out->parameters = {
        parameter("blend_mode", "Blend mode", Parameter_Default::of(Color_Blend_Mode::Alpha),
                  "Operation used to blend the foreground color with the background color."),
        parameter("intensity", "Intensity", "%", Parameter_Default::of(100.0), 0, 100, 1, "Intensity of the blending."),
    };

    // One set serves both colour inputs and the output, so a kind added here applies to all three.
    const Texture_Type_Set colors = texture_types({T::Color, T::Planet_Color});
    out->input_pins = {
        input_pin("Background", "Background color.", "input_background", colors),
        input_pin("Foreground", "Foreground color.", "input_foreground", colors),
        input_pin("Weight", "Mask defining the weight of blending.", "input_mask",
                  texture_types({T::Mask, T::Planet_Mask})),
    };
    // The shader list below has no Post stage to fill further levels, hence no mip chain on this
    // output.
    out->output_pins = {
        output_pin("Output", "Background and foreground blended together.", "output_main", colors, /*mipmaps=*/false),
    };

    out->curves = {{"Mask remap", Ramp_type::Ramp_up, false}};
    out->shaders = {shader(ShaderStage::Main, "color_mix", L::Zero, L::Zero)};
}

}  // namespace relvyn::nodes

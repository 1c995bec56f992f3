// "Color Adjust": descriptor and parameter rows.
#include "relvyn/nodes/node_color_adjust.h"

#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// The node is not looked at, since the rows depend on the tab alone. The tab names must match
// `base.tabs` letter for letter; an unknown name adds no rows.
void get_parameters(graph::Node*, std::string_view tab, std::vector<std::string>* rows) {
    if (tab == "Main")
        rows->insert(rows->end(), {"hue_adjust", "saturation_adjust", "value_adjust", "vibrance_adjust"});
    else if (tab == "Color correction")
        rows->insert(rows->end(), {"shadows_color", "midtones_color", "highlights_color"});
    else if (tab == "Correction curves")
        rows->insert(rows->end(), {"#curveData0", "#curveData1"});
}

// The three tints share everything but their texts: white as the default and a range of 0 to 1. A
// change here therefore affects shadows, midtones and highlights alike.
graph::Parameter_Info tint(std::string name, std::string label, std::string description) {
    return parameter(std::move(name), std::move(label), "", Parameter_Default::of(graph::Color_Rgb{{1, 1, 1}}), 0, 1,
                     1, std::move(description));
}

}  // namespace

void build_node_color_adjust_info(Node_Info* out) {
    out->base.label = "Color Adjust";
    out->base.description = "This node adjust colors.";
    out->base.tabs = {"Main", "Color correction", "Correction curves"};
    out->base.vtable.get_parameters = get_parameters;
    out->has_presets = true;

    // The names must match the strings get_parameters returns. The four adjustments start at 0,
    // the middle of their range of -100 to 100, so each can be biased either way.
    out->parameters = {
        parameter("hue_adjust", "Hue adjust", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Hue bias applied to the colors."),
        parameter("saturation_adjust", "Saturation adjust", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Saturation bias applied to the colors."),
        parameter("value_adjust", "Value adjust", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Value(Luminosity) bias applied to the colors."),
        parameter("vibrance_adjust", "Vibrance adjust", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Vibrance bias applied to the colors."),
        tint("shadows_color", "Shadows color", "Tinting of the darkest colors."),
        tint("midtones_color", "Midtones color", "Tinting of the average colors."),
        tint("highlights_color", "Highlights color", "Tinting of the brightest colors."),
    };

    // Base Color takes the same two texture types that the output offers, so nodes of this kind
    // can be chained by type. The mask input accepts mask types only.
    out->input_pins = {
        input_pin("Base Color", "Background color", "input_base_color", texture_types({T::Color, T::Planet_Color})),
        input_pin("Mask", "Mask of the color correction", "input_mask", texture_types({T::Mask, T::Planet_Mask})),
    };
    out->output_pins = {
        output_pin("Output", "Represents the terrain color.", "output_main", texture_types({T::Color, T::Planet_Color}),
                   /*mipmaps=*/false),
    };

    // There are two curves for the two rows #curveData0 and #curveData1. The order matters because
    // those rows refer to curves by number, so a curve inserted in front would shift the others.
    out->curves = {{"Value remap", Ramp_type::Ramp_up, false}, {"Saturation remap", Ramp_type::Ramp_up, false}};
    out->shaders = {shader(ShaderStage::Main, "color_adjust", L::Zero, L::Zero)};
}

}  // namespace relvyn::nodes

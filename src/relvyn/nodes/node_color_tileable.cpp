// "Tile Color": descriptor and parameter rows.
#include "relvyn/nodes/node_color_tileable.h"

#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// Describes a node that makes a colour map tileable, with a switch for each direction and one
// blend distance. build_node_color_tileable_info puts get_parameters in the vtable, and the three
// names appended for the Main tab have to match the names in the parameter list. Another tab gets
// no rows, and rows the caller already collected stay.
void get_parameters(graph::Node*, std::string_view tab, std::vector<std::string>* rows) {
    if (tab == "Main")
        rows->insert(rows->end(), {"tileable_horizontal", "tileable_vertical", "tileable_blend_distance"});
}

}  // namespace

void build_node_color_tileable_info(Node_Info* out) {
    out->base.label = "Tile Color";
    out->base.description = "This node makes a color tileable.";
    out->base.tabs = {"Main"};
    out->base.vtable.get_parameters = get_parameters;
    out->has_presets = true;

    // Both directions default to true and the distance to 50 %, whereas a bare Node_Color_Tileable
    // starts with false, false and 0.
    out->parameters = {
        parameter("tileable_horizontal", "Tileable horizontal", Parameter_Default::of(true),
                  "Makes the color texture tileable horizontally."),
        parameter("tileable_vertical", "Tileable vertical", Parameter_Default::of(true),
                  "Makes the color texture tileable vertically."),
        parameter("tileable_blend_distance", "Tileable distance", "%", Parameter_Default::of(50.0), 5, 100, 1,
                  "Distance of terrain blending on itself."),
    };

    out->input_pins = {input_pin("Color", "Input color", "input_color", texture_types({T::Color}))};
    out->output_pins = {output_pin("Color", "Output color.", "output_color", texture_types({T::Color}))};
    // The output keeps a mip chain: the Post fills levels One to Max from level 0.
    out->shaders = {
        shader(ShaderStage::Main, "color_tileable", L::Zero, L::Zero),
        shader(ShaderStage::Post, "color_mip_output_RGBA", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

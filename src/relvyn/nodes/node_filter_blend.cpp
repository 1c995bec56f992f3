// "Blend Terrain": descriptor and parameter rows.
#include "relvyn/nodes/node_filter_blend.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// Describes the Blend Terrain node, which merges a foreground and a background terrain on the GPU.
// `build_node_filter_blend_info` declares the parameters, pins and shaders and installs
// `get_parameters`, which lists the rows of the single tab. That list depends on the node's
// current `blend_mode`, so it has to be asked for again when the mode changes.
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    const Node_Filter_Blend* n = checked_node<Node_Filter_Blend>(node);
    if (!n || tab != "Main") return;
    rows->insert(rows->end(), {"blend_mode", "foreground_offset", "background_offset"});
    // The distance has no effect when a weight mask decides.
    if (n->blend_mode != Blend_Terrain_Mode::Alpha) rows->emplace_back("blend_distance");
    // Shown in every mode. Maximum and Minimum thus give five rows, Alpha four, with this one last
    // in both cases.
    rows->emplace_back("blend_smoothing");
}

}  // namespace

void build_node_filter_blend_info(Node_Info* out) {
    out->base.label = "Blend Terrain";
    out->base.description = "This node blends 2 terrains together.";
    out->base.tabs = {"Main"};
    out->base.vtable.get_parameters = get_parameters;
    out->gpu_node = true;
    out->has_presets = false;

    // `blend_distance` is declared whatever the mode, and hiding its row in Alpha mode leaves its
    // value in the record. The record itself starts it at 0, while the default here is 50 meters.
    out->parameters = {
        parameter("blend_mode", "Blend mode", Parameter_Default::of(Blend_Terrain_Mode::Maximum),
                  "Blending operator used to mix the foregrounf terrain height with the background terrain height."),
        parameter("foreground_offset", "Foreground offset", "meters", Parameter_Default::of(0.0), -512, 512, 1,
                  "Height offset of the foreground terrain."),
        parameter("background_offset", "Background offset", "meters", Parameter_Default::of(0.0), -512, 512, 1,
                  "Height offset of the background terrain."),
        parameter("blend_distance", "Blend distance", "meters", Parameter_Default::of(50.0), 0, 150, 1,
                  "Blending radius to ensure a smooth blending between the two terrains."),
        parameter("blend_smoothing", "Blend smoothing", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Blending smoothness. Low values uses a linear blending transition between the two terrains, high "
                  "value uses a quadric blending between the two terrains."),
    };

    // Only the terrain types are listed, not `Planet_Heightmap` or `Planet_Color`, unlike the pins
    // of the export nodes. Sharing the sets between inputs and outputs keeps what comes out of
    // this node pluggable into another blend.
    const Texture_Type_Set height = texture_types({T::Heightmap});
    const Texture_Type_Set color = texture_types({T::Color});
    out->input_pins = {
        input_pin("Foreground Height", "Foreground heightmap", "input_foreground_heightmap", height),
        input_pin("Foreground Color", "Foreground colormap", "input_foreground_color", color),
        input_pin("Background Height", "Background heightmap", "input_background_heightmap", height),
        input_pin("Background Color", "Background colormap", "input_background_color", color),
        input_pin("Weight", "Weight", "input_weight", texture_types({T::Mask})),
    };
    out->output_pins = {
        output_pin("Heightmap", "Represents the blended heightmap.", "output_main", height, /*mipmaps=*/true),
        output_pin("Color", "Represents the blended color.", "output_color", color, /*mipmaps=*/false),
    };

    // Only the heightmap output is declared with mipmaps, and it alone has a mip shader here. That
    // shader's levels begin at One, because level Zero is what `filter_blend` writes.
    out->shaders = {
        shader(ShaderStage::Main, "filter_blend", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

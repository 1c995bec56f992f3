// The Adjust node: descriptor, parameter rows (terrain or planet) and the update that picks the
// technique variant and sets up the frequency equalizer.
#include "relvyn/nodes/node_heightmap_adjust.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/nodes/terrain_or_planet.h"

namespace relvyn::nodes {

namespace {

void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const Node_Heightmap_Adjust* n = checked_node<Node_Heightmap_Adjust>(gnode);
    if (!n) return;
    const bool planet = is_planet(gnode);
    if (tab == "Main") {
        res->emplace_back("#curveData0");
        if (planet)
            res->emplace_back("offset_percent");
        else
            append_rows(res, {"#equalizer", "offset"});
        res->emplace_back("amplify");
    } else if (tab == "Before-After Blending") {
        append_blending_rows(res, n->blending_mode, planet ? "soft_radius_percent" : "soft_radius");
    }
}

void update_adjust(graph::Node* gnode) {
    Node_Heightmap_Adjust* n = terrain_or_planet_update<Node_Heightmap_Adjust>(gnode);
    if (!n) return;
    Node* node = &n->node;
    node->mip_limit = MIP_Accuracy::_1024m;
    node->equalizer.active = true;
    node->equalizer.label = "Frequencies";
}

}  // namespace

void build_node_heightmap_adjust_info(Node_Info* out) {
    using graph::Parameter_Default;
    using L = Shader_execution_mip_level;
    using T = Texture_Type;
    out->base.label = "Adjust";
    out->base.description = "This node represents a mask adjustment filter.";
    out->base.tabs = {"Main", "Before-After Blending"};
    out->has_presets = true;

    const std::vector<graph::Parameter_Info> blending = blending_parameters();
    graph::Parameter_Info soft_radius_percent = blending[2];
    soft_radius_percent.name = "soft_radius_percent";
    soft_radius_percent.unit = "%";
    soft_radius_percent.default_value = Parameter_Default::of(5.0);
    soft_radius_percent.min = 0.01;
    soft_radius_percent.max = 20;
    out->parameters = {
        parameter("offset", "Offset", "meters", Parameter_Default::of(0.0), -512, 512, 1,
                  "Global offset of the height of the terrain relative to the planet maximal displacement."),
        parameter("offset_percent", "Offset", "%", Parameter_Default::of(0.0), -50, 50, 1,
                  "Global offset of the height of the terrain relative to the planet maximal displacement."),
        parameter("amplify", "Height amplification", "%", Parameter_Default::of(100.0), 100, 500, 1,
                  "Amplify terrain height."),
        blending[0],
        blending[1],
        blending[2],
        soft_radius_percent,
    };

    const Texture_Type_Set height = texture_types({T::Heightmap, T::Planet_Heightmap});
    out->input_pins = {
        input_pin("Heightmap", "Input heightmap", "input_main", height),
        input_pin("Offset", "Input offset", "input_offset", height),
        input_pin("Mask", "Modulation mask", "input_mask", texture_types({T::Mask, T::Planet_Mask})),
    };
    out->output_pins = {output_pin("Heightmap", "Heightmap of the terrain.", "output_main", height)};
    out->curves = {{"Main remap", Ramp_type::Ramp_up, false}};
    // Min/max/average pyramids of the Heightmap and of the Offset input.
    out->textures = {
        texture("output_mipgen", T::FourHalf, Texture_Allocation::Temporary, Texture_Scaling::Half, false, true),
        texture("output_mipgen_2", T::FourHalf, Texture_Allocation::Temporary, Texture_Scaling::Half, false, true),
    };
    out->shaders = {
        shader(ShaderStage::Pre, "heightmap_adjust_pre", L::Zero, L::Zero),
        shader(ShaderStage::Pre, "height_mip_min_max_avg_loop", L::One, L::Max),
        shader(ShaderStage::Pre, "height_mip_min_max_avg_loop_2", L::One, L::Max),
        shader(ShaderStage::Main, "heightmap_adjust", L::Zero, L::Zero, true),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
    };
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = update_adjust;
}

}  // namespace relvyn::nodes

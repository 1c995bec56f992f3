// The Tile Heightmap node: descriptor and parameter rows.
#include "relvyn/nodes/node_heightmap_tileable.h"

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

// The node parameter is unnamed because the rows depend on the tab alone, so no type check is made
// and the pointer is never read.
void get_parameters(graph::Node*, std::string_view tab, std::vector<std::string>* res) {
    if (tab == "Main")
        append_rows(res, {"#curveData0", "tileable_horizontal", "tileable_vertical", "tileable_blend_distance",
                          "tileable_blend_mode"});
}

// Nothing beyond the common update.
void update_tileable(graph::Node* gnode) { update(gnode); }

}  // namespace

// Fills the descriptor for Node_Heightmap_Tileable; the four parameter ids equal its four fields
// after `node`, and all four appear on the single tab.
void build_node_heightmap_tileable_info(Node_Info* out) {
    using graph::Parameter_Default;
    using L = Shader_execution_mip_level;
    const Texture_Type_Set height = texture_types({Texture_Type::Heightmap});
    out->base.label = "Tile Heightmap";
    out->base.description = "Heightmap tiler.";
    out->base.tabs = {"Main"};
    out->has_presets = true;
    // Both directions start enabled here, although the record initializes the two flags to false.
    // The blend distance starts at 50% and its range begins at 5, so a distance of zero lies
    // outside it.
    out->parameters = {
        parameter("tileable_horizontal", "Tileable horizontal", Parameter_Default::of(true),
                  "Makes the heightmap tileable horizontally."),
        parameter("tileable_vertical", "Tileable vertical", Parameter_Default::of(true),
                  "Makes the heightmap tileable vertically."),
        parameter("tileable_blend_distance", "Tileable distance", "%", Parameter_Default::of(50.0), 5, 100, 1,
                  "Distance of terrain blending on itself."),
        parameter("tileable_blend_mode", "Tileable mode", Parameter_Default::of(Tileable_Mode::Alpha_blend),
                  "How the terrain will be blended with itself."),
    };
    out->input_pins = {input_pin("Heightmap", "Input heightmap of the terrain.", "input_main", height)};
    out->output_pins = {output_pin("Heightmap", "Heightmap of the terrain.", "output_main", height)};
    out->curves = {{"Height remap", Ramp_type::Ramp_up, false}};
    // The min/max/average pyramid of the input: the curve remaps heights relative to the input's own
    // range, as Transform's does.
    out->textures = {
        texture("output_mipgen", Texture_Type::FourHalf, Texture_Allocation::Temporary, Texture_Scaling::Half, false, true),
    };
    // The order matters: the Pre passes build the pyramid, init for level Zero and then loop for
    // One to Max, before the main pass needs the input's range. The Post pass comes last because
    // it derives the smaller levels of output_main from the level the main pass wrote.
    out->shaders = {
        shader(ShaderStage::Pre, "height_mip_min_max_avg_init", L::Zero, L::Zero),
        shader(ShaderStage::Pre, "height_mip_min_max_avg_loop", L::One, L::Max),
        shader(ShaderStage::Main, "heightmap_tileable", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
    };
    out->base.vtable.get_parameters = get_parameters;
    // This replaces whatever the slot held, so the common update is reached only through the call
    // inside update_tileable.
    out->base.vtable.update = update_tileable;
}

}  // namespace relvyn::nodes

// The Heightmap To Warp node: descriptor, parameter rows and the update that shows the band of
// frequencies the node reads in its equalizer.
#include "relvyn/nodes/node_warp_from_heightmap.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

// Rows come in display order, which differs from the parameter table: rotation is declared third
// there but is listed last here, after the equalizer that illustrates the three reference values.
void get_parameters(graph::Node*, std::string_view tab, std::vector<std::string>* res) {
    if (tab == "Main")
        append_rows(res, {"amplitude_meters", "amplitude_modulation", "reference_coarse_size", "reference_fine_adjust",
                          "reference_width", "#equalizer", "rotation"});
}

// The equalizer only displays the band around the reference size; its weights do not reach the
// technique. Refreshed every frame so that it follows the parameters as they are edited.
void update_warp_from_heightmap(graph::Node* gnode) {
    // The cast comes first because everything below writes through n; when it yields null, the
    // function leaves before the common update has run.
    Node_Warp_From_Heightmap* n = checked_node<Node_Warp_From_Heightmap>(gnode);
    if (!n) return;
    // This one-argument call is the common node update, not a recursion. It runs before the
    // assignments below, so whatever it does to the limit or the equalizer, the values set here
    // are the ones that remain.
    update(gnode);
    // A fixed limit, independent of reference_coarse_size: choosing a finer or coarser reference
    // moves the displayed band but not this value.
    n->node.mip_limit = MIP_Accuracy::_1024m;
    Equalizer& eq = n->node.equalizer;
    // All equalizer fields set here are overwritten on each update, so a change made to them
    // elsewhere lasts only until the next one. To move the band, the parameters have to change.
    eq.active = true;
    eq.display = true;
    eq.label = "Frequencies";
    // With the descriptor's defaults the band is centred on _2m, shifted by 0 mips and 3 mips
    // wide; setting the fine size to 1 changes display_fine to 1 and leaves the other two alone.
    eq.display_coarse = n->reference_coarse_size;
    eq.display_fine = n->reference_fine_adjust;
    eq.display_width = n->reference_width;
}

}  // namespace

void build_node_warp_from_heightmap_info(Node_Info* out) {
    using graph::Parameter_Default;
    using L = Shader_execution_mip_level;
    out->base.label = "Heightmap To Warp";
    out->base.description = "This node represents a warp based on shape.";
    out->base.tabs = {"Main"};
    out->has_presets = true;
    // Names match the fields of Node_Warp_From_Heightmap. The defaults differ from the member
    // initializers in places: the coarse size is _2m here but _1024m in a freshly constructed
    // record, and the amplitude is 10 against 0.
    out->parameters = {
        parameter("amplitude_meters", "Amplitude", "meters", Parameter_Default::of(10.0), -500, 500, 3,
                  "Amplitude of the warping."),
        parameter("amplitude_modulation", "Amplitude modulation", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Modulation of the amplitude of the warping using the value of the mask plugged in the Modulation "
                  "pin."),
        parameter("rotation", "Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1,
                  "Rotation offset of the warping based on the terrain slope."),
        parameter("reference_coarse_size", "Coarse size", Parameter_Default::of(MIP_Accuracy::_2m),
                  "Central frequency of the mask."),
        parameter("reference_fine_adjust", "Fine size", "mips", Parameter_Default::of(0.0), -5, 5, 1,
                  "Adjustment of the central frequency of the mask. "),
        parameter("reference_width", "Filter width", "mips", Parameter_Default::of(3.0), 1, 10, 1,
                  "Width of frequencies blending. Larger values will blend a wider range of frequencies. Smaller "
                  "values will focus on a a sharper range of frequencies."),
    };
    out->input_pins = {
        input_pin("Heightmap", "Heightmap use to generate warp", "input_heightmap",
                  texture_types({Texture_Type::Heightmap})),
        input_pin("Modulation", "Modulation map", "input_modulation", texture_types({Texture_Type::Mask})),
    };
    out->output_pins = {output_pin("Warp", "Represents a warp based on shape.", "output_warp",
                                   texture_types({Texture_Type::Domain}))};
    // Level 0 comes from Main and the rest from Post. For a 1024 texel wide texture with a full
    // chain, levels 0 to 10, that means one level from Main and ten from Post.
    out->shaders = {
        shader(ShaderStage::Main, "warp_from_heightmap", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_warp_RG", L::One, L::Max),
    };
    out->base.vtable.get_parameters = get_parameters;
    // Replaces the update entry of the vtable, which is why the function above has to call the
    // common update itself.
    out->base.vtable.update = update_warp_from_heightmap;
}

}  // namespace relvyn::nodes

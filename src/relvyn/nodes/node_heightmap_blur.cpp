// The Blur node: descriptor and parameter rows.
#include "relvyn/nodes/node_heightmap_blur.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

// Lists the rows of a tab. Nothing is appended when checked_node returns null or when the tab is
// unknown.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const Node_Heightmap_Blur* n = checked_node<Node_Heightmap_Blur>(gnode);
    if (!n) return;
    if (tab == "Main") {
        // Each modulated setting is followed by its modulation, so the pairs stay together in the
        // panel; delta_range has none.
        append_rows(res, {"delta_range", "radius", "radius_modulation", "intensity", "intensity_modulation", "offset",
                          "offset_modulation"});
    } else if (tab == "Before-After Blending") {
        // The blending rows come from a helper that is given the current mode, so the list can
        // follow it. The curve "Mask remap" is added after them.
        append_blending_rows(res, n->blending_mode);
        res->emplace_back("#curveData0");
    }
}

}  // namespace

// Fills the descriptor of the node. The parameters come in two parts, its own list and the shared
// blending ones, and both must agree by name with the fields of Node_Heightmap_Blur.
void build_node_heightmap_blur_info(Node_Info* out) {
    using graph::Parameter_Default;
    using L = Shader_execution_mip_level;
    using T = Texture_Type;
    out->base.label = "Blur";
    out->base.description = "Heightmap blur filter.";
    out->base.tabs = {"Main", "Before-After Blending"};
    out->has_presets = true;
    // With the default delta_range of 10 to 50 m, a height difference of 5 m is blurred in full,
    // one of 30 m in part and one of 60 m not at all. That is how cliffs keep their edges.
    out->parameters = {
        parameter("delta_range", "Maximal height difference range", "meters",
                  Parameter_Default::of(graph::Min_Max_Float{{10, 50}}), 0, 256, 1,
                  "When blurring the terrain, if the difference in height is under the minimal value of the range, "
                  "the blur will be 100% applied, if the difference is above the maximum value of the range, blur "
                  "will not be applied. Inbetween values will apply the blurring progressively."),
        parameter("radius", "Radius", "meters", Parameter_Default::of(30.0), 0.25, 512, 1,
                  "Maximal radius of the blur in meters."),
        parameter("radius_modulation", "Radius modulation", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Modulation of the blur radius using the mask plugged in the Mask pin."),
        parameter("intensity", "Intensity", "%", Parameter_Default::of(100.0), -100, 100, 1, "Intensity of the blur."),
        parameter("intensity_modulation", "Intensity modulation", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Modulation of the blur intensity using the mask plugged in the Mask pin."),
        parameter("offset", "Offset", "meters", Parameter_Default::of(0.0), -10, 10, 3,
                  "Offset of the blurred terrain before being blend with the original terrain."),
        parameter("offset_modulation", "Offset modulation", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Modulation of the offset using the mask plugged in the Mask pin."),
    };
    // The record's blending, blending_mode and soft_radius have no entry above; the shared list
    // supplies them. Moving the elements out relies on blending_parameters() returning a fresh
    // list on each call, since a shared one would be left emptied.
    for (graph::Parameter_Info& p : blending_parameters()) out->parameters.push_back(std::move(p));

    // Both inputs take terrain textures only, which is why the lengths are in meters with no
    // percent variant for planets.
    out->input_pins = {
        input_pin("Heightmap", "Heightmap of the terrain to blur.", "input_heightmap", texture_types({T::Heightmap})),
        input_pin("Mask", "Mask used to modulate parameters.", "input_modulation", texture_types({T::Mask})),
    };
    out->output_pins = {
        output_pin("Heightmap", "Heightmap of the terrain.", "output_main", texture_types({T::Heightmap})),
        output_pin("Blending Mask", "Represents the mask with the blending weight.", "output_mask",
                   texture_types({T::Mask})),
    };
    out->curves = {{"Mask remap", Ramp_type::Ramp_up, false}};
    // The blur itself runs at level zero. The two Post steps then fill the smaller levels, one for
    // each output pin, so a new output would need a step of its own.
    out->shaders = {
        shader(ShaderStage::Main, "heightmap_blur", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
    // Only the row hook is set; base.vtable.update is left as it was in the descriptor passed in.
    out->base.vtable.get_parameters = get_parameters;
}

}  // namespace relvyn::nodes

// The Terrace node: descriptor and parameter rows.
#include "relvyn/nodes/node_heightmap_terrace.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

// The tab strings compared here must match the entries of base.tabs set by the builder; a name
// that matches none of them adds no rows. Plain row names are ids from the builder's parameter
// list, while "#curveData0" has no parameter entry and goes with the first entry of out->curves.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    // The record is needed only for blending_mode on the last tab, yet the check comes first, so a
    // node that fails it gets no rows on any tab.
    const Node_Heightmap_Terrace* n = checked_node<Node_Heightmap_Terrace>(gnode);
    if (!n) return;
    if (tab == "Main")
        append_rows(res, {"range", "#curveData0", "slope", "slope_orientation", "warp_intensity"});
    else if (tab == "Shape")
        append_rows(res, {"spacing", "randomization", "seed", "bias", "cliff_width", "gradient"});
    else if (tab == "Modifier weight")
        append_blending_rows(res, n->blending_mode);
}

}  // namespace

// Reached through the node_info_builder specialization in the header. The parameter ids repeat the
// field names of Node_Heightmap_Terrace, so renaming a field means changing its id here and its
// row name in get_parameters as well.
void build_node_heightmap_terrace_info(Node_Info* out) {
    using graph::Parameter_Default;
    using L = Shader_execution_mip_level;
    using T = Texture_Type;
    out->base.label = "Terrace";
    out->base.description = "Heightmap terrace filter.";
    out->base.tabs = {"Main", "Shape", "Modifier weight"};
    out->has_presets = true;
    // Starting values differ from the record's own initializers: spacing is 0 in a bare
    // Node_Heightmap_Terrace but 40 meters here, inside its 0 to 250 range. This assignment
    // replaces the whole list, so anything appended has to come after it.
    out->parameters = {
        parameter("range", "Height range limit", "meters", Parameter_Default::of(graph::Min_Max_Float{{0, 200}}), 0,
                  512, 1, "Height range where the terrace is applied."),
        parameter("slope", "Plane slope", "%", Parameter_Default::of(0.0), 0, 500, 1,
                  "Inclination of the terraces. A value of 0% makes horizontal terraces."),
        parameter("slope_orientation", "Plane slope orientation", "°", Parameter_Default::of(0.0), -180, 180, 1,
                  "Orientation of the terraces inclination."),
        parameter("warp_intensity", "Warp amplitude", "%", Parameter_Default::of(100.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("spacing", "Spacing", "meters", Parameter_Default::of(40.0), 0, 250, 2.5,
                  "Average spacing between terraces."),
        parameter("randomization", "Spacing randomization", "%", Parameter_Default::of(100.0), 0, 500, 1,
                  "Randomization of the terrace spacing. 0% makes is regular, 100% makes the terrace height "
                  "completely random."),
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed used for the randomization of the spacing."),
        parameter("bias", "Offset", "meters", Parameter_Default::of(0.0), -250, 250, 1,
                  "Vertical offset of terraces position. "),
        parameter("cliff_width", "Cliff width", "%", Parameter_Default::of(30.0), 0, 100, 1,
                  "Width of the cliff of each terraces. A value of 0% makes it straight."),
        parameter("gradient", "Gradient", "%", Parameter_Default::of(25.0), 0, 100, 1,
                  "Gradient of the flatter part of the terraces. A value of 0% makes it completely flat."),
    };
    // Adds the shared blending parameters behind the node's own; the "Modifier weight" tab lists
    // their rows. The entries are moved from, so the list handed back by blending_parameters() is
    // used up by this loop.
    for (graph::Parameter_Info& p : blending_parameters()) out->parameters.push_back(std::move(p));

    out->input_pins = {
        input_pin("Heightmap", "Terrain input map", "input_heightmap", texture_types({T::Heightmap})),
        input_pin("Mask", "Mask modulating the modifier intensity", "input_mask", texture_types({T::Mask})),
        input_pin("Warp", "Domain map/coordinates", "input_warp", texture_types({T::Domain})),
    };
    out->output_pins = {
        output_pin("Heightmap", "Terraced heightmap.", "output_main", texture_types({T::Heightmap})),
        output_pin("Terrace Mask", "Mask with matching the terrace local level.", "output_mask",
                   texture_types({T::Mask})),
    };
    out->curves = {{"Height range weight", Ramp_type::All_on, false}};
    // The main pass covers only level Zero of the outputs. The two Post passes start at One and
    // run to Max, one for output_main and one for output_mask, so each output pin has its own pass
    // for the smaller levels.
    out->shaders = {
        shader(ShaderStage::Main, "heightmap_terrace", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
    // The one vtable entry this builder sets; the others stay as they were in `out`.
    out->base.vtable.get_parameters = get_parameters;
}

}  // namespace relvyn::nodes

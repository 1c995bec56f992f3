// The Crystallizer node: descriptor and parameter rows.
#include "relvyn/nodes/node_heightmap_crystallizer.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

// Appends the names of the parameters that belong to one tab, in the order listed. The names have
// to match the ones given to parameter() in the builder below, and a title other than the two
// tested here leaves res unchanged.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const Node_Heightmap_Crystallizer* n = checked_node<Node_Heightmap_Crystallizer>(gnode);
    // When checked_node gives null, the call ends before blending_mode is read and res stays as it
    // was.
    if (!n) return;
    if (tab == "Main")
        append_rows(res, {"position", "seed", "scale", "smoothness", "warp_intensity"});
    else if (tab == "Modifier weight")
        append_blending_rows(res, n->blending_mode);
}

}  // namespace

// Fills the type record behind out, which must not be null. Each list is assigned whole before
// anything is pushed to it, so a second call on the same record leaves no duplicates.
void build_node_heightmap_crystallizer_info(Node_Info* out) {
    using graph::Parameter_Default;
    using L = Shader_execution_mip_level;
    using T = Texture_Type;
    out->base.label = "Crystallizer";
    out->base.description = "Heightmap crystallizer filter.";
    out->base.tabs = {"Main", "Modifier weight"};
    out->has_presets = true;
    // The type passed to Parameter_Default::of follows the field of the node record: a two-element
    // array for position[2], a double for the others, which is why the seed is given as 0.0 and
    // not as the integer 0.
    out->parameters = {
        parameter("position", "Position", "", Parameter_Default::of(std::array<f64, 2>{0, 0}), -10, 10, 1,
                  "Position of the reference center of the crystallizer."),
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed used for the randomization of the spacing."),
        parameter("scale", "Scale", "meters", Parameter_Default::of(20.0), 1, 50, 1,
                  "Average size of the crystallised blocks."),
        parameter("smoothness", "Smoothness", "%", Parameter_Default::of(30.0), 1, 100, 1,
                  "Edge smoothness of the crystallized blocks. Low values will render sharp edges, high values will "
                  "render more blobby blocks."),
        parameter("warp_intensity", "Warp amplitude", "%", Parameter_Default::of(100.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
    };
    // Must stay after the assignment to out->parameters, which would discard entries pushed
    // earlier.
    for (graph::Parameter_Info& p : blending_parameters()) out->parameters.push_back(std::move(p));

    out->input_pins = {
        input_pin("Heightmap", "Terrain input map", "input_heightmap", texture_types({T::Heightmap})),
        input_pin("Warp", "Domain map/coordinates", "input_warp", texture_types({T::Domain})),
        input_pin("Mask", "Mask", "input_mask", texture_types({T::Mask})),
    };
    out->output_pins = {output_pin("Heightmap", "Cristallized heightmap of the terrain.", "output_main",
                                   texture_types({T::Heightmap}))};
    // Main runs at level zero alone; the Post entry covers level one up to Max, so that
    // output_main has its coarser levels as well.
    out->shaders = {
        shader(ShaderStage::Main, "heightmap_crystallizer", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
    };
    out->base.vtable.get_parameters = get_parameters;
}

}  // namespace relvyn::nodes

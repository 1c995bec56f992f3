// "Dent": descriptor and parameter rows. The update is the common one.
#include "relvyn/nodes/node_heightmap_dent.h"

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// Rows are added at the end and existing ones are kept. The two titles tested must equal those in
// base.tabs; for another title nothing is added.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* rows) {
    const auto* node = reinterpret_cast<const Node_Heightmap_Dent*>(gnode);
    if (tab == "Main") {
        rows->insert(rows->end(), {"distance", "distance_modulate"});
    } else if (tab == "Before-After Blending") {
        // The mode is read from the node at each call, so the blending rows follow the current
        // setting and not the default.
        append_blending_rows(rows, node->blending_mode);
    }
}

}  // namespace

void build_node_heightmap_dent_info(Node_Info* out) {
    out->base.label = "Dent";
    out->base.description = "Heightmap dent filter. Stretching the terrain along a warp direction.";
    out->base.tabs = {"Main", "Before-After Blending"};
    // This is the only vtable entry replaced, which leaves the node with the common update: the
    // type has no iteration count of its own to set.
    out->base.vtable.get_parameters = get_parameters;
    out->has_presets = true;

    // The distance is in metres, 50 by default and at most 128. Its modulation runs from 0 to 100
    // % and so, unlike the modulations of Denoise, has no negative side.
    out->parameters = {
        parameter("distance", "Distance", "meters", Parameter_Default::of(50.0), 0, 128, 3,
                  "Distance of stretching along the warp direction."),
        parameter("distance_modulate", "Distance modulation", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Modulation of the distance of stretching using what is plugged in the Mask pin."),
    };
    // Placed behind the two own parameters, just as the node record declares its blending fields
    // after distance_modulate.
    for (graph::Parameter_Info& p : blending_parameters()) out->parameters.push_back(std::move(p));

    out->input_pins = {
        input_pin("Heightmap", "Heightmap of the terrain to stretch.", "input_heightmap", texture_types({T::Heightmap})),
        input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain})),
        input_pin("Mask", "Modulation mask.", "input_mask", texture_types({T::Mask})),
    };
    out->output_pins = {
        output_pin("Heightmap", "Stretched Heightmap of the terrain.", "output_main", texture_types({T::Heightmap})),
    };

    // The second entry starts at level one because level zero is the result of the Main stage,
    // from which the coarser levels follow.
    out->shaders = {
        shader(ShaderStage::Main, "heightmap_dent", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

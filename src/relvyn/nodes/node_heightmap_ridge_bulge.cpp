// "Ridge & Bulge": descriptor, parameter rows and the update that sets the Main-stage run count.
#include "relvyn/nodes/node_heightmap_ridge_bulge.h"

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// Sets up an iterative terrain filter: its tabs, its parameters, a working height texture and a
// chain of shader stages around a repeated Main step. The iterations parameter drives the whole:
// the update stored in the vtable converts it into iterations_count on the embedded node, which
// sets how often Main runs. The row function lists ids declared in the builder and leaves the
// blending tab to a shared helper that takes the current mode.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* rows) {
    const auto* node = reinterpret_cast<const Node_Heightmap_Ridge_Bulge*>(gnode);
    if (tab == "Main") {
        rows->insert(rows->end(), {"iterations", "ridge_intensity", "mask_range"});
    } else if (tab == "Bias") {
        rows->insert(rows->end(), {"bias_azimuth", "bias_intensity", "warp_amplitude"});
    } else if (tab == "Before-After Blending") {
        append_blending_rows(rows, node->blending_mode);
    }
}

// The common update, then one Main run per iteration.
void update_ridge_bulge(graph::Node* gnode) {
    auto* node = graph::node_as<Node_Heightmap_Ridge_Bulge>(gnode);
    // The common update runs first, so the count written next is the one that stands. It also runs
    // when the cast gives null; only the count is then skipped.
    update(gnode);
    if (node) node->node.iterations_count = iterations_from_parameter(node->iterations);
}

}  // namespace

// Fills the descriptor and installs update_ridge_bulge in place of the plain common update;
// without that hook the iterations parameter would not reach iterations_count.
void build_node_heightmap_ridge_bulge_info(Node_Info* out) {
    out->base.label = "Ridge & Bulge";
    out->base.description = "Heightmap ridge and bulge filter.";
    out->base.tabs = {"Main", "Bias", "Before-After Blending"};
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = update_ridge_bulge;
    out->has_presets = true;

    // With the default mask_range of 0 to 100, low mask values get 0% of the modulation and high
    // ones 100%. The default bias distance of 0 meters means no additional push, whatever the
    // direction, until it is raised.
    out->parameters = {
        parameter("iterations", "Iterations count", "", Parameter_Default::of(graph::Integer{10}), 1, 25, 1,
                  "Amount of iterations of ridge and bulge. More iterations for more extreme effects."),
        parameter("ridge_intensity", "Bulge/Ridge intensity", "meters", Parameter_Default::of(5.0), -10, 10, 1,
                  "Positive values for a bulge effects and negative values for ridge effects."),
        parameter("mask_range", "Mask modulation range", "%", Parameter_Default::of(graph::Min_Max_Float{{0, 100}}),
                  -100, 100, 1,
                  "Range of modulation of the mask plugged in the Mask pin. Minimum is the intensity of modulation "
                  "applied for low mask values, maximum is the intensity of modulation applied for high mask values."),
        parameter("bias_intensity", "Bias distance", "meters", Parameter_Default::of(0.0), 0, 100, 1,
                  "Distance of the additional push on the terrain."),
        parameter("bias_azimuth", "Bias direction", "°", Parameter_Default::of(0.0), -360, 360, 1,
                  "Direction of the additional push on the terrain."),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(35.0), 0, 200, 2, ""),
    };
    // Appended after the assignment above, which replaces the list and would drop them if it came
    // later.
    for (graph::Parameter_Info& p : blending_parameters()) out->parameters.push_back(std::move(p));

    out->input_pins = {
        input_pin("Heightmap", "Terrain input map", "input_heightmap", texture_types({T::Heightmap})),
        input_pin("Warp", "Domain map/coordinates", "input_warp", texture_types({T::Domain})),
        input_pin("Mask", "Mask", "input_mask", texture_types({T::Mask})),
    };
    out->output_pins = {
        output_pin("Heightmap", "Distorted heightmap of the terrain.", "output_main", texture_types({T::Heightmap})),
    };

    // Bound to the main technique as curve 0; the displacement does not read it and no tab shows it.
    out->curves = {{"Height range weight", Ramp_type::All_on, false}};
    // Main runs repeatedly on these heights. The double buffer lets a run read what the previous
    // one wrote while it writes the other copy, so texels already changed do not disturb their
    // neighbours within the same run.
    out->textures = {texture("temp_height", T::Heightmap, Texture_Allocation::Temporary, Texture_Scaling::Identical,
                             /*double_buffer=*/true, /*generate_mipmaps=*/true)};
    // Pre and the Post passes frame the repeated Main stage, and iterations_count applies to Main
    // alone. The mip pass stays last because it fills levels one and up of output_main, which
    // needs the finished level zero.
    out->shaders = {
        shader(ShaderStage::Pre, "heightmap_ridge_bulge_pre", L::Zero, L::Zero),
        shader(ShaderStage::Main, "heightmap_ridge_bulge", L::Zero, L::Zero),
        shader(ShaderStage::Post, "heightmap_ridge_bulge_post", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

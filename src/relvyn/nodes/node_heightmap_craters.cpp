// "Craters": descriptor, parameter rows and the update that runs one Main step per crater.
#include "relvyn/nodes/node_heightmap_craters.h"

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using graph::Min_Max_Float;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// Lists the rows of a tab. The node is cast without a check of its type, so gnode must really be a
// Node_Heightmap_Craters and rows a valid list. This holds as long as the function is reached
// through the vtable of this node type.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* rows) {
    const auto* node = reinterpret_cast<const Node_Heightmap_Craters*>(gnode);
    if (tab == "Main") {
        // The count is always the first row, because it decides whether the two rows after it
        // appear.
        rows->emplace_back("craters_count");
        // Position and rotation of the single crater.
        if (node->craters_count.value < 2) rows->insert(rows->end(), {"crater_position", "crater_rotation"});
        // With a count of 1 the tab has nine rows: the count, position and rotation, then these
        // six. With the default of 50 it has seven, as a single position would not say where many
        // craters go.
        rows->insert(rows->end(), {"seed", "craters_radius_range", "craters_radius_distribution", "craters_age_range",
                                   "offset", "warp_amplitude"});
    } else if (tab == "Shape") {
        rows->insert(rows->end(),
                     {"craters_height", "craters_height_attenuation", "craters_depth", "craters_inner_shape",
                      "craters_inner_shape_terrace", "craters_central_peak_height", "craters_central_peak_shape",
                      "craters_outer_shape", "craters_shape_noise", "craters_height_chaos",
                      "craters_height_chaos_scale"});
    } else if (tab == "Trails") {
        rows->insert(rows->end(), {"craters_trails", "craters_trails_density", "craters_trails_thickness",
                                   "craters_trails_len", "craters_trails_roughness"});
    } else if (tab == "Mask") {
        // Floor, rim, ejecta is the order on the panel only. The descriptor and the record each
        // use another one, so these weights have to be matched by name and never by position.
        rows->insert(rows->end(), {"craters_mask_floor", "craters_mask_rim", "craters_mask_ejecta"});
    } else if (tab == "Blending") {
        // The mode is passed on so that the shared helper can choose the rows that suit it.
        append_blending_rows(rows, node->blending_mode);
    }
}

// The common update, then one Main run per crater.
void update_craters(graph::Node* gnode) {
    // The common update comes first, so the run count set below is not overwritten by it. The name
    // finds the shared function of the namespace, since the local one is called update_craters.
    update(gnode);
    // The count is refreshed on each update, so an edit of craters_count takes effect at the next
    // one. If node_as returns null, the common update has still run and only this step is skipped.
    if (auto* node = graph::node_as<Node_Heightmap_Craters>(gnode))
        node->node.iterations_count = iterations_from_parameter(node->craters_count);
}

}  // namespace

// Fills the descriptor of the node in place; out must not be null. Parameter names have to equal
// the fields of Node_Heightmap_Craters, and the names listed in get_parameters have to equal both.
void build_node_heightmap_craters_info(Node_Info* out) {
    out->base.label = "Craters";
    out->base.description = "Craters generator based on input heightmap.";
    // Five tabs, each with a branch of the same name in get_parameters. A tab without a branch
    // would be shown empty.
    out->base.tabs = {"Main", "Shape", "Trails", "Mask", "Blending"};
    out->base.vtable.get_parameters = get_parameters;
    // Without this hook the node would get no run count from craters_count.
    out->base.vtable.update = update_craters;
    out->has_presets = true;

    // Shorthand for the many percentages, whose minimum is always 0. The default comes before the
    // maximum, and both are f64, so swapped arguments would still compile: "craters_trails" with
    // 3, 10 starts at 3 % and goes up to 10 %, while "craters_height_chaos_scale" with 100, 250
    // may go beyond 100 %. The strings are taken by value and moved on, which avoids a second
    // copy.
    const auto percent = [](std::string name, std::string label, f64 def, f64 max, std::string description) {
        return parameter(std::move(name), std::move(label), "%", Parameter_Default::of(def), 0, max, 1,
                         std::move(description));
    };
    // The descriptor's order: the mask weights come rim, ejecta, floor (the record has floor first).
    out->parameters = {
        parameter("craters_count", "Craters count", "", Parameter_Default::of(graph::Integer{50}), 1, 500, 1,
                  "Amount of craters spawned on the terrain."),
        parameter("crater_position", "Position", "meters", Parameter_Default::of(std::array<f64, 2>{0, 0}), -512, 512,
                  1, "Center position of the crater."),
        parameter("crater_rotation", "Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1,
                  "Orientation of the crater."),
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed used for the randomization of the craters."),
        parameter("craters_radius_range", "Radius range", "meters", Parameter_Default::of(Min_Max_Float{{40, 80}}), 0,
                  512, 1, "Range of radius of the craters."),
        percent("craters_radius_distribution", "Radius distribution", 0, 100,
                "Distribution of the range of radius. Higher values enforce more smaller craters."),
        parameter("craters_age_range", "Age range", "%", Parameter_Default::of(Min_Max_Float{{25, 55}}), 0, 100, 1,
                  "Range of ages of the craters. Older craters are smoother/softers."),
        parameter("offset", "Offset", "meters", Parameter_Default::of(50.0), -512, 512, 1,
                  "Global offset of the height of the terrain."),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(35.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("craters_height", "Height", "meters", Parameter_Default::of(15.0), 0, 256, 1,
                  "Height of the craters in meters."),
        percent("craters_height_attenuation", "Height attenuation by size", 50, 100,
                "Attenuation of the height of craters according to their size."),
        percent("craters_depth", "Depth relative to radius", 35, 100, "Depth of the craters relative to their size."),
        percent("craters_inner_shape", "Inner shape", 8, 100,
                "Shape of the inner part of craters. Higher values enforce a flatter inside."),
        percent("craters_inner_shape_terrace", "Inner shape terrace", 0, 100,
                "Amount of terrace in the inner part of the creaters"),
        percent("craters_central_peak_height", "Central peak height", 0, 10, "Height of the central peak of the crater."),
        percent("craters_central_peak_shape", "Central peak width", 40, 100, "Width of the central peak of the creater."),
        percent("craters_outer_shape", "Outer shape", 35, 100,
                "Outer shape of the craters. Lower values have smoother, more continuous slope. Higher values have "
                "steeper shapes."),
        percent("craters_shape_noise", "Shape chaos", 40, 100,
                "Regularity of the crater's shape. Higher values make them more chaotic."),
        percent("craters_height_chaos", "Height chaos", 95, 100,
                "Irregularity of the height of the edge of the craters. Lower values enforce a more regular shape."),
        percent("craters_height_chaos_scale", "Height chaos scale", 100, 250,
                "Scale of the noise used for the craters height irregularity."),
        percent("craters_trails", "Trails intensity", 3, 10, "Strength of the craters trail."),
        percent("craters_trails_density", "Trails density", 30, 100, "Amount of crater's trails."),
        percent("craters_trails_thickness", "Trails thickness", 65, 100, "Width of crater's trails."),
        percent("craters_trails_len", "Trails length", 90, 100, "Length of crater's trails."),
        percent("craters_trails_roughness", "Trails length randomization", 20, 100,
                "Amount of randomization on trails length."),
        percent("craters_mask_rim", "Rim intensity", 100, 100, "Percentage of rim present in the output mask."),
        percent("craters_mask_ejecta", "Ejecta intensity", 100, 100, "Percentage of ejecta in the output mask."),
        percent("craters_mask_floor", "Floor intensity", 100, 100, "Percentage of floor in the output mask."),
    };
    // Adds the shared parameters behind the "Blending" tab, so that this node offers the same ones
    // as other nodes that call the helper. The elements are moved, which needs a list made fresh
    // for each call.
    for (graph::Parameter_Info& p : blending_parameters()) out->parameters.push_back(std::move(p));

    // Each pin takes one kind of texture: the terrain to carve, a mask that scales the craters'
    // strength, and a Domain whose effect is set by warp_amplitude.
    out->input_pins = {
        input_pin("Heightmap", "Heightmap of the terrain to populate with craters.", "input_heightmap",
                  texture_types({T::Heightmap})),
        input_pin("Intensity mask", "Mask modulating the intensity of the craters.", "input_mask",
                  texture_types({T::Mask})),
        input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain})),
    };
    // The mask is shaped by the three weights of the "Mask" tab; at their defaults of 100 % rim,
    // ejecta and floor are all fully present.
    out->output_pins = {
        output_pin("Heightmap", "Heightmap of the terrain.", "output_main", texture_types({T::Heightmap})),
        output_pin("Mask", "Craters mask as defined by the rim, ejecta and floor amount.", "output_mask",
                   texture_types({T::Mask})),
    };

    // A work texture at the full size of the terrain, not an output. Double buffering gives it two
    // copies, so one can be read while the other is written.
    out->textures = {texture("temp_height", T::Heightmap, Texture_Allocation::Temporary, Texture_Scaling::Identical,
                             /*double_buffer=*/true, /*generate_mipmaps=*/true)};
    // Pre prepares, Main is the stage repeated for each crater, and Post finishes once the craters
    // are in. With the default count the Main step runs 50 times, so its cost grows with
    // craters_count. In the Post stage heightmap_craters_post has to come before the two mip
    // steps: it works on level zero, and they fill the levels from one up for the height and the
    // mask.
    out->shaders = {
        shader(ShaderStage::Pre, "heightmap_craters_pre", L::Zero, L::Zero),
        shader(ShaderStage::Main, "heightmap_craters", L::Zero, L::Zero),
        shader(ShaderStage::Post, "heightmap_craters_post", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

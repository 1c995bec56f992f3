// Rock: descriptor, parameter rows (terrain or planet) and the update that sets the layer count and
// the specialization of the two specialized stages (orientation rule, terrain or planet).
#include "relvyn/nodes/node_heightmap_rock.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/node_heightmap_splatter.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Min_Max_Float;
using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

void get_rock_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    Node_Heightmap_Rock* n = checked_node<Node_Heightmap_Rock>(node);
    if (!n) return;
    const bool planet = is_planet(node);
    if (tab == "Main") {
        append_rows(rows, {"seed", planet ? "grid_size_planet" : "grid_size", "iterations", "warp_amplitude",
                           "rock_style"});
    } else if (tab == "Orientation") {
        if (!planet) rows->emplace_back("orientation_from_slope");
        rows->emplace_back("rotation_range");
    } else if (tab == "Shape") {
        append_rows(rows, {"variation", "#curveData0"});
    } else if (tab == "Size") {
        append_rows(rows, {"scale_range", "scale_from_mask", "vertical_scale_range", "horizontal_scale_range",
                           "max_height"});
    } else if (tab == "Position") {
        append_rows(rows, {"position_randomization", planet ? "height_offset_percent" : "height_offset",
                           "orientation_rule", "underlying_ground_level"});
    } else if (tab == "Visibility") {
        append_visibility_rows(rows);
    } else if (tab == "Before-After Blending") {
        append_blending_rows(rows, n->blending_mode, planet ? "soft_radius_percent" : "soft_radius");
    }
}

// On a planet the rule selects the planet form of the same rule, as the Splatter node does, so that a
// Flat rock runs the planet algorithm rather than a terrain variant.
void update_rock(graph::Node* node) {
    Node_Heightmap_Rock* n = checked_node<Node_Heightmap_Rock>(node);
    if (!n) return;
    // "heightmap_rock" and "heightmap_mix_mask2" share the splatter's eight specializations.
    n->node.shaders_specialization_target =
        orientation_rule_specialization(static_cast<u128>(n->orientation_rule), is_planet(node));
    n->node.iterations_count = iterations_from_parameter(n->iterations);
    relvyn::nodes::update(node);
}

}  // namespace

void build_node_heightmap_rock_info(Node_Info* out) {
    Node_Info& info = *out;
    info.base.label = "Rock";
    info.base.description = "Rocks spawner on input heightmap.";
    info.base.tabs = {"Main", "Orientation", "Shape", "Size", "Position", "Visibility", "Before-After Blending"};
    info.base.vtable.update = update_rock;
    info.base.vtable.get_parameters = get_rock_parameters;
    info.gpu_node = true;
    info.has_presets = true;

    const char* const grid_description =
        "Size of the splatting grid. Higher grid size splats more elements, but smaller.";
    const char* const offset_description = "Vertical offset of the rocks. Negative values bury them in the ground.";
    info.parameters = {
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed value used to randomize position, rotation and more. Different seeds give different results."),
        parameter("grid_size", "Grid size", "", Parameter_Default::of(Min_Max_Float{{30, 150}}), 1, 500, 1,
                  grid_description),
        parameter("grid_size_planet", "Grid size", "", Parameter_Default::of(Min_Max_Float{{4000, 10000}}), 30, 150000,
                  1, grid_description),
        parameter("iterations", "Layer count", "", Parameter_Default::of(graph::Integer{2}), 1, 10, 1,
                  "Number of layers of splatting."),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(35.0), 0, 100, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("rock_style", "Rock style", Parameter_Default::of(Rock_Style::Simple),
                  "Type of rocks you want to spawn."),
        parameter("orientation_from_slope", "Orientation from slope", Parameter_Default::of(false),
                  "Change the orientation of the rocks to follow the slope."),
        parameter("rotation_range", "Rotation range", "°", Parameter_Default::of(Min_Max_Float{{-180, 180}}), -180, 180,
                  1, "Range of rotation angle used by the randomization."),
        parameter("variation", "Variation", "%", Parameter_Default::of(Min_Max_Float{{0, 20}}), 0, 100, 1,
                  "Range of variations of rocks in the current selected style."),
        parameter("scale_range", "Scale range", "%", Parameter_Default::of(Min_Max_Float{{120, 180}}), 0, 250, 1,
                  "Size of the rocks relative to the grid cell size."),
        parameter("scale_from_mask", "Scale from mask", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Scale the rocks according the value of the mask plugged in the Mask pin."),
        parameter("vertical_scale_range", "Height scale range", "%", Parameter_Default::of(Min_Max_Float{{45, 55}}), 0,
                  100, 1, "Range of vertical scale of the rocks used by the randomization."),
        parameter("horizontal_scale_range", "Horizontal scale range", "%",
                  Parameter_Default::of(Min_Max_Float{{100, 100}}), 0, 100, 1,
                  "Range of horizontal scale of the rocks used by the randomization."),
        parameter("max_height", "Max height", "%", Parameter_Default::of(10.0), 0, 10, 1, "Maximal height of the rocks."),
        parameter("position_randomization", "Position randomization", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Randomization amount of the position of the rocks on the grid."),
        parameter("height_offset", "Height offset", "meters", Parameter_Default::of(0.0), -5, 5, 1, offset_description),
        parameter("height_offset_percent", "Height offset", "%", Parameter_Default::of(0.0), -50, 50, 1,
                  offset_description),
        parameter("orientation_rule", "Orientation rule",
                  Parameter_Default::of(Spawn_Rock_Orientation_Rule::Slope_oriented),
                  "Type of orientation with the terrain."),
        parameter("underlying_ground_level", "Underlying ground detail level", Parameter_Default::of(MIP_Accuracy::max),
                  "Detail level of the ground under the rock."),
        parameter("visibility_randomization", "Overall visibility chance", "%", Parameter_Default::of(100.0), 0, 100,
                  1, "Overall amount of rocks visible."),
        parameter("visibility_mask", "Visibility from mask", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Threshold on the Mask defining rocks that visible or not. Higher values shows more rocks."),
        parameter("visibility_mask_smoothness", "Visibility from mask transition", "%", Parameter_Default::of(0.0), 0,
                  100, 1,
                  "Defines the transition width between zero chance of being visible and maximum chance of being "
                  "visible."),
    };
    for (graph::Parameter_Info& p : blending_parameters()) info.parameters.push_back(std::move(p));
    info.parameters.push_back(parameter(
        "soft_radius_percent", "Soft radius", "%", Parameter_Default::of(15.0), 0.01, 50, 3,
        "Blending radius used for soft min/max/alpha blending. Larger radius will ensure smoother transition."));

    info.input_pins = {
        input_pin("Base Heightmap", "Background input map.", "input_heightmap",
                  texture_types({T::Heightmap, T::Planet_Heightmap})),
        input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain, T::Planet_Domain})),
        input_pin("Mask", "Mask used to modulate parameters of the rocks.", "input_mask",
                  texture_types({T::Mask, T::Planet_Mask})),
    };
    info.output_pins = {
        output_pin("Heightmap", "Heightmap of the terrain.", "output_main",
                   texture_types({T::Heightmap, T::Planet_Heightmap})),
        output_pin("Mask", "Mask representing the area occupied by rocks.", "output_mask2",
                   texture_types({T::Mask, T::Planet_Mask})),
        output_pin("Unique Mask", "Mask with a unique value per splat rock.", "output_mask",
                   texture_types({T::Mask, T::Planet_Mask})),
    };
    info.curves = {{"final profile", Ramp_type::Ramp_up, false}};
    info.shaders = {
        shader(ShaderStage::Pre, "heightmap_rock_pre", L::Zero, L::Zero),
        shader(ShaderStage::Main, "heightmap_rock", L::Zero, L::Zero, true),
        shader(ShaderStage::Post, "heightmap_mix_mask2", L::Zero, L::Zero, true),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask2_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

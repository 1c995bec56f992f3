// "Splatter": descriptor, parameter rows and the update that sets the layer count and the shader
// specialization (orientation rule, terrain or planet).
#include "relvyn/nodes/node_heightmap_splatter.h"

#include <algorithm>

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using graph::Min_Max_Float;
using T = Texture_Type;
using L = Shader_execution_mip_level;

void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* rows) {
    const auto* node = reinterpret_cast<const Node_Heightmap_Splatter*>(gnode);
    if (tab == "Main") {
        const auto first = static_cast<std::ptrdiff_t>(rows->size());
        append_splatter_main_rows(rows, node->shape_type, is_planet(gnode));
        // Ramp and Crescent ignore the inner width, as on the Shape node.
        if (node->shape_type == Shape_type_extended::Ramp || node->shape_type == Shape_type_extended::Crescent)
            rows->erase(std::remove(rows->begin() + first, rows->end(), "inner_width"), rows->end());
    } else if (tab == "Orientation") {
        // Elements on a planet are neither turned by the slope nor flipped.
        if (is_planet(gnode))
            rows->emplace_back("rotation_range");
        else
            rows->insert(rows->end(), {"orientation_from_slope", "rotation_range", "flip_randomization"});
    } else if (tab == "Size") {
        rows->insert(rows->end(), {"scale_range", "scale_from_mask", "vertical_scale_range", "horizontal_scale_range"});
    } else if (tab == "Position") {
        rows->insert(rows->end(), {"position_randomization", "height_offset", "orientation_rule"});
    } else if (tab == "Visibility") {
        append_visibility_rows(rows);
    } else if (tab == "Before-After Blending") {
        append_blending_rows(rows, node->blending_mode, is_planet(gnode) ? "soft_radius_percent" : "soft_radius");
        rows->emplace_back("intensity_mask");
    }
}

// One Main run per layer; the specialized stages run the variant of the orientation rule, the planet
// variants following the four terrain ones.
void update_splatter(graph::Node* gnode) {
    if (auto* node = graph::node_as<Node_Heightmap_Splatter>(gnode)) {
        node->node.iterations_count = iterations_from_parameter(node->iterations);
        node->node.shaders_specialization_target =
            orientation_rule_specialization(static_cast<u128>(node->orientation_rule), is_planet(gnode));
    }
    update(gnode);
}

}  // namespace

void build_node_heightmap_splatter_info(Node_Info* out) {
    out->base.label = "Splatter";
    out->base.description = "Elements spawner on input heightmap.";
    out->base.tabs = {"Main", "Orientation", "Size", "Position", "Visibility", "Before-After Blending"};
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = update_splatter;
    out->has_presets = true;

    const std::string grid_description =
        "Size of the splatting grid. Higher grid size splats more elements, but smaller.";
    out->parameters = {
        parameter("shape_type", "Shape type", Parameter_Default::of(Shape_type_extended::Cone),
                  "Type of shape used for splatting."),
        parameter("inner_width", "Inner width", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Inner width of the splat shape."),
        parameter("atlas_size", "Atlas size", Parameter_Default::of(Splatter_Atlas_Size::_1),
                  "When using external output, defines the size of the heightmap atlas."),
        parameter("atlas_addressing_chaos", "Atlas addressing chaos", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Randomization of the atlas mask values."),
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed value used to randomize position, rotation and more. Different seeds give different "
                  "results."),
        parameter("grid_size", "Grid size", "", Parameter_Default::of(Min_Max_Float{{30, 150}}), 1, 500, 1,
                  grid_description),
        parameter("grid_size_planet", "Grid size", "", Parameter_Default::of(Min_Max_Float{{4000, 10000}}), 30,
                  150000, 1, grid_description),
        parameter("iterations", "Layer count", "", Parameter_Default::of(graph::Integer{1}), 1, 10, 1,
                  "Number of layers of splatting."),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(35.0), 0, 100, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("orientation_from_slope", "Orientation from slope", Parameter_Default::of(false),
                  "Change the orientation of the splat elements to follow the slope."),
        parameter("rotation_range", "Rotation range", "°", Parameter_Default::of(Min_Max_Float{{-180, 180}}), -180,
                  180, 1, "Range of rotation angle used by the randomization."),
        parameter("flip_randomization", "Flip randomization", Parameter_Default::of(false),
                  "Randomly flip horizontally and vertically the elements."),
        parameter("scale_range", "Scale range", "%", Parameter_Default::of(Min_Max_Float{{120, 180}}), 0, 250, 1,
                  "Size of the elements relative to the grid cell size."),
        parameter("scale_from_mask", "Scale from mask", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Scale the elements according the value of the mask plugged in the Mask pin."),
        parameter("vertical_scale_range", "Height scale range", "%", Parameter_Default::of(Min_Max_Float{{45, 55}}), 0,
                  100, 1, "Range of vertical scale of the elements used by the randomization."),
        parameter("horizontal_scale_range", "Horizontal scale range", "%",
                  Parameter_Default::of(Min_Max_Float{{100, 100}}), 0, 100, 1,
                  "Range of horizontal scale of the elements used by the randomization."),
        parameter("position_randomization", "Position randomization", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Randomization amount of the position of the elements on the grid."),
        parameter("height_offset", "Height offset", "meters", Parameter_Default::of(0.0), -512, 512, 1,
                  "Vertical offset of the elements. Negative values bury them in the ground."),
        parameter("orientation_rule", "Orientation rule", Parameter_Default::of(Spawn_Orientation_Rule::Slope_oriented),
                  "Type of orientation with the terrain."),
        parameter("visibility_randomization", "Overall visibility chance", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Overall amount of rocks visible."),
        parameter("visibility_mask", "Visibility from mask", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Threshold on the Mask defining rocks that visible or not. Higher values shows more rocks."),
        parameter("visibility_mask_smoothness", "Visibility from mask transition", "%", Parameter_Default::of(0.0), 0,
                  100, 1,
                  "Defines the transition width between zero chance of being visible and maximum chance of being "
                  "visible."),
    };
    std::vector<graph::Parameter_Info> blend = blending_parameters();
    blend[2].max = 250;  // soft_radius
    graph::Parameter_Info soft_percent = blend[2];
    soft_percent.name = "soft_radius_percent";
    soft_percent.unit = "%";
    soft_percent.default_value = Parameter_Default::of(15.0);
    soft_percent.min = 0.01;
    soft_percent.max = 50;
    for (graph::Parameter_Info& p : blend) out->parameters.push_back(std::move(p));
    out->parameters.push_back(std::move(soft_percent));
    out->parameters.push_back(parameter("intensity_mask", "Intensity from mask", "%", Parameter_Default::of(0.0), 0,
                                        100, 1, "Influence of the value plugged in the Mask pin on the blending."));

    out->input_pins = {
        input_pin("Input Heightmap", "Background input map.", "input_main", texture_types({T::Heightmap})),
        input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain, T::Planet_Domain})),
        input_pin("Base Heightmap", "Background on which elements are spawned.", "input_heightmap",
                  texture_types({T::Heightmap, T::Planet_Heightmap})),
        input_pin("Mask", "Mask used to modulate parameters of the elements.", "input_mask",
                  texture_types({T::Mask, T::Planet_Mask})),
        input_pin("Atlas Mask", "Mask used to select which prefab to spawn when using an atlas.", "input_atlas_mask",
                  texture_types({T::Mask, T::Planet_Mask})),
    };
    out->output_pins = {
        output_pin("Heightmap", "Heightmap of the terrain.", "output_main",
                   texture_types({T::Heightmap, T::Planet_Heightmap})),
        output_pin("Mask", "Mask representing the area occupied by elements.", "output_mask2",
                   texture_types({T::Mask, T::Planet_Mask})),
        output_pin("Unique Mask", "Mask with a unique value per splat element.", "output_mask",
                   texture_types({T::Mask, T::Planet_Mask})),
    };

    out->curves = {{"Shape remap", Ramp_type::Ramp_up, false}};
    out->shaders = {
        shader(ShaderStage::Pre, "heightmap_splatter_pre", L::Zero, L::Zero),
        shader(ShaderStage::Main, "heightmap_splatter", L::Zero, L::Zero, /*specialized=*/true),
        shader(ShaderStage::Post, "heightmap_mix_mask2", L::Zero, L::Zero, /*specialized=*/true),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask2_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

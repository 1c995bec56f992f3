// "Mask Splatter": descriptor, parameter rows and update.
#include "relvyn/nodes/node_mask_splatter.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Min_Max_Float;
using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// The variants of `mask_splatter`, in the technique's order: the planet one first.
constexpr u128 SPECIALIZATION_PLANET = 0;   // USE_PLANET
// Both values are positions in the technique's list of variants, so they must change together with
// that list. own_update picks one of them at each update.
constexpr u128 SPECIALIZATION_TERRAIN = 1;  // USE_TERRAIN

// Appends the row names of one tab and leaves what rows already holds. The tab texts compared here
// must equal those in base.tabs of the builder below, since an unknown tab gets no rows. A node of
// another type gets none either.
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    const auto* n = checked_node<Node_Mask_Splatter>(node);
    if (!n) return;
    if (tab == "Main") {
        // The Main rows depend on two things, the chosen shape and whether the node is in planet
        // mode, so both are read afresh at each call.
        append_splatter_main_rows(rows, n->shape_type, is_planet(node));
    } else if (tab == "Orientation") {
        append_rows(rows, {"rotation_range", "flip_randomization"});
    } else if (tab == "Size") {
        append_rows(rows, {"scale_range", "scale_from_mask", "vertical_scale_range", "horizontal_scale_range"});
    } else if (tab == "Position") {
        rows->emplace_back("position_randomization");
        // Only the planet variant raises its elements by the offset.
        if (is_planet(node)) rows->emplace_back("height_offset");
    } else if (tab == "Visibility") {
        append_visibility_rows(rows);
    }
}

// One Main run per layer; the variant follows the planet mode; the common update comes last.
void own_update(graph::Node* node) {
    // For a node of another type the function stops before the common update too, so nothing in
    // that node changes.
    auto* n = checked_node<Node_Mask_Splatter>(node);
    if (!n) return;
    // The Layer count is a graph::Integer in the record, hence the conversion. Its range in the
    // descriptor is 1 to 10: a value of 3 asks for three Main runs, the default of 1 for a single
    // one.
    n->node.iterations_count = iterations_from_parameter(n->iterations);
    // The mode is asked for at each update and not stored, so a node whose planet mode changes
    // gets the other variant at its next update.
    n->node.shaders_specialization_target = is_planet(node) ? SPECIALIZATION_PLANET : SPECIALIZATION_TERRAIN;
    // Count and variant are set above so that the common update runs with both in place. The
    // qualified name keeps the call on this namespace's function: with a graph::Node* argument, a
    // plain name would also be looked up in namespace graph.
    relvyn::nodes::update(node);
}

}  // namespace

// Connects the two callbacks above to the node type and declares its parameters, pins, curve and
// stages. Names tie these together: parameter names are those of the fields in Node_Mask_Splatter
// and of the rows in get_parameters, so renaming one means renaming it in all places.
void build_node_mask_splatter_info(Node_Info* out) {
    out->base.label = "Mask Splatter";
    out->base.description = "Elements spawner on input mask.";
    out->base.tabs = {"Main", "Orientation", "Size", "Position", "Visibility"};
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = own_update;
    out->gpu_node = true;
    out->has_presets = true;

    // The usable defaults live here, while a bare Node_Mask_Splatter starts with zeros and empty
    // ranges. Two parameters carry the label "Grid size" and only their names tell them apart:
    // grid_size counts cells per side of a terrain, grid_size_planet counts points on the planet,
    // hence its much larger range. Element size is relative to the cell: with 100 cells per side a
    // cell is 1% of the side, so the default scale range of 120 to 180% gives elements of 1.2 to
    // 1.8% of it, which can overlap their neighbours.
    out->parameters = {
        parameter("shape_type", "Shape type", Parameter_Default::of(Shape_type_extended::Cone),
                  "Type of shape used for splatting."),
        parameter("inner_width", "Inner width", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Inner width of the splat shape."),
        parameter("atlas_size", "Atlas size", Parameter_Default::of(Splatter_Atlas_Size::_1),
                  "When using external output, defines the size of the mask atlas."),
        parameter("atlas_addressing_chaos", "Atlas addressing chaos", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Randomization of the atlas mask values."),
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed value used to randomize position, rotation and more. Different seeds give different results."),
        parameter("grid_size", "Grid size", "", Parameter_Default::of(Min_Max_Float{{30, 150}}), 1, 500, 1,
                  "Size of the splatting grid. Higher grid size splats more elements, but smaller."),
        parameter("grid_size_planet", "Grid size", "", Parameter_Default::of(Min_Max_Float{{4000, 10000}}), 30, 150000,
                  1, "Size of the splatting grid. Higher grid size splats more elements, but smaller."),
        parameter("iterations", "Layer count", "", Parameter_Default::of(graph::Integer{1}), 1, 10, 1,
                  "Number of layers of splatting."),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(35.0), 0, 100, 1,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("rotation_range", "Rotation range", "°", Parameter_Default::of(Min_Max_Float{{-180, 180}}), -180, 180,
                  1, "Range of rotation angle used by the randomization."),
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
        parameter("visibility_randomization", "Overall visibility chance", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Overall amount of rocks visible."),
        parameter("visibility_mask", "Visibility from mask", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Threshold on the Mask defining rocks that visible or not. Higher values shows more rocks."),
        parameter("visibility_mask_smoothness", "Visibility from mask transition", "%", Parameter_Default::of(0.0), 0,
                  100, 1,
                  "Defines the transition width between zero chance of being visible and maximum chance of being "
                  "visible."),
    };

    // Since the node works on terrains and on planets, most pins take the mask type of either.
    // "Input Mask" does not use this set and takes terrain masks only; "Warp" has the matching
    // pair of domain types.
    const Texture_Type_Set masks = texture_types({T::Mask, T::Planet_Mask});
    out->input_pins = {
        input_pin("Input Mask", "Background input map.", "input_main", texture_types({T::Mask})),
        input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain, T::Planet_Domain})),
        input_pin("Base Mask", "Background on which elements are spawned.", "input_base", masks),
        input_pin("Mask", "Mask used to modulate parameters of the elements.", "input_mask", masks),
        input_pin("Atlas Mask", "Mask used to select which prefab to spawn when using an atlas.", "input_atlas_mask",
                  masks),
    };
    // The two outputs are separate textures with the same set of types; the identifiers
    // output_mask and output_mask2 come back in the names of the Post techniques below.
    out->output_pins = {
        output_pin("Output Mask", "Combined mask.", "output_mask", masks),
        output_pin("Unique Mask", "Mask with a unique value per splat element.", "output_mask2", masks),
    };
    out->curves = {{"Shape remap", Ramp_type::Ramp_up, false}};
    // Main works on level zero only. Each Post technique handles the levels from One up of a
    // single output, so there are two of them, and a further output would need its own.
    out->shaders = {
        shader(ShaderStage::Pre, "mask_splatter_pre", L::Zero, L::Zero),
        shader(ShaderStage::Main, "mask_splatter", L::Zero, L::Zero, true),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask2_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

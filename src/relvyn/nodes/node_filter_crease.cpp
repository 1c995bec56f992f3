// "Filter Crease": descriptor, parameter rows and update.
#include "relvyn/nodes/node_filter_crease.h"

#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// Describes the Filter Crease node, a GPU simulation in which particles dig creases into a
// heightmap. `build_node_filter_crease_info` declares its parameters, pins, curves, textures and
// shaders, and installs two callbacks: `get_parameters` for the rows of a tab and the shared
// `update_simulation_filter`. The row names tie the parts together: plain names refer to
// parameters, and the "#curveData" names to entries of the curve list. The blending parameters and
// their rows come from helpers shared with other nodes.
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    const Node_Filter_Crease* n = checked_node<Node_Filter_Crease>(node);
    // No record of this type, no rows. After this check the node is needed only for
    // `blending_mode`; the other tabs have fixed lists.
    if (!n) return;
    if (tab == "Main")
        rows->insert(rows->end(), {"seed", "density", "min_mip", "iterations", "min_spawn_angle", "#equalizer"});
    else if (tab == "Shape")
        rows->insert(rows->end(), {"relative_depth", "post_raise", "randomize_depth", "randomize_depth_distribution",
                                   "modulate_depth_by_slope", "slope_min_max", "#curveData0", "#curveData1",
                                   "max_width", "modulate_width_by_depth"});
    else if (tab == "Motion")
        rows->insert(rows->end(),
                     {"required_deviation", "local_normal", "inertia", "randomize_scale", "randomize_intensity"});
    else if (tab == "Before-After Blending")
        append_blending_rows(rows, n->blending_mode);
    else if (tab == "Mask")
        rows->insert(rows->end(), {"#curveData2", "max_mask_dig"});
}

}  // namespace

void build_node_filter_crease_info(Node_Info* out) {
    out->base.label = "Filter Crease";
    out->base.description = "This node emphasis the creases by spawning particles on the terrain.";
    // Each title has a branch in `get_parameters` that compares the same text, and an unmatched
    // title gives an empty tab. The order here is free of the order of those branches.
    out->base.tabs = {"Main", "Shape", "Motion", "Before-After Blending", "Mask"};
    out->base.vtable.get_parameters = get_parameters;
    // The template is instantiated for this record, so the shared update works on the fields of
    // `Node_Filter_Crease` directly. Renaming a field can therefore break the build in
    // simulation_filter.h as well as here.
    out->base.vtable.update = update_simulation_filter<Node_Filter_Crease>;
    out->gpu_node = true;
    out->has_presets = true;

    // The type of a default has to suit its field: `iterations` and `max_width` wrap theirs in
    // `graph::Integer`, `slope_min_max` passes a pair, and most others a plain floating-point
    // number. This assignment replaces the whole list, so the shared blending parameters and
    // `max_mask_dig` can only be added after it.
    out->parameters = {
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed used for the randomization of the particles digging the creases."),
        parameter("density", "Creases density", "%", Parameter_Default::of(5.0), 0, 100, 4,
                  "Amount of particles spawned on the terrain to dig creases."),
        min_mip_parameter(MIP_Accuracy::_16m),
        parameter("iterations", "Creases max length", "", Parameter_Default::of(graph::Integer{40}), 1, 150, 2,
                  "Number of simulation steps."),
        parameter("min_spawn_angle", "Min spawn angle", "°", Parameter_Default::of(20.0), 0, 90, 2,
                  "Minimal slope angle required to spawn particles."),
        parameter("relative_depth", "Relative depth", "%", Parameter_Default::of(30.0), 0, 50, 3,
                  "Relative depth of creases."),
        parameter("post_raise", "Terrain raised compensation", "meters", Parameter_Default::of(0.0), 0, 100, 3,
                  "Raises all creases to compensate the ones that are too deep."),
        parameter("randomize_depth", "Randomize depth", "%", Parameter_Default::of(30.0), 0, 100, 1,
                  "Amount of randomization on the creases depth."),
        parameter("randomize_depth_distribution", "Randomize depth distribution", "%", Parameter_Default::of(50.0), 0,
                  100, 1, "Reduces the amount of deep creases."),
        parameter("modulate_depth_by_slope", "Modulate depth by slope", "%", Parameter_Default::of(30.0), 0, 100, 1,
                  "Modulate the depth of creases by the slope steepness. High values reduces the depth of the "
                  "creases on flatter area."),
        parameter("slope_min_max", "Modulate depth by slope min max", "°",
                  Parameter_Default::of(graph::Min_Max_Float{{10, 30}}), 0, 90, 1,
                  "Range of slopes that are affecting the depth (see previous parameter)."),
        parameter("max_width", "Max width", "", Parameter_Default::of(graph::Integer{9}), 2, 10, 1,
                  "Maximal width of creases."),
        parameter("modulate_width_by_depth", "Modulate width by depth", "%", Parameter_Default::of(40.0), 0, 100, 1,
                  "Modulate the width of the creases by their depth. "),
        parameter("required_deviation", "Required deviation", "°", Parameter_Default::of(0.0), 0, 45, 2,
                  "Required deviation of the terrain slope to enfore a particle to change direction. Higher values "
                  "enforces straighter creases."),
        parameter("local_normal", "Local normal", "%", Parameter_Default::of(0.0), 0, 95, 1,
                  "Higher values favor smaller, more local relief on the terrain to drive the particles."),
        parameter("inertia", "Inertia", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Inertia of the particles. Higher value will forbid particles to get stuck in holes, but will take "
                  "more time to slow them down."),
        parameter("randomize_scale", "Direction randomization scale", "meters", Parameter_Default::of(5.0), 0.01, 100,
                  3,
                  "Scale of the noise used to randomize particles direction. Higher values will randomize direction "
                  "on a larger scale."),
        parameter("randomize_intensity", "Direction randomization intensity", "%", Parameter_Default::of(0.0), 0, 100,
                  3, "Intensity of the direction randomization. Higher values will deviate more the particles."),
    };
    // The entries are moved out of the list the helper returns, which spares copying their texts.
    // This relies on the helper building a new list for each call; a list kept between calls would
    // be left with emptied entries.
    for (graph::Parameter_Info& p : blending_parameters()) out->parameters.push_back(std::move(p));
    // The depth at which the output mask is full: with the default, a crease 25 meters deep
    // reaches 100%. Lowering the value to 10 makes creases of 10 meters reach it already. Its row
    // sits in the "Mask" tab next to the remap curve.
    out->parameters.push_back(parameter("max_mask_dig", "Mask max depth", "meters", Parameter_Default::of(25.0), 0.01,
                                        100, 3,
                                        "Maximal depth of creases required to have a 100% mask value in the output "
                                        "mask."));

    const Texture_Type_Set mask = texture_types({T::Mask});
    // The two masks act at different moments. `emission_mask` limits where particles start,
    // `active_mask` where they may dig, so a particle can start in one area and leave its crease
    // in another.
    out->input_pins = {
        input_pin("Heightmap", "Input heightmap", "input_height", texture_types({T::Heightmap})),
        input_pin("Emission Mask", "Area where the node will spawn particles.", "emission_mask", mask),
        input_pin("Active Mask", "Area where the particles can dig the creases.", "active_mask", mask),
    };
    out->output_pins = {
        output_pin("Output", "Heightmap with creases.", "output_main", texture_types({T::Heightmap})),
        output_pin("Mask", "Mask defined by creases erosion.", "output_mask", mask),
    };

    // The position in this list is the number in the row name: "#curveData0" and "#curveData1" are
    // the digging curves in the "Shape" tab, "#curveData2" the remap in the "Mask" tab. A curve
    // inserted before the last one would shift the numbers, and the rows would show the wrong
    // curves.
    out->curves = {
        {"Digging shape", Ramp_type::Ramp_up, true},
        {"Digging by lifetime", Ramp_type::All_on, true},
        {"Mask remap", Ramp_type::Ramp_up, true},
    };
    // Working storage of the simulation, separate from the output pins. Three of the four spell
    // out that they are temporary and scaled like the node; `particles_data` leaves those
    // arguments to the helper's defaults.
    out->textures = {
        texture("normal", T::FourFloat, Texture_Allocation::Temporary, Texture_Scaling::Identical, false, true),
        texture("tracking", T::UnsignedInt, Texture_Allocation::Temporary, Texture_Scaling::Identical, false, true),
        texture("particles_data", T::FourFloat),
        texture("temp_height", T::Heightmap, Texture_Allocation::Temporary, Texture_Scaling::Identical, false, true),
    };
    // Listed by stage: preparation, the inner stages around the main step, then the final pass.
    // The main step and its inner stages take `Node_Limit` and `Zero` as levels, while the two mip
    // shaders at the end begin at One and so leave level Zero of both outputs alone.
    out->shaders = {
        shader(ShaderStage::Pre, "filter_crease_pre", L::Zero, L::Max),
        shader(ShaderStage::InnerPre, "filter_crease_pre_main_1", L::Node_Limit, L::Zero),
        shader(ShaderStage::InnerPre, "filter_crease_pre_main_2", L::Node_Limit, L::Zero),
        shader(ShaderStage::Main, "filter_crease_main", L::Node_Limit, L::Zero),
        shader(ShaderStage::InnerPost, "filter_crease_post_main", L::Node_Limit, L::Zero),
        shader(ShaderStage::Post, "filter_crease_post", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
    // The one entry describes how the main stage is run and comes from the helper shared by
    // simulation filters, so a change to that helper reaches this node too.
    out->stage_execution = {simulation_main_stage()};
}

}  // namespace relvyn::nodes

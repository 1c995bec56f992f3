// "Filter Sediment": descriptor, parameter rows and update.
#include "relvyn/nodes/node_filter_sediment.h"

#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// Describes the sediment node, which lays loose material on a terrain and lets it settle over
// several mip levels. The builder declares the parameters, pins, curve, textures and shaders, and
// installs the row selector together with the shared simulation update. At run time Pre prepares
// the levels, Main simulates from coarse to fine, and Post writes the heightmap and mask before
// their coarser levels. Tab names and parameter ids are plain strings repeated in both functions,
// so a change in one has to be made in the other.
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    const Node_Filter_Sediment* n = checked_node<Node_Filter_Sediment>(node);
    // With a node of another type no rows are added and the caller's vector keeps its contents.
    if (!n) return;
    // Rows are inserted at the end, so their order here is the order in the vector, after whatever
    // the caller already had in it. A tab name outside these four adds nothing. "#equalizer" and
    // "#curveData0" are not declared among the parameters below.
    if (tab == "Main")
        rows->insert(rows->end(), {"emission_time", "min_mip", "iterations", "iteration_stabilization",
                                   "sediment_hardness", "emission_amount", "remove_sediment", "#equalizer"});
    else if (tab == "Motion")
        rows->insert(rows->end(),
                     {"wind_direction", "wind_intensity", "wind_chaos", "wind_chaos_scale", "warp_intensity"});
    else if (tab == "Output mask")
        rows->insert(rows->end(), {"mask_max_sediment", "mask_cleanup_amount", "#curveData0"});
    else if (tab == "Before-After Blending")
        append_blending_rows(rows, n->blending_mode);
}

}  // namespace

// Fills the descriptor of this type. As in the other builders, assignment comes before appending,
// which keeps a repeated call from doubling the parameters.
void build_node_filter_sediment_info(Node_Info* out) {
    out->base.label = "Filter Sediment";
    out->base.description = "Simulate sediment deposit on terrain.";
    // The comparison in the row selector is case-sensitive: this node writes "Output mask" with a
    // small m, while the fluvial erosion node writes "Output Mask". Copying the string from there
    // would leave the tab empty.
    out->base.tabs = {"Main", "Motion", "Output mask", "Before-After Blending"};
    out->base.vtable.get_parameters = get_parameters;
    // The template argument must be this node's own record, the same type that the row selector
    // checks for.
    out->base.vtable.update = update_simulation_filter<Node_Filter_Sediment>;
    out->gpu_node = true;
    out->has_presets = true;

    // Each default has the type its control works on: `graph::Integer` for both iteration counts,
    // a bool for the terrain conversion, f64 for the amounts. The parameter with a bool default
    // takes no unit or range. With `emission_time` at its default of 0, the whole
    // `emission_amount` of 0.5 meters goes in at the start, and the remaining steps just move it.
    out->parameters = {
        parameter("emission_time", "Emission time", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Emission time during simulation. 0% inject all the sediment and runs the simulation after, 100% "
                  "is spreading the sediment amount during the whole wimulation time."),
        min_mip_parameter(MIP_Accuracy::_16m),
        parameter("iterations", "Iterations count", "", Parameter_Default::of(graph::Integer{40}), 1, 1000, 4,
                  "Number of simulation steps."),
        parameter("iteration_stabilization", "Stabilization iterations", "", Parameter_Default::of(graph::Integer{2}),
                  1, 5, 1, "Number of extra steps of simulation used to stabilize the sediment."),
        parameter("sediment_hardness", "Sediment viscosity", "%", Parameter_Default::of(20.0), 0, 100, 1,
                  "Viscosity of the sediment. Higher values will make the sediment more sticky and less prone to "
                  "move on the terrain, lower values will make the sediment move more like water."),
        parameter("emission_amount", "Emission amount", "meters", Parameter_Default::of(0.5), 0, 5, 4,
                  "Amount of sediment injected on the terrain in meters."),
        parameter("remove_sediment", "Convert terrain to sediment", Parameter_Default::of(true),
                  "If true, the top layer of the terrain will be converted to sediment, if false, extra sediment "
                  "will be added on top of the terrain."),
        parameter("wind_direction", "Wind direction", "°", Parameter_Default::of(45.0), -180, 180, 1,
                  "Direction of the wind on the terrain."),
        parameter("wind_intensity", "Wind intensity", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Intensity of the wind. Higher values will push the sediment further away."),
        parameter("wind_chaos", "Wind chaos", "%", Parameter_Default::of(50.0), 0, 100, 1,
                  "Amount of chaos in the wind. Higher values will give more irregular wind intensities, lower "
                  "values will give a more uniform wind."),
        parameter("wind_chaos_scale", "Wind chaos scale", "meters", Parameter_Default::of(100.0), 0, 500, 3,
                  "Scale of the wind chaos."),
        parameter("warp_intensity", "Warp intensity", "%", Parameter_Default::of(0.0), 0, 500, 1,
                  "Influence of the warping on the sediment motion. This acts like local wind bursts."),
        parameter("mask_cleanup_amount", "Cleanup minimal amount", "meters", Parameter_Default::of(0.05), 0, 1, 3,
                  "Amount of sediment ignored in the water mask computation."),
        parameter("mask_max_sediment", "Mask max sediment", "meters", Parameter_Default::of(1.0), 0, 10, 2,
                  "Amount of sediment required to have a mask value of 100%."),
    };
    // These must follow the assignment of the list, which replaces its contents. Their rows come
    // from `append_blending_rows`, so no blending id is spelled out in this file.
    for (graph::Parameter_Info& p : blending_parameters()) out->parameters.push_back(std::move(p));

    // One type set serves the three mask inputs and the mask output, so widening it changes what
    // all four pins accept or deliver.
    const Texture_Type_Set mask = texture_types({T::Mask});
    out->input_pins = {
        input_pin("Heightmap", "Input heightmap", "input_height", texture_types({T::Heightmap})),
        input_pin("Emission Mask", "Area where the sediment is spawned", "input_mask", mask),
        input_pin("Active Mask", "Heat mask defining where sediment should melt", "active_mask", mask),
        input_pin("Viscosity Mask", "Hardness of the sediment", "hardness_mask", mask),
        input_pin("Warp", "Domain map/coordinates", "input_warp", texture_types({T::Domain})),
    };
    out->output_pins = {
        output_pin("Output", "Represents a heightmap including the sediment.", "output_main",
                   texture_types({T::Heightmap})),
        output_pin("Sediment", "Represents a mask defined by sediment flow.", "output_mask", mask),
    };

    // There is a single curve, so index 0 is the one number a "#curveData" row of this node may
    // use.
    out->curves = {{"Output mask remap", Ramp_type::Ramp_up_short_left, true}};
    // `sediment` is the one texture here with both flags set; the other two set just the last. The
    // flags are positional, so check which one is meant before copying an entry.
    out->textures = {
        texture("out_flow_sediment", T::FourFloat, Texture_Allocation::Temporary, Texture_Scaling::Identical, false, true),
        texture("sediment", T::OneFloat, Texture_Allocation::Temporary, Texture_Scaling::Identical, true, true),
        texture("wind_clearance", T::Mask, Texture_Allocation::Temporary, Texture_Scaling::Identical, false, true),
    };
    // Pre runs from level 0 up to the coarsest level, the opposite of Main, so every level is
    // prepared before the simulation starts at its coarse end. The three Main passes run in this
    // order on a level, with `main_init` being part of Main and not of Pre. Post first produces
    // level 0, on which the two mip passes build from level 1 upwards.
    out->shaders = {
        shader(ShaderStage::Pre, "filter_sediment_pre", L::Zero, L::Max),
        shader(ShaderStage::Main, "filter_sediment_main_init", L::Node_Limit, L::Zero),
        shader(ShaderStage::Main, "filter_sediment_main_1", L::Node_Limit, L::Zero),
        shader(ShaderStage::Main, "filter_sediment_main_2", L::Node_Limit, L::Zero),
        shader(ShaderStage::Post, "filter_sediment_post", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
    };
    // Uses the same Main-stage rule as the fluvial erosion node, which suits the `Node_Limit` to
    // `Zero` range of the Main passes above.
    out->stage_execution = {simulation_main_stage()};
}

}  // namespace relvyn::nodes

// "Filter Water": descriptor, parameter rows and update (which also picks the four- or eight-way
// variant of the specialized techniques).
#include "relvyn/nodes/node_filter_water.h"

#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    const Node_Filter_Water* n = checked_node<Node_Filter_Water>(node);
    if (!n) return;
    if (tab == "Main")
        rows->insert(rows->end(), {"emission_time", "min_mip", "iterations", "emission_amount", "water_weight",
                                   "height_ways_flow", "#equalizer", "flow_speed"});
    else if (tab == "Output")
        rows->insert(rows->end(), {"mask_max_water", "mask_cleanup_amount", "#curveData0", "water_amount"});
    else if (tab == "Before-After Blending")
        append_blending_rows(rows, n->blending_mode);
}

void update_filter_water(graph::Node* node) {
    Node_Filter_Water* n = checked_node<Node_Filter_Water>(node);
    if (!n) return;
    simulation_filter_update(node, n->min_mip, n->iterations);
    n->node.shaders_specialization_target = n->height_ways_flow ? FILTER_WATER_HEIGHT_WAYS : FILTER_WATER_FOUR_WAYS;
}

}  // namespace

void build_node_filter_water_info(Node_Info* out) {
    out->base.label = "Filter Water";
    out->base.description = "This node represents a mask based on the flow of water in mountains.";
    out->base.tabs = {"Main", "Output", "Before-After Blending"};
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = update_filter_water;
    out->gpu_node = true;
    out->has_presets = true;

    out->parameters = {
        parameter("emission_time", "Emission time", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Emission time during simulation. 0% inject all the water and runs the simulation after, 100% is "
                  "spreading the water amount during the whole wimulation time, like rain does."),
        min_mip_parameter(MIP_Accuracy::_16m),
        parameter("iterations", "Iterations count", "", Parameter_Default::of(graph::Integer{40}), 1, 1000, 4,
                  "Number of simulation steps."),
        parameter("emission_amount", "Emission amount", "meters", Parameter_Default::of(0.5), 0, 5, 3,
                  "Amount of water injected on the terrain in meters."),
        parameter("water_weight", "Water influence on flow", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Amount of influence the water has on the computed flow. 0% means that the water is just "
                  "simulated using solely the terrain height. 100% takes the accumulated water into account."),
        parameter("height_ways_flow", "Height ways flow", Parameter_Default::of(true),
                  "When active, simulate the water using 8 directions, otherwise, use only 4 directions."),
        parameter("flow_speed", "Flow speed", "%", Parameter_Default::of(100.0), 0, 300, 1,
                  "Maximal speed of the water flow. Higher values spreads the water more quickly for a given amount "
                  "of steps but may result in more unstable results."),
        parameter("mask_max_water", "Mask max water", "meters", Parameter_Default::of(1.0), 0, 10, 3,
                  "Amount of water required to have a mask value of 100%."),
        parameter("mask_cleanup_amount", "Cleanup minimal amount", "meters", Parameter_Default::of(0.05), 0, 1, 3,
                  "Amount of water ignored in the water mask computation."),
        parameter("water_amount", "Water amount in heightmap", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Amount of water added in the heightmap."),
    };
    for (graph::Parameter_Info& p : blending_parameters()) out->parameters.push_back(std::move(p));

    const Texture_Type_Set mask = texture_types({T::Mask});
    out->input_pins = {
        input_pin("Heightmap", "Input heightmap", "input_height", texture_types({T::Heightmap})),
        input_pin("Emission Mask", "Area used for emission of water", "input_mask", mask),
        input_pin("Active Mask", "Area where the filter is applied", "active_mask", mask),
    };
    out->output_pins = {
        output_pin("Output", "Heightmap including the accumulated water.", "output_main",
                   texture_types({T::Heightmap})),
        output_pin("Water", "Mask defining water accumulation on the terrain.", "output_mask", mask),
        output_pin("Warp", "Warp of the water flow.", "output_warp", texture_types({T::Domain})),
    };

    out->curves = {{"Output mask remap", Ramp_type::Ramp_up, true}};
    out->textures = {
        texture("out_flow_water", T::FourFloat, Texture_Allocation::Temporary, Texture_Scaling::Identical, false, true),
        texture("out_flow_water_corner", T::FourFloat, Texture_Allocation::Temporary, Texture_Scaling::Identical,
                false, true),
        texture("water", T::OneFloat, Texture_Allocation::Temporary, Texture_Scaling::Identical, true, true),
    };
    out->shaders = {
        shader(ShaderStage::Pre, "filter_water_pre", L::Zero, L::Max, /*specialized=*/true),
        shader(ShaderStage::Main, "filter_water_main_init", L::Node_Limit, L::Zero),
        shader(ShaderStage::Main, "filter_water_main_1", L::Node_Limit, L::Zero, /*specialized=*/true),
        shader(ShaderStage::Main, "filter_water_main_2", L::Node_Limit, L::Zero, /*specialized=*/true),
        shader(ShaderStage::Post, "filter_water_post", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_warp_RG", L::One, L::Max),
    };
    out->stage_execution = {simulation_main_stage()};
}

}  // namespace relvyn::nodes

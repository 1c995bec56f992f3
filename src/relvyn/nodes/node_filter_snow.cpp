// "Filter Snow": descriptor, parameter rows and update.
#include "relvyn/nodes/node_filter_snow.h"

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
    const Node_Filter_Snow* n = checked_node<Node_Filter_Snow>(node);
    if (!n) return;
    if (tab == "Main")
        rows->insert(rows->end(),
                     {"emission_time", "min_mip", "iterations", "snow_hardness", "emission_amount", "#equalizer"});
    else if (tab == "Output mask")
        rows->insert(rows->end(), {"mask_max_snow", "mask_cleanup_amount", "#curveData0"});
    else if (tab == "Before-After Blending")
        append_blending_rows(rows, n->blending_mode);
}

}  // namespace

void build_node_filter_snow_info(Node_Info* out) {
    out->base.label = "Filter Snow";
    out->base.description = "Simulates snow on the terrain.";
    out->base.tabs = {"Main", "Output mask", "Before-After Blending"};
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = update_simulation_filter<Node_Filter_Snow>;
    out->gpu_node = true;
    out->has_presets = true;

    out->parameters = {
        parameter("emission_time", "Emission time", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Emission time during simulation. 0% inject all the snow and runs the simulation after, 100% is "
                  "spreading the snow amount during the whole wimulation time."),
        min_mip_parameter(MIP_Accuracy::_16m),
        parameter("iterations", "Iterations count", "", Parameter_Default::of(graph::Integer{40}), 1, 1000, 4,
                  "Number of simulation steps."),
        parameter("snow_hardness", "Snow hardness", "%", Parameter_Default::of(20.0), 0, 100, 1,
                  "Hardness of the snow. Higher values will require steeper slopes to move, while lower values will "
                  "be much more fluid."),
        parameter("emission_amount", "Emission amount", "meters", Parameter_Default::of(0.5), 0, 5, 4,
                  "Amount of snow injected on the terrain in meters."),
        parameter("mask_cleanup_amount", "Cleanup minimal amount", "meters", Parameter_Default::of(0.05), 0, 1, 3,
                  "Amount of snow ignored in the water mask computation."),
        parameter("mask_max_snow", "Mask max snow", "meters", Parameter_Default::of(1.0), 0, 10, 2,
                  "Amount of snow required to have a mask value of 100%."),
    };
    for (graph::Parameter_Info& p : blending_parameters()) out->parameters.push_back(std::move(p));

    const Texture_Type_Set mask = texture_types({T::Mask});
    out->input_pins = {
        input_pin("Heightmap", "Input heightmap", "input_height", texture_types({T::Heightmap})),
        input_pin("Emission Mask", "Area where the snow is spawned", "input_mask", mask),
        input_pin("Active Mask", "Mask defining where snow is allowed", "active_mask", mask),
        input_pin("Hardness Mask", "Mask modulating the hardness of the snow.", "hardness_mask", mask),
    };
    out->output_pins = {
        output_pin("Output", "Heightmap including the snow.", "output_main", texture_types({T::Heightmap})),
        output_pin("Snow", "Mask defining area covered by snow.", "output_mask", mask),
    };

    out->curves = {{"Output mask remap", Ramp_type::Ramp_up_short_left, true}};
    out->textures = {
        texture("out_flow_snow", T::FourFloat, Texture_Allocation::Temporary, Texture_Scaling::Identical, false, true),
        texture("snow", T::OneFloat, Texture_Allocation::Temporary, Texture_Scaling::Identical, true, true),
    };
    out->shaders = {
        shader(ShaderStage::Pre, "filter_snow_pre", L::Zero, L::Max),
        shader(ShaderStage::Main, "filter_snow_main_init", L::Node_Limit, L::Zero),
        shader(ShaderStage::Main, "filter_snow_main_1", L::Node_Limit, L::Zero),
        shader(ShaderStage::Main, "filter_snow_main_2", L::Node_Limit, L::Zero),
        shader(ShaderStage::Post, "filter_snow_post", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
    };
    out->stage_execution = {simulation_main_stage()};
}

}  // namespace relvyn::nodes

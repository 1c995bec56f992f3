// "Shore": descriptor, parameter rows and update. The distance field, the relief and the sand flow are
// the node's techniques; the sand flows coarse to fine (simulation_filter.h).
#include "relvyn/nodes/node_filter_shore.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    const auto* n = checked_node<Node_Filter_Shore>(node);
    if (!n) return;
    if (tab == "Main")
        append_rows(rows, {"shore_intensity", "shore_intensity_modulation"});
    else if (tab == "Seashore")
        append_rows(rows, {"seashore_distance", "seashore_modulation", "#curveData0"});
    else if (tab == "Nearshore")
        append_rows(rows, {"nearshore_distance", "nearshore_modulation", "#curveData1"});
    else if (tab == "Sand")
        append_rows(rows, {"sand_amount", "min_mip", "#equalizer", "iterations", "slope_limit_sand", "#curveData4"});
    else if (tab == "Mask")
        append_rows(rows, {"#curveData2", "mask_max_sand", "#curveData3"});
    else if (tab == "Before-After Blending")
        append_blending_rows(rows, n->blending_mode);
}

}  // namespace

void build_node_filter_shore_info(Node_Info* out) {
    out->base.label = "Shore";
    out->base.description = "This node represents a heightmap terrace filter.";
    out->base.tabs = {"Main", "Seashore", "Nearshore", "Sand", "Mask", "Before-After Blending"};
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = update_simulation_filter<Node_Filter_Shore>;
    out->gpu_node = true;
    out->has_presets = true;

    out->parameters = {
        parameter("shore_intensity", "Shore intensity", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Overall shore intensity."),
        parameter("shore_intensity_modulation", "Shore intensity modulation", "%", Parameter_Default::of(50.0), 0, 100,
                  1, "Modulation amount of the shore intensity using the modulation mask."),
        parameter("seashore_distance", "Seashore width", "meters", Parameter_Default::of(50.0), 0.01, 512, 1,
                  "Width of the seashore, representing the inland part of the shore."),
        parameter("seashore_modulation", "Seashore modulation", "%", Parameter_Default::of(50.0), 0, 100, 1,
                  "Modulation of the width of the seashore using the modulation mask."),
        parameter("nearshore_distance", "Nearshore width", "meters", Parameter_Default::of(50.0), 0.01, 512, 1,
                  "Width of the nearshore, representing the underwate part of the shore."),
        parameter("nearshore_modulation", "Nearshore modulation", "%", Parameter_Default::of(50.0), 0, 100, 1,
                  "Modulation of the width of the nearshore using the modulation mask."),
        parameter("sand_amount", "Sand amount", "meters", Parameter_Default::of(2.0), 0, 10, 1,
                  "Amount of sand dropped on the shore area."),
        min_mip_parameter(MIP_Accuracy::_4m),
        parameter("iterations", "Iterations count", "", Parameter_Default::of(graph::Integer{350}), 1, 1500, 1,
                  "Number of simulation steps for the sand deposit."),
        parameter("slope_limit_sand", "Slope limit sand", "°", Parameter_Default::of(45.0), 0, 90, 1,
                  "Maximal slope of the sand before flowing."),
        parameter("mask_max_sand", "Mask max sand", "meters", Parameter_Default::of(0.5), 0, 10, 1,
                  "Amount of sand required to have a mask value of 100%."),
    };
    for (graph::Parameter_Info& p : blending_parameters("terrain")) out->parameters.push_back(std::move(p));

    out->input_pins = {
        input_pin("Heightmap", "Terrain input map", "input_heightmap", texture_types({T::Heightmap})),
        input_pin("Mask", "Modulating mask", "input_mask", texture_types({T::Mask})),
    };
    out->output_pins = {
        output_pin("Heightmap", "Heightmap with shore.", "output_main", texture_types({T::Heightmap})),
        output_pin("Shore Mask", "Shore intensity mask.", "output_mask", texture_types({T::Mask})),
        output_pin("Sand Mask", "Sand amount mask.", "output_mask2", texture_types({T::Mask})),
    };
    out->curves = {
        {"Seashore profile", Ramp_type::Ramp_up, false},       {"Nearshore profile", Ramp_type::Ramp_down, false},
        {"Shore mask remap", Ramp_type::Ramp_up_down, false},  {"Sand mask remap", Ramp_type::Ramp_up, false},
        {"Sand distribution", Ramp_type::Ramp_up_down, false},
    };
    constexpr auto temp = Texture_Allocation::Temporary;
    constexpr auto same = Texture_Scaling::Identical;
    out->textures = {
        texture("landmass_mask", T::FourFloat, temp, same, true, false),         // jump-flooding seeds (water, land)
        texture("out_flow_sand", T::FourFloat, temp, same, false, true),         // towards top, left, right, bottom
        texture("out_flow_sand_corner", T::FourFloat, temp, same, false, true),  // towards the four corners
        texture("sand", T::OneFloat, temp, same, true, true),
    };
    out->shaders = {
        shader(ShaderStage::Pre, "filter_shore_create_mask_pre", L::Zero, L::Zero),
        // One jump-flooding pass per level of the range: log2(resolution) passes at level 0.
        shader(ShaderStage::Pre, "filter_shore_JF_pre", L::Zero, L::Max, false, true),
        shader(ShaderStage::Pre, "filter_shore_relief_adjust", L::Zero, L::Zero, false, false, true),
        shader(ShaderStage::PreSecondary, "filter_shore_init_sand", L::One, L::Max, false, true, true),
        shader(ShaderStage::InnerPre, "filter_shore_main_init", L::Node_Limit, L::Zero),
        shader(ShaderStage::Main, "filter_shore_main_1", L::Node_Limit, L::Zero),
        shader(ShaderStage::Main, "filter_shore_main_2", L::Node_Limit, L::Zero),
        shader(ShaderStage::Post, "filter_shore_post", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask2_R", L::One, L::Max),
    };
    out->stage_execution = {
        {ShaderStage::Pre, Stage_execution_type::Iterate_mip_times},
        simulation_main_stage(),
    };
}

}  // namespace relvyn::nodes

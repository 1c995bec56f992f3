// "Slice Extract": descriptor and parameter rows. The distance to the slice border is the Shore's
// two-seed jump flooding, run on the thresholded mask.
#include "relvyn/nodes/node_heightmap_slice_extract.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    if (!checked_node<Node_Heightmap_Slice_Extract>(node)) return;
    if (tab == "Main")
        append_rows(rows, {"slice_selection", "offset", "warp_amplitude"});
    else if (tab == "Inner")
        append_rows(rows, {"inner_distance_from_mask", "inner_height_scale", "#curveData0"});
    else if (tab == "Outer")
        append_rows(rows, {"outer_distance_from_mask", "outer_height_scale", "#curveData1"});
}

}  // namespace

void build_node_heightmap_slice_extract_info(Node_Info* out) {
    out->base.label = "Slice Extract";
    out->base.description = "Generate a heightmap based on a mask slice.";
    out->base.tabs = {"Main", "Inner", "Outer"};
    out->base.vtable.init = init;  // the common init and nothing else
    out->base.vtable.get_parameters = get_parameters;
    out->gpu_node = true;

    out->parameters = {
        parameter("slice_selection", "Slice selection threshold", "%", Parameter_Default::of(50.0), 0, 100, 1,
                  "All mask values under the given threshold are out of the slice, all mask values above the given "
                  "threshold are in the slice."),
        parameter("offset", "Offset", "meters", Parameter_Default::of(100.0), 0, 500, 1,
                  "Vertical offset in meters of the whole terrain."),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("inner_distance_from_mask", "Max inner distance", "meters", Parameter_Default::of(200.0), 0, 1000, 1,
                  "Maximal distance expansion inside the slice."),
        parameter("inner_height_scale", "Inner height scale", "meters", Parameter_Default::of(150.0), -1000, 1000, 1,
                  "Elevation of the inner part of the slice."),
        parameter("outer_distance_from_mask", "Max outer distance", "meters", Parameter_Default::of(200.0), 0, 1000, 1,
                  "Maximal distance expansion outside the slice."),
        parameter("outer_height_scale", "Outer height scale", "meters", Parameter_Default::of(150.0), -1000, 1000, 1,
                  "Elevation of the outer part of the slice."),
    };

    out->input_pins = {
        input_pin("Mask", "Mask used as source of the extracted slice.", "input_mask", texture_types({T::Mask})),
        input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain})),
    };
    out->output_pins = {
        output_pin("Heightmap", "Heightmap of the terrain.", "output_main", texture_types({T::Heightmap}))};
    out->curves = {{"Inner land profile", Ramp_type::Ramp_up, false},
                   {"Outer land profile", Ramp_type::Ramp_up, false}};
    // The jump-flooding seeds: nearest outside texel, nearest inside texel.
    out->textures = {
        texture("landmass_mask", T::FourFloat, Texture_Allocation::Temporary, Texture_Scaling::Identical, true, false)};
    out->shaders = {
        shader(ShaderStage::Pre, "heightmap_slice_extract_create_mask_pre", L::Zero, L::Zero),
        shader(ShaderStage::Pre, "heightmap_slice_extract_JF_pre", L::Zero, L::Max, false, true),
        shader(ShaderStage::Pre, "heightmap_slice_extract_relief_adjust", L::Zero, L::Zero, false, false, true),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
    };
    // Main has no shaders; it is listed as walking per level all the same.
    out->stage_execution = {
        {ShaderStage::Pre, Stage_execution_type::Iterate_mip_times},
        {ShaderStage::Main, Stage_execution_type::Iterate_per_mip},
    };
}

}  // namespace relvyn::nodes

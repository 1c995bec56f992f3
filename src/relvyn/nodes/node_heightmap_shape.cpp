// The Shape node: descriptor and the rows of its two tabs, which follow the shape and masking kinds.
#include "relvyn/nodes/node_heightmap_shape.h"

#include <array>

#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const auto* node = graph::node_as<Node_Heightmap_Shape>(gnode);
    if (!node || !res) return;
    if (tab == "Main") {
        for (const char* row : {"position", "rotation", "rotation_pivot", "scale", "amplitude", "width"})
            res->emplace_back(row);
        // Ramp and Crescent ignore the inner width.
        if (node->shape_type != Shape_type::Ramp && node->shape_type != Shape_type::Crescent)
            res->emplace_back("inner_width");
        for (const char* row : {"shape_type", "#curveData0", "#curveData2", "warp_amplitude", "offset"})
            res->emplace_back(row);
    } else if (tab == "Masking") {
        res->emplace_back("shape_masking_type");
        if (node->shape_masking_type != Shape_masking_type::None) {
            res->emplace_back("masking_amplitude");
            res->emplace_back("#curveData1");
        }
    }
}

}  // namespace

void build_node_heightmap_shape_info(Node_Info* out) {
    out->base.label = "Shape";
    out->base.description = "Basic shape heightmap generator.";
    out->base.tabs = {"Main", "Masking"};
    out->base.vtable.get_parameters = get_parameters;
    out->gpu_node = true;
    out->has_presets = true;

    const auto zero2 = Parameter_Default::of(std::array<f64, 2>{0, 0});
    out->parameters = {
        parameter("position", "Position", "meters", zero2, -1024, 1024, 1, "Center position of the shape."),
        parameter("rotation", "Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1, "Orientation of the shape."),
        parameter("rotation_pivot", "Rotation pivot", "meters", zero2, -1024, 1024, 1,
                  "Pivot used for the orientation of the shape."),
        parameter("scale", "Scale", "meters", Parameter_Default::of(800.0), 1, 4096, 1, "Scale of the shape."),
        parameter("amplitude", "Relative height", "%", Parameter_Default::of(25.0), 1, 100, 1,
                  "Maximum altitude of the terrain relative to its scale."),
        parameter("width", "Relative width", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Relative width of the shape."),
        parameter("inner_width", "Inner width", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Percentage of inner filling of the shape."),
        parameter("shape_type", "Shape type", Parameter_Default::of(Shape_type::Cone), "Type of shape."),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(100.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("offset", "Offset", "meters", Parameter_Default::of(0.0), -512, 512, 1,
                  "Global offset of the height of the terrain."),
        parameter("shape_masking_type", "Masking type", Parameter_Default::of(Shape_masking_type::None),
                  "Type of the secondary masking shape."),
        parameter("masking_amplitude", "Masking amplitude", "%", Parameter_Default::of(100.0), 0.5, 100, 1,
                  "Width of the secondary shape masking."),
    };
    out->input_pins = {input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain}))};
    out->output_pins = {
        output_pin("Output", "Heightmap of the terrain.", "output_main", texture_types({T::Heightmap}))};
    out->curves = {{"Height remap", Ramp_type::Ramp_up, false},
                   {"Masking", Ramp_type::All_on, false},
                   {"Width remap", Ramp_type::All_on, false}};
    out->shaders = {shader(ShaderStage::Main, "heightmap_shape", L::Zero, L::Zero),
                    shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max)};
}

}  // namespace relvyn::nodes

// "Mask transform": descriptor and parameter rows.
#include "relvyn/nodes/node_mask_transform.h"

#include <array>

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// The node's values play no part in the choice of rows; the type check only keeps other nodes from
// getting them. Rows appear in the order written here, not in that of the parameter list, and an
// unknown tab adds nothing.
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    if (!checked_node<Node_Mask_Transform>(node)) return;
    if (tab == "Main")
        append_rows(rows,
                    {"position", "rotation", "rotation_pivot", "scale", "warp_amplitude", "#curveData0", "offset"});
    else if (tab == "Border")
        append_rows(rows, {"in_width", "out_width", "flip_h", "flip_v", "mirror_h", "mirror_v"});
}

}  // namespace

// Only the rows callback is installed. The update entry and the presets flag keep the values that
// out comes with, unlike in the builders of "Mask Splatter" and "Tile Mask", which set both.
void build_node_mask_transform_info(Node_Info* out) {
    out->base.label = "Mask transform";
    out->base.description = "Transform a heightmap position, rotation and scale.";
    out->base.tabs = {"Main", "Border"};
    out->base.vtable.get_parameters = get_parameters;
    out->gpu_node = true;

    // Shared by position and rotation_pivot. Two elements are needed because both fields are
    // f64[2] in the record.
    const auto zero2 = Parameter_Default::of(std::array<f64, 2>{0, 0});
    // Each name is also a field of Node_Mask_Transform, and each one is listed in a tab by
    // get_parameters; a new parameter needs all three places. The record starts with a scale of 0,
    // which lies outside the range of 1 to 4096 given here, so the default of 1024 meters has to
    // come from this list. Both border widths default to 0, which means no fading: with in_width
    // at 100 the fade on the input element is 100 meters wide.
    out->parameters = {
        parameter("position", "Position", "meters", zero2, -1024, 1024, 1, "Center position of the terrain element."),
        parameter("rotation", "Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1,
                  "Orientation of the terrain element."),
        parameter("rotation_pivot", "Rotation pivot", "meters", zero2, -1024, 1024, 1,
                  "Pivot used for the orientation of the terrain element."),
        parameter("scale", "Scale", "meters", Parameter_Default::of(1024.0), 1, 4096, 1,
                  "Scale of the terrain element. "),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(35.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin. "),
        parameter("offset", "Offset", "", Parameter_Default::of(0.0), -1, 1, 1,
                  "Global offset of the terrain element."),
        parameter("in_width", "Width input map", "meters", Parameter_Default::of(0.0), 0, 2048, 1,
                  "Fading edges distance on the input element."),
        parameter("out_width", "Width output map", "meters", Parameter_Default::of(0.0), 0, 2048, 1,
                  "Fading edges distance on the final mask."),
        parameter("flip_h", "Flip horizontally", Parameter_Default::of(false), "Flip the element horizontally."),
        parameter("flip_v", "Flip vertically", Parameter_Default::of(false), "Flip the element vertically."),
        parameter("mirror_h", "Mirror horizontally", Parameter_Default::of(false),
                  "Mirror the placement of the element on the horizontal axis."),
        parameter("mirror_v", "Mirror vertically", Parameter_Default::of(false),
                  "Mirror the placement of the element on the vertical axis."),
    };

    // Both pins take the flat terrain types only, with no planet mask or planet domain, unlike the
    // pins of "Mask Splatter". The input mask is also the source of the pyramid that the Pre
    // stages below build before Main runs.
    out->input_pins = {
        input_pin("Input Mask", "Heightmap of the element to transform.", "input_main", texture_types({T::Mask})),
        input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain})),
    };
    out->output_pins = {
        output_pin("Mask", "Represents a heightmap modulated by noise.", "output_mask", texture_types({T::Mask}))};
    // Curve 1 is read by no stage; it is kept and saved like any curve.
    out->curves = {{"Final remap", Ramp_type::Ramp_up, false}, {"Mask remap", Ramp_type::Ramp_up, false}};
    // The min/max/average pyramid of the input mask.
    out->textures = {
        texture("output_mipgen", T::FourHalf, Texture_Allocation::Temporary, Texture_Scaling::Half, false, true)};
    // The pyramid's first level is read through a mask sampler: the heightmap form of the technique takes
    // 32-bit float inputs only.
    out->shaders = {
        shader(ShaderStage::Pre, "mask_mip_min_max_avg_init", L::Zero, L::Zero),
        shader(ShaderStage::Pre, "height_mip_min_max_avg_loop", L::One, L::Max),
        shader(ShaderStage::Main, "mask_transform", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

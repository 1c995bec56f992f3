// The Warp Shape node: descriptor and parameter rows.
#include "relvyn/nodes/node_warp_shape.h"

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

// The rows depend on the tab alone, and the three names tested are the ones the builder puts in
// its tabs. Renaming a tab in one place only would leave it empty, since an unknown name adds
// nothing.
void get_parameters(graph::Node*, std::string_view tab, std::vector<std::string>* res) {
    if (tab == "Main") {
        append_rows(res, {"position", "rotation", "rotation_pivot", "scale", "amplitude_meters", "warp_amplitude",
                          "attract", "rotate", "spiral_rotation"});
    } else if (tab == "Modulation") {
        // Each axis forms a block: its curve first, then amplitude, phase, scale and tiling.
        // #curveData0 and #curveData1 pick curves by position, so the horizontal one has to stay
        // first in the curves table.
        append_rows(res, {"#curveData0", "horizontal_modulation_amplitude", "horizontal_modulation_phase",
                          "horizontal_modulation_frequency", "horizontal_tiling", "#curveData1",
                          "vertical_modulation_amplitude", "vertical_modulation_phase",
                          "vertical_modulation_frequency", "vertical_tiling"});
    } else if (tab == "Bias") {
        // The bias has a tab of its own, and both of its parameters start at 0, so opening it on a
        // new node shows a bias without effect.
        append_rows(res, {"bias_rotation", "bias_amplitude"});
    }
}

}  // namespace

// Describes the node entirely as data: each table is assigned whole, so filling the same
// descriptor again replaces the previous contents instead of adding to them.
void build_node_warp_shape_info(Node_Info* out) {
    using graph::Parameter_Default;
    using L = Shader_execution_mip_level;
    using Pair = std::array<f64, 2>;
    out->base.label = "Warp Shape";
    out->base.description = "This node represents a warp based on shapes.";
    out->base.tabs = {"Main", "Modulation", "Bias"};
    out->has_presets = true;
    // At these defaults attract, rotate, spiral and bias are all 0, while both modulation
    // amplitudes are 50 %, so a new node gets its form from the two curves. The spiral only
    // modulates rotate: with rotate at 0°, even a spiral of 100 % has nothing to act on. The two
    // parameters named as frequencies are lengths in meters, shown as scales; raising one from 512
    // to 1024 makes the distortion broader, not denser.
    out->parameters = {
        parameter("position", "Position", "meters", Parameter_Default::of(Pair{0, 0}), -1024, 1024, 1,
                  "Center position of the noise."),
        parameter("rotation", "Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1, "Orientation of the noise."),
        parameter("rotation_pivot", "Rotation pivot", "meters", Parameter_Default::of(Pair{0, 0}), -1024, 1024, 1,
                  "Pivot used for the orientation of the noise."),
        parameter("scale", "Scale", "meters", Parameter_Default::of(1280.0), 1, 4096, 1, "Scale of the noise."),
        parameter("amplitude_meters", "Output warp amplitude", "meters", Parameter_Default::of(128.0), 1, 512, 1,
                  "Maximum amplitude of the warping in meters."),
        parameter("warp_amplitude", "Input warp amplitude modulation", "%", Parameter_Default::of(100.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("attract", "Attract", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Distortion of the warp toward the center point. Positive values are attracting toward the center, "
                  "negative values are repulsing away from the center."),
        parameter("rotate", "Rotate", "°", Parameter_Default::of(0.0), -180, 180, 1,
                  "Rotation of the warp orientation."),
        parameter("spiral_rotation", "Spiral rotate", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Modulation of the rotation of the warp orientation. Rotate needs to be different than 0° in order "
                  "to see the effect of this parameter."),
        parameter("horizontal_modulation_amplitude", "Horizontal amplitude", "%", Parameter_Default::of(50.0), 0, 100,
                  2, "Amplitude of the horizontal distortion."),
        parameter("horizontal_modulation_phase", "Horizontal  phase", "°", Parameter_Default::of(0.0), -180, 180, 1,
                  "Phase of the horizontal distortion."),
        parameter("horizontal_modulation_frequency", "Horizontal scale", "meters", Parameter_Default::of(512.0), 0,
                  1024, 1, "Scale of the horizontal distortion."),
        parameter("horizontal_tiling", "Horizontal distortion tiling", Parameter_Default::of(true),
                  "Defines if the distortion is repeated or just applied once."),
        parameter("vertical_modulation_amplitude", "Vertical amplitude", "%", Parameter_Default::of(50.0), 0, 100, 2,
                  "Amplitude of the vertical distortion."),
        parameter("vertical_modulation_phase", "Vertical phase", "°", Parameter_Default::of(0.0), -180, 180, 1,
                  "Phase of the vertical distortion."),
        parameter("vertical_modulation_frequency", "Vertical scale", "meters", Parameter_Default::of(512.0), 0, 1024,
                  1, "Scale of the vertical distortion."),
        parameter("vertical_tiling", "Vertical distortion tiling", Parameter_Default::of(true),
                  "Defines if the distortion is repeated or just applied once."),
        parameter("bias_rotation", "Bias rotation", "°", Parameter_Default::of(0.0), -180, 180, 1,
                  "Direction of the bias."),
        parameter("bias_amplitude", "Bias amplitude", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Amplitude of the bias."),
    };
    // The two inputs play different parts: Warp bends the coordinates at which the shape is
    // evaluated, with warp_amplitude as its strength, and Modulation takes a mask, not a domain.
    out->input_pins = {
        input_pin("Warp", "Domain map/coordinates", "input_warp", texture_types({Texture_Type::Domain})),
        input_pin("Modulation", "Modulation map", "input_modulation", texture_types({Texture_Type::Mask})),
    };
    // The output has the same texture type as the Warp input, so shapes can be chained one into
    // the next.
    out->output_pins = {
        output_pin("Warp", "Represents a warp based on noise.", "output_warp", texture_types({Texture_Type::Domain})),
    };
    // Order matters: entry 0 is shown by the #curveData0 row and entry 1 by #curveData1.
    // Exchanging them would put the vertical curve above the horizontal sliders. Both start from
    // the same smooth ramp that rises and falls again.
    out->curves = {{"Horizontal shape", Ramp_type::Ramp_up_down_smooth, false},
                   {"Vertical shape", Ramp_type::Ramp_up_down_smooth, false}};
    // Main produces level 0 and Post the levels from 1 to the last, built from what Main wrote.
    // The Post shader is the one the other terrain warps use, so changing it affects them too.
    out->shaders = {
        shader(ShaderStage::Main, "warp_shape", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_warp_RG", L::One, L::Max),
    };
    // Without this entry the tabs declared above would not get their rows from the function in
    // this file.
    out->base.vtable.get_parameters = get_parameters;
}

}  // namespace relvyn::nodes

// "Blend Mask": descriptor and parameter rows.
#include "relvyn/nodes/node_mask_blend.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/mask_combining.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// The list depends on the record's current values. With a mode that is not smooth and both adjust
// flags off it has five rows: `blend_mode`, `blend_intensity`, `#curveData2`, `adjust_A` and
// `adjust_B`. A smooth mode adds one row and each flag adds two, so the longest list has ten.
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    const auto* n = checked_node<Node_Mask_Blend>(node);
    if (!n || tab != "Main") return;
    rows->emplace_back("blend_mode");
    // The smoothness is read by the two smooth operators only.
    if (mask_blending_is_smooth(n->blend_mode)) rows->emplace_back("soft_radius");
    append_rows(rows, {"blend_intensity", "#curveData2", "adjust_A"});
    // The flag's own row is added whatever its value, because it is the switch that brings back
    // the range and curve rows after they have been hidden.
    if (n->adjust_A) append_rows(rows, {"inputA_range", "#curveData0"});
    rows->emplace_back("adjust_B");
    if (n->adjust_B) append_rows(rows, {"inputB_range", "#curveData1"});
}

}  // namespace

void build_node_mask_blend_info(Node_Info* out) {
    out->base.label = "Blend Mask";
    out->base.description = "This node represents a heightmap blend filter.";
    out->base.tabs = {"Main"};
    // Only the row procedure is set here; `update` keeps whatever value the `Node_Info` came with.
    out->base.vtable.get_parameters = get_parameters;
    out->gpu_node = true;

    // Shared by the foreground and background ranges. It equals the 0 to 100 limits of those rows,
    // so by default neither range leaves out a part of its mask.
    const auto full_range = Parameter_Default::of(graph::Min_Max_Float{{0, 100}});
    // These defaults are separate from the initialisers in the record: `blend_intensity` is 100
    // here but 0 in `Node_Mask_Blend`. A change to one does not carry over to the other.
    out->parameters = {
        parameter("blend_mode", "Blend mode", Parameter_Default::of(Mask_Blending::Alpha),
                  "Blending mode used to combine the 2 masks."),
        parameter("soft_radius", "Smoothness", "%", Parameter_Default::of(100.0), 1, 100, 1,
                  "Blending radius used for soft min/max/alpha blending. Larger radius will ensure smoother "
                  "transition."),
        parameter("blend_intensity", "Blend intensity", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Percentage of blending between the background and foreground."),
        parameter("adjust_A", "Adjust foreground", Parameter_Default::of(false),
                  "Allow adjusting the foreground mask."),
        parameter("inputA_range", "Foreground range", "%", full_range, 0, 100, 1,
                  "Range of values used in the foreground mask."),
        parameter("adjust_B", "Adjust background", Parameter_Default::of(false),
                  "Allow adjusting the background mask."),
        parameter("inputB_range", "Background range", "%", full_range, 0, 100, 1,
                  "Range of values used in the background mask."),
    };

    const Texture_Type_Set masks = texture_types({T::Mask, T::Planet_Mask});
    out->input_pins = {
        input_pin("Foreground", "Foreground mask", "input_foreground", masks),
        input_pin("Background", "Background mask", "input_background", masks),
        input_pin("Weight", "Weight", "input_weight", masks),
    };
    out->output_pins = {output_pin("Mask", "Represents the blended heightmap.", "output_mask", masks)};
    // The order is part of the contract with `get_parameters`, which names curves by index: 0 goes
    // with the foreground rows, 1 with the background rows, and 2 is the weight curve that is
    // shown at all times. Reordering this list would put the wrong curve under a row.
    out->curves = {
        {"Foreground remap", Ramp_type::Ramp_up, false},
        {"Background remap", Ramp_type::Ramp_up, false},
        {"Weight remap", Ramp_type::Ramp_up, false},
    };
    // Main runs at level 0 only, so the coarser levels of the output depend on the Post stage that
    // follows it.
    out->shaders = {
        shader(ShaderStage::Main, "mask_blend", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

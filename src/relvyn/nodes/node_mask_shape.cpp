// "Mask Shape": descriptor and parameter rows.
#include "relvyn/nodes/node_mask_shape.h"

#include <array>

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/mask_combining.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// This type spells its combining tab with a lower-case m.
constexpr std::string_view COMBINING_TAB = "Combining masks";

// Which rows appear depends on shape_type, shape_masking_type and the combining operation, so the
// rows need to be fetched again when one of these changes.
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    const auto* n = checked_node<Node_Mask_Shape>(node);
    if (!n) return;
    if (tab == "Main") {
        // `rotation_pivot` is on no tab.
        append_rows(rows, {"position", "rotation", "scale", "width"});
        // Ramp and Crescent have no row for the inner filling. The value stays in the record and
        // returns with the row when another shape is picked.
        if (n->shape_type != Shape_type::Ramp && n->shape_type != Shape_type::Crescent)
            rows->emplace_back("inner_width");
        // Curve 0 remaps the height and curve 2 the width. Curve 1 is left out here because it
        // belongs to the Masking tab.
        append_rows(rows, {"shape_type", "#curveData0", "#curveData2", "warp_amplitude"});
    } else if (tab == "Masking") {
        rows->emplace_back("shape_masking_type");
        // With no secondary shape there is nothing for the amplitude or the masking curve to act
        // on, so the tab shrinks to the type selector, which is always there to switch masking on.
        if (n->shape_masking_type != Shape_masking_type::None) append_rows(rows, {"masking_amplitude", "#curveData1"});
    } else if (tab == COMBINING_TAB) {
        append_mask_combining_rows(n->input_mask_operation, rows);
    }
}

}  // namespace

void build_node_mask_shape_info(Node_Info* out) {
    out->base.label = "Mask Shape";
    out->base.description = "This node represents a mask based on a shape.";
    // The local constant is used both here and in get_parameters. The comparison is
    // case-sensitive, so using the shared MASK_COMBINING_TAB in just one of the two places would
    // leave the tab without rows. A string_view does not convert to std::string implicitly, hence
    // the explicit conversion.
    out->base.tabs = {"Main", "Masking", std::string(COMBINING_TAB)};
    out->base.vtable.get_parameters = get_parameters;
    out->gpu_node = true;
    out->has_presets = true;

    const auto zero2 = Parameter_Default::of(std::array<f64, 2>{0, 0});
    // rotation_pivot is declared although no tab lists it, so it starts at its default of (0, 0)
    // and the rows offer no way to change it. masking_amplitude has a lower limit of 0.5, which
    // keeps a secondary shape of zero width out of the offered range.
    out->parameters = {
        parameter("position", "Position", "meters", zero2, -1024, 1024, 1, "Center position of the shape."),
        parameter("rotation", "Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1, "Orientation of the shape."),
        parameter("rotation_pivot", "Rotation pivot", "meters", zero2, -1024, 1024, 1,
                  "Pivot used for the orientation of the shape."),
        parameter("scale", "Scale", "meters", Parameter_Default::of(800.0), 1, 4096, 1, "Scale of the shape."),
        parameter("width", "Relative width", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Relative width of the shape."),
        parameter("inner_width", "Inner width", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Percentage of inner filling of the shape."),
        parameter("shape_type", "Shape type", Parameter_Default::of(Shape_type::Cone), "Type of shape."),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(100.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("shape_masking_type", "Masking type", Parameter_Default::of(Shape_masking_type::None),
                  "Type of the secondary masking shape."),
        parameter("masking_amplitude", "Masking amplitude", "%", Parameter_Default::of(100.0), 0.5, 100, 1,
                  "Width of the secondary shape masking."),
    };
    // Has to follow the assignment above, which would otherwise discard these entries.
    for (graph::Parameter_Info& p : mask_combining_parameters()) out->parameters.push_back(std::move(p));

    out->input_pins = {
        input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain})),
        background_mask_pin(texture_types({T::Mask})),
    };
    out->output_pins = {output_pin("Mask", "Output mask.", "output_mask", texture_types({T::Mask}))};
    // The order fixes the curve numbers used in get_parameters: 0 for height, 1 for masking, 2 for
    // width. The height curve starts as a rising ramp, while the other two start fully on.
    out->curves = {
        {"Height remap", Ramp_type::Ramp_up, false},
        {"Masking", Ramp_type::All_on, false},
        {"Width remap", Ramp_type::All_on, false},
    };
    // Main handles mip level 0, and Post then handles level 1 to the last from the R channel
    // version of the shared mip shader.
    out->shaders = {
        shader(ShaderStage::Main, "mask_shape", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

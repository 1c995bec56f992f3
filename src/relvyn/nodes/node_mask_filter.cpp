// "Mask Filter": descriptor and parameter rows.
#include "relvyn/nodes/node_mask_filter.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// The type has no tabs: every tab name gets all four rows.
void get_parameters(graph::Node* node, std::string_view, std::vector<std::string>* rows) {
    if (!checked_node<Node_Mask_Filter>(node)) return;
    // The rows do not depend on the chosen filter type, so switching it leaves the list unchanged.
    append_rows(rows, {"mask_filter_type", "radius", "intensity", "post_blur_radius"});
}

}  // namespace

void build_node_mask_filter_info(Node_Info* out) {
    out->base.label = "Mask Filter";
    out->base.description = "This node represents a mask filter.";
    // No tabs are assigned in this builder, which is why the row procedure ignores the tab name.
    out->base.vtable.get_parameters = get_parameters;
    out->gpu_node = true;
    out->has_presets = true;

    // The lower limit of 0.01 keeps `radius` above zero, and `intensity` may reach 500 %, five
    // times the default. `post_blur_radius` has a `graph::Integer` default, unlike the doubles
    // around it, so its type must stay in step with the record's field.
    out->parameters = {
        parameter("mask_filter_type", "Filter type", Parameter_Default::of(Mask_Filter_Type::Gaussian_blur),
                  "Type of filter applied to the mask."),
        parameter("radius", "Radius", "meters", Parameter_Default::of(50.0), 0.01, 512, 3,
                  "Radius of the filter applied to the mask."),
        parameter("intensity", "Intensity", "%", Parameter_Default::of(100.0), 0, 500, 1,
                  "Intensity of the filter applied to the mask."),
        parameter("post_blur_radius", "Post blur radius", "", Parameter_Default::of(graph::Integer{3}), 1, 10, 1,
                  "Blur applied after the main filter."),
    };

    // Shared by the three inputs and the output, so a planet mask cannot be connected to any of
    // them.
    const Texture_Type_Set mask = texture_types({T::Mask});
    out->input_pins = {
        input_pin("Mask", "Input mask", "input_mask", mask),
        input_pin("Radius Mask", "Radius scale map", "input_radius", mask),
        input_pin("Intensity Mask", "Intensity scale map", "input_intensity", mask),
    };
    out->output_pins = {output_pin("Mask", "Filtered mask.", "output_mask", mask)};
    // The intermediate results of the separable passes.
    out->textures = {
        texture("temp_mask", T::Mask, Texture_Allocation::Temporary, Texture_Scaling::Identical, true, true)};
    // Three Main techniques work at level 0 and their order matters: the two separable passes
    // leave their results in `temp_mask` before `mask_filter` runs. Post comes last because it
    // builds the coarser levels from the finished mask.
    out->shaders = {
        shader(ShaderStage::Main, "mask_filter_h", L::Zero, L::Zero),
        shader(ShaderStage::Main, "mask_filter_v", L::Zero, L::Zero),
        shader(ShaderStage::Main, "mask_filter", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

// The Blend Warp node: descriptor and parameter rows.
#include "relvyn/nodes/node_warp_blend.h"

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

// The node argument is unnamed because the rows depend on the tab alone.
void get_parameters(graph::Node*, std::string_view tab, std::vector<std::string>* res) {
    // A name with a leading # is not a parameter: #curveData0 stands for the first entry of the
    // curves table, "Weight remap". A tab other than "Main" adds nothing.
    if (tab == "Main") append_rows(res, {"blend_mode", "blend_intensity", "#curveData0"});
}

}  // namespace

void build_node_warp_blend_info(Node_Info* out) {
    using graph::Parameter_Default;
    using L = Shader_execution_mip_level;
    // Shared by both inputs and the output, so that a blended warp can feed another blend.
    const Texture_Type_Set domain = texture_types({Texture_Type::Domain});
    out->base.label = "Blend Warp";
    out->base.description = "This node represents a heightmap blend filter.";
    out->base.tabs = {"Main"};
    out->has_presets = false;
    out->parameters = {
        parameter("blend_mode", "Blend mode", Parameter_Default::of(Warp_Blending::Alpha),
                  "Defines how the 2 layers of warping will be blended."),
        parameter("blend_intensity", "Blend intensity", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Intensity of the blending of the warpings."),
    };
    // These pin names and the shader names below are plain strings, so the compiler does not
    // notice a misspelt one.
    out->input_pins = {
        input_pin("Foreground", "Foreground warp", "input_foreground", domain),
        input_pin("Background", "Background warp", "input_background", domain),
        // Unconnected, the weight reads white (1), the default of mask inputs.
        input_pin("Weight", "Weight", "input_weight", texture_types({Texture_Type::Mask})),
    };
    out->output_pins = {output_pin("Warp", "Represents the blended heightmap.", "output_warp", domain)};
    out->curves = {{"Weight remap", Ramp_type::Ramp_up, false}};
    // Main covers level 0 only and Post covers level 1 up to the last, so Post needs the finished
    // result of Main.
    out->shaders = {
        shader(ShaderStage::Main, "warp_blend", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_warp_RG", L::One, L::Max),
    };
    out->base.vtable.get_parameters = get_parameters;
}

}  // namespace relvyn::nodes

// "Mask Adjust": descriptor, parameter rows and update.
#include "relvyn/nodes/node_mask_adjust.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/nodes/terrain_or_planet.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// Appends row names to `rows` in the order they are pushed and never clears the list. A node that
// `checked_node` does not accept, or a tab name other than the two compared here, adds nothing.
// The two names must stay spelled as in `base.tabs` below, since they are matched as plain text.
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    const auto* n = checked_node<Node_Mask_Adjust>(node);
    if (!n) return;
    const bool planet = is_planet(node);
    if (tab == "Main") {
        rows->emplace_back("#curveData0");
        // The frequency bands are re-weighted on terrains only.
        if (!planet) rows->emplace_back("#equalizer");
    } else if (tab == "Before-After Blending") {
        // The same setting exists as two fields: a planet shows the radius in percent, a terrain
        // the one in meters. Only one name is passed on, so the two never appear together.
        append_blending_rows(rows, n->blending_mode, planet ? "soft_radius_percent" : "soft_radius");
    }
}

// The shared update runs first and hands back the typed record; when it returns null, the
// equalizer and the mip limit are left as they were.
void own_update(graph::Node* node) {
    auto* n = terrain_or_planet_update<Node_Mask_Adjust>(node);
    if (!n) return;
    n->node.mip_limit = MIP_Accuracy::_1024m;
    n->node.equalizer.active = true;
    // Derived again on each update, so the flag follows the node if it changes between terrain and
    // planet.
    n->node.equalizer.planet = is_planet(node);
    n->node.equalizer.label = "Frequencies";
}

}  // namespace

void build_node_mask_adjust_info(Node_Info* out) {
    out->base.label = "Mask Adjust";
    out->base.description = "Mask adjustment filter.";
    out->base.tabs = {"Main", "Before-After Blending"};
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = own_update;
    out->gpu_node = true;

    out->parameters = blending_parameters("mask");
    // Has to come after the assignment above, which replaces the whole list and would drop an
    // entry pushed earlier.
    out->parameters.push_back(parameter("soft_radius_percent", "Soft radius", "%", Parameter_Default::of(5.0), 0.01, 20,
                                        3,
                                        "Blending radius used for soft min/max/alpha blending. Larger radius will "
                                        "ensure smoother transition."));

    const Texture_Type_Set masks = texture_types({T::Mask, T::Planet_Mask});
    out->input_pins = {
        input_pin("Mask", "Input mask", "input_mask", masks),
        input_pin("Blend Mask", "Blend modulation mask", "modulation_mask", masks),
    };
    out->output_pins = {output_pin("Mask", "Adjusted mask.", "output_mask", masks)};
    out->curves = {{"Main remap", Ramp_type::Ramp_up, false}};
    // The min/max/average pyramid of the input mask.
    out->textures = {
        texture("output_mipgen", T::FourMask, Texture_Allocation::Temporary, Texture_Scaling::Half, false, true)};
    // The level ranges fit together: Pre prepares level 0 and then the levels from One to Max,
    // Main works at level 0 alone, and Post covers One to Max of the output.
    out->shaders = {
        shader(ShaderStage::Pre, "mask_adjust_pre", L::Zero, L::Zero),
        shader(ShaderStage::Pre, "mask_mip_min_max_avg_loop", L::One, L::Max),
        shader(ShaderStage::Main, "mask_adjust", L::Zero, L::Zero, true),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

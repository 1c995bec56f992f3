// "Colorize": descriptor and parameter rows.
#include "relvyn/nodes/node_color_colorize.h"

#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// "Main" shows the rows of the current mode only; hidden rows keep their values.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* rows) {
    // Unlike a plain cast, node_as lets a node of another type be refused, and the caller then
    // gets no rows. The check has to come before the mode is read.
    const auto* node = graph::node_as<Node_Color_Colorize>(gnode);
    if (!node) return;
    if (tab == "Main") {
        // The mode row is added before the switch, so it appears in each mode and the user can
        // change back.
        rows->emplace_back("colorize_mode");
        // There is no default case: a mode without a case here shows the mode row alone, so a new
        // mode needs its own list.
        switch (node->colorize_mode) {
        case Colorize_Mode::Single_color:
            // With a single color there is nothing to blend, so the "max" color and roughness
            // stand alone and the "min" pair is left out.
            rows->insert(rows->end(), {"ground_color_max", "roughness_max"});
            break;
        case Colorize_Mode::Two_color_interpolation:
            // The second color and roughness join the first, along with one ramp exponent-free
            // control per axis: lightness, green/red and blue/yellow.
            rows->insert(rows->end(), {"ground_color_max", "ground_color_min", "roughness_max", "roughness_min",
                                       "ramp_L", "ramp_a", "ramp_b", "#curveData0"});
            break;
        case Colorize_Mode::Color_gradient:
            // The gradient takes the place of both ground colors, and the chaos rows appear in
            // this mode only. #curveData0 is shared with the two-color mode, so an edit made in
            // one is seen in the other.
            rows->insert(rows->end(), {"#gradientData0", "#curveData0", "chaos_mode", "chaos_hue",
                                       "chaos_saturation", "chaos_value", "chaos_seed", "chaos_scale"});
            break;
        }
    } else if (tab == "Combining colors") {
        // This tab does not depend on the mode, so its curve can be edited in each of them.
        rows->emplace_back("#curveData1");
    }
}

}  // namespace

// The descriptor is the same for all modes: it declares each parameter, curve and gradient up
// front, and get_parameters merely picks which to show. That is why switching modes needs no
// rebuild of the list.
void build_node_color_colorize_info(Node_Info* out) {
    out->base.label = "Colorize";
    out->base.description = "This node represents a heightmap modulated by shape.";
    out->base.tabs = {"Main", "Combining colors"};
    out->base.vtable.get_parameters = get_parameters;
    out->has_presets = true;

    // The default "min" color is half the "max" color in each channel (0.8, 0.3, 0.1 against 0.4,
    // 0.15, 0.05), so the two-color mode starts as a ramp from dark to light of one hue. Both
    // roughness values start at 0.85, so they differ only once one is edited. The chaos amounts
    // start at 0.
    out->parameters = {
        parameter("colorize_mode", "Colorize mode", Parameter_Default::of(Colorize_Mode::Single_color),
                  "Type of color ramp used to colorize the terrain/planet."),
        parameter("ground_color_max", "Ground color max", "", Parameter_Default::of(graph::Color_Rgb{{0.8, 0.3, 0.1}}),
                  0, 1, 1, "Primary color of the terrain/planet."),
        parameter("roughness_max", "Roughness max", "", Parameter_Default::of(0.85), 0.1, 1, 1,
                  "Roughness associated with the primary color of the terrain/planet."),
        parameter("ground_color_min", "Ground color min", "",
                  Parameter_Default::of(graph::Color_Rgb{{0.4, 0.15, 0.05}}), 0, 1, 1,
                  "Secondary color of the terrain/planet."),
        parameter("roughness_min", "Roughness min", "", Parameter_Default::of(0.85), 0, 1, 1,
                  "Roughness associated with the secondary color of the terrain/planet."),
        parameter("ramp_L", "Ramp lightness", "", Parameter_Default::of(1.0), 0.1, 10, 4,
                  "Distribution of the lightness in the color ramp."),
        parameter("ramp_a", "Ramp green/red", "", Parameter_Default::of(1.0), 0.1, 10, 4,
                  "Distribution of the balance of green/red in the color ramp."),
        parameter("ramp_b", "Ramp blue/yellow", "", Parameter_Default::of(1.0), 0.1, 10, 4,
                  "Distribution of the balance of blue/yellow in the color ramp."),
        parameter("chaos_mode", "Chaos mode", Parameter_Default::of(Colorize_Chaos_Mode::Palette_lock),
                  "Defines if the variations will be applied on the color gradient palette or will be applied "
                  "depending on the position on the terrain."),
        parameter("chaos_hue", "Hue chaos", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Amount of hue variations applied."),
        parameter("chaos_saturation", "Saturation chaos", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Amount of saturation variations applied."),
        parameter("chaos_value", "Value chaos", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Amount of value(luminosity) variations applied."),
        parameter("chaos_seed", "Chaos seed", "", Parameter_Default::of(0.0), 0, 1, 1, "Seed used for the variations."),
        parameter("chaos_scale", "Chaos scale", "", Parameter_Default::of(1.0), 0.01, 10, 4,
                  "Scale of the noise used for the variations."),
    };

    // The two mask inputs accept the same types but differ in role: "Mask" weighs the color, while
    // "Gradient Mask" picks the place on the ramp. Linking the wrong one is therefore not caught
    // by type.
    out->input_pins = {
        input_pin("Base Color", "Background color", "input_base_color", texture_types({T::Color, T::Planet_Color})),
        input_pin("Mask", "Mask used as color weight.", "input_mask", texture_types({T::Mask, T::Planet_Mask})),
        input_pin("Gradient Mask", "Mask used to index the color ramp", "input_mask_ramp",
                  texture_types({T::Mask, T::Planet_Mask})),
    };
    out->output_pins = {
        output_pin("Output", "Represents the terrain color.", "output_main", texture_types({T::Color, T::Planet_Color}),
                   /*mipmaps=*/false),
    };

    // Curves are referred to by number: #curveData0 is shown under "Main" and #curveData1 under
    // "Combining colors". Reordering the entries would swap which curve each tab edits.
    out->curves = {{"Color mask", Ramp_type::Ramp_up, false}, {"Mask remap", Ramp_type::Ramp_up, false}};
    out->gradients = {{"Main gradient", Gradient_type::Black_to_white, false}};
    // One shader entry covers the whole node; the chosen mode does not alter this list.
    out->shaders = {shader(ShaderStage::Main, "color_colorize", L::Zero, L::Zero)};
}

}  // namespace relvyn::nodes

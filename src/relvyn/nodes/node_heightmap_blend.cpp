// The Blend Heightmap node: descriptor, parameter rows (terrain or planet) and the update that picks
// the terrain or planet variant of the blend technique.
#include "relvyn/nodes/node_heightmap_blend.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/nodes/terrain_or_planet.h"

namespace relvyn::nodes {

namespace {

// Lists the rows of a tab for the node's current mode and for terrain or planet. If checked_node
// returns null, nothing is appended. The list pointer itself is not tested, so callers have to
// pass a valid one.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const Node_Heightmap_Blend* n = checked_node<Node_Heightmap_Blend>(gnode);
    if (!n) return;
    // Asked once and used twice below, so the offsets and the soft radius are shown in the same
    // unit.
    const bool planet = is_planet(gnode);
    if (tab == "Main") {
        append_rows(res, {"blend_mode", "rebase_foreground"});
        // Each offset exists as two parameters with the same label, one in meters and one in
        // percent of the maximum height. Showing one set only keeps the panel from having two rows
        // called "Foreground offset".
        if (planet)
            append_rows(res, {"foreground_offset_percent", "background_offset_percent", "output_offset_percent"});
        else
            append_rows(res, {"foreground_offset", "background_offset", "output_offset"});
        // Softening has a meaning only for the two soft operators, so its rows are hidden for the
        // others. A terrain in Add mode shows seven rows: two, three offsets, then the intensity
        // and the curve. Soft_maximum on a planet shows nine.
        if (n->blend_mode == Blend_mode::Soft_minimum || n->blend_mode == Blend_mode::Soft_maximum)
            append_rows(res, {planet ? "soft_radius_percent" : "soft_radius", "soft_type"});
        // "#curveData0" is the first entry of out->curves, "Input mask remap"; it is shown for
        // every blend mode.
        append_rows(res, {"blend_intensity", "#curveData0"});
    } else if (tab == "Output Mask") {
        // The second curve, "Output mask remap", is the whole content of this tab.
        res->emplace_back("#curveData1");
    }
}

}  // namespace

// Fills the descriptor of the node: texts, parameters, pins, curves, textures, shader steps and
// the two hooks. The parameter names have to stay equal to the fields of Node_Heightmap_Blend and
// to the names listed in get_parameters.
void build_node_heightmap_blend_info(Node_Info* out) {
    using graph::Parameter_Default;
    using L = Shader_execution_mip_level;
    using T = Texture_Type;
    out->base.label = "Blend Heightmap";
    out->base.description = "Heightmap blend filter.";
    out->base.tabs = {"Main", "Output Mask"};
    out->has_presets = false;
    // One text for both soft_radius and soft_radius_percent, so the tooltip stays the same on
    // terrains and planets while the unit and the upper limit (150 m or 50 %) differ.
    const char* soft_radius_description =
        "Blending radius used for soft min/max/alpha blending. Larger radius will ensure smoother transition.";
    // Panel order, which differs from the record's field order.
    out->parameters = {
        parameter("blend_mode", "Blend mode", Parameter_Default::of(Blend_mode::Add),
                  "Blending mode used to combine the 2 heightmaps."),
        parameter("rebase_foreground", "Rebase foreground", Parameter_Default::of(true),
                  "Sets the minimal height of the foreground to level 0."),
        parameter("foreground_offset", "Foreground offset", "meters", Parameter_Default::of(0.0), -512, 512, 1,
                  "Offset in meters added to the foreground heightmap."),
        parameter("foreground_offset_percent", "Foreground offset", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Offset in percentage of max height added to the foreground heightmap."),
        parameter("background_offset", "Background offset", "meters", Parameter_Default::of(0.0), -512, 512, 1,
                  "Offset in meters added to the background heightmap."),
        parameter("background_offset_percent", "Background offset", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Offset in percentage of max height added to the background heightmap."),
        parameter("output_offset", "Output offset", "meters", Parameter_Default::of(0.0), -512, 512, 1,
                  "Offset in meters added to the final heightmap."),
        parameter("output_offset_percent", "Output offset", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Offset in percentage of max height added to the final heightmap."),
        parameter("soft_radius", "Soft radius", "meters", Parameter_Default::of(10.0), 1, 150, 1,
                  soft_radius_description),
        parameter("soft_radius_percent", "Soft radius", "%", Parameter_Default::of(10.0), 1, 50, 1,
                  soft_radius_description),
        parameter("soft_type", "Softening mode", Parameter_Default::of(Soft_blend_type::Mixed),
                  "Defines where the bled softening is applied."),
        parameter("blend_intensity", "Blend intensity", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Percentage of blending between the background and foreground."),
    };

    // One set for both height inputs and the height output, which lets the same node type work on
    // terrains and on planets. Adding a kind here opens all three pins to it at once.
    const Texture_Type_Set height = texture_types({T::Heightmap, T::Planet_Heightmap});
    // The matching set for masks, used by the Weight input and the Mask output.
    const Texture_Type_Set mask = texture_types({T::Mask, T::Planet_Mask});
    out->input_pins = {
        input_pin("Foreground", "Foreground heightmap", "input_main", height),
        input_pin("Background", "Background heightmap", "input_background", height),
        input_pin("Weight", "Weight", "input_weight", mask),
    };
    out->output_pins = {
        output_pin("Heightmap", "Heightmap of the terrain.", "output_main", height),
        output_pin("Mask", "Area occupied by the foreground heightmap.", "output_mask", mask),
    };
    // The order counts: get_parameters refers to these curves by number, 0 on "Main" and 1 on
    // "Output Mask". Swapping them would put each curve on the wrong tab.
    out->curves = {{"Input mask remap", Ramp_type::Ramp_up, false},
                   {"Output mask remap", Ramp_type::Ramp_up_short_left, false}};
    // Min/max/average pyramid of the Foreground.
    out->textures = {
        texture("output_mipgen", T::FourHalf, Texture_Allocation::Temporary, Texture_Scaling::Half, false, true),
    };
    // The order of the steps matters. The two Main steps build the pyramid, first level zero and
    // then the levels from one up, so it is complete when the Post steps begin. The blend then
    // writes level zero of the outputs, and the last two steps fill the smaller levels of the
    // height and of the mask.
    out->shaders = {
        shader(ShaderStage::Main, "height_mip_min_max_avg_init", L::Zero, L::Zero),
        shader(ShaderStage::Main, "height_mip_min_max_avg_loop", L::One, L::Max),
        shader(ShaderStage::Post, "heightmap_blend", L::Zero, L::Zero, true),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
    out->base.vtable.get_parameters = get_parameters;
    // The shared template is instantiated for this record, so the node has no update function of
    // its own, unlike nodes whose variant depends on a preset.
    out->base.vtable.update = update_terrain_or_planet<Node_Heightmap_Blend>;
}

}  // namespace relvyn::nodes

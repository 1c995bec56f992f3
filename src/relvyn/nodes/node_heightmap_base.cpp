// The Base node: descriptor, the rows of its tabs (the "Shape" tab follows the preset) and its
// update, which selects the technique's specialization from the preset.
#include "relvyn/nodes/node_heightmap_base.h"

#include <array>
#include <initializer_list>

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// Fills res with the names of the rows to show on one tab, in display order. Names are appended
// and res is never cleared, so rows already in it stay in front. A node that node_as does not
// accept, a null res or an unknown tab name leaves the list as it was.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const auto* node = graph::node_as<Node_Heightmap_Base>(gnode);
    if (!node || !res) return;
    // The tab names compared here have to match base.tabs in build_node_heightmap_base_info letter
    // for letter; a tab renamed in one place only would show no rows.
    if (tab == "Main") {
        append_rows(res, {"position", "rotation", "rotation_pivot", "scale", "amplitude", "warp_amplitude", "offset",
                     "fade_to_edge_distance"});
    } else if (tab == "Ground relief") {
        // The order of the rows is set here, not by the descriptor, which has the relief's scale
        // ahead of its amplitude.
        append_rows(res,
               {"ground_relief_amplitude", "ground_relief_scale", "ground_relief_details", "ground_relief_roughness"});
    } else if (tab == "Shape") {
        // The preset comes before the switch so that it is on the tab for each shape; without it
        // the user could not change to another one.
        res->emplace_back("preset");
        // Only the parameters that matter to the chosen shape are listed. There is no default
        // case, so a new preset needs its own case here or it shows just the preset and the curve.
        switch (node->preset) {
        case Heightmap_Preset::Base: append_rows(res, {"seed", "details"}); break;
        case Heightmap_Preset::Cliff:
        case Heightmap_Preset::Crevasse: append_rows(res, {"chaos", "chaos_scale", "width", "details"}); break;
        // Island adds no parameter of its own: its tab holds two rows, the preset and the curve.
        case Heightmap_Preset::Island: break;
        case Heightmap_Preset::Mountain_ridge: append_rows(res, {"smoothness", "seed", "details"}); break;
        // Undulations has the longest list: preset, these seven and the curve make nine rows. It
        // is also the one shape besides Island without "details".
        case Heightmap_Preset::Undulations:
            append_rows(res, {"smoothness", "seed", "width", "chaos", "chaos_scale", "tangent_chaos_scale", "steepness"});
            break;
        }
        // Not the name of a parameter but of a curve, here the single "Shape remap" in the
        // descriptor. It stands after the switch, so each shape ends with it.
        res->emplace_back("#curveData0");
    }
}

// The common update, then the specialization of the shape technique: the preset's value.
void update_base(graph::Node* gnode) {
    // The common update goes first, so the specialization target written below is the last value
    // set in this function. The nodes:: prefix names the shared function explicitly.
    nodes::update(gnode);
    auto* node = graph::node_as<Node_Heightmap_Base>(gnode);
    if (!node) return;
    // The enum's number is used directly as the specialization index: Mountain_ridge gives 4,
    // Undulations 5. Reordering Heightmap_Preset would therefore select different shader variants
    // for the same preset. The widening from u8 loses nothing.
    node->node.shaders_specialization_target = static_cast<u128>(node->preset);
}

}  // namespace

// Fills the descriptor that out points to, which must not be null. The lists are assigned whole,
// replacing earlier content. The first string of a parameter is the field's name in
// Node_Heightmap_Base and also the name used in get_parameters, so renaming a field means changing
// all three.
void build_node_heightmap_base_info(Node_Info* out) {
    out->base.label = "Base";
    out->base.description = "Heightmap basic overall shape.";
    out->base.tabs = {"Main", "Ground relief", "Shape"};
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = update_base;
    out->gpu_node = true;
    out->has_presets = true;

    // Shared by position and rotation_pivot, both two-component fields; by default the shape is
    // centred and turns about its own centre.
    const auto zero2 = Parameter_Default::of(std::array<f64, 2>{0, 0});
    // Defaults here differ from the record's initialisers, which are zeros and the preset Base: a
    // scale of 1280 and Mountain_ridge, for example. Amplitude is a percentage of the scale, so
    // the defaults of 25 % and 1280 m stand for 320 m of relief, and changing the scale alone
    // changes the height too.
    out->parameters = {
        parameter("position", "Position", "meters", zero2, -1024, 1024, 1, "Center position of the terrain shape."),
        parameter("rotation", "Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1,
                  "Orientation of the terrain shape."),
        parameter("rotation_pivot", "Rotation pivot", "meters", zero2, -1024, 1024, 1,
                  "Pivot used for the orientation of the terrain shape."),
        parameter("scale", "Scale", "meters", Parameter_Default::of(1280.0), 1, 4096, 1,
                  "Scale of the terrain shape. "),
        parameter("amplitude", "Relative height", "%", Parameter_Default::of(25.0), 1, 100, 1,
                  "Amplitude of the terrain relative to its scale."),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(35.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("offset", "Offset", "meters", Parameter_Default::of(50.0), -512, 512, 1,
                  "Global offset of the height of the terrain."),
        parameter("fade_to_edge_distance", "Edge fade distance", "meters", Parameter_Default::of(0.0), 0, 4096, 1,
                  "Fade distance that will enforce the edges of the terrain to be at an altitude of 0."),
        parameter("ground_relief_scale", "Scale", "meters", Parameter_Default::of(256.0), 10, 512, 1,
                  "Scale of the extra details added on top of the global shape."),
        parameter("ground_relief_amplitude", "Amplitude", "meters", Parameter_Default::of(35.0), 0, 128, 1,
                  "Amplitude of the extra details added on top of the global shape."),
        parameter("ground_relief_details", "Octave count", "", Parameter_Default::of(4.0), 0, 12, 2,
                  "Amount of octaves used on the extra details added on top of the global shape."),
        parameter("ground_relief_roughness", "Roughness", "%", Parameter_Default::of(50.0), 1, 100, 1,
                  "Roughness of the extra details added on top of the global shape. Higher roughness will show higher "
                  "frequencies on the details."),
        parameter("preset", "Type", Parameter_Default::of(Heightmap_Preset::Mountain_ridge),
                  "Basic shape of the terrain."),
        parameter("chaos", "Chaos intensity", "%", Parameter_Default::of(30.0), 0, 100, 1,
                  "Amount of secondary details added to the shape."),
        parameter("chaos_seed", "Chaos seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed used for the randomization of the secondary details."),
        parameter("chaos_scale", "Chaos scale", "", Parameter_Default::of(3.5), 0.1, 15, 4,
                  "Scale of the secondary details."),
        parameter("width", "Width", "%", Parameter_Default::of(100.0), 1, 200, 1, "Width of the shape."),
        parameter("details", "Details", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Amount of smaller scale details added to the basic shape."),
        parameter("smoothness", "Smoothness", "%", Parameter_Default::of(20.0), 0, 25, 1,
                  "Smoothness of the shapes transitions/edges."),
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed used for the randomization of the shape."),
        parameter("tangent_chaos_scale", "Undulations discrepancy", "%", Parameter_Default::of(15.0), 0, 150, 1,
                  "Discrepancy intensity between neightbor undulations."),
        parameter("steepness", "Steepness", "", Parameter_Default::of(50.0), 1, 250, 4,
                  "Steepness of the slopes of the undulation."),
    };
    // The one input takes Domain textures only, and warp_amplitude sets how strongly it acts.
    out->input_pins = {input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain}))};
    out->output_pins = {
        output_pin("Heightmap", "Heightmap of the terrain.", "output_main", texture_types({T::Heightmap}))};
    out->curves = {{"Shape remap", Ramp_type::Ramp_slow_rising, false}};
    // The Main step works on level zero alone and the Post step on levels one to the maximum, so
    // the two ranges cover the whole mip chain without overlapping.
    out->shaders = {shader(ShaderStage::Main, "heightmap_base", L::Zero, L::Zero, true),
                    shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max)};
}

}  // namespace relvyn::nodes

// The Planet Mask Weather node: descriptor and parameter rows.
#include "relvyn/nodes/node_planet_mask_weather.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/mask_combining.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

// "Presets" is the first tab and shows no rows of its own.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    // The record is needed only for input_mask_operation in the last branch, yet the check comes
    // first, so a node that fails it gets no rows on any tab.
    const Node_Planet_Mask_Weather* n = checked_node<Node_Planet_Mask_Weather>(gnode);
    if (!n) return;
    // The titles tested here repeat the strings in the builder's tab list, and a change to one
    // side alone leaves that tab empty. From "Latitude" to "Final" the curve numbers run from 0 to
    // 4 in tab order. Latitude has a curve but no operator or intensity, while height, slope and
    // curvature have all three.
    if (tab == "Latitude") {
        append_rows(res, {"#curveData0", "warp_amplitude"});
    } else if (tab == "Height") {
        append_rows(res, {"in_range", "offset_by_water", "height_blending", "height_intensity", "#curveData1"});
    } else if (tab == "Slope") {
        append_rows(res, {"slope_blending", "slope_intensity", "#curveData2"});
    } else if (tab == "Curvature") {
        append_rows(res, {"curvature_blending", "curvature_intensity", "#curveData3"});
    } else if (tab == "Final") {
        res->emplace_back("#curveData4");
    } else if (tab == "Combining masks") {
        append_mask_combining_rows(n->input_mask_operation, res);
    }
}

// Nothing beyond the common update.
void update_planet_mask_weather(graph::Node* gnode) { update(gnode); }

// Makes the operator row of one weather term, so the three terms share a default and a wording.
// With term "height" the text ends in "the previous masks and the height mask." The default is
// Multiply, whereas the record's own initialiser is Alpha.
graph::Parameter_Info blending_row(std::string name, std::string label, std::string_view term) {
    // The name and label arrive by value and are moved on, which spares a second copy. The term is
    // turned into a std::string because a string literal cannot be joined to a string_view with +
    // directly.
    return parameter(std::move(name), std::move(label), graph::Parameter_Default::of(Multi_Mask_Blending::Multiply),
                     "Defines the blending operator between the previous masks and the " + std::string(term) +
                         " mask.");
}

// Companion of blending_row: each term gets the same 0 to 100 % range and starts at 100.
graph::Parameter_Info intensity_row(std::string name, std::string label, std::string_view term) {
    return parameter(std::move(name), std::move(label), "%", graph::Parameter_Default::of(100.0), 0, 100, 1,
                     "Blending intensity between the previous masks and the " + std::string(term) + " mask.");
}

}  // namespace

void build_node_planet_mask_weather_info(Node_Info* out) {
    using graph::Parameter_Default;
    using L = Shader_execution_mip_level;
    out->base.label = "Planet Mask Weather";
    out->base.description = "This node represent a mask based on the height of a heightmap.";
    out->base.tabs = {"Presets", "Latitude", "Height", "Slope", "Curvature", "Final", "Combining masks"};
    out->planet = true;
    out->has_presets = true;
    // The names match the record's fields and the strings in get_parameters, so a rename has to be
    // made in all three places. The altitude range may go below zero: in_range starts at 0 to 50
    // meters within limits of -1024 to 1024.
    out->parameters = {
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(100.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("in_range", "In range", "meters", Parameter_Default::of(graph::Min_Max_Float{{0, 50}}), -1024, 1024,
                  1, "Range of altitudes that will be used as mask."),
        parameter("offset_by_water", "Offset by water level", Parameter_Default::of(false),
                  "Sets altitude 0 on water level."),
        blending_row("height_blending", "Height blending type", "height"),
        intensity_row("height_intensity", "Height intensity", "height"),
        blending_row("slope_blending", "Slope blending type", "slope"),
        intensity_row("slope_intensity", "Slope intensity", "slope"),
        blending_row("curvature_blending", "Curvature blending type", "curvature"),
        intensity_row("curvature_intensity", "Curvature intensity", "curvature"),
    };
    // Comes after the table because assigning the table would discard rows added earlier. These
    // are the rows the "Combining masks" tab draws on.
    for (graph::Parameter_Info& p : mask_combining_parameters()) out->parameters.push_back(std::move(p));

    const Texture_Type_Set planet_mask = texture_types({Texture_Type::Planet_Mask});
    out->input_pins = {
        input_pin("Heightmap", "Input heightmap", "input_height", texture_types({Texture_Type::Planet_Heightmap})),
        input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({Texture_Type::Planet_Domain})),
        background_mask_pin(planet_mask),
    };
    out->output_pins = {output_pin("Mask", "Represents a heightmap modulated by noise.", "output_mask", planet_mask)};
    // The index of each entry is the number in its "#curveData" row: index 3, "Curvature mask", is
    // what the "Curvature" tab asks for. A new curve is best added at the end, or the numbers in
    // get_parameters must be shifted with it.
    out->curves = {
        {"Latitude mask", Ramp_type::All_on, false},  {"Height mask", Ramp_type::Ramp_up, false},
        {"Slope mask", Ramp_type::All_on, false},     {"Curvature mask", Ramp_type::All_on, false},
        {"Final remap", Ramp_type::Ramp_up, false},
    };
    // The Post stage rebuilds the output's mip chain from level 0, so coarse reads of the mask hold it.
    out->shaders = {shader(ShaderStage::Main, "planet_mask_weather", L::Zero, L::Zero),
                    shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max)};
    // Both handlers have internal linkage, so other source files can reach them only through these
    // pointers.
    out->base.vtable.get_parameters = get_parameters;
    out->base.vtable.update = update_planet_mask_weather;
}

}  // namespace relvyn::nodes

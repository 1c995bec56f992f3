// The Noise node and its planet twin: one descriptor table with the planet differences, and the
// parameter rows of their three tabs.
#include "relvyn/nodes/node_heightmap_noise.h"

#include <array>

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/node_planet_heightmap_noise.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// The octave combinations that read the blending ramp: all but fBm and Billow.
bool uses_blending_ramp(u8 noise_type_2) {
    // The mode arrives as a raw byte and is cast back. The test is written as an exclusion, so a
    // mode newly added to the enum counts as reading the ramp until it is ruled out here.
    const auto mode = static_cast<Noise_type_secondary>(noise_type_2);
    return mode != Noise_type_secondary::Fractional_brownian_motion && mode != Noise_type_secondary::Billow;
}

// Builds the "Noise" tab for both twins. It takes the two kinds as bytes instead of a node because
// the twins have different record types and, for the primary kind, different enums. With Perlin
// and fBm the result is eight rows: seed, octaves, noise_type_1, #curveData1, noise_type_2,
// roughness, roughness_modulation, #curveData0.
void append_noise_tab_rows(u8 noise_type_1, u8 noise_type_2, std::vector<std::string>* res) {
    append_noise_kind_rows(noise_type_1, res);
    res->emplace_back("#curveData1");
    res->emplace_back("noise_type_2");
    // The amount and its modulation are shown or hidden together, because the modulation means
    // nothing without the ramp it acts on.
    if (uses_blending_ramp(noise_type_2)) {
        res->emplace_back("blending_ramp");
        res->emplace_back("blending_ramp_modulation");
    }
    for (const char* row : {"roughness", "roughness_modulation", "#curveData0"}) res->emplace_back(row);
}

// The rows of the "Postprocess" tab, alike for both twins: curve 2, the "Final remap", then the
// offset and its modulation. The offset's unit differs between the twins, but its id does not, so
// one list is enough.
void append_postprocess_rows(std::vector<std::string>* res) {
    for (const char* row : {"#curveData2", "offset", "offset_modulation"}) res->emplace_back(row);
}

// Rows of the terrain node. A failed cast or a null list returns before anything is appended,
// which the helpers below rely on, as they use the list without checking it. An unknown tab name
// adds nothing.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const auto* node = graph::node_as<Node_Heightmap_Noise>(gnode);
    if (!node || !res) return;
    if (tab == "Main") {
        for (const char* row : {"position", "rotation", "rotation_pivot", "scale", "amplitude", "amplitude_modulation",
                                "anisotropy", "warp_amplitude"})
            res->emplace_back(row);
    } else if (tab == "Noise") {
        // The kinds are read from the node on each call, so the rows follow its present settings:
        // switching noise_type_1 to Voronoi brings in two more rows the next time the tab is
        // listed.
        append_noise_tab_rows(static_cast<u8>(node->noise_type_1), static_cast<u8>(node->noise_type_2), res);
    } else if (tab == "Postprocess") {
        append_postprocess_rows(res);
    }
}

// Rows of the planet twin, cast to its own record type. "Main" leaves out rotation_pivot and
// anisotropy, which build_noise_info declares for the terrain only; naming them here would refer
// to parameters the planet descriptor lacks.
void get_planet_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const auto* node = graph::node_as<Node_Planet_Heightmap_Noise>(gnode);
    if (!node || !res) return;
    if (tab == "Main") {
        for (const char* row : {"position", "rotation", "scale", "amplitude", "amplitude_modulation", "warp_amplitude"})
            res->emplace_back(row);
    } else if (tab == "Noise") {
        append_noise_tab_rows(static_cast<u8>(node->noise_type_1), static_cast<u8>(node->noise_type_2), res);
    } else if (tab == "Postprocess") {
        append_postprocess_rows(res);
    }
}

}  // namespace

// The list must not be null; both callers in this file check it first. A planet's 3D kind is also
// read through the plane enum, which holds only while the kinds tested here keep equal values in
// both enums. Voronoi adds two rows and the polka-dot and spiked kinds add one, never both groups,
// since a node has one kind at a time.
void append_noise_kind_rows(u8 noise_type_1, std::vector<std::string>* res) {
    res->emplace_back("seed");
    res->emplace_back("octaves");
    res->emplace_back("noise_type_1");
    const auto kind = static_cast<Noise_type_primary>(noise_type_1);
    if (kind == Noise_type_primary::Voronoi) {
        res->emplace_back("voronoi_distance_type");
        res->emplace_back("voronoi_result");
    }
    if (kind == Noise_type_primary::Extended_Polka_Dots || kind == Noise_type_primary::Spiked)
        res->emplace_back("voronoi_ramp");
}

// One builder for both twins, so that shared parameters are written once and cannot drift apart.
// The planet flag selects labels, units, limits, defaults, texture types and the Main shader.
// Parameters are appended, not assigned, so the descriptor should arrive with an empty parameter
// list; a second call on the same one would duplicate each of them.
void build_noise_info(Node_Info* out, bool planet) {
    out->base.label = planet ? "Planet Noise" : "Noise";
    out->base.description =
        planet ? "This node represents the heightmap of a planet modulated by noise." : "Heightmap modulated by noise.";
    out->base.tabs = {"Main", "Noise", "Postprocess"};
    // The row function has to match the twin, because each one casts to its own record and returns
    // no rows for the other.
    out->base.vtable.get_parameters = planet ? get_planet_parameters : get_parameters;
    out->planet = planet;
    out->gpu_node = true;
    out->has_presets = true;

    std::vector<graph::Parameter_Info>& p = out->parameters;
    // The placement parameters share ids but not shapes. A planet has three-component position and
    // rotation and measures in percent; a terrain has a two-component position in meters, matching
    // position[2] in its record, and a single angle with a pivot.
    if (planet) {
        p.push_back(parameter("position", "Position", "%", Parameter_Default::of(std::array<f64, 3>{0, 0, 0}), -250,
                              250, 1, "Center position of the noise."));
        p.push_back(parameter("rotation", "Rotation", "°", Parameter_Default::of(std::array<f64, 3>{0, 0, 0}), -180,
                              180, 1, "Orientation of the noise."));
        p.push_back(parameter("scale", "Scale", "%", Parameter_Default::of(25.0), 0.1, 200, 1, "Scale of the noise."));
        p.push_back(parameter("amplitude", "Relative height", "%", Parameter_Default::of(100.0), 1, 100, 1,
                              "Maximum mask altitude of the terrain relative to its scale."));
    } else {
        p.push_back(parameter("position", "Position", "meters", Parameter_Default::of(std::array<f64, 2>{0, 0}), -1024,
                              1024, 1, "Center position of the noise."));
        p.push_back(parameter("rotation", "Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1,
                              "Orientation of the noise."));
        p.push_back(parameter("rotation_pivot", "Rotation pivot", "meters",
                              Parameter_Default::of(std::array<f64, 2>{0, 0}), -1024, 1024, 1,
                              "Pivot used for the orientation of the noise."));
        p.push_back(
            parameter("scale", "Scale", "meters", Parameter_Default::of(1280.0), 1, 4096, 1, "Scale of the noise."));
        // Being relative to the scale, the default of 100% at the default scale of 1280 meters
        // stands for 1280 meters, and the upper limit of 500% for 6400 meters.
        p.push_back(parameter("amplitude", "Relative height", "%", Parameter_Default::of(100.0), 1, 500, 1,
                              "Maximum altitude of the terrain relative to its scale."));
    }
    p.push_back(
        parameter("amplitude_modulation", "Amplitude modulation", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Intensity of the amplitude modulation using the mask plugged in the input pin 'Modulation'."));
    if (!planet)
        p.push_back(
            parameter("anisotropy", "Anisotropy", "%", Parameter_Default::of(0.0), -100, 100, 1,
                      "Defines how stretched the noise is. A value of 0% (default) will not stretch the noise."));
    p.push_back(parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(100.0), 0, 200, 2,
                          "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."));
    p.push_back(parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                          "Seed used for the randomization of the noise."));
    p.push_back(parameter("octaves", "Octaves", "", Parameter_Default::of(graph::Min_Max_Float{{0, 13}}), 0, 20, 1,
                          "Number of combined layers of noise used to compute the final heightmap of the terrain."));
    // Each twin offers the kinds of its own enum. With these defaults a planet starts on Voronoi
    // and so shows the two Voronoi rows at once, while a terrain starts on Perlin and shows none
    // of the extra rows.
    if (planet)
        p.push_back(parameter("noise_type_1", "Noise type", Parameter_Default::of(Noise_3D_type_primary::Voronoi),
                              "Type of noise used on each octave."));
    else
        p.push_back(parameter("noise_type_1", "Noise type", Parameter_Default::of(Noise_type_primary::Perlin),
                              "Type of noise used on each octave."));
    p.push_back(
        parameter("voronoi_distance_type", "Voronoi distance type",
                  Parameter_Default::of(planet ? Voronoi_Distance::Square_euclidian : Voronoi_Distance::Euclidian),
                  "How the distance is computed when using Voronoi noise."));
    p.push_back(parameter("voronoi_result", "Voronoi result",
                          Parameter_Default::of(planet ? Voronoi_Result::F1 : Voronoi_Result::Average),
                          VORONOI_RESULT_DESCRIPTION));
    // Despite its id, this row is shown for the polka-dot and spiked kinds and not for Voronoi;
    // see append_noise_kind_rows.
    p.push_back(parameter("voronoi_ramp", "Noise modulation", "%", Parameter_Default::of(50.0), 0, 100, 1,
                          "Control additional variation of the current noise."));
    // The default, fBm, does not read the blending ramp, so the next two parameters stay hidden
    // until another combination that uses them is chosen.
    p.push_back(parameter("noise_type_2", "Noise octave combination",
                          Parameter_Default::of(Noise_type_secondary::Fractional_brownian_motion),
                          "Defines how the octaves of noise will be combined together."));
    p.push_back(parameter("blending_ramp", "Blending ramp", "%", Parameter_Default::of(75.0), 0, 100, 1,
                          "Control additional variation of of octaves combination."));
    p.push_back(parameter("blending_ramp_modulation", "Blending ramp modulation", "%", Parameter_Default::of(0.0), -100,
                          100, 1, "Modulation of the blending ramp using the mask plugged in pin 'Modulation'."));
    p.push_back(parameter("roughness", "Roughness", "%", Parameter_Default::of(50.0), 5, 80, 1,
                          "Roughness of the noise. Higher roughness will show higher frequencies, Lower roughness will "
                          "show smoother noise."));
    p.push_back(parameter("roughness_modulation", "Roughness modulation", "%", Parameter_Default::of(0.0), -100, 100, 1,
                          "Modulation of the roughness using the mask plugged in pin 'Modulation'."));
    // The same id carries different units: percent of the planet's maximal displacement, or meters
    // on a terrain. A number copied from one twin to the other therefore changes meaning.
    if (planet)
        p.push_back(
            parameter("offset", "Offset", "%", Parameter_Default::of(0.0), -50, 50, 1,
                      "Global offset of the height of the terrain relative to the planet maximal displacement."));
    else
        p.push_back(parameter("offset", "Offset", "meters", Parameter_Default::of(0.0), -512, 512, 1,
                              "Global offset of the height of the terrain."));
    p.push_back(parameter("offset_modulation", "Offset modulation", "%", Parameter_Default::of(0.0), -100, 100, 1,
                          "Modulation of the offset using the mask plugged in pin 'Modulation'."));

    // Each twin accepts textures of its own form only, so a terrain mask does not fit the planet's
    // Modulation pin, nor the reverse.
    out->input_pins = {
        input_pin("Warp", "Warping of the terrain.", "input_warp",
                  texture_types({planet ? T::Planet_Domain : T::Domain})),
        input_pin("Modulation", "Modulation mask.", "input_modulation",
                  texture_types({planet ? T::Planet_Mask : T::Mask})),
    };
    out->output_pins = {output_pin("Heightmap", planet ? "Heightmap of the planet." : "Heightmap of the terrain.",
                                   "output_main", texture_types({planet ? T::Planet_Heightmap : T::Heightmap}))};
    // The order is a contract with the rows: #curveData0 is "Octave weight", #curveData1 "Per
    // octave ramp" and #curveData2 "Final remap". Reordering the list would put the wrong curve in
    // a tab.
    out->curves = {{"Octave weight", Ramp_type::All_on, false},
                   {"Per octave ramp", Ramp_type::Ramp_up, false},
                   {"Final remap", Ramp_type::Ramp_up, false}};
    // Only the Main shader differs between the twins. Both name their output "output_main", so the
    // same Post pass fills levels one and up for either.
    out->shaders = {shader(ShaderStage::Main, planet ? "planet_heightmap_noise" : "heightmap_noise", L::Zero, L::Zero),
                    shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max)};
}

// Fixes the flag to terrain, because a Node_Info_Builder is called with the descriptor alone and
// cannot pass it.
void build_node_heightmap_noise_info(Node_Info* out) { build_noise_info(out, false); }

}  // namespace relvyn::nodes

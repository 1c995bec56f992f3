// The Warp Noise node and its planet twin: one descriptor table with the planet differences, and the
// parameter rows of their two tabs.
#include "relvyn/nodes/node_warp_noise.h"

#include <array>
#include <initializer_list>

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/node_planet_warp_noise.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// Unlike the rows of a fixed node, these depend on the node's state, so the record is needed: the
// noise kind selected at the moment of the call is passed on to the row helper.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const auto* node = graph::node_as<Node_Warp_Noise>(gnode);
    // Without a record of the expected type or a list to fill, the call ends with no rows added.
    if (!node || !res) return;
    if (tab == "Main") {
        append_rows(res, {"position", "rotation", "rotation_pivot", "scale", "anisotropy", "rotation_folding",
                     "amplitude_meters", "amplitude_modulation", "warp_amplitude"});
    } else if (tab == "Noise") {
        // The cast to u8 lets one helper serve both twins, whose noise types are different enums.
        // Seed, octaves, noise type and the Voronoi parameters are not named in this function, so
        // look in the helper for rows of that kind. It runs first, which puts its rows above
        // roughness.
        append_noise_kind_rows(static_cast<u8>(node->noise_type_1), res);
        append_rows(res, {"roughness", "roughness_modulation", "warp_rotation", "warp_rotation_modulation",
                     "bias_orientation", "bias_intensity", "bias_amplitude", "bias_amplitude_modulation"});
    }
}

// Mirrors the terrain version with the planet record. Pivot, anisotropy, folding and the bias rows
// are absent because the planet branch of the builder declares no such parameters.
void get_planet_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const auto* node = graph::node_as<Node_Planet_Warp_Noise>(gnode);
    if (!node || !res) return;
    if (tab == "Main") {
        append_rows(res, {"position", "rotation", "scale", "amplitude", "amplitude_modulation", "warp_amplitude"});
    } else if (tab == "Noise") {
        // Here the number comes from Noise_3D_type_primary, so the helper receives a bare value
        // that does not say which enum it came from. Both enums have to agree on the kinds the
        // helper tells apart.
        append_noise_kind_rows(static_cast<u8>(node->noise_type_1), res);
        append_rows(res, {"roughness", "roughness_modulation", "warp_rotation", "warp_rotation_modulation"});
    }
}

}  // namespace

// Fills the descriptor in three layers: the placement parameters, which differ by variant, then
// the noise parameters common to both, then the bias group for terrain only. Pins and shaders
// follow in a second branch. A parameter meant for both twins goes in the middle part, and both
// records then need a field for it.
void build_warp_noise_info(Node_Info* out, bool planet) {
    out->base.label = planet ? "Planet Warp Noise" : "Warp Noise";
    out->base.description = "This node represents a warp based on noise.";
    out->base.tabs = {"Main", "Noise"};
    // Each function casts to its own record type, so this choice has to follow the same flag as
    // the tables below.
    out->base.vtable.get_parameters = planet ? get_planet_parameters : get_parameters;
    out->planet = planet;
    out->gpu_node = true;
    out->has_presets = true;

    // The table is built by appending, not by assignment, so the caller has to pass a descriptor
    // whose parameter list is still empty; filling the same one twice would list each parameter
    // twice.
    std::vector<graph::Parameter_Info>& p = out->parameters;
    if (planet) {
        // On the planet, position and rotation take three components, where the terrain uses two
        // coordinates and one angle.
        p.push_back(parameter("position", "Position", "meters", Parameter_Default::of(std::array<f64, 3>{0, 0, 0}),
                              -1024, 1024, 1, "Center position of the noise."));
        p.push_back(parameter("rotation", "Rotation", "°", Parameter_Default::of(std::array<f64, 3>{0, 0, 0}), -180,
                              180, 1, "Orientation of the noise."));
        // A percentage here but a length in meters on the terrain, so the number cannot be carried
        // from one twin to the other: 25 means a quarter here and 25 meters there.
        p.push_back(parameter("scale", "Scale", "%", Parameter_Default::of(25.0), 0.1, 200, 1, "Scale of the noise."));
        // Relative to the scale, hence a different name from the terrain's amplitude_meters, which
        // is absolute. At the default of 100 % the maximum amplitude equals the scale's own
        // measure; at 50 % it is half of that.
        p.push_back(parameter("amplitude", "Relative amplitude", "%", Parameter_Default::of(100.0), 1, 500, 3,
                              "Maximum amplitude of the warping relative to its scale."));
        p.push_back(
            parameter("amplitude_modulation", "Amplitude modulation", "%", Parameter_Default::of(0.0), -100, 100, 1,
                      "Intensity of the mask modulation using the mask plugged in the input pin 'Modulation'."));
    } else {
        // One default serves both position and pivot, so an untouched node turns around the
        // origin, which is also the noise's centre.
        const auto zero2 = Parameter_Default::of(std::array<f64, 2>{0, 0});
        p.push_back(
            parameter("position", "Position", "meters", zero2, -1024, 1024, 1, "Center position of the noise."));
        p.push_back(parameter("rotation", "Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1,
                              "Orientation of the noise."));
        p.push_back(parameter("rotation_pivot", "Rotation pivot", "meters", zero2, -1024, 1024, 1,
                              "Pivot used for the orientation of the noise."));
        p.push_back(
            parameter("scale", "Scale", "meters", Parameter_Default::of(1280.0), 1, 4096, 1, "Scale of the noise."));
        p.push_back(
            parameter("anisotropy", "Anisotropy", "%", Parameter_Default::of(0.0), -100, 100, 1,
                      "Defines how stretched the noise is. A value of 0% (default) will not stretch the noise."));
        // The percentage counts full revolutions: 100 is one turn of 360°, and the default of 200
        // spreads the random directions over two turns, or 720°.
        p.push_back(parameter("rotation_folding", "Rotation folding", "%", Parameter_Default::of(200.0), 0, 500, 1,
                              "Defines the range of full revolution used to pick a random direction for the warping."));
        p.push_back(parameter("amplitude_meters", "Output warp amplitude", "meters", Parameter_Default::of(128.0), 1,
                              512, 1, "Maximum amplitude of the warping in meters."));
        p.push_back(parameter("amplitude_modulation", "Output warp amplitude modulation", "%",
                              Parameter_Default::of(0.0), -100, 100, 1,
                              "Intensity of the amplitude modulation using the mask plugged in the input pin "
                              "'Modulation'."));
    }
    // Same parameter in both twins, with just the label changed. It scales the incoming warp that
    // bends the noise's coordinates, not the strength of the output, which the amplitude parameter
    // sets.
    p.push_back(parameter("warp_amplitude", planet ? "Warp amplitude" : "Input warp amplitude modulation", "%",
                          Parameter_Default::of(100.0), 0, 200, 2,
                          "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."));
    p.push_back(parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                          "Seed used for the randomization of the noise."));
    // A range and not a count: the default runs from 0 to 13 inside limits of 0 to 20.
    p.push_back(parameter("octaves", "Octaves", "", Parameter_Default::of(graph::Min_Max_Float{{0, 13}}), 0, 20, 1,
                          planet ? "Number of combined layers of noise used to compute the final warping of the planet."
                                 : "Number of combined layers of noise used to compute the final warping of the "
                                   "terrain."));
    // The default carries its enum type, and the twins use different enums, so the branch picks
    // between two whole calls. Both start on Perlin.
    if (planet)
        p.push_back(parameter("noise_type_1", "Noise type", Parameter_Default::of(Noise_3D_type_primary::Perlin),
                              "Type of noise used on each octave."));
    else
        p.push_back(parameter("noise_type_1", "Noise type", Parameter_Default::of(Noise_type_primary::Perlin),
                              "Type of noise used on each octave."));
    // The descriptor starts on Euclidian, while the record's member initializer is
    // Square_euclidian; likewise the result below starts on Average against F1. A bare record is
    // therefore not the same as a node at its descriptor defaults.
    p.push_back(parameter("voronoi_distance_type", "Voronoi distance type",
                          Parameter_Default::of(Voronoi_Distance::Euclidian),
                          "How the distance is computed when using Voronoi noise."));
    p.push_back(parameter("voronoi_result", "Voronoi result", Parameter_Default::of(Voronoi_Result::Average),
                          VORONOI_RESULT_DESCRIPTION));
    p.push_back(parameter("voronoi_ramp", "Noise modulation", "%", Parameter_Default::of(50.0), 0, 100, 1,
                          "Control additional variation of the current noise."));
    p.push_back(parameter("roughness", "Roughness", "%", Parameter_Default::of(50.0), 5, 80, 1,
                          "Roughness of the noise. Higher roughness will show higher frequencies, Lower roughness will "
                          "show smoother noise."));
    p.push_back(parameter("roughness_modulation", "Roughness modulation", "%", Parameter_Default::of(0.0), -100, 100, 1,
                          "Modulation of the roughness using the mask plugged in pin 'Modulation'."));
    p.push_back(parameter("warp_rotation", "Warp Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1,
                          "Apply a rotation on the warp noise."));
    p.push_back(parameter("warp_rotation_modulation", "Warp rotation modulation", "%", Parameter_Default::of(0.0), -100,
                          100, 1, "Modulate the rotation of the warp noise."));
    // Terrain only, matching the bias rows of its "Noise" tab. With the intensity at 0 by default,
    // the 15 % amplitude is ready but the bias starts without effect.
    if (!planet) {
        p.push_back(parameter("bias_orientation", "Bias orientation", "°", Parameter_Default::of(0.0), -180, 180, 1,
                              "Direction of the global warping bias."));
        p.push_back(parameter("bias_intensity", "Bias intensity", "%", Parameter_Default::of(0.0), 0, 100, 1,
                              "Intensity of the bias relative to the original noise."));
        p.push_back(parameter("bias_amplitude", "Bias amplitude", "%", Parameter_Default::of(15.0), 0, 100, 1,
                              "Amplitude of the global bias."));
        p.push_back(parameter("bias_amplitude_modulation", "Bias amplitude modulation", "%",
                              Parameter_Default::of(100.0), 0, 100, 1,
                              "Modulation of the amplitude of the global bias."));
    }

    // Pin names are the same for both twins; what differs is the texture type each one accepts,
    // planet maps here and terrain maps in the other branch.
    if (planet) {
        out->input_pins = {
            input_pin("Warp", "Domain map/coordinates", "input_warp", texture_types({T::Planet_Domain})),
            input_pin("Modulation", "Modulation map", "input_modulation", texture_types({T::Planet_Mask})),
        };
        out->output_pins = {
            output_pin("Warp", "Represents a warp based on noise.", "output_warp", texture_types({T::Planet_Domain}))};
        // The output is declared with a mip chain: the Post stage fills its levels above 0, as the
        // terrain twin's does, so the nodes and views that read them see the warp.
        out->shaders = {shader(ShaderStage::Main, "planet_warp_noise", L::Zero, L::Zero),
                        shader(ShaderStage::Post, "height_mip_output_warp_RGBA", L::One, L::Max)};
    } else {
        out->input_pins = {
            input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain})),
            input_pin("Modulation", "Modulation mask.", "input_modulation", texture_types({T::Mask})),
        };
        out->output_pins = {output_pin("Warp", "Warp based on noise.", "output_warp", texture_types({T::Domain}))};
        // The shader names differ as well: the terrain mips go through the RG shader, the planet
        // ones through the RGBA shader. Swapping them would downsample the wrong number of
        // channels.
        out->shaders = {shader(ShaderStage::Main, "warp_noise", L::Zero, L::Zero),
                        shader(ShaderStage::Post, "height_mip_output_warp_RG", L::One, L::Max)};
    }
}

// A builder takes only the descriptor, so this wrapper supplies the flag that the shared function
// needs in addition.
void build_node_warp_noise_info(Node_Info* out) { build_warp_noise_info(out, false); }

}  // namespace relvyn::nodes

// The Planet Mask Noise node: descriptor and parameter rows.
#include "relvyn/nodes/node_planet_mask_noise.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/mask_combining.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

// Builds the description of a noise-based planet mask and decides which rows each of its tabs
// lists. build_node_planet_mask_noise_info fills a Node_Info with tabs, parameters, pins, curves
// and shaders, and stores get_parameters in its vtable. That handler reads the node's current enum
// values, so the rows change with the chosen noise. The two halves meet only through strings: tab
// titles, parameter names and curve numbers used by the handler have to agree with the builder's
// tables, and the compiler does not check this.
bool blends_with_ramp(Noise_type_secondary t) {
    using N = Noise_type_secondary;
    // Any other combination, such as Fractional_brownian_motion, gives false and hides both ramp
    // rows. A value added to the enum stays without them until it is listed here.
    return t == N::Multifractal || t == N::Hyperfractal || t == N::Exponential || t == N::Turbulence ||
           t == N::Ridge || t == N::Natural;
}

// Rows are appended in display order and res is not cleared first. For the "Noise" tab, Perlin
// with Fractional_brownian_motion yields 8 rows; Voronoi with Ridge yields 12, two more from each
// condition.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* res) {
    const Node_Planet_Mask_Noise* n = checked_node<Node_Planet_Mask_Noise>(gnode);
    if (!n) return;
    if (tab == "Main") {
        append_rows(res, {"position", "rotation", "scale", "amplitude_modulation", "warp_amplitude", "#curveData3"});
    } else if (tab == "Noise") {
        append_rows(res, {"seed", "octaves", "noise_type_1"});
        if (n->noise_type_1 == Noise_3D_type_primary::Voronoi)
            append_rows(res, {"voronoi_distance_type", "voronoi_result"});
        // Reuses the voronoi_ramp field for two noises that are not Voronoi, which is why its
        // label reads "Noise modulation". Voronoi itself does not show this row.
        if (n->noise_type_1 == Noise_3D_type_primary::Extended_Polka_Dots ||
            n->noise_type_1 == Noise_3D_type_primary::Spiked)
            res->emplace_back("voronoi_ramp");
        append_rows(res, {"#curveData1", "noise_type_2"});
        if (blends_with_ramp(n->noise_type_2)) append_rows(res, {"blending_ramp", "blending_ramp_modulation"});
        append_rows(res, {"roughness", "roughness_modulation", "#curveData0"});
    } else if (tab == "Postprocess") {
        res->emplace_back("#curveData2");
    } else if (tab == MASK_COMBINING_TAB) {
        // The current operator is passed in, not the record, so nodes with different records can
        // share the helper.
        append_mask_combining_rows(n->input_mask_operation, res);
    }
}

}  // namespace

void build_node_planet_mask_noise_info(Node_Info* out) {
    using graph::Parameter_Default;
    using L = Shader_execution_mip_level;
    using Triple = std::array<f64, 3>;
    out->base.label = "Planet Mask Noise";
    out->base.description = "Planet mask based on noises.";
    out->base.tabs = {"Main", "Noise", "Postprocess", std::string(MASK_COMBINING_TAB)};
    out->planet = true;
    out->has_presets = true;
    // These defaults are separate from the member initialisers of the record: scale is 25 here and
    // 0 there, voronoi_result is Average here and F1 there. Changing one does not change the
    // other.
    out->parameters = {
        parameter("position", "Position", "meters", Parameter_Default::of(Triple{0, 0, 0}), -1024, 1024, 1,
                  "Center position of the noise."),
        parameter("rotation", "Rotation", "°", Parameter_Default::of(Triple{0, 0, 0}), -180, 180, 1,
                  "Orientation of the noise."),
        parameter("scale", "Scale", "%", Parameter_Default::of(25.0), 0.1, 200, 1, "Scale of the noise."),
        parameter("amplitude_modulation", "Amplitude modulation", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Intensity of the mask modulation using the mask plugged in the input pin 'Modulation'."),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(100.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed used for the randomization of the noise."),
        parameter("octaves", "Octaves", "", Parameter_Default::of(graph::Min_Max_Float{{0, 13}}), 0, 20, 1,
                  "Number of combined layers of noise used to compute the final mask of the planet."),
        parameter("noise_type_1", "Noise type", Parameter_Default::of(Noise_3D_type_primary::Perlin),
                  "Type of noise used on each octave."),
        parameter("voronoi_distance_type", "Voronoi distance type", Parameter_Default::of(Voronoi_Distance::Euclidian),
                  "How the distance is computed when using Voronoi noise."),
        parameter("voronoi_result", "Voronoi result", Parameter_Default::of(Voronoi_Result::Average),
                  VORONOI_RESULT_DESCRIPTION),
        parameter("voronoi_ramp", "Noise modulation", "%", Parameter_Default::of(50.0), 0, 100, 1,
                  "Control additional variation of the current noise."),
        parameter("noise_type_2", "Noise octave combination",
                  Parameter_Default::of(Noise_type_secondary::Fractional_brownian_motion),
                  "Defines how the octaves of noise will be combined together."),
        parameter("blending_ramp", "Blending ramp", "%", Parameter_Default::of(75.0), 0, 100, 1,
                  "Control additional variation of of octaves combination."),
        parameter("blending_ramp_modulation", "Blending ramp modulation", "%", Parameter_Default::of(0.0), -100, 100,
                  1, "Modulation of the blending ramp using the mask plugged in pin 'Modulation'."),
        parameter("roughness", "Roughness", "%", Parameter_Default::of(50.0), 5, 80, 1,
                  "Roughness of the noise. Higher roughness will show higher frequencies, Lower roughness will show "
                  "smoother noise."),
        parameter("roughness_modulation", "Roughness modulation", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Modulation of the roughness using the mask plugged in pin 'Modulation'."),
    };
    // Has to follow the assignment above, which replaces the whole list. The loop variable is a
    // non-const reference because moving from a const one would quietly copy.
    for (graph::Parameter_Info& p : mask_combining_parameters()) out->parameters.push_back(std::move(p));

    const Texture_Type_Set planet_mask = texture_types({Texture_Type::Planet_Mask});
    // Several parameter descriptions quote the labels 'Warp' and 'Modulation', so renaming a pin
    // means editing those texts too.
    out->input_pins = {
        input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({Texture_Type::Planet_Domain})),
        input_pin("Modulation", "Modulation mask.", "input_modulation", planet_mask),
        background_mask_pin(planet_mask),
    };
    out->output_pins = {output_pin("Mask", "Represents a heightmap modulated by noise.", "output_mask", planet_mask)};
    // Position matters: "#curveData1" in get_parameters is the entry at index 1, "Per octave
    // ramp". Inserting a curve at the front would shift every row to the wrong curve.
    out->curves = {
        {"Octave weight", Ramp_type::All_on, false},
        {"Per octave ramp", Ramp_type::Ramp_up, false},
        {"Final remap", Ramp_type::Ramp_up_short_middle, false},
        {"Latitude modulation", Ramp_type::All_halfway, false},
    };
    // The level ranges meet without overlapping: Main covers level 0, Post covers level 1 up to
    // Max.
    out->shaders = {
        shader(ShaderStage::Main, "planet_mask_noise", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
    out->base.vtable.get_parameters = get_parameters;
}

}  // namespace relvyn::nodes

// "Mask Noise": descriptor and parameter rows.
#include "relvyn/nodes/node_mask_noise.h"

#include <array>

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/mask_combining.h"
#include "relvyn/nodes/node_heightmap_noise.h"
#include "relvyn/nodes/parameter_rows.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// The rows depend on the node's current values as well as on the tab, so a change of noise_type_1,
// noise_type_2, quantize or the combining operation can change which rows belong on a tab. The
// list has to be asked for again after such a change.
void get_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    const auto* n = checked_node<Node_Mask_Noise>(node);
    if (!n) return;
    if (tab == "Main") {
        append_rows(rows, {"position", "rotation", "rotation_pivot", "scale", "anisotropy", "amplitude_modulation",
                           "warp_amplitude"});
    } else if (tab == "Noise") {
        // The helper receives the noise type as a bare number. The cast drops the enum type, so
        // the compiler would not notice if a value of some other enum were passed here.
        append_noise_kind_rows(static_cast<u8>(n->noise_type_1), rows);
        // Curve 1 is the per octave ramp, which is why it stands next to the choice of how the
        // octaves are combined.
        append_rows(rows, {"#curveData1", "noise_type_2"});
        // Only the octave combinations other than fBm and Billow read the blending ramp.
        if (n->noise_type_2 != Noise_type_secondary::Fractional_brownian_motion &&
            n->noise_type_2 != Noise_type_secondary::Billow)
            append_rows(rows, {"blending_ramp", "blending_ramp_modulation"});
        // Curve 0, the octave weight, closes the tab together with the roughness rows. These rows
        // are shown for every octave combination, unlike the blending ramp above.
        append_rows(rows, {"roughness", "roughness_modulation", "#curveData0"});
    } else if (tab == "Postprocess") {
        // Curve 2 is the final remap.
        append_rows(rows, {"#curveData2", "quantize"});
        // Hiding the two rows does not touch the fields: quantize_levels and quantize_adjust keep
        // their values while quantize is off and show up unchanged when it is switched on again.
        if (n->quantize) append_rows(rows, {"quantize_levels", "quantize_adjust"});
    } else if (tab == MASK_COMBINING_TAB) {
        append_mask_combining_rows(n->input_mask_operation, rows);
    }
}

}  // namespace

// Fills the descriptor that node_info_builder registers for Node_Mask_Noise. The lists are
// assigned rather than extended, and the combining parameters are pushed only after such an
// assignment, so building twice into the same Node_Info does not double any entry.
void build_node_mask_noise_info(Node_Info* out) {
    out->base.label = "Mask Noise";
    out->base.description = "Mask based on noises.";
    out->base.tabs = {"Main", "Noise", "Postprocess", std::string(MASK_COMBINING_TAB)};
    // Only the row callback is set here; the update slot keeps whatever the Node_Info already
    // held. The name resolves to the function in this file's unnamed namespace, so other node
    // files can use the same name without a clash.
    out->base.vtable.get_parameters = get_parameters;
    out->gpu_node = true;
    out->has_presets = true;

    // One default serves both two-component parameters, position and rotation_pivot. It holds two
    // values to match their f64[2] fields in the record.
    const auto zero2 = Parameter_Default::of(std::array<f64, 2>{0, 0});
    // The entries run in the order of the record's fields, from position to
    // blending_ramp_modulation, with the combining parameters last. The defaults given here differ
    // from the record's member initializers: scale is 512 here and 0 in a bare record, and
    // voronoi_result is Average here and F1 there. A record that is merely constructed therefore
    // does not hold the values listed here.
    out->parameters = {
        parameter("position", "Position", "meters", zero2, -1024, 1024, 1, "Center position of the noise."),
        parameter("rotation", "Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1, "Orientation of the noise."),
        parameter("rotation_pivot", "Rotation pivot", "meters", zero2, -1024, 1024, 1,
                  "Pivot used for the orientation of the noise."),
        parameter("scale", "Scale", "meters", Parameter_Default::of(512.0), 1, 4096, 1, "Scale of the noise."),
        parameter("anisotropy", "Anisotropy", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Defines how stretched the noise is. A value of 0% (default) will not stretch the noise."),
        parameter("amplitude_modulation", "Amplitude modulation", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Intensity of the mask modulation using the mask plugged in the input pin 'Modulation'."),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(100.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed used for the randomization of the noise."),
        parameter("octaves", "Octaves", "", Parameter_Default::of(graph::Min_Max_Float{{0, 13}}), 0, 20, 1,
                  "Number of combined layers of noise used to compute the final mask of the terrain."),
        parameter("noise_type_1", "Noise type", Parameter_Default::of(Noise_type_primary::Perlin),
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
        parameter("roughness", "Roughness", "%", Parameter_Default::of(50.0), 5, 80, 1,
                  "Roughness of the noise. Higher roughness will show higher frequencies, Lower roughness will show "
                  "smoother noise."),
        parameter("roughness_modulation", "Roughness modulation", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Modulation of the roughness using the mask plugged in pin 'Modulation'."),
        parameter("quantize", "Quantize", Parameter_Default::of(false),
                  "Quantize the output mask to force a given amount of mask levels."),
        parameter("quantize_levels", "Quantize levels", "", Parameter_Default::of(graph::Integer{8}), 1, 256, 3,
                  "Amount of mask levels after quantization."),
        parameter("quantize_adjust", "Quantize bias", "", Parameter_Default::of(0.5), 0, 1, 1,
                  "Bias added to the noise before quantization."),
        parameter("blending_ramp", "Blending ramp", "%", Parameter_Default::of(75.0), 0, 100, 1,
                  "Control additional variation of of octaves combination."),
        parameter("blending_ramp_modulation", "Blending ramp modulation", "%", Parameter_Default::of(0.0), -100, 100, 1,
                  "Modulation of the blending ramp using the mask plugged in pin 'Modulation'."),
    };
    // Each entry is moved out of the returned list, so mask_combining_parameters() has to deliver
    // a fresh list per call; a shared one would be left with emptied entries for the next node
    // type.
    for (graph::Parameter_Info& p : mask_combining_parameters()) out->parameters.push_back(std::move(p));

    // With the defaults, a mask plugged into Modulation changes nothing, since
    // amplitude_modulation, roughness_modulation and blending_ramp_modulation all start at 0%. A
    // Warp input takes effect at once, since warp_amplitude starts at 100%.
    out->input_pins = {
        input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain})),
        input_pin("Modulation", "Modulation mask.", "input_modulation", texture_types({T::Mask})),
        background_mask_pin(texture_types({T::Mask})),
    };
    out->output_pins = {
        output_pin("Mask", "Represents a mask based on noise.", "output_mask", texture_types({T::Mask}))};
    // Positions matter: the rows "#curveData0", "#curveData1" and "#curveData2" in get_parameters
    // refer to the curves by their index in this list. Inserting a curve in front would attach the
    // rows to the wrong ones.
    out->curves = {
        {"Octave weight", Ramp_type::All_on, false},
        {"Per octave ramp", Ramp_type::Ramp_up, false},
        {"Final remap", Ramp_type::Ramp_up_short_middle, false},
    };
    // The Main shader covers mip level 0 alone. The Post entry covers level 1 up to the last, so
    // the coarser levels of the output mask depend on it.
    out->shaders = {
        shader(ShaderStage::Main, "mask_noise", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

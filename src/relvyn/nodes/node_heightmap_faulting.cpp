// Faulting: descriptor, parameter rows and the update that sets the number of faults (Main-stage
// runs). The faults themselves are drawn by the node's techniques.
#include "relvyn/nodes/node_heightmap_faulting.h"

#include <array>

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// Besides parameter names, the rows hold "#curveData" entries, whose number is the index into
// info.curves set in the builder: "#curveData0" is "Profile" and "#curveData3" is "Mask remap".
// Reordering the curves therefore changes which one each tab shows.
void get_faulting_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    Node_Heightmap_Faulting* n = checked_node<Node_Heightmap_Faulting>(node);
    // A null node gives an empty addition, also for the tabs whose rows are fixed.
    if (!n) return;
    if (tab == "Main") {
        append_rows(rows, {"seed", "iterations", "warp_amplitude", "base_value", "intensity", "intensity_randomization"});
    } else if (tab == "Positioning") {
        // Curves stand next to the values they work with: "Path shape" (1) and "Path intensity"
        // (2) follow path_scale and shape_scale, so the row order differs from the descriptor,
        // which keeps curves in a list of their own.
        append_rows(rows, {"rotation", "rotation_randomization", "rotation_from_position", "width",
                           "width_randomization", "position", "position_randomization", "#curveData0", "path_scale",
                           "shape_scale", "#curveData1", "#curveData2"});
    } else if (tab == "Mask") {
        // The only row is a curve, so this tab has no entry in info.parameters.
        append_rows(rows, {"#curveData3"});
    } else if (tab == "Before-After Blending") {
        append_blending_rows(rows, n->blending_mode);
    }
}

// Runs the common update with a run count taken from the parameters, one Main-stage run for each
// fault.
void update_faulting(graph::Node* node) {
    Node_Heightmap_Faulting* n = checked_node<Node_Heightmap_Faulting>(node);
    if (!n) return;
    // The count goes into the embedded node head, where the common code can find it without
    // knowing this type. It has to be written before the call that follows.
    n->node.iterations_count = iterations_from_parameter(n->iterations);
    // Still needed after the count is set: this entry takes the place of the common update in the
    // vtable, so nothing else here would run it.
    relvyn::nodes::update(node);
}

}  // namespace

// The order of assignments matters only for the parameters, where the shared blending entries are
// pushed after the list is set; the other fields are independent of each other.
void build_node_heightmap_faulting_info(Node_Info* out) {
    Node_Info& info = *out;
    info.base.label = "Faulting";
    info.base.description = "Heightmap faults generator.";
    // The four titles are repeated in get_faulting_parameters and have to be changed together with
    // it.
    info.base.tabs = {"Main", "Positioning", "Mask", "Before-After Blending"};
    info.base.vtable.update = update_faulting;
    info.base.vtable.get_parameters = get_faulting_parameters;
    info.gpu_node = true;
    info.has_presets = true;

    // Defaults match the field types: graph::Integer for iterations, a bool for
    // rotation_from_position, which takes no unit or range, an array for position and a
    // Min_Max_Float for position_randomization. That last one is a pair, 50 and 150 by default, so
    // with position at (0, 0) the faults lie 50 to 150 metres from the centre.
    info.parameters = {
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed value used to randomize position, rotation and more. Different seeds give different results."),
        parameter("iterations", "Layer count", "", Parameter_Default::of(graph::Integer{1}), 1, 100, 3,
                  "Number of faults on the terrain."),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(100.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("base_value", "Base value", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Ground zero reference of the fault. A value of 0% uses the lowest value of the fault, a value of "
                  "100% uses the highest value of the fault. "),
        parameter("intensity", "Fault amplitude", "meters", Parameter_Default::of(25.0), 0, 200, 3,
                  "Amplitude/height of the fault"),
        parameter("intensity_randomization", "Amplitude randomization", "%", Parameter_Default::of(30.0), 0, 100, 1,
                  "Randomization amount of the amplitude of the fault. A value of 0% is not randomized, a value of "
                  "100% uses a random value between 0 and fault amplitude value as height of the fault."),
        parameter("rotation", "Rotation", "°", Parameter_Default::of(0.0), -180, 180, 1, "Orientation of the faults."),
        parameter("rotation_randomization", "Rotation randomization", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Amount of randomization of the orientation of the faults."),
        parameter("rotation_from_position", "Rotation from position", Parameter_Default::of(false),
                  "Orient the fault according to its random position."),
        parameter("width", "Width", "meters", Parameter_Default::of(50.0), 0, 150, 1, "Width of the fault in meters."),
        parameter("width_randomization", "Width randomization", "%", Parameter_Default::of(30.0), 0, 100, 1,
                  "Randomization amount of the width of the fault."),
        parameter("position", "Position", "meters", Parameter_Default::of(std::array<f64, 2>{0, 0}), -512, 512, 1,
                  "Central position of the faults."),
        parameter("position_randomization", "Position randomization", "meters",
                  Parameter_Default::of(graph::Min_Max_Float{{50, 150}}), 0, 512, 1,
                  "Range of distance from the central position to the faults."),
        parameter("path_scale", "Path scale", "meters", Parameter_Default::of(512.0), 0, 1024, 1,
                  "Length of the fault in meters."),
        parameter("shape_scale", "Shape scale", "%", Parameter_Default::of(250.0), 0, 500, 1,
                  "Width of the path distortion based on the Path shape profile."),
    };
    // Assigning info.parameters after this loop would lose the blending entries, and "Before-After
    // Blending" would name parameters the descriptor lacks.
    for (graph::Parameter_Info& p : blending_parameters()) info.parameters.push_back(std::move(p));

    info.input_pins = {
        input_pin("Base Heightmap", "Input heightmap", "input_heightmap", texture_types({T::Heightmap})),
        input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain})),
        input_pin("Mask", "Mask defining the area modified by the node", "input_mask", texture_types({T::Mask})),
    };
    // There are two results, the terrain and a mask of the faulted area. Each has its own texture
    // name, which the mip stages below repeat.
    info.output_pins = {
        output_pin("Output", "Heightmap of the terrain.", "output_main", texture_types({T::Heightmap})),
        output_pin("Mask", "Represents the faulting area.", "output_mask", texture_types({T::Mask})),
    };
    // The position in this list is the curve's number in the "#curveData" rows, so a new curve
    // belongs at the end to keep the existing numbers valid.
    info.curves = {
        {"Profile", Ramp_type::Ramp_down, false},
        {"Path shape", Ramp_type::All_halfway, false},
        {"Path intensity", Ramp_type::All_on, false},
        {"Mask remap", Ramp_type::Ramp_up_down, false},
    };
    // Each output has a mip entry of its own, from level one to Max. A further output pin that
    // needs coarser levels would need another such entry, placed after the stages that write level
    // zero.
    info.shaders = {
        shader(ShaderStage::Pre, "heightmap_faulting_pre", L::Zero, L::Zero),
        shader(ShaderStage::Main, "heightmap_faulting", L::Zero, L::Zero),
        shader(ShaderStage::Post, "heightmap_mix_mask", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

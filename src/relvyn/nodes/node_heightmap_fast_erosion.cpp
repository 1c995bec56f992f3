// Fast Erosion: descriptor, parameter rows and the update that sets the number of octaves
// (Main-stage runs). The strokes are drawn by the node's techniques.
#include "relvyn/nodes/node_heightmap_fast_erosion.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// Maps a tab title to parameter names. The first three branches together name each of the type's
// own parameters exactly once, 2 + 8 + 8 = 18; the blending ones come from the shared helper. A
// parameter added to the descriptor also needs a place in one of these branches, or it has no row.
void get_fast_erosion_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    Node_Heightmap_Fast_Erosion* n = checked_node<Node_Heightmap_Fast_Erosion>(node);
    // With a null n there is no blending_mode to read, so the call adds no rows for any tab.
    if (!n) return;
    if (tab == "Main") {
        append_rows(rows, {"iterations", "seed"});
    } else if (tab == "Stroke details") {
        // These are the settings of size, intensity and density, including the three
        // "_per_iteration" factors that act from one octave to the next.
        append_rows(rows, {"initial_size", "size_scale_per_iteration", "initial_intensity", "intensity_randomization",
                           "intensity_scale_per_iteration", "stroke_density", "stroke_density_scale_per_iteration",
                           "intensity_mask"});
    } else if (tab == "Brush shape") {
        // Names are plain strings that the compiler does not check against the record, so renaming
        // a field means changing it here, in the descriptor and in CORE_RECORD.
        append_rows(rows, {"carving_shape", "length_shaping", "warp_amplitude", "rotation_randomization", "scale",
                           "scale_randomization", "width_scale", "width_scale_randomization"});
    } else if (tab == "Before-After Blending") {
        // The blending rows depend on the mode, which is why this branch needs the typed node and
        // the others do not.
        append_blending_rows(rows, n->blending_mode);
    }
}

// Replaces the common update for this type: it first turns the octave parameter into the node's
// run count and then hands over to the common code.
void update_fast_erosion(graph::Node* node) {
    Node_Heightmap_Fast_Erosion* n = checked_node<Node_Heightmap_Fast_Erosion>(node);
    // This return also skips the common update, so a node that fails the check is left entirely
    // untouched.
    if (!n) return;
    // Must come before the call below, so that the common update already finds the count for the
    // current parameter value. Set afterwards, a change from 5 to 8 octaves would leave that
    // update working with the old count.
    n->node.iterations_count = iterations_from_parameter(n->iterations);
    // The qualified name picks the common update of this namespace and turns off
    // argument-dependent lookup, which would otherwise also search the namespace of graph::Node.
    relvyn::nodes::update(node);
}

}  // namespace

// Fills the record in place through a reference, so out must not be null. The two functions above
// are reachable from outside this unit only through the vtable entries set here.
void build_node_heightmap_fast_erosion_info(Node_Info* out) {
    Node_Info& info = *out;
    info.base.label = "Fast Erosion";
    info.base.description = "Fake, quick heightmap erosion filter.";
    info.base.tabs = {"Main", "Stroke details", "Brush shape", "Before-After Blending"};
    // Without this entry iterations_count would no longer follow the "iterations" parameter.
    info.base.vtable.update = update_fast_erosion;
    info.base.vtable.get_parameters = get_fast_erosion_parameters;
    info.gpu_node = true;
    info.has_presets = true;

    // The octave count is wrapped in graph::Integer because the record field has that type; the
    // other defaults here are doubles. It starts at 5 and its range begins at 1, so the range
    // leaves no setting without an octave.
    info.parameters = {
        parameter("iterations", "Octaves count", "", Parameter_Default::of(graph::Integer{5}), 1, 15, 1,
                  "Number of octaves of "),
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed used for the randomization of the noise."),
        parameter("initial_size", "Initial scale", "%", Parameter_Default::of(15.0), 0, 25, 1,
                  "Scale of the first octave of strokes."),
        parameter("size_scale_per_iteration", "Size scale per iteration", "%", Parameter_Default::of(30.0), 0, 100, 2,
                  "Reduction of scale for each extra octave of strokes."),
        parameter("initial_intensity", "Intensity", "%", Parameter_Default::of(30.0), 0, 100, 2,
                  "Intensity of the first octave of strokes."),
        parameter("intensity_randomization", "Intensity randomization", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Randomization of the erosion trail intensity."),
        parameter("intensity_scale_per_iteration", "Intensity scale per iteration", "%", Parameter_Default::of(120.0),
                  0, 200, 1, "Reduction of intensity for each extra octave of strokes."),
        parameter("stroke_density", "Stroke density", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Amount of strokes per octave."),
        parameter("stroke_density_scale_per_iteration", "Stroke density scale per iteration", "%",
                  Parameter_Default::of(100.0), 0, 200, 1,
                  "Reduction of stroke count for each extra octave of strokes."),
        parameter("intensity_mask", "Intensity from mask", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Amount of modulation from the mask applied to the intensity of the strokes."),
        parameter("carving_shape", "Carving shape", "", Parameter_Default::of(3.5), 1, 6, 3,
                  "Shape of the carving per strokes. Higher values enforce a sharper stroke, lower values enforce a "
                  "smoother stroke."),
        parameter("length_shaping", "Length shaping", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Reduces the carving intensity os you go down the slope of the mountain."),
        parameter("warp_amplitude", "Warp amplitude", "%", Parameter_Default::of(100.0), 0, 200, 2,
                  "Intensity of the coordinates warping based on what is plugged in the 'Warp' pin."),
        parameter("rotation_randomization", "Rotation randomization", "%", Parameter_Default::of(1.0), 0, 10, 1,
                  "Randomization of the strokes orientation. Without randomization the strokes are following "
                  "strictly the slope of the mountains."),
        parameter("scale", "Scale", "%", Parameter_Default::of(400.0), 0, 500, 1, "Size of the strokes."),
        parameter("scale_randomization", "Scale randomization", "%", Parameter_Default::of(30.0), 0, 100, 1,
                  "Randomization of the size of the strokes."),
        parameter("width_scale", "Width scale", "%", Parameter_Default::of(45.0), 0, 100, 2, "Width of the strokes."),
        parameter("width_scale_randomization", "Width scale randomization", "%", Parameter_Default::of(30.0), 0, 100,
                  1, "Randomization amount of the width of the strokes."),
    };
    // Runs after the list is assigned, putting the blending entries at positions 18 and up, behind
    // the type's own parameters.
    for (graph::Parameter_Info& p : blending_parameters()) info.parameters.push_back(std::move(p));

    info.input_pins = {
        input_pin("Heightmap", "Heightmap of the terrain to erode.", "input_heightmap", texture_types({T::Heightmap})),
        input_pin("Warp", "Warping of the terrain.", "input_warp", texture_types({T::Domain})),
        input_pin("Mask", "Mask used to modulate the erosion intensity.", "input_mask", texture_types({T::Mask})),
    };
    info.output_pins = {
        output_pin("Heightmap", "Heightmap of the terrain.", "output_main", texture_types({T::Heightmap})),
    };
    // A temporary heightmap that belongs to the node and is not exposed as a pin, so other nodes
    // cannot connect to it.
    info.textures = {
        texture("temp_height", T::Heightmap, Texture_Allocation::Temporary, Texture_Scaling::Identical, true, true),
    };
    // Three stages work at level zero: Pre, the repeated Main and a Post of its own. The mip entry
    // comes last because the coarser levels must be derived from the finished level zero, not from
    // a state between strokes.
    info.shaders = {
        shader(ShaderStage::Pre, "heightmap_fast_erosion_pre", L::Zero, L::Zero),
        shader(ShaderStage::Main, "heightmap_fast_erosion", L::Zero, L::Zero),
        shader(ShaderStage::Post, "heightmap_fast_erosion_post", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

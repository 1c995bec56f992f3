// Micro Craters: descriptor, parameter rows (terrain or planet) and the update that picks the terrain
// or planet form of the crater technique. All crater layers run inside the single Main step.
#include "relvyn/nodes/node_heightmap_micro_craters.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/nodes/terrain_or_planet.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using graph::Min_Max_Float;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// Describes one crater node type that serves both terrains and planets, and decides which of its
// parameters each tab shows. The builder declares the parameters of both forms in one table and
// hooks up the row function and the shared update; the row function then asks is_planet on each
// call and picks the ids that fit. Ids are plain strings repeated in the table, the rows and the
// record's fields, so a rename has to reach all three. A node that fails the type check gets no
// rows.
void get_micro_craters_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    Node_Heightmap_Micro_Craters* n = checked_node<Node_Heightmap_Micro_Craters>(node);
    if (!n) return;
    const bool planet = is_planet(node);
    if (tab == "Main") {
        // Both grid parameters carry the label "Grid size", so the user sees one row whose id
        // depends on the form: grid_size on a terrain, grid_size_planet on a planet.
        append_rows(rows, {"seed", planet ? "grid_size_planet" : "grid_size", "microcratersRange",
                           "microcratersRadiusDistribution", "scale_from_mask", "microcratersAgeRange",
                           "microcratersMaskAge"});
    } else if (tab == "Visibility") {
        // The helper receives neither the node nor the planet flag, so this tab is the same in
        // both forms.
        append_visibility_rows(rows);
    } else if (tab == "Shape") {
        append_rows(rows, {"microcratersDepth", "microcratersHeight", "microcratersBorderRange",
                           "microcratersIrregularity", "microcratersInnerSmoothness"});
        // Planet craters are neither flattened towards their site's ground nor limited by its drop.
        if (!planet) append_rows(rows, {"microcratersGroundFlat", "microcratersMaxHeightDrop"});
    } else if (tab == "Before-After Blending") {
        // The current blending mode is passed along with the id of the radius row that suits the
        // form. The terrain's soft_radius and the planet's soft_radius_percent are separate
        // fields, so a value set for one form does not carry over to the other.
        append_blending_rows(rows, n->blending_mode, planet ? "soft_radius_percent" : "soft_radius");
    }
}

}  // namespace

// Fills the descriptor in place. The pins, shaders and first batch of parameters are assigned,
// replacing what was there, while the blending parameters are appended; that makes the order of
// the parameter steps matter.
void build_node_heightmap_micro_craters_info(Node_Info* out) {
    Node_Info& info = *out;
    info.base.label = "Micro Craters";
    info.base.description = "Small craters spawner on base heightmap/planet.";
    info.base.tabs = {"Main", "Visibility", "Shape", "Before-After Blending"};
    // The template is instantiated with the record type, which ties this update to Micro Craters
    // nodes just as the row function is tied to them by its check.
    info.base.vtable.update = update_terrain_or_planet<Node_Heightmap_Micro_Craters>;
    info.base.vtable.get_parameters = get_micro_craters_parameters;
    info.gpu_node = true;
    info.has_presets = true;

    // A string literal lasts for the whole program, so this pointer stays valid however long the
    // descriptor keeps it.
    const char* const visibility_description =
        "Defines the transition width between zero chance of being visible and maximum chance of being visible.";
    // Parameters of both forms are declared whatever the node is used for; hiding the unsuitable
    // ones is left to the row function. The grids show why they are split: a terrain starts at 30
    // to 150 within limits of 1 to 500, a planet at 3500 to 10000 within 30 to 150000, since the
    // planet value counts points over the whole sphere.
    info.parameters = {
        parameter("seed", "Seed", "", Parameter_Default::of(0.0), 0, 1, 1,
                  "Seed value used to randomize position, rotation and more. Different seeds give different results."),
        parameter("grid_size", "Grid size", "", Parameter_Default::of(Min_Max_Float{{30, 150}}), 1, 500, 1,
                  "Size of the distribution grid. Higher grid size splats more smaller craters."),
        parameter("grid_size_planet", "Grid size", "", Parameter_Default::of(Min_Max_Float{{3500, 10000}}), 30, 150000,
                  1, "Size of the distribution grid. Higher grid size splats more smaller craters."),
        parameter("microcratersRange", "Radius range", "%", Parameter_Default::of(Min_Max_Float{{20, 80}}), 0, 100, 1,
                  "Range of craters radius."),
        parameter("microcratersRadiusDistribution", "Radius distribution", "%", Parameter_Default::of(10.0), 0, 100, 1,
                  "Distribution of the radius of craters. A value of 0% is linear and is spreading the range of radius "
                  "evenly. Higher values increases the chances of having smaller craters. "),
        parameter("scale_from_mask", "Scale from mask", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Modulate the size of craters according to the Mask value."),
        parameter("microcratersAgeRange", "Age range", "%", Parameter_Default::of(Min_Max_Float{{50, 80}}), 0, 100, 1,
                  "Range of craters ages. Older craters are smoother, younger craters are sharper."),
        parameter("visibility_randomization", "Overall visibility chance", "%", Parameter_Default::of(30.0), 0, 100,
                  1, "Overall amount of rocks visible."),
        parameter("visibility_mask", "Visibility from mask", "%", Parameter_Default::of(100.0), 0, 100, 1,
                  "Threshold on the Mask defining rocks that visible or not. Higher values shows more rocks."),
        parameter("visibility_mask_smoothness", "Visibility from mask transition", "%", Parameter_Default::of(0.0), 0,
                  100, 1, visibility_description),
        parameter("microcratersMaskAge", "Mask age", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Modulate the age of craters according to the Mask value."),
        parameter("microcratersDepth", "Depth", "%", Parameter_Default::of(2.0), 0, 5, 3,
                  "Depth of the inner part of the crater."),
        parameter("microcratersHeight", "Height", "%", Parameter_Default::of(0.5), 0, 2, 3,
                  "Height of the outer part of the crater."),
        parameter("microcratersBorderRange", "Border thickness", "%", Parameter_Default::of(Min_Max_Float{{15, 45}}), 1,
                  70, 1, "Range of border thickness of the craters."),
        parameter("microcratersIrregularity", "Shape irregularity", "%", Parameter_Default::of(35.0), 0, 100, 1,
                  "Defines if craters are more regular or more chaotic in their shape."),
        parameter("microcratersInnerSmoothness", "Inner Smoothness", "%", Parameter_Default::of(35.0), 0, 100, 1,
                  "Smoothness of the inner part of the craters."),
        parameter("microcratersGroundFlat", "Ground flatness", "%", Parameter_Default::of(75.0), 0, 100, 1,
                  "Flatness of the inner part of the craters."),
        parameter("microcratersMaxHeightDrop", "Max height drop", "%", Parameter_Default::of(50.0), 0, 100, 1,
                  "Maximal difference in height of the crater."),
    };
    // Has to come after the assignment above, which would otherwise discard these entries. Each
    // element is moved out of the list the call yields, so that list must not be read again
    // afterwards.
    for (graph::Parameter_Info& p : blending_parameters()) info.parameters.push_back(std::move(p));
    // The planet's counterpart of soft_radius, given in percent. Its range starts at 0.01 rather
    // than 0, which keeps a zero radius outside the declared limits.
    info.parameters.push_back(parameter(
        "soft_radius_percent", "Soft radius", "%", Parameter_Default::of(25.0), 0.01, 50, 3,
        "Blending radius used for soft min/max/alpha blending. Larger radius will ensure smoother transition."));

    // Each pin accepts the terrain and the planet variant of its texture, which is what lets a
    // single node type serve both forms.
    info.input_pins = {
        input_pin("Heightmap", "Background on which craters are spawned.", "input_heightmap",
                  texture_types({T::Heightmap, T::Planet_Heightmap})),
        input_pin("Mask", "Mask modulating creaters parameters.", "input_mask", texture_types({T::Mask, T::Planet_Mask})),
    };
    info.output_pins = {
        output_pin("Heightmap", "Heightmap of the terrain.", "output_main",
                   texture_types({T::Heightmap, T::Planet_Heightmap})),
        output_pin("Mask", "Mask representing the area occupied by craters.", "output_mask",
                   texture_types({T::Mask, T::Planet_Mask})),
    };
    // Main produces level zero of both outputs in one step. Each output then needs its own Post
    // pass for levels one and up, so a further output with a mip chain would need another entry
    // here.
    info.shaders = {
        shader(ShaderStage::Main, "heightmap_micro_craters", L::Zero, L::Zero, true),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

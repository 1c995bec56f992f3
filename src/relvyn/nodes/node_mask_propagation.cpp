// "Mask Propagation (experimental)": descriptor, parameter rows and update (the number of growth
// steps).
#include "relvyn/nodes/node_mask_propagation.h"

#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/mask_combining.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using T = Texture_Type;
using L = Shader_execution_mip_level;

// The node's record; none for a node of another type.
Node_Mask_Propagation* record(graph::Node* node) { return graph::node_as<Node_Mask_Propagation>(node); }

// Refreshes the step count from the user's parameter on each update, so an edit of iterations
// takes effect without any other call.
void update_node(graph::Node* gnode) {
    // The common update runs first, so the count written below is the one that stands even if the
    // common update sets it too. It also runs before the type check, and thus for a node of any
    // type.
    nodes::update(gnode);
    Node_Mask_Propagation* n = record(gnode);
    if (!n) return;
    n->node.iterations_count = iterations_from_parameter(n->iterations);
}

// A rule's switch, then its range and transition while it is on.
void append_rule(std::vector<std::string>* rows, bool on, const char* use, const char* range, const char* transition) {
    // The switch row is added whether the rule is on or off; without it the user could not turn a
    // disabled rule back on.
    rows->emplace_back(use);
    // The braces select the initializer-list overload of insert, so the two strings become two
    // separate rows in this order. A rule that is off keeps its range and transition values in the
    // record.
    if (on) rows->insert(rows->end(), {range, transition});
}

// A rule that is on takes three rows and one that is off takes one. With the default switches
// (neighbors and slope on, water and height off) the Rules tab has 3 + 3 + 1 + 1 rows and then
// chances_of_growth, nine in all.
void get_parameters(graph::Node* gnode, std::string_view tab, std::vector<std::string>* rows) {
    const Node_Mask_Propagation* n = record(gnode);
    if (!n) return;
    if (tab == "Main") {
        rows->insert(rows->end(), {"iterations", "invert_forbidden_mask"});
    } else if (tab == "Rules") {
        append_rule(rows, n->use_neighbors, "use_neighbors", "neighbor_required", "neighbor_required_transition");
        append_rule(rows, n->use_slope, "use_slope", "slope_angle", "slope_angle_transition");
        append_rule(rows, n->use_water, "use_water", "water_proximity", "water_proximity_transition");
        append_rule(rows, n->use_height, "use_height", "height_range", "height_range_transition");
        // Growth chance belongs to no single rule, so its row is shown even when all four switches
        // are off.
        rows->emplace_back("chances_of_growth");
    } else if (tab == "Output Mask") {
        // The remap curve has a tab of its own and is the single entry of the curve list, hence
        // index 0.
        rows->emplace_back("#curveData0");
    } else if (tab == MASK_COMBINING_TAB) {
        append_mask_combining_rows(n->input_mask_operation, rows);
    }
}

// Shortens the two-ended defaults below. The outer braces build the Min_Max_Float and the inner
// ones its pair of values, low end first; nothing here checks that low is not above high.
Parameter_Default range(f64 low, f64 high) { return Parameter_Default::of(graph::Min_Max_Float{{low, high}}); }

}  // namespace

// Describes a node that works in repeated steps: a Pre shader, a Main shader for the growth steps
// counted by update_node, and two Post shaders that finish the output.
void build_node_mask_propagation_info(Node_Info* out) {
    out->base.label = "Mask Propagation (experimental)";
    out->base.description = "Propagation mask based on rules.";
    out->base.tabs = {"Main", "Rules", "Output Mask", std::string(MASK_COMBINING_TAB)};
    out->base.vtable.update = update_node;
    out->base.vtable.get_parameters = get_parameters;
    out->has_presets = true;

    // Each rule has three entries in the same order as in the record: switch, range, transition.
    // neighbor_required is a percentage of the eight neighbours, so its default of 30 to 100
    // stands for 2.4 to 8 of them. The transition limits begin at 0.01 instead of 0, which keeps a
    // transition of zero width out of the offered range.
    out->parameters = {
        parameter("iterations", "Iterations count", "", Parameter_Default::of(graph::Integer{40}), 1, 1000, 1,
                  "Number of simulation steps for propagation."),
        parameter("invert_forbidden_mask", "Invert forbidden mask", Parameter_Default::of(true),
                  "Invert the forbidden mask input."),
        parameter("use_neighbors", "Use neighbors based rule", Parameter_Default::of(true),
                  "Use the neighbors count rule to find if it will propagate."),
        parameter("neighbor_required", "Required neighbors", "%", range(30, 100), 0, 100, 1,
                  "Percentage of required neighbors in order to propagate."),
        parameter("neighbor_required_transition", "Neighbor required transition", "%", Parameter_Default::of(5.0),
                  0.01, 100, 4, "Transition smoothness of the required neighbors range."),
        parameter("use_slope", "Use slope based rule", Parameter_Default::of(true),
                  "Use the slope angle rule to find if it will propagate"),
        parameter("slope_angle", "Slope angle", "°", range(0, 15), 0, 90, 1,
                  "Range of slope angle where the propagation is allowed."),
        parameter("slope_angle_transition", "Slope angle transition", "°", Parameter_Default::of(5.0), 0.01, 90, 4,
                  "Transition smoothness of the slope angle range."),
        parameter("use_water", "Use water based rule", Parameter_Default::of(false),
                  "Use the water proximity rule to find if it will propagate"),
        parameter("water_proximity", "Water proximity", "meters", range(5, 512), -1, 512, 1,
                  "Range of proximity to water where the propagation is allowed."),
        parameter("water_proximity_transition", "Water proximity transition", "meters", Parameter_Default::of(10.0),
                  0.01, 200, 4, "Transition smoothness of the water proximity range."),
        parameter("use_height", "Use height based rule", Parameter_Default::of(false),
                  "Use the height rule to find if it will propagate"),
        parameter("height_range", "Height range", "meters", range(0, 512), 0, 512, 1,
                  "Range of altitudes where the propagation is allowed."),
        parameter("height_range_transition", "Height range transition", "meters", Parameter_Default::of(10.0), 0.01,
                  200, 4, "Transition smoothness of the altitude range."),
        parameter("chances_of_growth", "Chances of growth", "%", Parameter_Default::of(90.0), 0, 100, 1,
                  "Chances of growth according to the above rules."),
    };
    // The combining parameters go to the end, as their three fields do in the record, and can be
    // added only once the list above has been assigned.
    for (graph::Parameter_Info& p : mask_combining_parameters()) out->parameters.push_back(std::move(p));

    // One set is shared by the three mask inputs and the output, so they accept the same type.
    const Texture_Type_Set mask = texture_types({T::Mask});
    // Source Mask already uses the name input_mask, so the background pin is given a name of its
    // own. The two must stay distinct: one is where growth starts, the other is what the finished
    // mask is combined with.
    out->input_pins = {
        input_pin("Heightmap", "Input heightmap", "input_height", texture_types({T::Heightmap})),
        input_pin("Source Mask", "Starting point of the propagation", "input_mask", mask),
        input_pin("Forbidden Mask", "Forbidden area of the propagation", "input_forbidden_mask", mask),
        background_mask_pin(mask, "background_mask"),
    };
    out->output_pins = {output_pin("Mask", "Represents a mask defined by water flow.", "output_mask", mask)};

    // The curve is marked as used by the Post stage alone, which fits its role: it reshapes the
    // finished mask and does not influence the growth steps.
    out->curves = {{"Output mask remap", Ramp_type::Ramp_up, /*post_only=*/true}};
    // A growth step reads the neighbours of a cell while new values are being written. The double
    // buffer keeps the previous step's mask intact for that reading; with a single texture, cells
    // already updated would leak into the same step.
    out->textures = {texture("temp_mask", T::Mask, Texture_Allocation::Temporary, Texture_Scaling::Identical,
                             /*double_buffer=*/true, /*generate_mipmaps=*/true)};
    // The order of the two Post entries counts. The first one covers level 0 of the output, and
    // the second covers level 1 to the last, which must be derived from a finished level 0.
    out->shaders = {
        shader(ShaderStage::Pre, "mask_propagation_pre", L::Zero, L::Zero),
        shader(ShaderStage::Main, "mask_propagation", L::Zero, L::Zero),
        shader(ShaderStage::Post, "mask_propagation_post", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
    };
}

}  // namespace relvyn::nodes

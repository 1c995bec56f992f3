// Fluvial Erosion: descriptor, parameter rows and update. The simulation itself is the node's
// techniques; the engine runs its Main stage level by level (simulation_filter.h).
#include "relvyn/nodes/node_filter_fluvial_erosion.h"

#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/parameter_rows.h"
#include "relvyn/nodes/descriptor.h"
#include "relvyn/nodes/simulation_filter.h"

namespace relvyn::nodes {

namespace {

using graph::Parameter_Default;
using L = Shader_execution_mip_level;
using T = Texture_Type;

// Describes the fluvial erosion node and chooses which of its parameters appear under each tab.
// The builder fills the descriptor with parameters, pins, curves, textures and shaders, and
// installs the row selector beside an update shared with other simulation filters. Control then
// follows the shader list: particles are emptied, each level from coarse to fine is prepared and
// simulated, and level 0 is turned into the three outputs. The row selector and the builder share
// no data, but they must use the same tab names and parameter ids.
void get_fluvial_erosion_parameters(graph::Node* node, std::string_view tab, std::vector<std::string>* rows) {
    Node_Filter_Fluvial_Erosion* n = checked_node<Node_Filter_Fluvial_Erosion>(node);
    // A null result from the type check leaves `rows` exactly as the caller passed it.
    if (!n) return;
    if (tab == "Main") {
        // "#equalizer" has no entry in the parameter list below, so searching there for every row
        // id will not find it; the same goes for the "#curveData" rows.
        append_rows(rows, {"iterations", "min_mip", "#equalizer", "relative_max_lifetime"});
    } else if (tab == "Motion") {
        append_rows(rows, {"inertia", "gravity", "max_speed", "wind_direction", "wind_intensity", "warp_intensity"});
    } else if (tab == "Erosion") {
        append_rows(rows, {"water_amount", "max_erosion_depth", "sediment_capacity_factor", "deposit_speed",
                           "erode_speed", "evaporate_speed", "sediment_stabilization"});
    } else if (tab == "Output Mask") {
        // The curve rows close the group they belong to: index 0 follows the sediment limits and
        // index 1 the humidity limits, in the order in which `curves` is filled.
        append_rows(rows, {"sediment_mask_max", "sediment_mask_cleanup_amount", "#curveData0", "humidity_mask_max",
                           "humidity_mask_cleanup_amount", "#curveData1"});
    } else if (tab == "Before-After Blending") {
        // The current blending mode is passed along, which is the one value this function reads
        // from the node; the other tabs have fixed rows.
        append_blending_rows(rows, n->blending_mode);
    }
}

}  // namespace

// Builds the descriptor for this record type; the header binds it through the `node_info_builder`
// specialisation. The lists are assigned first and appended to afterwards, so calling it again
// does not accumulate entries.
void build_node_filter_fluvial_erosion_info(Node_Info* out) {
    Node_Info& info = *out;
    info.base.label = "Fluvial Erosion";
    info.base.description = "This node represents a fluvial erosion filter.";
    // These strings are compared, case included, in the row selector. Renaming a tab here alone
    // would leave it without rows.
    info.base.tabs = {"Main", "Motion", "Erosion", "Output Mask", "Before-After Blending"};
    // Instantiated with the record type, so no update function of its own is needed here, unlike
    // the crumbling node, which sets its repeat count itself.
    info.base.vtable.update = update_simulation_filter<Node_Filter_Fluvial_Erosion>;
    info.base.vtable.get_parameters = get_fluvial_erosion_parameters;
    info.gpu_node = true;
    info.has_presets = true;

    // The starting values stand here, not in the record, whose numbers begin at zero and whose
    // `min_mip` begins at `_1024m` instead of `_16m`. With the defaults, a lifetime of 50% of 150
    // iterations is 75 steps. The order is not that of the record: both cleanup amounts come
    // before their max limits here and after them there, so do not pair the two by position.
    info.parameters = {
        parameter("iterations", "Iterations count", "", Parameter_Default::of(graph::Integer{150}), 1, 500, 1,
                  "Number of simulation steps."),
        min_mip_parameter(MIP_Accuracy::_16m),
        parameter("relative_max_lifetime", "Relative particles lifetime", "%", Parameter_Default::of(50.0), 10, 100,
                  1, "."),
        parameter("inertia", "Inertia", "%", Parameter_Default::of(95.0), 0, 100, 0.5,
                  "Change this - At zero, water will instantly change direction to flow downhill. At 1, water will "
                  "never change direction."),
        parameter("gravity", "Gravity", "", Parameter_Default::of(45.0), 0, 100, 1,
                  "Intensity of gravity, which drive the speed at which the water is going downhill."),
        parameter("max_speed", "Max speed", "%", Parameter_Default::of(75.0), 0, 100, 1, "Maximal speed of the water."),
        parameter("wind_direction", "Wind direction", "°", Parameter_Default::of(45.0), -180, 180, 1,
                  "Direction of the wind that will influence directly the flow of water."),
        parameter("wind_intensity", "Wind intensity", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Intensity of the wind that will influence directly the flow of water."),
        parameter("warp_intensity", "Warp intensity", "%", Parameter_Default::of(0.0), 0, 100, 1,
                  "Intensity of the warping that will act like local wind bursts."),
        parameter("water_amount", "Water per particle", "%", Parameter_Default::of(300.0), 0, 1000, 1,
                  "Amount of water per simulated particle."),
        parameter("max_erosion_depth", "Max erosion depth", "meters", Parameter_Default::of(20.0), 0, 60, 1,
                  "Erosion maximal depth."),
        parameter("sediment_capacity_factor", "Sediment capacity", "%", Parameter_Default::of(8.0), 0, 100, 1,
                  "Relative amount of sediment that can be moved by water."),
        parameter("deposit_speed", "Deposit speed", "%", Parameter_Default::of(2.5), 0, 100, 1,
                  "Deposit speed of the sediment. Lower values will reduce the amount of sediment left on the "
                  "terrain."),
        parameter("erode_speed", "Erode speed", "%", Parameter_Default::of(30.0), 0, 100, 1,
                  "Erosion speed of the sediment. Higher values will transform more quickly terrain into sediment "
                  "and move it around."),
        parameter("evaporate_speed", "Evaporated during lifetime", "%", Parameter_Default::of(90.0), 0, 100, 1,
                  "Amount of water evaporated during its lifetime."),
        parameter("sediment_stabilization", "Sediment stabilization", "%", Parameter_Default::of(50.0), 0, 100, 1,
                  "Amount of stabilization applied on the sediment. Higher values will result in smoother sediment "
                  "layer."),
        parameter("sediment_mask_cleanup_amount", "Sediment minimal amount", "meters", Parameter_Default::of(0.0), 0,
                  1, 3, "Amount of sediment ignored in the water mask computation."),
        parameter("sediment_mask_max", "Sediment max limit", "meters", Parameter_Default::of(150.0), 0, 250, 3,
                  "Amount of sediment required to have a mask value of 100%."),
        parameter("humidity_mask_cleanup_amount", "Humidity minimal amount", "%", Parameter_Default::of(0.0), 0, 100,
                  3, "Amount of humidity ignored in the water mask computation."),
        parameter("humidity_mask_max", "Humidity max limit", "%", Parameter_Default::of(600.0), 0, 1000, 3,
                  "Amount of humidity required to have a mask value of 100%."),
    };
    // Appended after the assignment above, which would otherwise discard them. Moving is valid
    // because the returned list is a temporary that lives until the loop ends.
    for (graph::Parameter_Info& p : blending_parameters()) info.parameters.push_back(std::move(p));

    info.input_pins = {
        input_pin("Heightmap", "Input heightmap", "input_main", texture_types({T::Heightmap})),
        input_pin("Source Mask", "Input mask defining where the rain is coming from", "input_mask_source",
                  texture_types({T::Mask})),
        input_pin("Erodable Mask", "Input mask defining the erodable thickness of the terrain", "input_mask_erodable",
                  texture_types({T::Mask})),
        input_pin("Warp", "", "input_warp", texture_types({T::Domain})),
    };
    // The pin ids reappear in the names of the last three shaders, one pass for each output, so
    // pins and passes have to be changed together.
    info.output_pins = {
        output_pin("Heightmap", "Represents the adjusted heightmap.", "output_main", texture_types({T::Heightmap})),
        output_pin("Sediment", "Represents the sediment mask.", "output_mask", texture_types({T::Mask})),
        output_pin("Humidity", "Represents the humidity mask.", "output_mask2", texture_types({T::Mask})),
    };
    // The position in this list is the number in the "#curveData" rows: the sediment curve is 0,
    // and the water curve, shown with the humidity limits, is 1. Swapping the entries would put
    // each curve beside the wrong limits.
    info.curves = {{"Sediment mask remap", Ramp_type::Ramp_up, true}, {"Water mask remap", Ramp_type::Ramp_up, true}};
    // `particles_data` takes every default of `texture`. The others spell out allocation, scaling
    // and the first flag with no special choice in mind for them, because C++ arguments are
    // positional and the last flag can be reached in no other way.
    info.textures = {
        texture("particles_data", T::FourFloat),
        texture("removed_sediment", T::UnsignedInt, Texture_Allocation::Temporary, Texture_Scaling::Identical, false,
                true),
        texture("added_sediment", T::UnsignedInt, Texture_Allocation::Temporary, Texture_Scaling::Identical, false,
                true),
        texture("tracking", T::UnsignedInt, Texture_Allocation::Temporary, Texture_Scaling::Identical, false, true),
        texture("temp_height", T::Heightmap, Texture_Allocation::Temporary, Texture_Scaling::Identical, false, true),
        texture("out_flow_sediment", T::FourFloat, Texture_Allocation::Temporary, Texture_Scaling::Identical, false,
                true),
    };
    // The two levels of a pass give its first and last level, so `Node_Limit` to `Zero` runs
    // coarse to fine and `One` to `Max` runs the other way. On a level of 512 by 512 texels, one
    // particle per two texels makes 131072. The four Main passes form one step: particles erode,
    // their result is projected, then sediment flow is computed before sediment is moved. 150
    // steps on a level make 600 dispatches. Post reads the finished level 0, and the coarser
    // output levels are filled after it.
    info.shaders = {
        // The particle store is full size at every level; the Pre step empties it at level 0 only and
        // the erosion step moves the level's particles, one per two of its texels.
        dispatched(shader(ShaderStage::Pre, "filter_fluvial_erosion_pre", L::Max, L::Zero), Dispatch_Extent::Level),
        shader(ShaderStage::InnerPre, "filter_fluvial_erosion_pre_main", L::Node_Limit, L::Zero),
        dispatched(shader(ShaderStage::Main, "filter_fluvial_erosion", L::Node_Limit, L::Zero), Dispatch_Extent::Level_Pairs),
        shader(ShaderStage::Main, "filter_fluvial_erosion_projection", L::Node_Limit, L::Zero),
        shader(ShaderStage::Main, "filter_fluvial_erosion_flow_sediment", L::Node_Limit, L::Zero),
        shader(ShaderStage::Main, "filter_fluvial_erosion_move_sediment", L::Node_Limit, L::Zero),
        shader(ShaderStage::Post, "filter_fluvial_erosion_post", L::Zero, L::Zero),
        shader(ShaderStage::Post, "height_mip_output_main_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask_R", L::One, L::Max),
        shader(ShaderStage::Post, "height_mip_output_mask2_R", L::One, L::Max),
    };
    // Supplies the execution rule that takes Main level by level. The crumbling node leaves this
    // list alone, since its Main passes stay on level 0.
    info.stage_execution = {simulation_main_stage()};
}

}  // namespace relvyn::nodes

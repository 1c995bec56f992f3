#pragma once
// What the simulation filters (Fluvial and Thermal Erosion, Filter Sediment, Snow and Water, Filter
// Crease, the sand of Shore) share on the CPU side.
//
// Such a node runs coarse to fine: its Main stage executes `Iterate_per_mip` over the levels from the
// one its "Largest detail level" (`min_mip`) names down to full resolution, with the same number of
// iterations at every level, and each level's steps are weighed by the node's equalizer. The node
// type's descriptor lists its Main shaders from `Node_Limit` to `Zero` and adds
// `simulation_main_stage()` to its stage executions; its update calls `simulation_filter_update`, which
// hands the engine the level (`mip_limit`), the iteration count and an active equalizer. The engine
// builds the step queue from these (relvyn/terrain).
//
//     out->base.vtable.update = update_simulation_filter<Node_Filter_Snow>;
#include <string_view>

#include "graph/graph.h"
#include "relvyn/nodes/checked_node.h"
#include "relvyn/nodes/node.h"

namespace relvyn::nodes {

// The title of a simulation filter's equalizer in the parameter panel.
inline constexpr std::string_view SIMULATION_EQUALIZER_LABEL = "Frequencies";

// A Main-stage iteration count from an `Integer` parameter: rounded to the nearest whole number,
// halves away from zero. The value may come from a file, so it is clamped to the range of i64 first;
// NaN gives the low bound (the engine runs a count below 1 zero times). Any node type may use it.
i64 iterations_from_parameter(graph::Integer iterations);

// The simulation filters' settings after the common update: `mip_limit` = `min_mip`, the equalizer
// active and labelled "Frequencies", `iterations_count` from `iterations`. Leaves the change-detection
// fields alone.
void set_up_simulation_filter(Node* node, MIP_Accuracy min_mip, graph::Integer iterations);

// A simulation filter's update: the common terrain update (`relvyn::nodes::update`), then
// `set_up_simulation_filter`. A node without a terrain record is left alone.
void simulation_filter_update(graph::Node* node, MIP_Accuracy min_mip, graph::Integer iterations);

// The update of a simulation filter whose record T carries `min_mip` and `iterations`: the type check
// (`checked_node`), then `simulation_filter_update`. A filter with more to set writes its own.
template <class T>
void update_simulation_filter(graph::Node* node) {
    if (const T* n = checked_node<T>(node)) simulation_filter_update(node, n->min_mip, n->iterations);
}

// The stage-execution entry of every simulation filter: Main runs `Iterate_per_mip`.
Stage_Execution_Info simulation_main_stage();

// The "Largest detail level" parameter row (`min_mip`) with the given default; the simulation
// filters share its label and description.
graph::Parameter_Info min_mip_parameter(MIP_Accuracy default_level);

}  // namespace relvyn::nodes

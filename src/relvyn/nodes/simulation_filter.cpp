/*
 * Carries a simulation filter's parameters into the terrain node record, where the engine finds
 * them. The update runs the common terrain update first and writes the level, equalizer and
 * iteration count after it, while the stage entry and the parameter row serve the descriptor.
 */
#include "relvyn/nodes/simulation_filter.h"

#include <cmath>
#include <limits>

#include "relvyn/nodes/descriptor.h"

namespace relvyn::nodes {

i64 iterations_from_parameter(graph::Integer iterations) {
    constexpr f64 low = -9223372036854775808.0;  // -2^63, exactly representable
    const f64 v = iterations.value;
    if (!(v >= low)) return std::numeric_limits<i64>::min();  // below the range, or NaN
    // The largest i64 has no exact f64, so the test uses 2^63, the first value out of range; below
    // it the cast fits, and 2.5 becomes 3.
    if (v >= -low) return std::numeric_limits<i64>::max();
    return static_cast<i64>(std::round(v));
}

void set_up_simulation_filter(Node* node, MIP_Accuracy min_mip, graph::Integer iterations) {
    if (!node) return;
    node->mip_limit = min_mip;
    node->equalizer.active = true;
    node->equalizer.label = SIMULATION_EQUALIZER_LABEL;
    node->iterations_count = iterations_from_parameter(iterations);
}

void simulation_filter_update(graph::Node* node, MIP_Accuracy min_mip, graph::Integer iterations) {
    Node* terrain = terrain_node(node);
    if (!terrain) return;
    update(node);
    set_up_simulation_filter(terrain, min_mip, iterations);
}

Stage_Execution_Info simulation_main_stage() {
    return {ShaderStage::Main, Stage_execution_type::Iterate_per_mip};
}

graph::Parameter_Info min_mip_parameter(MIP_Accuracy default_level) {
    return parameter("min_mip", "Largest detail level", graph::Parameter_Default::of(default_level),
                     "Largest level of details at which the simulation is run.");
}

}  // namespace relvyn::nodes

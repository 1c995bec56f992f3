// The timeline's retained view state, the lane sort at the end of its frame and the lanes' automatic handles
// after keys were added, removed or moved.
#include <algorithm>

#include "qui/context.h"
#include "qui/style.h"
#include "relvyn/ui/timeline/timeline.h"

namespace relvyn {

Timeline_State& timeline_state(qui::Context& ctx) {
    const auto [state, found] = qui::get_state_object_by_id<Timeline_State>(ctx, qui::get_id(ctx, "#timeline_ctx"));
    if (!found) {
        state->scroll = -f64(ctx.style.size(qui::Size_Id::Padding_X));
        state->value_offset = 0;
        state->zoom = 140;
        state->value_zoom = 1;
    }
    return *state;
}

void sort_timeline_lanes(graph::Graph_Context* graph) {
    if (!graph) return;
    for (graph::Node* node : graph->nodes) {
        if (!node) continue;
        for (auto& [index, automation] : node->parameter_automation) {
            for (graph::Lane& lane : automation.lanes) {
                if (lane.keys.size() < 2) continue;
                // Stable: keys at one time keep their order, however often a drag sorts the lane.
                std::stable_sort(lane.keys.begin(), lane.keys.end(),
                                 [](const curve::Key* a, const curve::Key* b) { return a->position < b->position; });
            }
        }
    }
}

void timeline_keys_changed(graph::Graph_Context* graph) {
    if (!graph) return;
    // The handles depend on the neighbours in the lane's order, so the order comes first.
    sort_timeline_lanes(graph);
    graph::update_all_automation_tangents(graph);
}

std::unordered_set<const curve::Key*> timeline_graph_keys(const graph::Graph_Context* graph) {
    std::unordered_set<const curve::Key*> keys;
    if (!graph) return keys;
    for (const graph::Node* node : graph->nodes) {
        if (!node) continue;
        for (const auto& [index, automation] : node->parameter_automation)
            for (const graph::Lane& lane : automation.lanes) keys.insert(lane.keys.begin(), lane.keys.end());
    }
    return keys;
}

}  // namespace relvyn

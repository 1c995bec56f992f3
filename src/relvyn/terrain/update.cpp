// The pull of the node graph: upstream nodes first, update ids deciding which nodes run again, and
// the frame's work budget with its adaptation to the measured frame time.
#include <algorithm>

#include "relvyn/nodes/node.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/step_schedule.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

namespace {
constexpr i64 MIB = i64{1} << 20;
constexpr i64 MAX_DISPATCHES_BEFORE_STEP = 299;
}  // namespace

// A slow frame cuts the budget at once, while recovery closes only 5 percent of the gap to 1.0 per
// call. With budget 2.0, a 45 ms frame and 5 ms of rendering, f is 16/40 = 0.4 and the result 0.8;
// from 0.4, a fast frame gives 0.43.
f64 terrain_adapt_budget(f64 budget, f64 frame_ms, f64 render_ms) {
    if (!(frame_ms > 0)) return budget;
    const f64 f = 16.0 / std::max(10.0, frame_ms - render_ms);
    const f64 target = f < 0.8 ? f * budget : 1.0;
    budget = target < budget ? target : 0.95 * budget + 0.05 * target;
    return std::clamp(budget, 0.1, 10.0);
}

bool terrain_budget_allows_step(f64 budget, i64 invocations, i64 dispatches) {
    // Both the cast and the division by MIB truncate: at budget 0.5 the limit is 50, so a step may
    // start until the count reaches 50 * 2^20 invocations.
    const i64 limit = (i64)(budget * 100.0);
    return invocations / MIB < limit && dispatches <= MAX_DISPATCHES_BEFORE_STEP;
}

Update_Result terrain_update_node(nodes::Node* node, Terrain_Context* ctx, u64 frame_id, i64 now_ns) {
    // A node first met here takes this frame's id, so the same-id test further down keeps it from
    // running until a later frame.
    if (node->node_update_id == 0) {
        node->node_update_id = frame_id;
        if (ctx->verbose) print_line("Initializing node_update_id");
    }
    if (!nodes::is_gpu_node(&node->node)) return {false, false};

    bool busy = false;
    for (graph::Input_Pin* pin : node->node.inputs) {
        if (busy) break;
        if (!pin || pin->links.empty()) continue;
        graph::Node* up_graph = pin->links[0]->parent;
        nodes::Node* up = up_graph ? nodes::terrain_node(up_graph) : nullptr;
        if (!up) continue;
        Update_Result r = terrain_update_node(up, ctx, frame_id, now_ns);
        busy = r.busy;
        // An upstream result newer than both this node's own and its last restart makes the queue
        // start over. With upstream finished at 12 and this node at 9, the request id becomes 12,
        // so at frame 13 the same result no longer restarts work under way.
        if (nodes::is_gpu_node(up_graph) && up->node_update_id > node->node_update_id &&
            up->node_update_id > node->update_request_frame_id) {
            node->update_request_frame_id = frame_id;
            node->shaders_current_queue_index = -1;
            node->has_to_update = true;
        }
    }

    // The cast to signed keeps a restarted index of -1 below the queue size; an unsigned
    // comparison would turn it into a huge number.
    const bool pending =
        node->has_to_update || node->shaders_current_queue_index < (i64)node->shaders_execution_queue.size();
    if (!pending || busy || node->node_update_id == frame_id) return {busy, true};

    // If the budget refuses even the first step, these values leave the node busy, so the nodes
    // downstream wait.
    Refresh_Result r{true, false};
    while (step_may_start(ctx->step_schedule, ctx->budget, ctx->invocation_count, ctx->dispatch_count)) {
        ctx->step_schedule.steps += 1;
        r = refresh_shader_execution_queue(node, ctx);
        if (!r.ok || r.finished) break;
    }
    if (node->shaders_current_queue_index >= 0) ctx->progress_steps += node->shaders_current_queue_index;
    busy = r.ok && !r.finished;
    if (!r.ok) {
        print_line("Node", node_type_label(&node->node), "done. Failed to update ");
        return {false, true};
    }
    if (r.finished) {
        // The viewport restarts its refinement on the new data, unless the type keeps it.
        const nodes::Node_Info* info = nodes::terrain_info(node->node.info);
        if (!info || !info->keeps_render_accumulation) {
            ctx->accumulation_count = 0;
            ctx->accumulation_index = 0;
        }
        // Downstream nodes compare against this new id; a failed node has already returned with
        // its id unchanged.
        node->node_update_id = frame_id;
        node->update_request_frame_id = frame_id;
        node->has_to_update = false;
    }
    return {busy, true};
}

}  // namespace relvyn::terrain

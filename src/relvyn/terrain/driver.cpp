// The terrain engine's per-frame update: which node the viewport shows, the nodes that follow the
// Renderer node's water height and sun, the import nodes' import state, the programs, the gradient and
// curve tables and the equalizer display, then the budgeted pull of the viewed node and the budget's
// adaptation to the measured frame time.
#include <time.h>

#include <algorithm>
#include <vector>

#include "graph/graph.h"
#include "qri/promise.h"
#include "qri/record.h"
#include "qri/resource.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/imports.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/step_schedule.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

namespace {

constexpr i64 MIB = i64{1} << 20;

// An image import node whose image is still on its way: the engine has not given it its import yet, its
// update has not started the read, or the read or the upload is in flight. Its output changes once the
// image is in, so what it computed before is not its result.
bool import_on_its_way(graph::Node* g, const nodes::Node* n) {
    Import_Context** field = node_import_context(g);
    if (!field) return false;
    if (!*field) return node_enabled(g);  // the next update gives it one
    if (!n->initialized) return true;
    return (*field)->pending.resource || (*field)->pending.promise;
}

// Whether the node or a node upstream of it (the nodes a pull from it reaches) still has work: an
// update requested, steps left in its queue, or an imported image on its way.
bool upstream_work_left(graph::Node* g, std::vector<graph::Node*>& seen) {
    if (!g || std::find(seen.begin(), seen.end(), g) != seen.end()) return false;
    seen.push_back(g);
    nodes::Node* n = nodes::terrain_node(g);
    if (!n || !nodes::is_gpu_node(g)) return false;
    if (n->has_to_update || n->shaders_current_queue_index < (i64)n->shaders_execution_queue.size()) return true;
    if (import_on_its_way(g, n)) return true;
    for (graph::Input_Pin* pin : g->inputs)
        if (pin && !pin->links.empty() && upstream_work_left(pin->links[0]->parent, seen)) return true;
    return false;
}

i64 realtime_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (i64)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// The enabled nodes of the named type, in graph order.
std::vector<graph::Node*> enabled_of_type(graph::Graph_Context* graph, std::string_view type) {
    std::vector<graph::Node*> out;
    for (graph::Node* n : graph->nodes)
        if (node_enabled(n) && node_type_name(n) == type) out.push_back(n);
    return out;
}

graph::Node* node_with_id(graph::Graph_Context* graph, u64 id) {
    if (id == 0) return nullptr;
    for (graph::Node* n : graph->nodes)
        if (n->id == id) return n;
    return nullptr;
}

// The queue is rebuilt and the node runs again.
void mark_for_rebuild(graph::Node* g) {
    if (nodes::Node* n = nodes::terrain_node(g)) {
        n->shaders_current_queue_index = -1;
        n->has_to_update = true;
    }
}

// Nodes that read the Renderer's water height or follow its sun run again when those change.
void follow_renderer(Terrain_Context* ctx, graph::Graph_Context* graph) {
    const std::vector<graph::Node*> renderers = enabled_of_type(graph, "Node_Renderer");
    if (renderers.size() != 1) return;
    graph::Node* renderer = renderers[0];

    const f64 water = node_float(renderer, "water_height").value_or(0.0);
    if (water != ctx->last_water_height) {
        ctx->last_water_height = water;
        for (graph::Node* n : enabled_of_type(graph, "Node_Filter_Shore")) mark_for_rebuild(n);
        for (std::string_view type : {"Node_Mask_Height", "Node_Planet_Mask_Weather"}) {
            for (graph::Node* n : enabled_of_type(graph, type))
                if (node_bool(n, "offset_by_water").value_or(false)) mark_for_rebuild(n);
        }
        for (graph::Node* n : enabled_of_type(graph, "Node_Mask_Propagation"))
            if (node_bool(n, "use_water").value_or(false)) mark_for_rebuild(n);
    }

    const f64 azimuth = node_float(renderer, "azimuth").value_or(0.0);
    const f64 elevation = node_float(renderer, "elevation").value_or(0.0);
    const bool sun_moved = azimuth != ctx->last_sun_azimuth || elevation != ctx->last_sun_elevation;
    ctx->last_sun_azimuth = azimuth;
    ctx->last_sun_elevation = elevation;
    // A locked Mask Shadow follows the sun when it moves, and also takes the current sun as soon as it
    // is locked (switched on, or loaded locked) rather than keeping its own angles until the sun next
    // moves.
    for (graph::Node* n : enabled_of_type(graph, "Node_Mask_Shadow")) {
        if (!node_bool(n, "lock_to_light_direction").value_or(false)) continue;
        const bool differs = node_float(n, "azimuth").value_or(0.0) != azimuth ||
                             node_float(n, "elevation").value_or(0.0) != elevation;
        if (!sun_moved && !differs) continue;
        set_node_float(n, "azimuth", azimuth);
        set_node_float(n, "elevation", elevation);
        mark_for_rebuild(n);
    }
}

// Every enabled image import node without an import state gets an empty one.
void give_import_contexts(Terrain_Context* ctx, graph::Graph_Context* graph) {
    for (std::string_view type : {"Node_Import_Texture", "Node_Import_Height_Texture"}) {
        for (graph::Node* n : enabled_of_type(graph, type)) {
            Import_Context** field = node_import_context(n);
            if (!field || *field) continue;
            *field = new Import_Context;
            (*field)->qam_ctx = ctx->qam_ctx;
            (*field)->qri_ctx = ctx->qri_ctx;
        }
    }
}

// Brings the nodes upstream of each waiting export node's linked inputs up to date, after the viewed
// node and under what is left of the same budget. The view is not theirs: the viewport's accumulation
// is left as it was. True while any of them has work left.
bool pull_export_inputs(Terrain_Context* ctx, graph::Graph_Context* graph, u64 frame_id, i64 now) {
    const i64 accumulation_count = ctx->accumulation_count, accumulation_index = ctx->accumulation_index;
    bool work_left = false;
    for (u64 id : ctx->export_waiting_nodes) {
        graph::Node* exporter = node_with_id(graph, id);
        if (!exporter) continue;
        for (graph::Input_Pin* pin : exporter->inputs) {
            if (!pin || pin->links.empty() || !pin->links[0]) continue;
            graph::Node* upstream = pin->links[0]->parent;
            nodes::Node* node = upstream ? nodes::terrain_node(upstream) : nullptr;
            if (!node) continue;
            const Update_Result r = terrain_update_node(node, ctx, frame_id, now);
            std::vector<graph::Node*> seen;
            work_left = work_left || r.busy || upstream_work_left(upstream, seen);
        }
    }
    ctx->accumulation_count = accumulation_count;
    ctx->accumulation_index = accumulation_index;
    return work_left;
}

}  // namespace

bool terrain_inputs_settled(graph::Node* node) {
    if (!node) return true;
    std::vector<graph::Node*> seen;
    for (graph::Input_Pin* pin : node->inputs)
        if (pin && !pin->links.empty() && pin->links[0] && upstream_work_left(pin->links[0]->parent, seen))
            return false;
    return true;
}

void terrain_update(Terrain_Context* ctx, u64 frame_id, u64 viewed_node_id, i64 viewed_pin) {
    graph::Graph_Context* graph = ctx->graph_ctx;
    ctx->work_pending = false;
    ctx->terrain_changing = false;
    // The dispatch and invocation counts are this frame's. A frame that ends before the budgeted run
    // (models still uploading, programs still building, nothing viewed) records no work, so it must
    // not report the counts of the last frame that did: a settled node would seem to run again on
    // every frame spent building a new node's programs.
    ctx->dispatch_count = 0;
    ctx->invocation_count = 0;
    if (!graph) return;

    // 1. Without a viewed node the viewport shows the single enabled Renderer node.
    if (viewed_node_id == 0) {
        const std::vector<graph::Node*> renderers = enabled_of_type(graph, "Node_Renderer");
        if (renderers.size() == 1) {
            viewed_node_id = renderers[0]->id;
            viewed_pin = 0;
        }
    }
    // 2. Water and sun of the Renderer node.
    follow_renderer(ctx, graph);
    // 3. The viewed node.
    if (viewed_node_id != ctx->viewed_node_id) ctx->viewed_node_changed = true;
    ctx->viewed_node_id = viewed_node_id;
    ctx->viewed_output = viewed_pin;

    // 4. No terrain work while imported models are still being uploaded.
    if (!qri::promise_group_all_ready(&ctx->import_promises)) {
        ctx->work_pending = true;
        return;
    }

    ctx->progress_steps = 0;
    // 6. Import nodes.
    give_import_contexts(ctx, graph);
    // 7. A new viewed node: the viewport rebuilds its caches and restarts its accumulation.
    if (ctx->viewed_node_changed) {
        terrain_restart_viewport_render(ctx);
        ctx->viewed_node_changed = false;
    }
    const i64 now = realtime_ns();

    // 9. Programs of the nodes with work to do; nothing runs until every one of them is usable.
    const Load_Shaders_Result shaders = load_shaders(ctx);
    if (shaders.outcome != Shaders_Outcome::ready) {
        ctx->work_pending = shaders.outcome == Shaders_Outcome::waiting;
        return;
    }

    // 10. Retires the uploads of earlier frames.
    qri::promise_group_all_ready(&ctx->gradient_curve_uploads);

    std::vector<nodes::Node*> terrain_nodes;
    for (graph::Node* g : graph->nodes)
        if (nodes::Node* n = nodes::terrain_node(g)) terrain_nodes.push_back(n);
    // 11. Tables, so that an edited gradient or curve reaches the GPU before the node that reads it.
    if (shaders.any_pending) terrain_update_tables(ctx, terrain_nodes);

    // 12. Equalizer display of the selected node.
    graph::Node* viewed = node_with_id(graph, ctx->viewed_node_id);
    if (nodes::Node* selected = nodes::terrain_node(graph::get_active_node(graph))) {
        if (selected->equalizer.active && selected->equalizer.display) terrain_update_equalizer_display(ctx, selected);
    }

    // 13. Frame time.
    const i64 after = realtime_ns();
    const i64 frame_time = after - ctx->last_update_time;
    ctx->last_update_time = after;
    ctx->frame_ms = (f64)frame_time / 1000000.0;

    // 14. Nothing to run: no node viewed and no export waiting for its inputs.
    const bool exports_waiting = !ctx->export_waiting_nodes.empty();
    if (!viewed) {
        ctx->update_blocked = false;
        if (!exports_waiting) return;
    }

    // 15. The budgeted pull, from the counts of zero set above: the viewed node, then the inputs of the
    // exports that wait for them. Its commands are timed, so that the final render's budget can leave the
    // steps' time out of the rest of the frame.
    // While a hand is on the program the steps also stop at their share of the frame, from what the
    // timer measured of the frame before's steps (step_schedule.h).
    Update_Result r;
    i64 viewed_dispatches = 0;
    bool export_work_left = false;
    {
        qri::Timer* timer = ctx->render_timers.terrain_steps;
        step_schedule_begin_frame(ctx->step_schedule, ctx->frame_ms, timer ? timer->issues : 0,
                                  timer ? timer->issue_ms : 0, ctx->render_drawn);
        const bool timed = timer && qri::profile_begin(ctx->qri_ctx, timer);
        if (nodes::Node* node = viewed ? nodes::terrain_node(viewed) : nullptr)
            r = terrain_update_node(node, ctx, frame_id, now);
        viewed_dispatches = ctx->dispatch_count;
        if (exports_waiting) export_work_left = pull_export_inputs(ctx, graph, frame_id, now);
        if (timer) qri::profile_end(ctx->qri_ctx, timer, timed);
        step_schedule_end_frame(ctx->step_schedule, timed);
    }
    std::vector<graph::Node*> seen;
    if (viewed) ctx->update_blocked = !r.takes_part;
    ctx->work_pending = r.busy || ctx->dispatch_count > 0 || (viewed && upstream_work_left(viewed, seen)) ||
                        export_work_left;
    // What the viewport shows changes only through the viewed node's pull.
    ctx->terrain_changing = r.busy && viewed_dispatches > 0;

    // 16. Diagnostics.
    if (ctx->verbose) {
        if (ctx->dispatch_count > 0) print_line("Compute shader executed in this frame : ", ctx->dispatch_count);
        if (ctx->invocation_count > 0)
            print_line("Compute shader thread call this frame (Millions of) : ", ctx->invocation_count / MIB);
    }

    // 17. The budget follows the frame time.
    ctx->budget = terrain_adapt_budget(ctx->budget, (f64)frame_time / 1000000.0, terrain_render_time_total(ctx));

    // 18. The viewed terrain has settled: the viewport recomputes its caches.
    if (viewed && !r.busy && viewed_dispatches > 0) ctx->render_dirty = ctx->heightmap_dirty = ctx->lighting_dirty = true;
}

}  // namespace relvyn::terrain

// The terrain context: start-up, release and the restart on new terrain sizes; the model renderer's
// set-up; the render-quality check of the application frame.
#include <time.h>

#include <cmath>

#include "graph/graph.h"
#include "qri/context.h"
#include "qri/technique.h"
#include "relvyn/nodes/node.h"
#include "relvyn/config/engine_settings.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/terrain/terrain_render.h"
#include "qrf/atmosphere.h"

namespace relvyn::terrain {

Terrain_Context* terrain_ctx = nullptr;
Update_Textures_Proc terrain_update_textures_proc = terrain_update_textures;

namespace {

i64 realtime_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (i64)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// Truncation toward zero into the u32 range: a size that is not a number or not positive gives 0, one
// past the range the largest value (which no texture accepts), instead of an undefined conversion.
u32 truncate_to_u32(f32 v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967296.0f) return UINT32_MAX;
    return (u32)v;
}

std::array<u32, 3> cube(u32 side) { return {side, side, side}; }

void model_renderer_init(Terrain_Context* ctx) {
    Model_Renderer& m = ctx->model_renderer;
    m.terrain = ctx;
    qri::Technique* technique = qri::find_technique(ctx->qri_ctx, "render_model");
    if (!technique) return model_renderer_fini(ctx);
    m.technique = technique;
    qri::Technique_Configuration* configuration = technique->configurations.lookup("FOR_MAIN");
    if (!configuration) return model_renderer_fini(ctx);
    m.configuration = configuration;
    qri::Timer* timer = qri::create_timer(ctx->qri_ctx, "[render] Model rendering");
    if (!timer) return model_renderer_fini(ctx);
    m.timer = timer;
}

}  // namespace

void model_renderer_fini(Terrain_Context* ctx) {
    Model_Renderer& m = ctx->model_renderer;
    release(m.timer);
    // The technique may be gone by the next start (a reload that lost it); keep no reference to it.
    m = Model_Renderer{};
}

void terrain_init(Terrain_Context* ctx, const Terrain_Services& services, graph::Graph_Context* graph,
                  std::array<u32, 3> terrain_size_in_meters, std::array<i32, 2> viewport_size, f32 meters_per_pixel,
                  u32 planet_resolution) {
    if (!ctx || ctx->initialized) return;

    const std::array<u32, 3> work_resolution = work_resolution_for(terrain_size_in_meters, meters_per_pixel);
    ctx->definition = {terrain_size_in_meters[0], meters_per_pixel, planet_resolution};
    ctx->previous_definition.reset();
    ctx->definition_failure_reported = false;

    ctx->viewport_size = viewport_size;
    ctx->render_quality_seen = {nodes::MIP_Accuracy_Extended::_1024m, nodes::MIP_Accuracy_Extended::_1024m};
    ctx->gizmo_ctx = services.gizmo_ctx;
    ctx->qam_ctx = services.qam_ctx;
    ctx->qri_ctx = services.qri_ctx;
    ctx->graph_ctx = graph;
    ctx->work_resolution = work_resolution;
    ctx->terrain_size_in_meters = terrain_size_in_meters;
    ctx->meters_per_pixel = meters_per_pixel;
    ctx->last_update_time = realtime_ns();
    ctx->planet_resolution = planet_resolution;
    ctx->budget = 1.0;
    // The new "Terrain steps" timer counts its replays from 1: nothing it reports belongs to the steps
    // of the old one. The hand and the costs learnt stay.
    ctx->step_schedule.timer_issues_seen = 0;
    ctx->step_schedule.timed_steps = 0;

    terrain_init_common_textures(ctx, viewport_size);
    terrain_init_textures(ctx, viewport_size);
    terrain_render_init(ctx);
    qrf::atmosphere_init(&ctx->atmosphere, ctx->qri_ctx);
    model_renderer_init(ctx);
    ctx->initialized = true;
}

std::array<u32, 3> work_resolution_for(std::array<u32, 3> terrain_size_in_meters, f32 meters_per_pixel) {
    const f32 r = 1.0f / meters_per_pixel;
    std::array<u32, 3> work_resolution{};
    for (usize i = 0; i < 3; ++i) work_resolution[i] = truncate_to_u32((f32)terrain_size_in_meters[i] * r);
    return work_resolution;
}

void terrain_init(Terrain_Context* ctx, const Terrain_Services& services, graph::Graph_Context* graph,
                  const Terrain_Definition& definition, std::array<i32, 2> viewport_size) {
    if (!ctx || ctx->initialized) return;
    terrain_init(ctx, services, graph, cube(u32(definition.terrain_size_in_meters)), viewport_size,
                 f32(definition.meters_per_pixel), u32(definition.planet_resolution));
    ctx->definition = definition;
}

void terrain_fini(Terrain_Context* ctx) {
    if (!ctx || !ctx->initialized) return;
    model_renderer_fini(ctx);
    qrf::atmosphere_fini(&ctx->atmosphere);
    terrain_fini_textures(ctx);
    terrain_fini_common_textures(ctx);
    ctx->initialized = false;
}

void terrain_forget_project(Terrain_Context* ctx) {
    if (!ctx || ctx->initialized) return;
    // What the engine and the viewport renderer learnt while they ran the project.
    ctx->graph_ctx = nullptr;
    ctx->dispatch_count = ctx->invocation_count = 0;
    ctx->gradients_uploaded = {};
    ctx->curves_uploaded = {};
    ctx->camera = {};
    ctx->camera_previous = {};
    ctx->preview_view = {};
    ctx->preview_view_delta = {};
    ctx->preview_view_pending = ctx->preview_view_reset = false;
    ctx->render_timers_used = {};
    ctx->render_dirty = ctx->heightmap_dirty = ctx->lighting_dirty = false;
    ctx->light_cache = {};
    ctx->accumulation_index = ctx->accumulation_count = 0;
    // The final render's cost per ray and the rest of the frame were measured on the old project's view
    // and frames; the new one measures its own. Only the fixed splits that tests and benchmarks set stay.
    Final_Progress fresh;
    fresh.fixed_rows = ctx->final_progress.fixed_rows;
    fresh.fixed_step = ctx->final_progress.fixed_step;
    fresh.fixed_budget_ms = ctx->final_progress.fixed_budget_ms;
    ctx->final_progress = fresh;
    ctx->water_level = ctx->water_level_previous = 0;
    ctx->water_level_changed = ctx->light_changed = false;
    ctx->update_blocked = false;
    ctx->progress_display_frames = ctx->progress_steps = 0;
    ctx->work_pending = ctx->terrain_changing = false;
    ctx->frame_ms = 0;
    ctx->viewed_node_id = 0;
    ctx->viewed_output = 0;
    ctx->viewed_node_changed = false;
    ctx->export_waiting_nodes.clear();
    ctx->last_water_height = ctx->last_sun_azimuth = ctx->last_sun_elevation = 0;
    ctx->renderHDR_index = 0;
    ctx->drawn_inputs = {};
    ctx->drawn_inputs_valid = false;
    // The pictures the final render compared belong to the old project's view; the fixed count of tests
    // and benchmarks stays.
    convergence_release(ctx->final_convergence);
    ctx->render_drawn = ctx->render_work_pending = ctx->background_shown = false;
    ctx->progress_picture_ns = 0;
    ctx->progress_picture_last_frame = false;
}

namespace {

// The node's slots that borrowed from the pool, which a restart released: emptied, so that its next step
// borrows again instead of writing into a texture the pool no longer has.
void forget_pooled_textures(nodes::Node* node) {
    for (nodes::Texture_Data& data : node->textureData) {
        if (!data.disposable) continue;
        data.texture = {};
        data.is_initialized = false;
        data.disposable = false;
    }
}

// The restart at a new definition: the old sizes' objects released, the engine started at the new ones,
// every node's textures made again and its queue rerun.
void restart_at(Terrain_Context* ctx, const Terrain_Definition& definition, graph::Graph_Context* graph) {
    const u32 size = u32(definition.terrain_size_in_meters);
    const f32 meters_per_pixel = f32(definition.meters_per_pixel);
    const u32 planet_resolution = u32(definition.planet_resolution);
    // The resolutions it switches between: the working textures' and the planet's sides in texels.
    print_line("Work resolution was for Terrain: ", ctx->work_resolution[0], "Planet : ", ctx->planet_resolution,
               "Switching to Terrain: ", work_resolution_for(cube(size), meters_per_pixel)[0], "Planet : ",
               planet_resolution);

    terrain_fini(ctx);
    const Terrain_Services services{ctx->qri_ctx, ctx->qam_ctx, ctx->gizmo_ctx};
    terrain_init(ctx, services, graph, definition, ctx->viewport_size);
    terrain_release_textures_pool(ctx);

    std::vector<nodes::Node*> terrain_nodes;
    if (graph) {
        for (graph::Node* g : graph->nodes) {
            if (nodes::Node* node = nodes::terrain_node(g)) terrain_nodes.push_back(node);
        }
    }

    // Pooled textures are gone with the pool: forget them.
    for (nodes::Node* node : terrain_nodes) forget_pooled_textures(node);
    // The node's own textures have the old sizes: destroy them. Inputs only referred to other nodes'
    // textures or to default textures.
    for (nodes::Node* node : terrain_nodes) {
        for (nodes::Texture_Data& data : node->textureData) {
            if (data.allocation_type == nodes::Texture_Allocation::Input || data.disposable) continue;
            for (qri::Texture* texture : data.texture) {
                if (texture) qri::destroy_texture(texture);
            }
        }
        for (nodes::Texture_Data& data : node->textureData) {
            data.texture = {};
            data.is_initialized = false;
            data.updateID = 0;
            data.disposable = false;
        }
        node->has_to_update = true;
    }

    print_line("All textures updated");
    for (nodes::Node* node : terrain_nodes) {
        if (terrain_update_textures_proc) terrain_update_textures_proc(node, ctx);
        node->shaders_current_queue_index = -1;
        node->has_to_update = true;
    }

    terrain_restart_viewport_render(ctx);
}

}  // namespace

Definition_Outcome terrain_update_all(Terrain_Context* ctx, const Project_Settings& project) {
    if (!ctx) return {};
    return terrain_update_all(ctx, project, ctx->graph_ctx);
}

Definition_Outcome terrain_update_all(Terrain_Context* ctx, const Project_Settings& project, graph::Graph_Context* graph) {
    if (!ctx) return {};
    Definition_Outcome outcome;
    outcome.running = ctx->definition;

    // Textures the device could not make at the running definition: back to the one before it (which ran),
    // else to a smaller one; when nothing smaller is left, it is only reported, once.
    if (ctx->initialized && !ctx->definition_failure_reported && terrain_textures_failed(ctx)) {
        outcome.change = Definition_Change::taken_back;
        outcome.asked = ctx->definition;
        const Terrain_Definition back = ctx->previous_definition.value_or(smaller_definition(ctx->definition));
        if (back == ctx->definition) {
            ctx->definition_failure_reported = true;
            return outcome;
        }
        restart_at(ctx, back, graph);
        outcome.running = back;
        return outcome;
    }

    const u32 size = (u32)project.terrain_size_in_meters;
    const f32 meters_per_pixel = (f32)project.meters_per_pixel;
    const u32 planet_resolution = (u32)project.planet_resolution;
    // A NaN meters per pixel on either side counts as equal: it must not restart the engine every frame.
    const bool same_meters_per_pixel = ctx->meters_per_pixel == meters_per_pixel ||
                                       std::isnan(ctx->meters_per_pixel) || std::isnan(meters_per_pixel);
    if (ctx->terrain_size_in_meters[0] == size && same_meters_per_pixel && ctx->planet_resolution == planet_resolution) {
        return outcome;
    }

    // Made only when the device can hold it; otherwise the engine runs on at the definition it has.
    outcome.asked = definition_of(project);
    outcome.fit = terrain_definition_check(ctx, outcome.asked, graph, terrain_device_memory_proc(ctx->qri_ctx));
    if (ctx->initialized && !outcome.fit.fits) {
        outcome.change = Definition_Change::refused;
        return outcome;
    }
    const Terrain_Definition running = ctx->definition;
    const bool ran = ctx->initialized;
    restart_at(ctx, outcome.asked, graph);
    if (ran) ctx->previous_definition = running;
    outcome.change = Definition_Change::applied;
    outcome.running = outcome.asked;
    return outcome;
}

void terrain_after_restart(Terrain_Context* ctx) {
    if (!ctx) return;
    if (ctx->graph_ctx) {
        for (graph::Node* g : ctx->graph_ctx->nodes) {
            if (nodes::Node* node = nodes::terrain_node(g)) forget_pooled_textures(node);
        }
    }
    terrain_restart_viewport_render(ctx);
}

void terrain_restart_viewport_render(Terrain_Context* ctx) {
    if (!ctx) return;
    ctx->render_dirty = true;
    ctx->heightmap_dirty = true;
    ctx->lighting_dirty = true;
    ctx->accumulation_index = 0;
    ctx->accumulation_count = 0;
}

void terrain_update_render_quality(Terrain_Context* ctx, const Render_Quality_Settings& settings) {
    if (ctx->render_quality_seen[0] == settings.Shadows_resolution &&
        ctx->render_quality_seen[1] == settings.Heightmap_resolution) {
        return;
    }
    ctx->render_quality_seen = {settings.Shadows_resolution, settings.Heightmap_resolution};
    terrain_restart_viewport_render(ctx);
}

}  // namespace relvyn::terrain

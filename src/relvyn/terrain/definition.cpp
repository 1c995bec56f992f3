// Terrain definitions: the bytes the engine's textures take at one, whether the device can hold them, the
// smaller definitions to fall back to, and whether any texture of the running one was refused its storage.
#include <cmath>

#include "graph/graph.h"
#include "qri/texture.h"
#include "relvyn/config/engine_settings.h"
#include "relvyn/nodes/node.h"
#include "relvyn/terrain/engine.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn::terrain {

// Called through a variable, so the source of the memory reading can be replaced.
// definition_for_start reads through it, while terrain_definition_check is handed a reading by its
// caller.
Device_Memory_Proc terrain_device_memory_proc = qri::device_memory;

Terrain_Definition definition_of(const Project_Settings& settings) {
    return {settings.terrain_size_in_meters, settings.meters_per_pixel, settings.planet_resolution};
}

// Writes back the three fields definition_of reads. A field added to the definition has to be
// added in both, or it is lost on the way.
void store_definition(Project_Settings& settings, const Terrain_Definition& definition) {
    settings.terrain_size_in_meters = definition.terrain_size_in_meters;
    settings.meters_per_pixel = definition.meters_per_pixel;
    settings.planet_resolution = definition.planet_resolution;
}

// One side length serves all three axes of the terrain.
Texture_Sizes definition_sizes(const Terrain_Definition& definition, std::array<i32, 2> viewport_size) {
    const u32 size = u32(definition.terrain_size_in_meters);
    return {work_resolution_for({size, size, size}, f32(definition.meters_per_pixel)), viewport_size,
            u32(definition.planet_resolution)};
}

// Adds up what each group of textures reports for these sizes. Without a graph only the engine's
// own textures count, and nodes that are not terrain nodes add nothing.
u64 terrain_definition_bytes(const Texture_Sizes& sizes, const graph::Graph_Context* graph) {
    const std::array<u32, 3> work = sizes.work_resolution;
    u64 bytes = common_textures_bytes(work) + render_textures_bytes(sizes.viewport_size, work) +
                heightmap_quads_bytes(work) + capture_readback_bytes(work);
    if (graph) {
        for (graph::Node* g : graph->nodes)
            if (const nodes::Node* node = nodes::terrain_node(g)) bytes += node_textures_bytes(node, sizes);
    }
    return bytes;
}

// Compares what the new definition needs with the free memory plus what the running one gives
// back. With 3 GiB free, 2 GiB given back and 4 GiB needed it fits, though the free memory alone
// would not do.
Definition_Fit definition_fit(u64 estimate, u64 running_estimate, u64 awaiting_release,
                              const qri::Device_Memory& memory) {
    // The same margin goes on both estimates, so checking the running definition against itself
    // cancels them: it fits when free memory plus the bytes awaiting release covers the reserve.
    const auto with_margin = [](u64 bytes) { return u64(std::ceil(f64(bytes) * (1.0 + DEFINITION_MARGIN))); };
    Definition_Fit fit;
    fit.estimate = estimate;
    fit.needed = with_margin(estimate) + DEFINITION_RESERVE;
    fit.known = memory.source != qri::Memory_Source::UNKNOWN;
    fit.device_free = memory.available;
    fit.source = memory.source;
    fit.given_back = with_margin(running_estimate) + awaiting_release;
    fit.available = fit.device_free + fit.given_back;
    // An unknown reading counts as a fit, so a device that reports nothing is never refused a
    // definition here.
    fit.fits = !fit.known || fit.needed <= fit.available;
    return fit;
}

Definition_Fit terrain_definition_check(const Terrain_Context* ctx, const Terrain_Definition& definition,
                                        const graph::Graph_Context* graph, const qri::Device_Memory& memory) {
    const u64 estimate = terrain_definition_bytes(definition_sizes(definition, ctx->viewport_size), graph);
    // Before initialization there are no running textures to give back, so only the bytes awaiting
    // release are added to the free memory.
    const u64 running = ctx->initialized ? terrain_definition_bytes(texture_sizes_of(ctx), graph) : 0;
    return definition_fit(estimate, running, qri::texture_bytes_awaiting_release(ctx->qri_ctx), memory);
}

// Takes one step down: coarser pixels while the work resolution's first side is above 512, then
// half the planet resolution, so 2048 goes to 1024, then 512. When neither applies the result
// equals the argument, which ends the loop in definition_for_start.
Terrain_Definition smaller_definition(const Terrain_Definition& definition) {
    Terrain_Definition smaller = definition;
    if (definition_sizes(definition, {}).work_resolution[0] > 512) {
        smaller.meters_per_pixel = definition.meters_per_pixel * 2;
    } else if (definition.planet_resolution > 512) {
        smaller.planet_resolution = definition.planet_resolution / 2;
    }
    return smaller;
}

Definition_Start definition_for_start(qri::Context* qri_ctx, const Terrain_Definition& wanted,
                                      std::array<i32, 2> viewport_size, const graph::Graph_Context* graph) {
    // One reading serves every candidate, so they are all judged against the same free memory.
    const qri::Device_Memory memory = terrain_device_memory_proc(qri_ctx);
    const u64 awaiting = qri::texture_bytes_awaiting_release(qri_ctx);
    const auto fit_of = [&](const Terrain_Definition& d) {
        return definition_fit(terrain_definition_bytes(definition_sizes(d, viewport_size), graph), 0, awaiting, memory);
    };
    // The fit kept here stays that of the wanted definition, even when a smaller one is returned.
    Definition_Start start{wanted, false, fit_of(wanted)};
    if (start.fit.fits) return start;
    for (;;) {
        const Terrain_Definition next = smaller_definition(start.definition);
        // Nothing smaller is left: the last definition is returned although it does not fit
        // either.
        if (next == start.definition) break;
        start.definition = next;
        start.lowered = true;
        if (fit_of(next).fits) break;
    }
    return start;
}

namespace {

// A texture that was never created is not a failure; only one whose storage was refused is.
bool failed(const qri::Texture* t) { return t && t->storage_failed; }

}  // namespace

bool terrain_textures_failed(const Terrain_Context* ctx) {
    const qri::Texture* engine_textures[] = {
        ctx->water_texture, ctx->shadow_texture, ctx->normal_texture, ctx->ao_texture, ctx->lightmap_texture,
        ctx->acceleration_texture, ctx->heightmap_quads, ctx->dummy_color, ctx->dummy_depth, ctx->main_render,
        ctx->renderHDR[0], ctx->renderHDR[1], ctx->bloom[0], ctx->bloom[1], ctx->gradient_texture, ctx->curve_texture,
    };
    for (const qri::Texture* t : engine_textures)
        if (failed(t)) return true;
    for (const auto& row : ctx->default_textures)
        for (const qri::Texture* t : row)
            if (failed(t)) return true;
    for (const qrf::Capture_Target* target : ctx->capture.targets)
        if (target && failed(target->texture)) return true;
    // Pooled textures count too, whether or not a node's slot refers to them.
    for (const Pool_Texture& entry : ctx->textures_pool)
        if (failed(entry.texture)) return true;
    if (ctx->graph_ctx) {
        for (graph::Node* g : ctx->graph_ctx->nodes) {
            const nodes::Node* node = nodes::terrain_node(g);
            if (!node) continue;
            for (const nodes::Texture_Data& slot : node->textureData) {
                // Input slots are passed over, so a node answers only for its other slots, with
                // both textures of each checked.
                if (slot.allocation_type == nodes::Texture_Allocation::Input) continue;
                if (failed(slot.texture[0]) || failed(slot.texture[1])) return true;
            }
        }
    }
    return false;
}

}  // namespace relvyn::terrain

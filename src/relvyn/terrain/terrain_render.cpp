// The viewport renderer's programs and its frame driver: the program tables resolved at every engine
// start, the choice of what the viewport shows, the render textures kept at the viewport's size, the
// cache flags and accumulation, and the passes in their fixed order.
#include "relvyn/terrain/terrain_render.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>
#include <tuple>

#include "core/hash.h"
#include "core/type_info.h"
#include "graph/graph.h"
#include "qrf/gizmos/gizmos.h"
#include "qri/context.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_renderer.h"
#include "relvyn/nodes/pins.h"
#include "relvyn/terrain/internal.h"
#include "relvyn/terrain/terrain_atmosphere.h"
#include "relvyn/terrain/terrain_render_final.h"
#include "relvyn/terrain/terrain_render_internal.h"
#include "relvyn/terrain/terrain_render_passes.h"

namespace relvyn::terrain {

Render_Pass_Procs program_render_passes() {
    Render_Pass_Procs passes{.atmosphere_frame_update = atmosphere_render_step, .capture_update = terrain_capture_update};
    install_cache_and_preview_passes(passes);
    install_final_passes(passes);
    return passes;
}

Render_Pass_Procs terrain_render_passes = program_render_passes();

using nodes::Texture_Type;
using render_detail::Pass_Scope;

namespace {

constexpr usize type_index(Texture_Type t) { return static_cast<usize>(t); }

// ---- Programs ------------------------------------------------------------------------------------------

// One table entry a technique fills: the field and the program's specialisation index.
struct Program_Entry {
    qri::Technique_Program** field;
    u32 index;
};

// Stores the configuration's programs into the entries in order; false (leaving the rest as they were)
// when the configuration or one of the programs is missing.
bool fill_entries(qri::Technique* technique, std::string_view configuration, std::span<const Program_Entry> entries) {
    qri::Technique_Configuration* c = technique->configurations.lookup(configuration);
    if (!c) return false;
    for (const Program_Entry& e : entries) {
        qri::Technique_Program* p = qri::technique_configuration_get_program(*c, e.index);
        if (!p) return false;
        *e.field = p;
    }
    return true;
}

}  // namespace

void terrain_render_init(Terrain_Context* ctx) {
    Terrain_Context& c = *ctx;
    auto p2 = [&c](Texture_Type t) { return &c.preview_2D_programs[type_index(t)]; };
    auto p3 = [&c](Texture_Type t) { return &c.preview_3D_programs[type_index(t)]; };
    using T = Texture_Type;

    // Specialisation indices of render_preview_2D and of the 3D preview techniques.
    enum : u32 { UNDEFINED = 0, HEIGHTMAP = 1, MASK = 2, NORMAL = 3, DOMAIN = 4, COLOR = 5 };
    enum : u32 { RENDERHDR_2D = 6, RENDERLDR_2D = 7, PLANET_DOMAIN_2D = 8, PLANET_DOMAIN_3D = 6 };

    const Program_Entry preview_2d[] = {
        {p2(T::Undefined), UNDEFINED}, {p2(T::Heightmap), HEIGHTMAP}, {p2(T::Mask), MASK},
        {p2(T::Normal), NORMAL},       {p2(T::Domain), DOMAIN},       {p2(T::Color), COLOR},
        {p2(T::OneHalf), COLOR},       {p2(T::OneFloat), COLOR},      {p2(T::TwoHalf), COLOR},
        {p2(T::TwoFloat), COLOR},      {p2(T::FourHalf), COLOR},      {p2(T::FourFloat), COLOR},
        {p2(T::UnsignedInt), COLOR},   {p2(T::RenderHDR), RENDERHDR_2D}, {p2(T::RenderLDR), RENDERLDR_2D},
        {p3(T::RenderHDR), RENDERHDR_2D}, {p3(T::RenderLDR), RENDERLDR_2D},
        {p2(T::Planet_Heightmap), HEIGHTMAP}, {p2(T::Planet_Mask), MASK},
        {p2(T::Planet_Domain), PLANET_DOMAIN_2D}, {p2(T::Planet_Color), COLOR},
    };
    const Program_Entry preview_3d[] = {
        {p3(T::Undefined), UNDEFINED}, {p3(T::Heightmap), HEIGHTMAP}, {p3(T::Mask), MASK},
        {p3(T::Normal), NORMAL},       {p3(T::Domain), DOMAIN},       {p3(T::Color), COLOR},
        {p3(T::OneHalf), COLOR},       {p3(T::OneFloat), COLOR},      {p3(T::TwoHalf), COLOR},
        {p3(T::TwoFloat), COLOR},      {p3(T::FourHalf), COLOR},      {p3(T::FourFloat), COLOR},
        {p3(T::UnsignedInt), COLOR},
    };
    const Program_Entry preview_planet_3d[] = {
        {p3(T::Planet_Heightmap), HEIGHTMAP}, {p3(T::Planet_Mask), MASK},
        {p3(T::Planet_Domain), PLANET_DOMAIN_3D}, {p3(T::Planet_Color), COLOR},
    };
    Program_Entry final_plain[6], final_water[6];
    for (u32 row = 0; row < 6; ++row) {
        final_plain[row] = {&c.final_3D_programs[row][0], row};
        final_water[row] = {&c.final_3D_programs[row][1], row};
    }
    const Program_Entry planet_plain[] = {{&c.final_planet_3D_programs[0], 0}};
    const Program_Entry planet_water[] = {{&c.final_planet_3D_programs[1], 0}};
    const Program_Entry tonemapping[] = {{&c.tonemapping_program, 0}};
    const Program_Entry blur[] = {{&c.bloom_blur_programs[0], 0}, {&c.bloom_blur_programs[1], 1}};
    const Program_Entry select[] = {{&c.bloom_select_program, 0}};
    const Program_Entry normal[] = {{&c.normal_program, 0}};
    const Program_Entry water_normal[] = {{&c.water_normal_program, 0}};
    const Program_Entry shadow[] = {{&c.shadow_program, 0}};
    const Program_Entry acceleration_0[] = {{&c.acceleration_programs[0], 0}};
    const Program_Entry acceleration_1[] = {{&c.acceleration_programs[1], 0}};
    const Program_Entry lightmap[] = {{&c.lightmap_program, 0}};

    struct Step {
        std::string_view technique;
        std::span<const Program_Entry> main;
        std::span<const Program_Entry> water;  // entries of FOR_MAIN_WATER, filled after FOR_MAIN's
    };
    const Step steps[] = {
        {"render_preview_2D", preview_2d, {}},
        {"render_preview_3D", preview_3d, {}},
        {"render_preview_planet_3D", preview_planet_3d, {}},
        {"render_final_3D", final_plain, final_water},
        {"render_final_planet_3D", planet_plain, planet_water},
        {"render_preview_tonemapping", tonemapping, {}},
        {"render_bloom_blur", blur, {}},
        {"render_bloom_select", select, {}},
        {"compute_normal", normal, {}},
        {"compute_water_normal", water_normal, {}},
        {"compute_shadow", shadow, {}},
        {"compute_render_acceleration_0", acceleration_0, {}},
        {"compute_render_acceleration_1", acceleration_1, {}},
        {"compute_lightmap", lightmap, {}},
    };
    for (const Step& step : steps) {
        // Looked up under the hot-reload lock; a missing one prints "Could not find technique: '<name>'".
        qri::Technique* technique = qri::find_technique(ctx->qri_ctx, step.technique);
        if (!technique) return;
        if (!fill_entries(technique, "FOR_MAIN", step.main)) return;
        if (!step.water.empty() && !fill_entries(technique, "FOR_MAIN_WATER", step.water)) return;
    }
    print_line("Terrain rendering initialized properly ---------------------------");
}

// ---- What the frame shows ------------------------------------------------------------------------------

namespace {

qri::Texture* default_texture(const Terrain_Context* ctx, Texture_Type type) {
    return ctx->default_textures[type_index(type)][static_cast<usize>(nodes::Default_Texture::Black)];
}

// The node's texture slot bound to the pin.
nodes::Texture_Data* slot_of_pin(nodes::Node* node, const graph::Pin* pin) {
    if (!node || !pin) return nullptr;
    for (nodes::Texture_Data& d : node->textureData)
        if (d.pin.pin == pin) return &d;
    return nullptr;
}

qri::Texture* current_out(const nodes::Texture_Data& d) { return d.texture[(usize)(d.currentOutTexture & 1)]; }

Texture_Type planet_form(Texture_Type t) {
    switch (t) {
    case Texture_Type::Heightmap: return Texture_Type::Planet_Heightmap;
    case Texture_Type::Mask: return Texture_Type::Planet_Mask;
    case Texture_Type::Domain: return Texture_Type::Planet_Domain;
    case Texture_Type::Color: return Texture_Type::Planet_Color;
    default: return t;
    }
}

// The preview type of an export node viewed without an output.
Texture_Type export_type(std::string_view type_name) {
    if (type_name == "Node_Export_Heightmap" || type_name == "Node_Export_Mesh") return Texture_Type::Heightmap;
    if (type_name == "Node_Export_Mask" || type_name == "Node_Export_MultiMask") return Texture_Type::Mask;
    if (type_name == "Node_Export_Color") return Texture_Type::Color;
    return Texture_Type::Undefined;
}

}  // namespace

Renderer_Settings renderer_settings(const nodes::Node_Renderer* r) {
    Renderer_Settings s;
    if (!r) return s;
    s.filtering = r->filtering;
    s.water_height = r->water_height;
    s.render_mode = r->render_mode;
    s.render_details = r->render_details;
    s.water_rendering = r->water_rendering;
    s.bloom_threshold[0] = r->bloom_intensity_threshold.v[0];
    s.bloom_threshold[1] = r->bloom_intensity_threshold.v[1];
    s.bloom_radius = r->bloom_radius;
    s.bloom_intensity = r->bloom_intensity;
    s.tonemapping_mode = static_cast<u8>(r->hdr_tonemapping_mode);
    s.exposure = r->exposure;
    return s;
}

Render_Frame select_render_view(Terrain_Context* ctx) {
    Render_Frame f;
    graph::Graph_Context* graph = ctx->graph_ctx;
    qri::Texture* heightmap = nullptr;
    const qri::Texture* default_heightmap = default_texture(ctx, Texture_Type::Heightmap);

    // 4.1 The viewed node: the last one in graph order with the id.
    if (graph && ctx->viewed_node_id != 0) {
        for (graph::Node* n : graph->nodes)
            if (n->id == ctx->viewed_node_id) f.viewed = n;
    }
    f.preview_type = Texture_Type::Undefined;
    if (!f.viewed || !nodes::is_gpu_node(f.viewed)) {
        // 4.1 / 4.2 Nothing viewed, or a node that is not a terrain node (the cameras).
        heightmap = const_cast<qri::Texture*>(default_heightmap);
    } else {
        f.planet = nodes::is_planet(f.viewed);
        nodes::Node* node = nodes::terrain_node(f.viewed);
        const usize outputs = f.viewed->outputs.size();
        // An output index beyond the pins counts as none.
        if (outputs > 0 && ctx->viewed_output >= 0 && (usize)ctx->viewed_output < outputs) {
            // 4.3 The viewed output's texture.
            const graph::Output_Pin* pin = f.viewed->outputs[(usize)ctx->viewed_output];
            if (nodes::Texture_Data* d = slot_of_pin(node, pin)) {
                qri::Texture* texture = current_out(*d);
                if (d->texture_type == Texture_Type::Heightmap) heightmap = texture;
                else f.preview_texture = texture;
                f.preview_type = f.planet ? planet_form(d->texture_type) : d->texture_type;
            }
        } else {
            // 4.4 By the node's kind.
            const Texture_Type t = export_type(node_type_name(f.viewed));
            f.preview_type = f.planet ? planet_form(t) : t;
        }
        // 4.5 The heightmap upstream.
        if (!heightmap) heightmap = find_heightmap_texture(ctx, f.viewed);
        if (!heightmap) heightmap = const_cast<qri::Texture*>(default_heightmap);
    }
    // FourMask has no preview program: it previews as Undefined.
    if (f.preview_type == Texture_Type::FourMask) f.preview_type = Texture_Type::Undefined;

    // 4.6 The Renderer nodes.
    if (auto* r = graph::node_as<nodes::Node_Renderer>(f.viewed)) {
        f.graph_renderer = f.active_renderer = r;
    } else if (graph) {
        for (graph::Node* n : graph->nodes)
            if (auto* r2 = graph::node_as<nodes::Node_Renderer>(n)) f.graph_renderer = r2;
    }

    // 5. Water level and filtering.
    if (!f.graph_renderer) {
        ctx->water_level = 0;
        f.filtering = true;
    } else {
        f.filtering = f.graph_renderer->filtering;
        ctx->water_level = f.graph_renderer->water_height / (f64)ctx->terrain_size_in_meters[0];
    }
    if (f.active_renderer) {
        f.final_row = static_cast<i64>(f.active_renderer->render_mode) + (f.active_renderer->render_details ? 3 : 0);
        if (f.final_row < 0 || f.final_row >= 6) f.final_row = 0;
        f.water = f.active_renderer->water_rendering;
    }
    // 6. The frame's heightmap so far.
    f.render_heightmap = heightmap;
    return f;
}

// ---- The frame -----------------------------------------------------------------------------------------

namespace {

// "resize to [w, h] [a, b]": the text carries no blank of its own, the line's separators give one each.
void print_resize(const Viewport_View& view) {
    print_line("resize to", fmt::format("[{}, {}]", view.size[0], view.size[1]),
               fmt::format("[{}, {}]", view.size_second[0], view.size_second[1]));
}

// Every node texture of the render types that the node owns is made again at the new size.
void drop_render_node_textures(Terrain_Context* ctx) {
    if (!ctx->graph_ctx) return;
    for (graph::Node* g : ctx->graph_ctx->nodes) {
        nodes::Node* node = nodes::terrain_node(g);
        if (!node) continue;
        for (nodes::Texture_Data& d : node->textureData) {
            if (d.allocation_type == nodes::Texture_Allocation::Input) continue;
            if (d.texture_type != Texture_Type::RenderHDR && d.texture_type != Texture_Type::RenderLDR) continue;
            for (qri::Texture*& t : d.texture) {
                if (t) qri::destroy_texture(t);
                t = nullptr;
            }
            d.is_initialized = false;
        }
    }
}

// The texture the output pin at the other end of the input's first link gives, or none.
qri::Texture* linked_texture(const graph::Input_Pin* input) {
    if (!input || input->links.empty()) return nullptr;
    const graph::Pin* from = input->links[0];
    nodes::Node* source = nodes::terrain_node(from->parent);
    nodes::Texture_Data* d = slot_of_pin(source, from);
    return d ? current_out(*d) : nullptr;
}

bool light_differs(const Light_Cache& cache, const nodes::Node_Renderer& r) {
    return cache.penumbra != r.penumbra || cache.azimuth != r.azimuth || cache.elevation != r.elevation ||
           cache.sun_intensity != r.sun_intensity || cache.sky_intensity != r.sky_intensity ||
           std::memcmp(cache.sun_color.data(), r.sun_color.v, sizeof r.sun_color.v) != 0;
}

// The ready GPU program of an entry; an empty entry is never evaluated and counts as ready. `building`:
// not ready because its build is still running (a failed build is not waited for).
struct Readiness {
    qri::Program* program = nullptr;
    bool ready = true;
    bool building = false;
};
Readiness evaluate(Terrain_Context* ctx, qri::Technique_Program* program) {
    if (!program) return {};
    const qri::Program_Evaluation e = qri::technique_program_evaluate(ctx->qri_ctx, *program);
    const bool ready = e.ready && e.program;
    return {e.program, ready, !ready && !program->pending_failed};
}

Texture_Reading reading(const qri::Texture* texture) {
    return {texture, texture ? qri::texture_write_serial(texture) : 0};
}

// The call's arguments that the passes read besides the view.
struct Frame_Settings {
    nodes::MIP_Accuracy_Extended shadows_resolution{};
    u8 heightmap_preview_mode = 0;
    bool preview_water = false;
    std::array<f32, 3> primary{};
    std::array<f32, 3> secondary{};
    bool enable_temporal_aa = false;
};

// What this frame's passes read, as it stands now (before them: what they will read; after them: what
// they left).
Viewport_Inputs read_inputs(const Terrain_Context* ctx, const Render_Frame& f, const Viewport_View& view,
                            const Frame_Settings& settings, std::span<const Readiness> ready) {
    Viewport_Inputs in;
    in.size = view.size;
    in.show_2d = view.show_2d;
    in.draw_2d = f.draw_2d;
    in.viewed_node_id = ctx->viewed_node_id;
    in.viewed_output = ctx->viewed_output;
    in.viewed_not_terrain = ctx->update_blocked;
    in.preview_type = f.preview_type;
    in.planet = f.planet;
    in.graph_renderer = f.graph_renderer ? f.graph_renderer->node.node.id : 0;
    in.active_renderer = f.active_renderer ? f.active_renderer->node.node.id : 0;
    in.renderer_values = renderer_values_hash(f.graph_renderer);
    in.filtering = f.filtering;
    in.final_row = f.final_row;
    in.water = f.water;
    in.heightmap_mip = f.heightmap_mip;
    in.heightmap = reading(f.render_heightmap);
    in.preview = reading(f.preview_texture);
    for (usize i = 0; i < f.renderer_inputs.size(); ++i) in.renderer_inputs[i] = reading(f.renderer_inputs[i]);
    const qri::Texture* caches[] = {ctx->acceleration_texture, ctx->normal_texture, ctx->shadow_texture,
                                    ctx->ao_texture, ctx->lightmap_texture, ctx->water_texture};
    for (usize i = 0; i < std::size(caches); ++i) in.caches[i] = reading(caches[i]);
    const Atmosphere_Tables sky = atmosphere_tables(ctx);
    in.sky = {reading(sky.transmittance), reading(sky.multiscattering), reading(sky.sky_view)};
    in.gizmos = reading(ctx->gizmo_ctx ? ctx->gizmo_ctx->accum_texture : nullptr);
    in.image = reading(ctx->main_render);
    for (usize i = 0; i < ready.size() && i < in.programs.size(); ++i) in.programs[i] = ready[i].program;
    in.shadows_resolution = settings.shadows_resolution;
    in.heightmap_preview_mode = settings.heightmap_preview_mode;
    in.preview_water = settings.preview_water;
    in.enable_temporal_aa = settings.enable_temporal_aa;
    in.heightmap_preview_primary = settings.primary;
    in.heightmap_preview_secondary = settings.secondary;
    in.camera = ctx->camera;
    in.work_resolution = ctx->work_resolution;
    in.terrain_size_in_meters = ctx->terrain_size_in_meters;
    in.meters_per_pixel = ctx->meters_per_pixel;
    in.planet_resolution = ctx->planet_resolution;
    in.preview_view = ctx->preview_view;
    return in;
}

i64 monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the frames since the last look spent issuing work that the final render's budget does not
// multiply: the terrain engine's steps and the caches rebuilt after a terrain change, each timer counted
// when its issue count moved. On a driver that works as it issues (on the CPU) that is the work's time;
// elsewhere issuing takes little, and so does what is left out.
f64 one_off_ms(const Terrain_Context* ctx, Final_Progress& planned) {
    const Render_Timers& t = ctx->render_timers;
    const qri::Timer* const timers[] = {t.terrain_steps, t.acceleration_0, t.acceleration_1, t.normal,
                                        t.water_normal,  t.shadow,         t.ao};
    static_assert(std::size(timers) == std::tuple_size_v<decltype(planned.one_off_issues)>);
    f64 ms = 0;
    for (usize i = 0; i < std::size(timers); ++i) {
        if (!timers[i] || timers[i]->issues == planned.one_off_issues[i]) continue;
        planned.one_off_issues[i] = timers[i]->issues;
        ms += timers[i]->issue_ms;
    }
    return ms;
}

// The slice of the final render's sample this frame draws: the measurements of earlier slices taken
// in, the budget from the frame time (or the one fixed), the slice planned on `planned`. A picture of
// the terrain's progress fits `final_progress_budget_ms`.
Final_Slice plan_final_slice(Terrain_Context* ctx, Final_Progress& planned, u32 width, u32 height, u64 frame_id,
                             bool progress_picture) {
    if (const qri::Timer* timer = ctx->render_timers.preview_3D) {
        const qri::Timer_Sample gpu = timer->history.empty() ? qri::Timer_Sample{} : timer->history.back();
        final_take_measurements(planned, timer->issues, timer->issue_ms, gpu.issue, gpu.duration);
    }
    final_take_frame_time(planned, monotonic_ns(), frame_id, one_off_ms(ctx, planned));
    f64 budget = planned.fixed_budget_ms > 0 ? planned.fixed_budget_ms : final_budget_ms(planned.other_ms);
    if (progress_picture && !(planned.fixed_budget_ms > 0)) budget = final_progress_budget_ms(budget);
    return final_plan_slice(planned, ctx->accumulation_index, width, height, frame_id, budget);
}

// The inputs with the terrain's textures (the heightmap, the previewed texture, the Renderer's inputs)
// of `other`: equal to `other` when nothing but the terrain differs.
Viewport_Inputs with_terrain_of(Viewport_Inputs in, const Viewport_Inputs& other) {
    in.heightmap = other.heightmap;
    in.preview = other.preview;
    in.renderer_inputs = other.renderer_inputs;
    return in;
}

// Whether the final render has nothing left to refine: the run of the accumulation as it stands has
// settled (its picture, or the cap). An accumulation restarted since (by whatever restarts it) is
// another run. Both the still-view test and the work the frame leaves for later frames ask this.
bool final_render_settled(const Terrain_Context* ctx) {
    const Final_Convergence& c = ctx->final_convergence;
    return c.settled && ctx->accumulation_index == c.run_start + c.samples;
}

bool capture_requests_pending(const Terrain_Context* ctx) {
    for (const qrf::Capture_Target* t : ctx->capture.targets)
        if (t && !t->requests.empty()) return true;
    return false;
}

}  // namespace

u64 renderer_values_hash(const nodes::Node_Renderer* renderer) {
    if (!renderer) return 0;
    // Every field of the record but the graph node it begins with, as the type description gives them.
    u64 h = core::FNV64_OFFSET_BASIS;
    for (const core::Field& field : core::type_of<nodes::Node_Renderer>()->fields()) {
        if (field.name == "node") continue;
        h = core::fnv64a_value(field.type(), reinterpret_cast<const u8*>(renderer) + field.offset, h);
    }
    return h;
}

void terrain_render(Terrain_Context* ctx, u64 frame_id, nodes::MIP_Accuracy_Extended shadows_resolution,
                    nodes::MIP_Accuracy_Extended heightmap_resolution, u8 heightmap_preview_mode, bool preview_water,
                    const std::array<f32, 3>& heightmap_preview_primary,
                    const std::array<f32, 3>& heightmap_preview_secondary, const Viewport_View& view,
                    bool enable_temporal_aa) {
    const Render_Pass_Procs& passes = terrain_render_passes;
    Render_Timers& timers = ctx->render_timers;
    const Frame_Settings settings{shadows_resolution, heightmap_preview_mode, preview_water,
                                  heightmap_preview_primary, heightmap_preview_secondary, enable_temporal_aa};

    // 1. Timer flags and the HDR ping-pong.
    ctx->render_timers_used = {};
    ctx->renderHDR_index = 1 - ctx->renderHDR_index;
    // The next picture of the terrain's progress is due FINAL_PROGRESS_INTERVAL_S after the end of the
    // frame that drew the last one (its work has been replayed by now), not after its start: a picture
    // that takes longer than the interval (400-700 ms on five busy cores) made the very next frame due
    // again, and every other frame drew one.
    if (ctx->progress_picture_last_frame) ctx->progress_picture_ns = monotonic_ns();
    ctx->progress_picture_last_frame = false;
    ctx->render_drawn = false;
    ctx->render_work_pending = false;
    // The pictures of the final render read back since the last frame: the run may have settled.
    convergence_poll(ctx->final_convergence);

    // A minimised viewport has no pixels: nothing is drawn and the textures are kept.
    if (view.size[0] == 0 || view.size[1] == 0) return;

    // 2. The render textures follow the viewport's size.
    const std::array<u32, 2> current =
        ctx->main_render_target ? std::array<u32, 2>{ctx->main_render_target->size[0], ctx->main_render_target->size[1]}
                                : std::array<u32, 2>{(u32)ctx->viewport_size[0], (u32)ctx->viewport_size[1]};
    if (view.size != current) {
        ctx->viewport_size = {(i32)view.size[0], (i32)view.size[1]};
        if (ctx->verbose) print_resize(view);
        terrain_fini_textures(ctx);
        terrain_init_textures(ctx, ctx->viewport_size);
        drop_render_node_textures(ctx);
        ctx->accumulation_index = 0;
        ctx->accumulation_count = 0;
    }
    if (!ctx->main_render_target) return;

    // 4.-6. What the frame shows.
    Render_Frame f = select_render_view(ctx);
    f.heightmap_mip = terrain_mip_from_accuracy_extended(ctx, heightmap_resolution);
    f.frame_id = frame_id;
    ctx->render_heightmap = f.render_heightmap;
    const usize type = type_index(f.preview_type);

    // 7. Every program of the frame must be ready.
    qri::Technique_Program* final_program =
        f.planet ? ctx->final_planet_3D_programs[f.water ? 1 : 0] : ctx->final_3D_programs[(usize)f.final_row][f.water ? 1 : 0];
    qri::Technique_Program* const order[] = {
        ctx->final_3D_programs[(usize)f.final_row][f.water ? 1 : 0],
        ctx->final_planet_3D_programs[f.water ? 1 : 0],
        ctx->preview_2D_programs[type],
        ctx->preview_3D_programs[type],
        ctx->tonemapping_program,
        ctx->bloom_select_program,
        ctx->normal_program,
        ctx->water_normal_program,
        ctx->shadow_program,
        ctx->acceleration_programs[0],
        ctx->acceleration_programs[1],
        ctx->lightmap_program,
        ctx->bloom_blur_programs[0],
        ctx->bloom_blur_programs[1],
    };
    Readiness ready[std::size(order)];
    bool all_ready = true, building = false;
    for (usize i = 0; i < std::size(order) && all_ready; ++i) {
        ready[i] = evaluate(ctx, order[i]);
        all_ready = ready[i].ready;
        building = ready[i].building;
    }

    // 8. Which path the frame takes.
    const bool render_type = f.preview_type == Texture_Type::RenderHDR || f.preview_type == Texture_Type::RenderLDR;
    const bool has_heightmap = f.render_heightmap != nullptr;
    f.draw_2d = view.show_2d ? (f.preview_texture || has_heightmap)
                             : (render_type && has_heightmap && !f.active_renderer);
    const bool path_3d = !f.draw_2d && !(!f.active_renderer && !has_heightmap) && !view.show_2d;
    // 10. The Renderer's inputs.
    if (path_3d && f.active_renderer) {
        const std::vector<graph::Input_Pin*>& inputs = f.active_renderer->node.node.inputs;
        for (usize i = 0; i < 8 && i < inputs.size(); ++i) {
            qri::Texture* t = linked_texture(inputs[i]);
            if (i == 0) f.render_heightmap = t ? t : default_texture(ctx, Texture_Type::Heightmap);
            else f.renderer_inputs[i] = t;
        }
    }
    const bool terrain_view = !ctx->update_blocked && !f.planet;

    // A still view: when the frame would read exactly what the last complete frame read, and has no cache
    // to rebuild, no water texture to write, no 2D pan or zoom to apply and no refinement left, its
    // picture is the one `main_render` holds. Nothing is drawn; the capture step still runs.
    Viewport_Inputs inputs;
    // The final render's own inputs are unchanged: what differs at most is the overlay laid over its
    // picture (a manipulator hovered), which needs no further refinement.
    bool refining_same = false;
    bool unchanged = false;
    bool refinement_waits = false;
    if (all_ready) {
        inputs = read_inputs(ctx, f, view, settings, ready);
        unchanged = ctx->drawn_inputs_valid && inputs == ctx->drawn_inputs;
        if (ctx->drawn_inputs_valid) {
            Viewport_Inputs overlaid = inputs;
            overlaid.gizmos = ctx->drawn_inputs.gizmos;
            refining_same = overlaid == ctx->drawn_inputs;
        }
        bool still = unchanged;
        if (path_3d) {
            const bool caches_due = terrain_view && (ctx->heightmap_dirty || ctx->lighting_dirty ||
                                                     ctx->render_dirty || ctx->water_texture_pending);
            if (caches_due) still = false;
            if (f.active_renderer && !final_render_settled(ctx)) still = false;
            // While the frame answers input, an unchanged view's refinement waits: the frames that show
            // what a click does are then as short as the interface alone (on two cores a refining frame
            // took 150-300 ms, and a menu needs three frames after the click). A restart's first sample
            // is not waited for: it is the picture of the change.
            refinement_waits = unchanged && !caches_due && f.active_renderer && !final_render_settled(ctx) &&
                               ctx->step_schedule.answering && ctx->accumulation_index > 0;
            if (refinement_waits) still = true;
            // While the terrain changes and nothing else does, the 3D view keeps its picture until the
            // next picture of the terrain's progress is due, and a picture is due only of a terrain that
            // changed since: while the engine works, more samples of a picture whose terrain is about to
            // change are wasted (short frames, a step or a few each while a hand is on the program, leave
            // the viewed output unchanged for several frames at a time, and each due frame refined the
            // old picture at the whole final budget, 200-900 ms on five cores).
            if (!caches_due && ctx->terrain_changing && ctx->drawn_inputs_valid &&
                with_terrain_of(inputs, ctx->drawn_inputs) == ctx->drawn_inputs &&
                (unchanged || !final_progress_due(ctx->progress_picture_ns, monotonic_ns(), ctx->frame_ms,
                                                  ctx->step_schedule.hand ? FINAL_PROGRESS_HAND_INTERVAL_S
                                                                          : FINAL_PROGRESS_INTERVAL_S))) {
                still = true;
            }
        }
        if (f.draw_2d && (ctx->preview_view_reset || ctx->preview_view_delta != std::array<f32, 3>{})) still = false;
        if (still) {
            // The HDR renders keep their roles: the next drawn frame reads the one this frame would have.
            ctx->renderHDR_index = 1 - ctx->renderHDR_index;
            if (path_3d) {
                ctx->render_heightmap = f.render_heightmap;
                if (f.active_renderer) f.active_renderer->node.node_update_id = frame_id;
            }
            if (passes.capture_update) passes.capture_update(ctx);
            ctx->render_work_pending =
                capture_requests_pending(ctx) || (path_3d && ctx->terrain_changing) || refinement_waits;
            return;
        }
    }
    // A picture of the terrain while it changes: the accumulation starts over from it, since what the
    // earlier samples saw is gone.
    const bool progress_picture = path_3d && all_ready && ctx->terrain_changing && ctx->drawn_inputs_valid &&
                                  with_terrain_of(inputs, ctx->drawn_inputs) != inputs;
    if (path_3d && ctx->terrain_changing) {
        ctx->progress_picture_ns = monotonic_ns();
        ctx->progress_picture_last_frame = true;
    }
    if (progress_picture && f.active_renderer) {
        ctx->accumulation_index = 0;
        ctx->accumulation_count = 0;
    }
    // From here on the frame draws; until it completes, no earlier picture may be presented again.
    ctx->drawn_inputs_valid = false;
    ctx->render_drawn = true;
    // Whatever this frame writes into the HDR renders, they may differ everywhere afterwards, unless a
    // band says which rows it changed.
    f.differ_first_row = ctx->final_progress.differ_first_row;
    f.differ_end_row = ctx->final_progress.differ_end_row;
    ctx->final_progress.differ_first_row = 0;
    ctx->final_progress.differ_end_row = 0xFFFFFFFFu;

    // A final render refining what the last complete frame drew, from the same inputs: `main_render`
    // holds that frame's picture, and the tone mapping may rewrite only the rows this frame's slice
    // changes (below). Such a frame clears the background only once it knows it tone maps the whole
    // picture; any other frame starts from it.
    const bool keeps_picture = unchanged && path_3d && f.active_renderer;
    const auto clear_background = [&] {
        const u32 draw_buffers[] = {0};
        const qri::Color_RGBA color[] = {view.show_2d ? qri::Color_RGBA{0.025f, 0.025f, 0.025f, 1.0f}
                                                      : qri::Color_RGBA{0.12941f, 0.12549f, 0.12549f, 1.0f}};
        return qri::clear_target(ctx->main_render_target, draw_buffers,
                                 qri::attachment_bit(qri::Target_Attachment_Kind::COLOR0), color);
    };

    // 3. The background.
    if (!keeps_picture && !clear_background()) return;
    if (!all_ready) {
        // The viewport keeps the clear colour until every program is built; a program whose build
        // failed leaves it there, a picture that is new only in the first such frame.
        ctx->render_work_pending = building;
        if (!building) {
            ctx->render_drawn = !ctx->background_shown;
            ctx->background_shown = true;
        }
        return;
    }
    ctx->background_shown = false;
    qri::Program* const preview_2d = ready[2].program;
    qri::Program* const tonemapping = ready[4].program;
    qri::Program* const bloom_select = ready[5].program;
    qri::Program* const blur_horizontal = ready[12].program;
    qri::Program* const blur_vertical = ready[13].program;

    // 8. The 2D preview.
    if (f.draw_2d && preview_2d) {
        render_preview_2d(ctx, preview_2d, f.preview_type, f.preview_texture, f.render_heightmap);
    }

    // Whether the final pass ran, the accumulation index it ran at, and whether it completed a sample.
    bool final_drawn = false, sample_completed = false;
    i64 final_index_before = 0;

    // 9. The 3D path.
    if (path_3d) {
        ctx->render_heightmap = f.render_heightmap;

        // 11. A light change restarts the shadow and the accumulation.
        if (f.graph_renderer && light_differs(ctx->light_cache, *f.graph_renderer)) {
            const nodes::Node_Renderer& r = *f.graph_renderer;
            ctx->light_cache.penumbra = r.penumbra;
            ctx->light_cache.azimuth = r.azimuth;
            ctx->light_cache.elevation = r.elevation;
            ctx->light_cache.sun_intensity = r.sun_intensity;
            ctx->light_cache.sky_intensity = r.sky_intensity;
            std::memcpy(ctx->light_cache.sun_color.data(), r.sun_color.v, sizeof r.sun_color.v);
            ctx->lighting_dirty = true;
            ctx->accumulation_index = 0;
            ctx->accumulation_count = 0;
        }

        // 12. Cache flags.
        ctx->lighting_dirty = ctx->lighting_dirty || ctx->heightmap_dirty || ctx->render_dirty;
        if (!f.render_heightmap) {
            if (passes.capture_update) passes.capture_update(ctx);
            return;
        }
        const Timed_Pass flag_acc0 = Timed_Pass::acceleration_0, flag_acc1 = Timed_Pass::acceleration_1;
        const Timed_Pass flag_normal = Timed_Pass::normal, flag_shadow = Timed_Pass::shadow;
        const Timed_Pass flag_lightmap = Timed_Pass::lightmap, flag_3d = Timed_Pass::preview_3D;

        // 13. Acceleration pyramid and normals.
        if (ctx->heightmap_dirty && terrain_view) {
            if (ctx->verbose) print_line("Compute accelerator + normal");
            if (ctx->acceleration_programs[0]) {
                Pass_Scope scope(ctx, "Preview : compute acceleration phase 0", timers.acceleration_0, &flag_acc0);
                if (passes.acceleration) passes.acceleration(ctx, f, 0);
            }
            if (ctx->acceleration_programs[1]) {
                Pass_Scope scope(ctx, "Preview : compute acceleration phase 1", timers.acceleration_1, &flag_acc1);
                if (passes.acceleration) passes.acceleration(ctx, f, 1);
            }
            if (ctx->normal_program) {
                Pass_Scope scope(ctx, "Preview : compute normal", timers.normal, &flag_normal);
                if (passes.normals) passes.normals(ctx, f);
            }
            ctx->heightmap_dirty = false;
        }
        // 14. The water texture, written once after it was made: its content depends on nothing that
        // changes, and only the final render reads it.
        if (terrain_view && ctx->water_texture_pending) {
            if (ctx->verbose) print_line("Compute water normal");
            if (ctx->water_normal_program) {
                Pass_Scope scope(ctx, "Preview : compute water normal", timers.water_normal, nullptr);
                ctx->water_texture_pending = passes.water_normals && !passes.water_normals(ctx, f);
            }
        }
        if (terrain_view) ctx->heightmap_dirty = false;
        // 15. Shadow.
        if (ctx->lighting_dirty && terrain_view) {
            if (ctx->shadow_program) {
                Pass_Scope scope(ctx, "Preview : compute shadow", timers.shadow, &flag_shadow);
                if (passes.shadows) passes.shadows(ctx, f, shadows_resolution);
            }
            ctx->lighting_dirty = false;
        }
        // What the final render draws of its sample this frame; the state is kept once it is drawn.
        Final_Progress planned = ctx->final_progress;
        if (f.active_renderer && final_program && ctx->main_render) {
            const u32 width = ctx->main_render->extent[0], height = ctx->main_render->extent[1];
            f.final_slice = plan_final_slice(ctx, planned, width, height, frame_id, progress_picture);
        }
        // 16. Light map, with every sample of a Lightmap render.
        if (f.active_renderer && f.active_renderer->render_mode == nodes::Render_Mode::Lightmap && !f.planet &&
            ctx->lightmap_program) {
            if (f.final_slice.starts) {
                Pass_Scope scope(ctx, "Preview : compute lightmap", timers.lightmap, &flag_lightmap);
                if (passes.lightmap) f.lightmap_progress = passes.lightmap(ctx, f);
            } else {
                f.lightmap_progress = planned.lightmap_progress;
            }
        }
        planned.lightmap_progress = f.lightmap_progress;
        // 17. The preview passes are done: the render is no longer dirty.
        ctx->render_dirty = false;

        // 18. Atmosphere, then the 3D render.
        if (f.graph_renderer && passes.atmosphere_frame_update && !passes.atmosphere_frame_update(ctx, f)) {
            ctx->render_work_pending = true;
            return;
        }
        if (f.active_renderer) {
            f.active_renderer->node.node_update_id = frame_id;
            if (final_program && ctx->main_render) {
                final_index_before = ctx->accumulation_index;
                final_drawn = true;
                // The measurement of this dispatch will carry the timer's next issue count.
                const u64 issue = timers.preview_3D ? timers.preview_3D->issues + 1 : 0;
                {
                    Pass_Scope scope(ctx, "Final render 3D", timers.preview_3D, &flag_3d);
                    if (passes.final_render) passes.final_render(ctx, f, final_program, enable_temporal_aa);
                }
                const f64 rays = final_slice_rays(f.final_slice, ctx->main_render->extent[0], ctx->main_render->extent[1]);
                const bool full_resolution = f.final_slice.step <= 1;
                if (issue)
                    final_note_dispatch(planned, issue, rays, full_resolution ? f.final_slice.first_row : 0,
                                        full_resolution ? std::min(f.final_slice.end_row, ctx->main_render->extent[1]) : 0);
                planned.last_slice_ms = rays * planned.ms_per_ray;
                planned.last_slice_finished_bands = f.final_slice.completes && f.final_slice.first_row > 0;
                // A band leaves the two renders different in its rows only.
                const Final_Slice& slice = f.final_slice;
                const u32 height = ctx->main_render->extent[1];
                const bool band = slice.step <= 1 && (slice.first_row > 0 || slice.end_row < height);
                planned.differ_first_row = band ? slice.first_row : 0;
                planned.differ_end_row = band ? slice.end_row : 0xFFFFFFFFu;
                ctx->final_progress = planned;
                // The counters count whole samples.
                if (f.final_slice.completes) {
                    ctx->accumulation_index += 1;
                    ctx->accumulation_count += 1;
                    sample_completed = true;
                }
            }
        } else if (qri::Technique_Program* p = ctx->preview_3D_programs[type]) {
            Pass_Scope scope(ctx, "Preview : render 3D", timers.preview_3D, &flag_3d);
            if (passes.preview_render)
                passes.preview_render(ctx, f, p, heightmap_preview_mode, preview_water, heightmap_preview_primary,
                                      heightmap_preview_secondary);
        }

        // 19. Bloom with a Renderer, then tone mapping. A slice that leaves its sample unfinished changed
        // only its band of the accumulation: with the picture kept, only the band is tone mapped anew,
        // over the bloom of the last finished sample; the bloom and the whole picture follow when the
        // sample is complete, so every finished sample shows as a whole sample drawn in one frame does.
        const Final_Slice& slice = f.final_slice;
        const bool band_only = keeps_picture && final_program && !slice.completes && slice.step == 1;
        if (band_only) {
            if (tonemapping) render_tonemapping(ctx, f.active_renderer, tonemapping, slice.first_row, slice.end_row);
        } else {
            if (keeps_picture) clear_background();
            if (f.active_renderer && bloom_select && blur_horizontal && blur_vertical)
                render_bloom(ctx, f.active_renderer, bloom_select, blur_horizontal, blur_vertical);
            if (tonemapping) render_tonemapping(ctx, f.active_renderer, tonemapping);
        }
    }

    // 20. Capture.
    if (passes.capture_update) passes.capture_update(ctx);

    // The frame is complete: what it read, as its passes left it, is what a later frame compares with.
    // A final render whose inputs changed, or whose accumulation restarted, starts a new run of samples;
    // a completed sample is counted, and at the counts the run compares its picture is read back (the
    // frame that completes a sample tone maps the whole picture).
    if (final_drawn) {
        Final_Convergence& c = ctx->final_convergence;
        if (!refining_same || final_index_before != c.run_start + c.samples) convergence_restart(c, final_index_before);
        // The light map's denoising narrows over its first cycles, sharpening the picture on a schedule of
        // its own: no comparison of pictures from then settles the run.
        const bool scheduled_change = !f.planet && f.active_renderer->render_mode == nodes::Render_Mode::Lightmap &&
                                      f.lightmap_progress < LIGHTMAP_DENOISE_CYCLES;
        if (sample_completed && convergence_sample_done(c, ctx->accumulation_index, scheduled_change))
            convergence_request_picture(c, ctx->main_render);
    }
    ctx->drawn_inputs = read_inputs(ctx, f, view, settings, ready);
    ctx->drawn_inputs_valid = true;
    ctx->render_work_pending = capture_requests_pending(ctx) || (path_3d && f.active_renderer && !final_render_settled(ctx));
}

Viewport_View viewport_view_of(const Render_View& view) {
    auto side = [](i32 v) { return v > 0 ? (u32)v : 0u; };
    Viewport_View v;
    v.size = {side(view.viewport_size[0]), side(view.viewport_size[1])};
    v.size_second = {side(view.second_extent[0]), side(view.second_extent[1])};
    v.show_2d = view.preview_2d;
    return v;
}

void terrain_render(Terrain_Context* ctx, u64 frame_id, nodes::MIP_Accuracy_Extended shadows_resolution,
                    nodes::MIP_Accuracy_Extended heightmap_resolution, u8 heightmap_preview_mode, bool preview_water,
                    const std::array<f32, 3>& heightmap_preview_primary,
                    const std::array<f32, 3>& heightmap_preview_secondary, const Render_View& view,
                    bool enable_temporal_aa) {
    terrain_render(ctx, frame_id, shadows_resolution, heightmap_resolution, heightmap_preview_mode, preview_water,
                   heightmap_preview_primary, heightmap_preview_secondary, viewport_view_of(view), enable_temporal_aa);
}

}  // namespace relvyn::terrain

#pragma once
// The terrain engine's state and its textures: the context record reached through `terrain_ctx`, the
// mip levels that accuracy settings select, node textures by type and the temporary texture pool,
// the common textures (defaults, lookup tables, render caches and render timers), the viewport render
// textures, and the engine's start-up, release and restart.
//
// Everything here runs on the main thread. GPU objects are created and destroyed through the render
// interface, which takes its own lock for each call; a handle is stored in its field only once its
// creation succeeded, and a field is set to null when its object is handed over for destruction.
// Progress lines go to standard output, most of them only while `verbose` is set.
#include <array>
#include <map>
#include <optional>
#include <source_location>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "qrf/atmosphere.h"
#include "qri/device_memory.h"
#include "qri/promise.h"
#include "relvyn/terrain/capture.h"
#include "relvyn/terrain/step_schedule.h"
#include "relvyn/terrain/terrain_render_budget.h"
#include "relvyn/terrain/terrain_render_converge.h"

namespace qri {
struct Context;
struct Program;
struct Texture;
struct Target;
struct Timer;
struct Technique;
struct Technique_Configuration;
struct Technique_Program;
}  // namespace qri

namespace qam {
struct Context;
}

namespace qrf::gizmos {
struct Gizmo_Render_State;
}

namespace graph {
struct Graph_Context;
}

namespace relvyn {
struct Project_Settings;
struct Render_Quality_Settings;
}  // namespace relvyn

namespace relvyn::nodes {
struct Node;
enum class Texture_Type : u64;
enum class Texture_Scaling : u64;
enum class Default_Texture : u64;
enum class MIP_Accuracy : u8;
enum class MIP_Accuracy_Extended : u8;
}  // namespace relvyn::nodes

namespace relvyn::terrain {

inline constexpr usize TEXTURE_TYPE_COUNT = 20;    // Undefined .. Planet_Domain
inline constexpr usize DEFAULT_TEXTURE_COUNT = 3;  // White, Black, FlatNormal
inline constexpr u32 DEFAULT_TEXTURE_SIZE = 32;

struct Terrain_Context;
struct Imported_Model;

// One texture of the temporary pool; its index in `textures_pool` is its identity.
struct Pool_Texture {
    nodes::Texture_Type texture_type{};
    u32 mip_count = 0;
    nodes::Texture_Scaling scaling{};
    qri::Texture* texture = nullptr;  // null when its creation failed
    bool in_use = false;              // lent to a node whose queue has not completed
};

// The renderer that draws imported models into terrain textures.
struct Model_Renderer {
    Terrain_Context* terrain = nullptr;
    qri::Technique* technique = nullptr;                  // "render_model"
    qri::Technique_Configuration* configuration = nullptr;  // its "FOR_MAIN"
    qri::Timer* timer = nullptr;                          // "[render] Model rendering"
};

struct Viewport_Camera {
    std::array<f32, 3> position{};
    std::array<f32, 3> right{};
    std::array<f32, 3> forward{};
    std::array<f32, 3> up{};
    f32 field_of_view = 0;  // radians
    friend bool operator==(const Viewport_Camera&, const Viewport_Camera&) = default;
};

// A texture as a viewport frame read it: which one, and its write serial at that time
// (`qri::texture_write_serial`), so that a later reading tells whether anything wrote it since.
struct Texture_Reading {
    const qri::Texture* texture = nullptr;
    u64 serial = 0;
    friend bool operator==(const Texture_Reading&, const Texture_Reading&) = default;
};

// Everything the passes of a viewport frame read: what the frame shows, every texture they bind (with
// its write serial), the programs they run, the settings and the camera. Two frames that read equal
// values draw the same picture; `terrain_render` then presents the last one's image again instead of
// drawing it anew. Floats compare as values (a NaN never equals anything, so such a frame is drawn).
struct Viewport_Inputs {
    std::array<u32, 2> size{};
    bool show_2d = false;
    bool draw_2d = false;
    u64 viewed_node_id = 0;
    i64 viewed_output = 0;
    bool viewed_not_terrain = false;
    nodes::Texture_Type preview_type{};
    bool planet = false;
    u64 graph_renderer = 0;   // node ids; 0 for none
    u64 active_renderer = 0;
    u64 renderer_values = 0;  // hash of every setting of the graph's Renderer (`renderer_values_hash`)
    bool filtering = true;
    i64 final_row = 0;
    bool water = false;
    u32 heightmap_mip = 0;
    Texture_Reading heightmap;
    Texture_Reading preview;
    std::array<Texture_Reading, 8> renderer_inputs{};  // the active Renderer's inputs 1 to 7
    // acceleration, normal, shadow, ambient occlusion, light map, water; written only by the frame's own
    // passes, so after a drawn frame they hold what it left
    std::array<Texture_Reading, 6> caches{};
    std::array<Texture_Reading, 3> sky{};  // the atmosphere's transmittance, multiple scattering, sky view
    Texture_Reading gizmos;                // the manipulator overlay the tone mapping lays over the picture
    Texture_Reading image;                 // `main_render`, as the frame left it
    std::array<const qri::Program*, 14> programs{};  // the ready programs, in the order of the readiness test
    nodes::MIP_Accuracy_Extended shadows_resolution{};
    u8 heightmap_preview_mode = 0;
    bool preview_water = false;
    bool enable_temporal_aa = false;
    std::array<f32, 3> heightmap_preview_primary{};
    std::array<f32, 3> heightmap_preview_secondary{};
    Viewport_Camera camera;
    std::array<u32, 3> work_resolution{};
    std::array<u32, 3> terrain_size_in_meters{};
    f32 meters_per_pixel = 0;
    u32 planet_resolution = 0;
    std::array<f32, 3> preview_view{};  // the 2D view's pan and zoom
    friend bool operator==(const Viewport_Inputs&, const Viewport_Inputs&) = default;
};

// GPU timers of the viewport render passes.
struct Render_Timers {
    qri::Timer* preview_2D = nullptr;
    qri::Timer* preview_3D = nullptr;
    qri::Timer* tonemapping = nullptr;
    qri::Timer* normal = nullptr;
    qri::Timer* water_normal = nullptr;
    qri::Timer* shadow = nullptr;
    qri::Timer* ao = nullptr;
    qri::Timer* lightmap = nullptr;
    qri::Timer* acceleration_0 = nullptr;
    qri::Timer* acceleration_1 = nullptr;
    // The terrain engine's steps of the frame (the budgeted pull). Not a render pass: no flag, not in the
    // render time; the final render's budget leaves its time out of the rest of the frame.
    qri::Timer* terrain_steps = nullptr;
};

// Index of a pass's flag in `render_timers_used` (the water normal pass has none).
enum class Timed_Pass : u8 {
    preview_2D,
    preview_3D,
    tonemapping,
    normal,
    shadow,
    ao,
    lightmap,
    acceleration_0,
    acceleration_1,
};
inline constexpr usize TIMED_PASS_COUNT = 9;

// The Renderer node's light as the viewport renderer last used it.
struct Light_Cache {
    f64 azimuth = 0;
    f64 elevation = 0;
    f64 penumbra = 0;
    f64 sun_intensity = 0;
    f64 sky_intensity = 0;
    std::array<f64, 3> sun_color{};
};

using Default_Textures = std::array<std::array<qri::Texture*, DEFAULT_TEXTURE_COUNT>, TEXTURE_TYPE_COUNT>;

// A terrain definition as the project states it: the terrain's side in metres, the metres covered by one
// texel of the working textures, and the planet textures' side in texels.
struct Terrain_Definition {
    i64 terrain_size_in_meters = 0;
    f64 meters_per_pixel = 0;
    i64 planet_resolution = 0;
    friend bool operator==(const Terrain_Definition&, const Terrain_Definition&) = default;
};

// The three sizes every texture of the engine takes its size from.
struct Texture_Sizes {
    std::array<u32, 3> work_resolution{};
    std::array<i32, 2> viewport_size{};
    u32 planet_resolution = 0;
};

// All state of the terrain engine. Allocated zero-filled ("value-initialised") once by the
// application and never freed; `initialized` tells whether `terrain_init` has filled it.
struct Terrain_Context {
    qri::Context* qri_ctx = nullptr;
    qam::Context* qam_ctx = nullptr;
    graph::Graph_Context* graph_ctx = nullptr;
    // The gizmo module's state: the tone mapping lays its "Gizmos_accum" texture over the picture.
    qrf::gizmos::Gizmo_Render_State* gizmo_ctx = nullptr;
    std::vector<Pool_Texture> textures_pool;
    Model_Renderer model_renderer;

    // Caches of the viewport renderer.
    qri::Texture* water_texture = nullptr;
    qri::Texture* shadow_texture = nullptr;
    qri::Texture* normal_texture = nullptr;
    qri::Texture* ao_texture = nullptr;
    qri::Texture* lightmap_texture = nullptr;
    qri::Texture* acceleration_texture = nullptr;  // maximum-height pyramid
    // The heightmap's 2 x 2 blocks for the 3D preview's precise march, made by the pyramid's first
    // dispatch for the heightmap it reads (render_acceleration_phase).
    qri::Texture* heightmap_quads = nullptr;

    // Viewport render objects.
    qri::Texture* dummy_color = nullptr;
    qri::Texture* dummy_depth = nullptr;
    qri::Target* dummy_target = nullptr;
    qri::Texture* main_render = nullptr;
    std::array<qri::Texture*, 2> renderHDR{};
    std::array<qri::Texture*, 2> bloom{};
    i32 renderHDR_index = 0;
    qri::Target* main_render_target = nullptr;

    qri::Texture* gradient_texture = nullptr;  // row n: the gradient with id n
    qri::Texture* curve_texture = nullptr;     // row n: the curve with id n
    qri::Texture* render_heightmap = nullptr;  // refers to a texture owned elsewhere; never destroyed here
    // What an image import node's "import" sampler reads while its import holds no texture: refers to
    // a default texture, never destroyed here.
    qri::Texture* import_fallback_texture = nullptr;

    Capture capture;

    std::array<u32, 3> work_resolution{};  // texels of the working textures
    std::array<i32, 2> viewport_size{};
    std::array<u32, 3> terrain_size_in_meters{};
    f32 meters_per_pixel = 0;
    u32 planet_resolution = 0;
    // The frame's terrain work: compute dispatches recorded (a node whose queue comes out empty counts
    // one) and shader invocations dispatched. Reset at the start of every `terrain_update`, so a frame
    // that ends before the pull reports none; a step may start while fewer than trunc(budget x 100) x 2^20
    // invocations and at most 299 dispatches are counted (and, while a hand is on the program, while
    // the steps have not taken their share of the frame: `step_schedule`).
    i64 dispatch_count = 0;
    i64 invocation_count = 0;
    Default_Textures default_textures{};  // [Texture_Type][Default_Texture]
    // The viewport renderer's programs (terrain_render.h), filled by `terrain_render_init` at every start;
    // references into the technique registry, which owns them. Empty entries stay null.
    std::array<qri::Technique_Program*, TEXTURE_TYPE_COUNT> preview_2D_programs{};  // by Texture_Type
    std::array<qri::Technique_Program*, TEXTURE_TYPE_COUNT> preview_3D_programs{};  // by Texture_Type
    // [render_mode + 3 x render_details][water_rendering]
    std::array<std::array<qri::Technique_Program*, 2>, 6> final_3D_programs{};
    std::array<qri::Technique_Program*, 2> final_planet_3D_programs{};  // [water_rendering]
    qri::Technique_Program* tonemapping_program = nullptr;
    std::array<qri::Technique_Program*, 2> bloom_blur_programs{};  // horizontal, vertical
    qri::Technique_Program* bloom_select_program = nullptr;
    qri::Technique_Program* normal_program = nullptr;
    qri::Technique_Program* water_normal_program = nullptr;
    qri::Technique_Program* shadow_program = nullptr;
    std::array<qri::Technique_Program*, 2> acceleration_programs{};  // phase 0, phase 1
    qri::Technique_Program* lightmap_program = nullptr;
    qri::Promise_Group gradient_curve_uploads;  // uploads of the gradient and curve tables
    // What each table last received: the ids of the rows written and their bytes, one row after the
    // other (the rest of the table is zero); a frame whose baked rows are the same uploads nothing.
    struct Uploaded_Table {
        bool valid = false;  // false: nothing uploaded since the table was made
        std::vector<i64> ids;
        std::vector<u8> rows;
    };
    Uploaded_Table gradients_uploaded;
    Uploaded_Table curves_uploaded;
    bool initialized = false;
    Viewport_Camera camera;
    std::array<f32, 3> preview_view{};        // pan x, pan y, zoom exponent
    std::array<f32, 3> preview_view_delta{};  // input gathered since the last render
    bool preview_view_pending = false;
    bool preview_view_reset = false;          // the viewport panel asks for offset 0 and zoom 0
    Viewport_Camera camera_previous;
    Render_Timers render_timers;
    std::array<bool, TIMED_PASS_COUNT> render_timers_used{};  // indexed by Timed_Pass
    // The viewport renderer's cache-dirty flags: the final render (its light map), the acceleration
    // pyramid with the normals, and the shadows must be rebuilt. The terrain update sets all three when
    // the viewed node changes and when a frame's work dispatched something and left nothing pending.
    bool render_dirty = false;
    bool heightmap_dirty = false;
    bool lighting_dirty = false;
    Light_Cache light_cache;
    // The progressive render's two accumulation counters; both at 0 restart the accumulation (a node
    // that completes its queue resets them unless its type keeps the accumulation).
    i64 accumulation_index = 0;
    i64 accumulation_count = 0;
    // The final render's slices: the sample drawn over several frames and the budget's measurements.
    Final_Progress final_progress;
    f64 water_level = 0;
    f64 water_level_previous = 0;
    bool water_level_changed = false;
    bool light_changed = false;
    bool verbose = false;
    // The viewed node takes no part in terrain execution (its type runs no shader steps); cleared when
    // no node is viewed. The viewport shows the progress count while it is set.
    bool update_blocked = false;
    i64 progress_display_frames = 0;
    // Sum of the queue positions of the nodes stepped this frame, shown by the viewport as the update
    // queue; above 0 while work is in progress.
    i64 progress_steps = 0;
    f64 budget = 0;            // per-frame work budget, kept within [0.1, 10]
    i64 last_update_time = 0;  // CLOCK_REALTIME nanoseconds of the previous budget measurement
    // Whether a hand is on the program and, while it is, how much of the frame the steps may take
    // (step_schedule.h). The application notes each frame's input in it before `terrain_update`.
    Step_Schedule step_schedule;
    // The atmosphere's tables and their objects; all zero while absent (its set-up failed).
    qrf::Atmosphere atmosphere;
    // Imported models by the id of their Import Model node; the importer owns them.
    std::map<u64, Imported_Model*> imported_models;
    qri::Promise_Group import_promises;  // GPU uploads of imported models; no terrain work while any is pending
    // The last `terrain_update` left work for later frames: model uploads pending, programs still
    // building, or the viewed node's pull busy or dispatching. The idle wait counts it as activity.
    bool work_pending = false;
    // This frame's pull ran steps of the viewed node or of a node upstream of it and left work for later
    // frames: the terrain the viewport shows changes from frame to frame until it has settled.
    bool terrain_changing = false;
    // Milliseconds between the last two terrain updates (the application's frame time).
    f64 frame_ms = 0;
    u64 viewed_node_id = 0;
    i64 viewed_output = 0;  // output pin of the viewed node that the viewport shows
    // Ids of the export nodes whose items wait for their inputs to settle: the update pulls the nodes
    // upstream of their inputs as it pulls the viewed node's. The export driver keeps the list.
    std::vector<u64> export_waiting_nodes;
    bool viewed_node_changed = false;
    // The single enabled Renderer node's water height and sun angles as the terrain update last saw them.
    f64 last_water_height = 0;
    f64 last_sun_azimuth = 0;
    f64 last_sun_elevation = 0;
    std::array<nodes::MIP_Accuracy_Extended, 2> render_quality_seen{};  // shadows, heightmap
    // The water texture was made and holds nothing yet: the next frame that shows a terrain writes it.
    // Its content depends on nothing that changes, so that one run serves every later frame.
    bool water_texture_pending = false;
    // What the last complete viewport frame read, while `drawn_inputs_valid`; a frame that reads the same
    // presents that frame's image (`main_render`) again. Invalid from every making or release of the
    // render textures, and after a frame that ended before its last pass.
    Viewport_Inputs drawn_inputs;
    bool drawn_inputs_valid = false;
    // Whether the final render's picture has settled (terrain_render_converge.h): the view stops refining
    // it and presents the last image until something it reads changes.
    Final_Convergence final_convergence;
    // The last viewport frame drew (its picture is new), and whether it left work for later frames:
    // programs still building, or a final render not yet settled. The idle wait counts both as activity.
    bool render_drawn = false;
    bool render_work_pending = false;
    // The viewport shows only its background because a program's build failed (until a frame draws).
    bool background_shown = false;
    // The definition the engine runs, in the project's own values, and the one it ran before the last
    // change (to go back to when textures of the new one cannot be made); none after a start.
    Terrain_Definition definition;
    std::optional<Terrain_Definition> previous_definition;
    // Textures of the running definition could not be made and nothing smaller was left to go back to:
    // reported once, not looked for again until the next start or change.
    bool definition_failure_reported = false;
    // Monotonic clock when the viewport last drew a picture while the terrain was changing (0: none),
    // and whether the last frame drew it: the next frame then takes its own start as the picture's time,
    // so that the interval to the next picture counts from the end of the frame that drew this one.
    i64 progress_picture_ns = 0;
    bool progress_picture_last_frame = false;
};

// The one terrain context of the application, or null when there is no terrain engine.
extern Terrain_Context* terrain_ctx;

// ---- Mip levels of accuracy settings ---------------------------------------------------------------

// The mip level of the working textures whose texel is as long as the accuracy's length, never past
// the level at which they are two texels wide.
u32 terrain_mip_from_accuracy(const Terrain_Context* ctx, nodes::MIP_Accuracy accuracy);
// As above for lengths; a size in texels gives the level at which the working textures are that wide.
u32 terrain_mip_from_accuracy_extended(const Terrain_Context* ctx, nodes::MIP_Accuracy_Extended accuracy);
// The level at which the planet textures are two texels wide; 0 for a resolution below 2.
u32 planet_max_mip(const Terrain_Context* ctx);
// Milliseconds of GPU time of the render passes run in the current frame.
f64 terrain_render_time_total(const Terrain_Context* ctx);

// ---- Node textures by type and the temporary pool --------------------------------------------------

// A 2D texture of the type's format with every level cleared to zero; null when it cannot be created
// (nothing is cleared then).
qri::Texture* create_texture_of_type(Terrain_Context* ctx, nodes::Texture_Type type, std::array<u32, 2> size,
                                     u32 mip_levels, std::string_view label,
                                     const std::source_location& loc = std::source_location::current());

// Lends the first free pool entry of the type, mip count and scaling (the size takes no part), or
// appends a new one labelled "Temporary_pool_'<index>'"; returns the entry's index. The entry's
// texture is null when its creation failed.
i64 terrain_get_texture_from_pool(Terrain_Context* ctx, std::array<u32, 2> size, nodes::Texture_Type type,
                                  u32 mip_levels, nodes::Texture_Scaling scaling);

// As above, but an entry is lent only when its texture has that size. The engine borrows this way, so
// a slot never receives a texture of another size (a pool entry made for a planet node, or for an older
// viewport size, has the same type, mip count and scaling).
i64 terrain_get_texture_from_pool_of_size(Terrain_Context* ctx, std::array<u32, 2> size, nodes::Texture_Type type,
                                          u32 mip_levels, nodes::Texture_Scaling scaling);

// Marks the pool entry that holds the texture free; false when no entry holds it.
bool terrain_return_texture_to_pool(Terrain_Context* ctx, const qri::Texture* texture);

// Queues every pooled texture for destruction and empties the pool (its storage is kept).
void terrain_release_textures_pool(Terrain_Context* ctx);

// ---- Common textures -------------------------------------------------------------------------------

// The 60 default textures, the lookup textures, the render caches, the ten render timers and the
// terrain steps' timer, and the first `render_heightmap`. False at the first creation that fails.
bool terrain_init_common_textures(Terrain_Context* ctx, std::array<i32, 2> viewport_size);
// Queues every object above for destruction (fields become null), then releases the pool.
void terrain_fini_common_textures(Terrain_Context* ctx);

// ---- Viewport render textures ----------------------------------------------------------------------

// The main render and its target, the HDR and bloom renders, the capture state and the import and
// export dummies. A failure releases everything made so far (`terrain_fini_textures`).
void terrain_init_textures(Terrain_Context* ctx, std::array<i32, 2> viewport_size);
// Queues every object above for destruction (fields become null) and releases the capture state.
void terrain_fini_textures(Terrain_Context* ctx);

// ---- Start-up and restart --------------------------------------------------------------------------

// The application's single instances the engine works with.
struct Terrain_Services {
    qri::Context* qri_ctx = nullptr;
    qam::Context* qam_ctx = nullptr;
    qrf::gizmos::Gizmo_Render_State* gizmo_ctx = nullptr;
};

// Fills the context and creates every GPU object the engine owns; nothing when the context is null or
// already initialised. Failed creations are handled where they happen; the context ends initialised.
void terrain_init(Terrain_Context* ctx, const Terrain_Services& services, graph::Graph_Context* graph,
                  std::array<u32, 3> terrain_size_in_meters, std::array<i32, 2> viewport_size, f32 meters_per_pixel,
                  u32 planet_resolution);
// Releases what `terrain_init` created; nothing when the context is null or not initialised.
void terrain_fini(Terrain_Context* ctx);
// Between `terrain_fini` and `terrain_init` when another project replaces the current one: everything
// the context learnt from the project it ran (the viewed node, the Renderer's light and water as last
// seen, the camera, the accumulation, the final render's measurements of its cost and of the rest of the
// frame, the still-view record) goes back to what a context that never ran a project holds, so the new
// project starts as it would in a program started on it. Only a context that is not initialised is
// reset; the services, the imported models and the uploads still in flight stay. The fixed splits of
// tests and benchmarks stay too.
void terrain_forget_project(Terrain_Context* ctx);

// `terrain_init` with a project's definition, which the context keeps as the one it runs (with no
// earlier one to go back to).
void terrain_init(Terrain_Context* ctx, const Terrain_Services& services, graph::Graph_Context* graph,
                  const Terrain_Definition& definition, std::array<i32, 2> viewport_size);

// After `terrain_fini` and `terrain_init` on a graph whose nodes may have run under the old start (the
// same graph, or nodes kept from it): what the nodes borrowed from the released pool is forgotten (their
// next step borrows again from the new one), and the viewport rebuilds what it draws from, as
// `terrain_restart_viewport_render` does. Without it the viewport would keep the new start's empty render
// textures until a node computes again, which an unchanged graph never does by itself.
void terrain_after_restart(Terrain_Context* ctx);

// The viewport's caches (heightmap, lighting, render) are rebuilt from the viewed node's textures at its
// next frame and its accumulated render starts over.
void terrain_restart_viewport_render(Terrain_Context* ctx);

// ---- Terrain definitions: what their textures take, and whether the device holds them ---------------

Terrain_Definition definition_of(const Project_Settings& settings);
void store_definition(Project_Settings& settings, const Terrain_Definition& definition);

// The work resolution `terrain_init` gives a terrain of that size at that many metres per texel: each side
// times the single-precision reciprocal, truncated (0 for a size that is not a number or not positive).
std::array<u32, 3> work_resolution_for(std::array<u32, 3> terrain_size_in_meters, f32 meters_per_pixel);
// The sizes the engine's textures take at a definition, with a viewport.
Texture_Sizes definition_sizes(const Terrain_Definition& definition, std::array<i32, 2> viewport_size);

// The bytes of the textures made by each part of the engine at those sizes, from the tables and procedures
// that make them: the default, lookup and render-cache textures (`terrain_init_common_textures`); the
// viewport renders and the capture and import/export textures (`terrain_init_textures`); the largest
// heightmap quads the 3D preview makes. Beside the textures, the capture's read-back buffers: its
// recorder's ring of DEFAULT_RECORDER_BUFFERS images of the capture texture.
u64 common_textures_bytes(std::array<u32, 3> work_resolution);
u64 render_textures_bytes(std::array<i32, 2> viewport_size, std::array<u32, 3> work_resolution);
u64 heightmap_quads_bytes(std::array<u32, 3> work_resolution);
u64 capture_readback_bytes(std::array<u32, 3> work_resolution);
// All of the engine's textures at those sizes with the graph's terrain nodes: the parts above, the
// capture's read-back buffers and every node's own slots (`node_textures_bytes`, engine.h). The
// atmosphere's tables and the gizmo targets do not depend on the definition and are not counted.
u64 terrain_definition_bytes(const Texture_Sizes& sizes, const graph::Graph_Context* graph);

// A definition fits when its textures plus DEFINITION_MARGIN of them, and DEFINITION_RESERVE for the rest of
// the program, are no more than what the device has plus what is given back before they are made (the
// running definition's textures, with the same margin, and textures already queued for destruction). The
// margin covers the driver's own layout and padding and what the estimate leaves out; with nothing known
// of the device every definition fits.
inline constexpr f64 DEFINITION_MARGIN = 0.15;
inline constexpr u64 DEFINITION_RESERVE = u64(512) << 20;

struct Definition_Fit {
    bool fits = true;
    bool known = false;   // the device told what it has
    u64 needed = 0;       // the estimate with the margin and the reserve
    u64 available = 0;    // what the device has and what is given back
    u64 estimate = 0;     // the textures' bytes alone
    u64 device_free = 0;  // what the device has
    u64 given_back = 0;   // what the running definition and the queued textures give back
    qri::Memory_Source source = qri::Memory_Source::UNKNOWN;  // what told `device_free`
};
Definition_Fit definition_fit(u64 estimate, u64 running_estimate, u64 awaiting_release,
                              const qri::Device_Memory& memory);

// What the device can give now (`qri::device_memory` of the engine's render context unless replaced).
using Device_Memory_Proc = qri::Device_Memory (*)(qri::Context* qri_ctx);
extern Device_Memory_Proc terrain_device_memory_proc;

// Whether the definition fits with the graph's nodes, the context's viewport, what its running definition
// gives back (when it is initialised) and `memory`.
Definition_Fit terrain_definition_check(const Terrain_Context* ctx, const Terrain_Definition& definition,
                                        const graph::Graph_Context* graph, const qri::Device_Memory& memory);

// The next smaller definition to try: the working textures halved (twice the metres per texel) while they
// are wider than 512 texels, else the planet textures halved while they are wider than 512; the same
// definition when neither is.
Terrain_Definition smaller_definition(const Terrain_Definition& definition);

// The definition a project is started on: the project's own when it fits, else the first smaller one that
// fits (or the smallest there is), with the fit of the project's own. Nothing is given back but the
// textures already queued for destruction.
struct Definition_Start {
    Terrain_Definition definition;
    bool lowered = false;
    Definition_Fit fit;  // of the project's own definition
};
Definition_Start definition_for_start(qri::Context* qri_ctx, const Terrain_Definition& wanted,
                                      std::array<i32, 2> viewport_size, const graph::Graph_Context* graph);

// True when a texture of the engine (common, render, capture and import/export textures, the pool) or of
// a terrain node of the context's graph had its storage refused by the device.
bool terrain_textures_failed(const Terrain_Context* ctx);

// What `terrain_update_all` did about the definition.
enum class Definition_Change : u8 {
    none,        // the project asks for the definition the engine runs
    applied,     // the engine restarted at the project's definition
    refused,     // the project's definition does not fit: the engine runs on as it was
    taken_back,  // textures of the running definition could not be made: the engine went back to the
                 // definition before it, or to a smaller one (`running` equals `asked` when none was left)
};
struct Definition_Outcome {
    Definition_Change change = Definition_Change::none;
    Terrain_Definition asked;    // the project's (refused, applied) or the one that failed (taken_back)
    Terrain_Definition running;  // the engine's definition afterwards
    Definition_Fit fit;          // of `asked`, when it was checked
};

// Once per frame before the project step. First, when textures of the running definition could not be
// made, restarts the engine at the definition it ran before (or at a smaller one). Otherwise, when the
// project's terrain size, meters per pixel or planet resolution differ from the context's and the new
// definition fits, restarts the engine at the new sizes and makes every node recreate its textures and
// rerun its queue; a definition that does not fit changes nothing. A NaN meters per pixel compares as
// equal. This form works on the context's graph.
Definition_Outcome terrain_update_all(Terrain_Context* ctx, const Project_Settings& project);
// The same on the project's graph, which the engine is started on again.
Definition_Outcome terrain_update_all(Terrain_Context* ctx, const Project_Settings& project,
                                      graph::Graph_Context* graph);

// The per-node texture pass the restart runs for every node: `terrain_update_textures` (engine.h)
// unless replaced. While it is unset the restart leaves the slots empty and the node's next queue step
// makes them.
using Update_Textures_Proc = bool (*)(nodes::Node* node, Terrain_Context* ctx);
extern Update_Textures_Proc terrain_update_textures_proc;

// Queues the model renderer's timer for destruction (the field becomes null).
void model_renderer_fini(Terrain_Context* ctx);

// After the frame's terrain update: when the render-quality settings differ from the ones last seen,
// copies them, sets the three invalidation flags and resets both accumulation counters.
void terrain_update_render_quality(Terrain_Context* ctx, const Render_Quality_Settings& settings);

}  // namespace relvyn::terrain

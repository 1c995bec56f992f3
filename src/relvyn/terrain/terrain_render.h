#pragma once
// The viewport renderer's spine: the programs it draws with (resolved at every engine start into the
// tables of the terrain context), the frame driver `terrain_render` that decides what the viewport
// shows and runs the passes in their fixed order, the 2D preview, and the bloom and tone-mapping passes
// that finish every 3D frame into the 8-bit viewport image `main_render`.
//
// The caches (acceleration, normals, water normals, shadow, light map), the atmosphere, the 3D renders
// and the capture step are passes of their own; the driver opens each one's debug group and timer and
// calls its procedure from `terrain_render_passes`, whose empty entries record no work.
//
// A frame that would read exactly what the last complete frame read (`Viewport_Inputs`), with no cache
// to rebuild, no 2D pan or zoom to apply and no refinement of the final render left, draws nothing:
// `main_render` still holds its picture.
//
// Main thread only. GPU work is recorded into the render context and replayed by it.
#include <array>

#include "core/types.h"
#include "relvyn/terrain/terrain.h"

namespace graph {
struct Node;
}

namespace qri {
struct Program;
struct Texture;
struct Technique_Program;
}  // namespace qri

namespace relvyn::nodes {
struct Node_Renderer;
enum class Render_Mode : u8;
}  // namespace relvyn::nodes

namespace relvyn::terrain {

// ---- Programs ----------------------------------------------------------------------------------------

// Resolves every program of the viewport renderer into the context's tables, in a fixed order; stops at
// the first missing technique ("Could not find technique: '<name>'"), configuration or program, leaving
// later entries as they were. Prints "Terrain rendering initialized properly ---------------------------"
// when every technique was found. Called by `terrain_init` at every engine start.
void terrain_render_init(Terrain_Context* ctx);

// ---- One frame -----------------------------------------------------------------------------------------

// The viewport's view record as the frame reads it.
struct Viewport_View {
    std::array<u32, 2> size{};         // the viewport's pixel size
    std::array<u32, 2> size_second{};  // handed on with a resize, printed in the resize line
    bool show_2d = false;              // the viewport panel shows its "2D View" tab
};

// The view record the application hands over every frame: the viewport's size, a second extent pair
// (passed on with a resize), the camera's matrices (4 x 4 f32, column-major) and whether the viewport
// panel shows its 2D tab. The renderer reads the two sizes and the tab; the matrices travel with them.
struct Render_View {
    std::array<i32, 2> viewport_size{};
    std::array<i32, 2> second_extent{};
    std::array<f32, 16> view{};
    std::array<f32, 16> projection{};
    std::array<f32, 16> view_projection{};  // projection x view
    std::array<f32, 16> inverse_view{};
    std::array<f32, 16> inverse_projection{};
    std::array<f32, 16> inverse_view_projection{};
    std::array<f32, 16> reserved{};  // left zero
    bool preview_2d = false;
};

// The sizes and the tab of the application's view record (a negative size reads as 0).
Viewport_View viewport_view_of(const Render_View& view);

// The render values of the Renderer node that drives a frame, read from its record.
struct Renderer_Settings {
    bool filtering = true;
    f64 water_height = 0;
    nodes::Render_Mode render_mode{};
    bool render_details = false;
    bool water_rendering = false;
    f64 bloom_threshold[2] = {};
    f64 bloom_radius = 0;
    f64 bloom_intensity = 0;
    u8 tonemapping_mode = 9;
    f64 exposure = 5.0;
};

// Values chosen for one frame and shared by its passes.
struct Render_Frame {
    graph::Node* viewed = nullptr;
    nodes::Texture_Type preview_type{};
    qri::Texture* preview_texture = nullptr;
    qri::Texture* render_heightmap = nullptr;
    bool planet = false;
    nodes::Node_Renderer* graph_renderer = nullptr;
    nodes::Node_Renderer* active_renderer = nullptr;
    bool filtering = true;
    i64 final_row = 0;
    bool water = false;
    bool draw_2d = false;
    u32 heightmap_mip = 0;
    // The active renderer's inputs 1 to 7 (Color, Roughness, Emissive, Fog Mask, Normal Details, Albedo
    // Details, Water color); index 0 is unused (the heightmap is `render_heightmap`).
    std::array<qri::Texture*, 8> renderer_inputs{};
    u64 frame_id = 0;               // the application's frame counter
    // What the light-map pass returned for the final render's sample (in the frame it started); 1 without it.
    f32 lightmap_progress = 1.0f;
    Final_Slice final_slice;        // what the final render draws of its sample this frame
    // The rows (from the picture's top) where the render this frame writes may differ from the one it
    // reads, as the frames before left them: what a band copies before it draws.
    u32 differ_first_row = 0;
    u32 differ_end_row = 0xFFFFFFFFu;
};

// The procedures of the passes that belong to the caches, the atmosphere, the 3D renders and the
// capture. The driver opens each pass's debug group and timer (where the pass has them) around its call;
// an empty entry records no work. `atmosphere_frame_update` returning false ends the frame; while it is
// empty (the atmosphere is not set up) the frame goes on without it.
struct Render_Pass_Procs {
    void (*acceleration)(Terrain_Context* ctx, const Render_Frame& frame, i32 phase) = nullptr;
    void (*normals)(Terrain_Context* ctx, const Render_Frame& frame) = nullptr;
    // True when the water texture's dispatch was recorded (the frame driver then counts it written).
    bool (*water_normals)(Terrain_Context* ctx, const Render_Frame& frame) = nullptr;
    void (*shadows)(Terrain_Context* ctx, const Render_Frame& frame, nodes::MIP_Accuracy_Extended resolution) = nullptr;
    // Returns the light map's progress, handed to the final render.
    f32 (*lightmap)(Terrain_Context* ctx, const Render_Frame& frame) = nullptr;
    bool (*atmosphere_frame_update)(Terrain_Context* ctx, const Render_Frame& frame) = nullptr;
    void (*final_render)(Terrain_Context* ctx, const Render_Frame& frame, qri::Technique_Program* program,
                         bool enable_temporal_aa) = nullptr;
    void (*preview_render)(Terrain_Context* ctx, const Render_Frame& frame, qri::Technique_Program* program,
                           u8 heightmap_preview_mode, bool preview_water, const std::array<f32, 3>& primary,
                           const std::array<f32, 3>& secondary) = nullptr;
    void (*capture_update)(Terrain_Context* ctx) = nullptr;
};
// Every pass of the frame: the caches, the light map, the atmosphere, the final and preview 3D renders
// and the capture step.
Render_Pass_Procs program_render_passes();
// The table the frame driver calls; it holds `program_render_passes()` from the program's start.
extern Render_Pass_Procs terrain_render_passes;

// Draws the viewport image for one application frame (after the terrain engine's update).
void terrain_render(Terrain_Context* ctx, u64 frame_id, nodes::MIP_Accuracy_Extended shadows_resolution,
                    nodes::MIP_Accuracy_Extended heightmap_resolution, u8 heightmap_preview_mode, bool preview_water,
                    const std::array<f32, 3>& heightmap_preview_primary,
                    const std::array<f32, 3>& heightmap_preview_secondary, const Viewport_View& view,
                    bool enable_temporal_aa);

// The same with the application's view record.
void terrain_render(Terrain_Context* ctx, u64 frame_id, nodes::MIP_Accuracy_Extended shadows_resolution,
                    nodes::MIP_Accuracy_Extended heightmap_resolution, u8 heightmap_preview_mode, bool preview_water,
                    const std::array<f32, 3>& heightmap_preview_primary,
                    const std::array<f32, 3>& heightmap_preview_secondary, const Render_View& view,
                    bool enable_temporal_aa);

// What the frame shows (steps 4 to 6 of the frame): the viewed node, the preview type and texture, the
// heightmap, the Renderer nodes, and the water level and filtering written to the context.
Render_Frame select_render_view(Terrain_Context* ctx);

// The settings of a Renderer node's record.
Renderer_Settings renderer_settings(const nodes::Node_Renderer* renderer);

// A hash of every value of a Renderer node's record (all its fields but the graph node); 0 for none.
// The frame compares it to tell whether anything the Renderer gives the passes changed.
u64 renderer_values_hash(const nodes::Node_Renderer* renderer);

// ---- 2D preview ----------------------------------------------------------------------------------------

// The heightmap texture feeding the node: its own heightmap output, else the one found by following the
// first linked input upstream; null when there is none. Follows at most as many links as the graph has
// nodes, so a cycle ends the walk.
qri::Texture* find_heightmap_texture(Terrain_Context* ctx, graph::Node* node);

// Records the 2D preview into `main_render` and folds the viewport panel's pending pan, zoom and reset
// into the 2D view. `program` is the ready program of the preview type's variant.
void render_preview_2d(Terrain_Context* ctx, qri::Program* program, nodes::Texture_Type preview_type,
                       qri::Texture* preview_texture, qri::Texture* render_heightmap);

// The 2D view update alone: a pending reset returns to offset 0 and zoom 0 and leaves the pending pan and
// zoom for the next pass; otherwise the pan is added, the zoom change applied and the offset scaled with
// the magnification. The zoom is kept finite.
void update_preview_2d_view(Terrain_Context* ctx);

// ---- Bloom and tone mapping ----------------------------------------------------------------------------

// The bloom pyramid of the current HDR render in `bloom[0]`, from the Renderer's threshold; records
// three dispatches per level the bloom textures have (at most six).
void render_bloom(Terrain_Context* ctx, const nodes::Node_Renderer* active_renderer, qri::Program* select,
                  qri::Program* blur_horizontal, qri::Program* blur_vertical);

// Tone maps the current HDR render (with the bloom glow of the Renderer's settings, or the defaults
// without one) into `main_render`: its rows [first_row, end_row), counted from the picture's top (the
// whole picture by default); the others keep what they hold.
void render_tonemapping(Terrain_Context* ctx, const nodes::Node_Renderer* active_renderer, qri::Program* program,
                        u32 first_row = 0, u32 end_row = 0xFFFFFFFFu);

}  // namespace relvyn::terrain

#pragma once
// The frame's terrain steps: the model imports (step 2), the terrain step (step 15: the viewed-node
// check, the budgeted terrain update and the export items) and the viewport render (step 16: the
// quality sync, the render camera with its motion test, the view record and `terrain_render`), the
// release of every imported model at shutdown, and the hooks that put them into the frame. Step 3, the
// terrain/planet switch, is `terrain::terrain_update_all`, called by the frame itself.
//
// Main thread only.
#include <array>
#include <string>

#include "core/types.h"
#include "qui/layout.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/terrain/terrain_render.h"

namespace qui {
struct Context;
}

namespace relvyn {

struct App_Hooks;
struct Application_Settings;
struct Project;

namespace nodes {
struct Node_Camera;
}

// What the viewport panel keeps for the render step; the panel writes it every frame.
struct Viewport_Panel_State {
    qui::Rect rect;                      // the 3D view's rectangle, in pixels
    std::array<i32, 2> second_extent{};  // handed on to the renderer; nothing assigns it, so (0, 0)
    bool preview_water = false;          // the "toggle-water" preview
};
Viewport_Panel_State& viewport_panel_state();

// The export items' step of the frame, installed by the export pipeline; unset: no export work.
extern void (*export_update_proc)(terrain::Terrain_Context* ctx);

// Step 15: a viewed node that no longer exists falls back to 0 (the Renderer), then the budgeted terrain
// update for the frame with the project's viewed node and pin, then the export items.
void terrain_step(terrain::Terrain_Context* ctx, Project* project, u64 frame_id);

// Tells the terrain engine whether this frame received input (of any kind, a pointer move that changed
// the position included: the frame's number is the UI's last input frame) and the frame's clock, before
// the terrain step: while a hand is on the program its steps leave the frame to the interface.
void note_frame_input(terrain::Terrain_Context* ctx, const qui::Context& ui);

// The camera the viewport looks through: the graph's Camera node with the project's current camera id,
// else the project's own camera.
nodes::Node_Camera* viewport_camera(Project* project);

// 4 x 4 f32 matrices, column-major.
using Mat4 = std::array<f32, 16>;
Mat4 mat4_multiply(const Mat4& a, const Mat4& b);  // a x b
// The general inverse: the adjugate over the determinant.
Mat4 mat4_inverse(const Mat4& m);

// The render camera of the terrain context for this frame, and the view record: the previous frame's
// camera is kept, the new one taken from `camera` (vectors normalised), the first accumulation counter
// reset when any value moved (a NaN compares as equal), and the view and perspective matrices built for
// the viewport's aspect ratio (each side at least 1).
terrain::Render_View update_render_camera(terrain::Terrain_Context* ctx, const nodes::Node_Camera& camera,
                                          qui::Rect viewport, std::array<i32, 2> second_extent, bool preview_2d);

// Step 16: the viewport quality settings into the terrain context, the render camera and view record,
// and `terrain_render` for the frame.
void viewport_render_step(terrain::Terrain_Context* ctx, Project* project, const Application_Settings& settings,
                          const Viewport_Panel_State& panel, u64 frame_id);

// ---- Step 3: the terrain definition ---------------------------------------------------------------------

// "16384 x 16384 texels (0.0625 m/pixel over 1024 m) and a planet of 1024 x 1024 texels".
std::string definition_text(const terrain::Terrain_Definition& definition);
// "41.2 GB", "730 MB": bytes in decimal units, for messages.
std::string bytes_text(u64 bytes);
// "needs about 43.4 GB; about 13.3 GB is free, and about 10.7 GB more once the terrain's present textures
// are released" (the last part only when something is given back; "of the program's address space is
// left" or "of the GPU's memory is free" where those told what there is).
std::string definition_shortfall_text(const terrain::Definition_Fit& fit);

// What the frame does with the outcome of `terrain_update_all`: a definition refused or taken back goes
// back into the project's settings as the one the engine runs (so the file and the definition menu say
// what runs), and a popup (error icon, "Okay") says what was asked, about what it needs and what there is;
// the same text is logged as a warning. Nothing for the other outcomes.
void report_definition_outcome(Project* project, const terrain::Definition_Outcome& outcome);

// A project whose own definition does not fit is started at a smaller one (`definition_for_start`): the
// project's settings take it and the popup says so. Nothing when the start was not lowered.
void report_lowered_start(Project* project, const terrain::Definition_Start& start);

// Sets the frame hooks of the model imports (step 2), the terrain step (15), the viewport render (16)
// and the release of the imported models at shutdown; they work on `terrain::terrain_ctx`, the current
// project and the application's settings and frame counter.
void install_terrain_frame_hooks(App_Hooks& hooks);

}  // namespace relvyn

#pragma once
// The command dispatcher: the application-wide commands (playback, reset, quit, windows and panels,
// viewport quality and render mode, terrain size, planet resolution, metres per pixel, layout slots, UI
// zoom), tested in a fixed order once per frame at the end of the main window, so a command performed
// anywhere in the frame takes effect before the frame ends. Main thread only.
#include <array>

#include "core/types.h"

namespace qui {
struct Context;
}

namespace relvyn {

// The dispatcher's own state for the run (nothing of it is saved).
struct Command_State {
    std::array<u64, 2> last_preview_output{};  // the last preview selection that was not the final render
    bool follow_playhead = false;              // the timeline view follows the play position
    bool capture_mode = false;                 // fixed-size capture view
    i64 viewport_tab = 0;                      // the viewport panel's selected tab; 2 is the export tab
    u64 tracked_active_node_id = 0;            // the graph's active node as last seen
    u64 previous_active_node_id = 0;           // the one before it
};
Command_State& command_state();

// The lowest and highest UI scale the zoom commands reach, and their step.
inline constexpr f64 ZOOM_MIN = 0.4;
inline constexpr f64 ZOOM_MAX = 2.4;
inline constexpr f64 ZOOM_STEP = 0.2;

struct Project;

// "reset-camera": the project's current camera (the graph's Camera node of the current camera id, else
// the project's default camera) back to the home position, pitch -35, roll 0, yaw -20 degrees and
// distance 150.
void reset_current_camera(Project* project);

// One pass of the dispatcher over the application's globals and the current project.
void command_dispatcher(qui::Context& ctx);

// True when the commands performed so far in this frame make the dispatcher end the run at the end of
// the frame: "force-quit", or "quit" on a project that has no unsaved changes to ask about (the
// dispatcher's own test). The frame procedure asks before it starts the frame's GPU work.
bool quit_ends_this_frame(const qui::Context& ctx);

}  // namespace relvyn

#pragma once
// The stretch of the application between the node registry and the end of the shutdown: the window
// and user interface, the settings with the update check and the first project, the run loop with the
// frame procedure and the after-frame frame limiter, `on_project_loaded`, and the first steps of the
// shutdown (project, settings, exports, terrain, gizmos, thumbnails, user interface).
//
// Parts of the application that are built later (panel layout, shortcuts, dialog box, thumbnails,
// gizmos, MIDI, terrain execution, viewport render, project commands, autosave, application UI,
// imports and exports) take their place through `app_hooks()`: each hook is called at its step when it
// is set, and an unset hook is passed over.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"
#include "qui/sdl/sdl.h"
#include "relvyn/app/app.h"

namespace qui {
struct Context;
}

namespace qio {
struct Context;
}

struct SDL_Window;

namespace relvyn {

struct Project;

// ---- Hooks of parts built later ----------------------------------------------------------------------

using Frame_Step = void (*)(qui::sdl::Platform* platform);

struct App_Hooks {
    // Start-up.
    void (*init_default_panel_layout)(Panel_Layout& live) = nullptr;
    // After the settings file was read: the live bytes become the panel tree (or the default tree).
    void (*panel_layout_loaded)(const Panel_Layout& live) = nullptr;
    void (*register_default_shortcuts)(qui::Context& ui) = nullptr;
    void (*thumbnail_loader_init)(qio::Context* files, qui::Context& ui) = nullptr;
    void (*gizmo_init)(std::array<i32, 2> size) = nullptr;
    // The frame, by step.
    Frame_Step update_imported_models = nullptr;  // 2
    void (*dialog_window)(qui::Context& ui, Dialog_State& dialog) = nullptr;  // 7
    Frame_Step thumbnail_update = nullptr;         // 8: the thumbnail cache's `update`
    void (*ui_main)(qui::Context& ui) = nullptr;  // 9 and 20: the application UI and its commands
    Frame_Step gizmo_camera = nullptr;             // 11
    Frame_Step manipulators = nullptr;             // 12
    Frame_Step gizmo_render = nullptr;             // 13
    Frame_Step midi_input = nullptr;               // 14
    Frame_Step terrain_step = nullptr;             // 15: viewed-node check, terrain update, export update
    Frame_Step viewport_render = nullptr;          // 16
    Frame_Step project_commands = nullptr;         // 18
    Frame_Step recovery_autosave = nullptr;        // 19
    Frame_Step idle_wait = nullptr;                // 20, after the UI
    // "quit" on a dirty project: the unsaved-changes prompt of the project shell. Unset: quit at once.
    Frame_Step quit_with_unsaved_changes = nullptr;
    // Shutdown.
    // Before the settings file is written: the current panel tree goes into its layout slot.
    void (*ui_switch_layout)(i64 index) = nullptr;
    void (*imported_models_destroy_all)() = nullptr;
    void (*export_item_fini)(Export_Item* item) = nullptr;
    void (*gizmo_fini)() = nullptr;
    void (*thumbnail_cache_fini)() = nullptr;  // the cache's `clear`, then its `fini`
};

App_Hooks& app_hooks();

// ---- Window, user interface and renderer -------------------------------------------------------------

// The run descriptor as `main` fills it: the services, "Relvyn", 1700 x 900, the three application
// procedures, vsync, profiling on and not paused, the default style, "qri-gl" with the application's
// render-interface context as the back end's user pointer.
qui::sdl::Platform_Options platform_options(Runtime_Services& services, App& app);

// Creates the render-interface context record and the platform (window hidden until the first frame),
// then registers the built-in icons, logs "Content scale: 1" and sets the window icon. False when the
// platform cannot be created; nothing of it is left then.
bool start_window(Runtime_Services& services, App& app);

// The application's icon, a 70 x 71 RGBA PNG built into the program.
std::span<const u8> window_icon_png();

// Gives the window the PNG's image: linked into the "mem" mount, read through the asset system (the
// format recognised from the content), made an SDL surface. A PNG that cannot be linked, read or decoded
// as 8-bit RGBA leaves the window without an icon and logs a warning; false then.
bool set_window_icon(qam::Context* assets, qio::Context* files, SDL_Window* window, std::span<const u8> png);

// ---- Settings, update check, shortcuts and the initial project ---------------------------------------

// The updater program's file name in the executable's folder.
inline constexpr std::string_view UPDATER_FILE_NAME = "relvyn-updater";

// The whole stretch after the window: settings, dialog provider, update check, shortcuts, thumbnail
// loader, startup window, the initial project, the terrain engine, hot reload off, capture configurations.
void start_settings_and_project(Runtime_Services& services, App& app);

// Hands the settings to the toolkit's gradient editor: its process-wide presets become a copy of the
// settings' gradients, and its last-used gradient directory reads and stores the settings' slot of
// kind `Color_Gradient` (procedures that point at `app`). Called once the settings are read.
void connect_gradient_settings(App& app);
// Copies the editor's presets back into the settings' gradients, before the settings are saved.
void gradient_presets_to_settings(App& app);
// Removes the editor's directory procedures (the application is going away).
void disconnect_gradient_settings();

// Runs "<executable's folder>/relvyn-updater /quickcheck /justcheck" and waits for it: true when it
// started and exited with code 2 (a newer version exists).
bool updater_reports_update(qio::Context* files);

// The update check: sets `update_available`, and queues the "Update Available" dialog when an update
// exists and `last_update_available_version` is not this program's version.
void check_for_update(qio::Context* files, App& app);

// Starts the updater beside the program (`UPDATER_FILE_NAME` in the EXE folder) detached, with the
// program's environment. False, logged, when it is missing, not executable or the start failed.
bool start_updater(qio::Context* files);
// The "Update Failed" dialog: the updater did not start and the program keeps running.
void report_updater_failure(App& app);

// The update dialog's callback: with "Update" (0) starts the updater and sets `quit` once it started
// (else the "Update Failed" dialog, and the program keeps running); with any button stores the program's
// version as `last_update_available_version`.
void run_updater(void* user, i64 button);

// Replaces the dialog's contents and opens it from the next frame on (the dialog box's own procedure).
using qui::show_dialog;

// True when the first argument after the program's name is exactly "--empty".
bool empty_project_requested(std::span<const std::string> arguments);

// ---- Projects ----------------------------------------------------------------------------------------

// Brings the application in line with a newly opened or created current project: autosave time, home
// screen closed, the project's notes to open, "center-graph" and "hard-reset" performed, the terrain
// engine restarted on the project's graph and sizes.
void on_project_loaded(Project* project);

// Tears the terrain engine down (when it is initialised) and starts it again for the project; the
// viewport then rebuilds its picture from the graph's textures (`terrain_after_restart`).
void restart_terrain(Project* project);

// ---- The run loop and the frame ----------------------------------------------------------------------

// The run loop as `main` enters it: only while `quit` is clear.
void run_loop(qui::sdl::Platform* platform);

// The application's frame procedure (the platform's `frame_proc`).
void app_frame(qui::sdl::Platform* platform);

// The UI clock quantised to 1/24 s: nearest whole 24th, halves away from zero.
f64 frame_clock_tick(f64 ui_time);

// The time handed to the project step. Without sync, the clock itself. With sync, the clock relative to
// an origin (clock minus project time) that is set again whenever playback starts, the project time was
// moved since the last step, or the project is another one; so the timeline goes on from where it stands.
f64 timeline_tick(Timeline_Clock& clock, const void* project, f64 project_time, bool playing, f64 ui_clock, bool sync);
// Records the project time the step left.
void timeline_stepped(Timeline_Clock& clock, f64 project_time);

// Frame step 4: with exactly one enabled Renderer node in the graph, its render mode becomes `mode`;
// true when one was written.
bool apply_render_mode(graph::Graph_Context* graph, nodes::Render_Mode mode);

// Frame step 5: the strip at the top of the window (the menu bar, the window's title bar) is taken out of
// the UI context's window bounds, so the windows of the program stay below it.
void take_title_strip(qui::Context& ui);
// The strip's height: 38 units.
i32 title_strip_height(const qui::Context& ui);

// Frame step 6: the saved window placement, applied once when the displays' hash matches and its title
// bar lies on a display, fitted to that display's usable area, and cleared either way; then a saved
// maximised state. True when the window was maximised (the frame ends there).
bool restore_window_placement(qui::sdl::Platform* platform, Application_Settings& settings);

// ---- After the frame: the frame limiter ----------------------------------------------------------------

// The clock and sleeps of the frame limiter; tests drive them.
struct Frame_Limiter_Calls {
    f64 (*now)() = nullptr;                                      // monotonic seconds
    void (*sleep_seconds)(u32 seconds) = nullptr;                // POSIX sleep
    void (*sleep_nanoseconds)(i64 seconds, i64 nanoseconds) = nullptr;  // nanosleep, not resumed
};
// The process's calls: CLOCK_MONOTONIC, sleep, nanosleep.
Frame_Limiter_Calls& frame_limiter_calls();

// Holds the loop to `frame_limit` frames per second: sleeps until `last` plus one period and advances
// `last` by exactly one period; a frame that overran its slot starts the next slot now, without sleeping.
// A limit that is not greater than 0 does nothing.
void frame_limiter(f64 frame_limit, f64& last, const Frame_Limiter_Calls& calls);

// The platform's `after_frame_proc`: the frame limiter with the settings' `frame_limit`.
void app_after_frame(qui::sdl::Platform* platform);

// ---- Shutdown -----------------------------------------------------------------------------------------

// Shutdown steps 1 to 8: the project, imported models, settings file (unless `save_settings` is false),
// export items, terrain engine, gizmos, thumbnails, user interface and window (with the render-interface
// context). While the recovery offer is unanswered the settings keep the autosave interval it held.
void shutdown_application(App& app, bool save_settings = true);

// After the run loop: an end nobody asked for (the platform's `failure`: a renderer that could not begin or
// present a frame) first keeps the user's work (the unsaved project goes into the recovery file, which the
// shutdown then leaves for the next start), logs the failure, writes the fatal-error text to standard error
// and shows the "Fatal Error" box while the window is still there; then the whole shutdown. Returns the
// process's exit code: 1 after such an end, 0 after a quit that was asked for.
int finish_run(Runtime_Services& services, App& app,
               const std::source_location& caller = std::source_location::current());

// After a platform that could not be created: the node registry, "Exiting ...", the application
// globals and the services; the recovery file is left alone.
void shutdown_after_failed_start(Runtime_Services& services, App& app,
                                 const std::source_location& caller = std::source_location::current());

}  // namespace relvyn

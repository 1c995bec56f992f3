#pragma once
// Frame steps of the application that sit in `app_hooks()`: the MIDI input (step 14), the project
// commands (step 18) and the idle wait (step 20); and `install_frame_steps`, which the program's start
// hands them to. Everything runs on the main thread.
#include <string>
#include <string_view>

#include "core/types.h"
#include "qui/sdl/sdl.h"
#include "relvyn/app/app.h"

namespace qui {
struct Context;
}

namespace relvyn {

struct Project;

// Installs the MIDI input, the project commands and the idle wait into `app_hooks()`, and starts the
// idle clock at the UI clock's present reading.
void install_frame_steps(App& app);

// ---- MIDI input (step 14) ------------------------------------------------------------------------------

// The MIDI handler's frame poll with the settings `enable_midi_support` and `midi_port`.
void app_midi_input(qui::sdl::Platform* platform);

// ---- Project commands (step 18) ------------------------------------------------------------------------

// Whether something exists at the path (resolved through the file system's mounts).
bool path_exists(std::string_view path);

// The path "project-increment-and-save" saves to. The extension starts at the last "." of the last
// path element (none: no extension); a run of digits directly before it is counted up, keeping its
// width ("scene_009.relvyn" gives "scene_010.relvyn", "take9.relvyn" gives "take10.relvyn"), else
// "_2", "_3", ... is added ("scene.relvyn" gives "scene_2.relvyn"). The first candidate for which
// `exists` is false is the result. Digit runs of any length are counted up as text.
std::string increment_filename(std::string_view path, bool (*exists)(std::string_view) = path_exists);

// At most one of "project-new", "project-save", "project-save-as", "project-increment-and-save",
// "project-open", the first of them performed this frame, through the project shell: a dirty project
// is asked about before "project-new" and "project-open", a read-only one is not saved over.
void project_commands(qui::Context& ui);
// The hook form, on the platform's UI context.
void app_project_commands(qui::sdl::Platform* platform);

// ---- Idle wait (step 20, and the home screen's frame) -------------------------------------------------------

// After this many seconds without activity the frame waits for input.
inline constexpr f64 IDLE_AFTER_SECONDS = 5.0;
// Frames, counted from the one that received an input event, that run without waiting however long they
// take: what the input changed (a menu opened by a click needs two frames to show) is then on screen.
inline constexpr i64 FRAMES_AFTER_INPUT = 3;

// Frames that run without waiting after background work arrived: the one that saw it (or whose wait it
// ended) and the next, which takes it in and draws it.
inline constexpr i32 ARRIVAL_FRAMES = 2;

// The frame answers input: fewer than FRAMES_AFTER_INPUT frames since one received input, or input
// events wait in the toolkit's queue. Such a frame never waits, and the viewport's refinement of an
// unchanged view waits for the frames after it (`Step_Schedule::answering`).
bool answering_input(const qui::Context& ui);

// Everything that keeps the program awake, in one place: a frame that finds any of it does not wait,
// however long the input has rested. On the home screen only what runs there counts (the project's
// playback, the terrain engine, the viewport and the manipulators do not advance while it is shown).
// What finishes while the program waits ends the wait (`wait_for_activity`): an input or window event,
// a MIDI message, a signal that ends the run, the recovery autosave falling due, background work
// arriving (`background_work_ready`).
struct Frame_Activity {
    bool mouse_moved = false;
    bool global_click = false;    // a global mouse click completed
    bool midi_message = false;    // the MIDI poll of this frame took a message
    bool keep_awake = false;      // the image-sequence export writes, or the manipulator mode changed
    bool playing = false;         // the timeline plays
    bool exports_pending = false;  // export items are running
    bool terrain_work = false;    // the terrain engine has work left (queues, model uploads)
    // The viewport drew a new picture this frame (it must be shown before any wait), or has work left
    // for later frames (programs still building, a final render whose picture has not settled).
    bool viewport_drawn = false;
    bool viewport_work = false;
    bool gizmo_programs = false;  // a manipulator waits for its program, still being built
    // A thumbnail's read, or on the home screen a list request, has finished and the next frame takes
    // it in; or the home screen's tags cache has project files left to read (one a frame).
    bool background_work = false;
    bool input_waiting = false;   // input events wait in the toolkit's queue for later frames
    bool recent_input = false;    // fewer than FRAMES_AFTER_INPUT frames since one received input
    // The window is not shown yet (the first frame, however long the start took), or was not in the
    // previous frame: a hidden window could receive no input to end a wait, and the image drawn before
    // it was shown is lost, so the first frame after draws before any wait.
    bool window_hidden = false;

    // Whether the frame is active: the idle delay starts again from it. Background work arriving is not
    // activity of its own: it only keeps the frames that show it from waiting (`App::arrival_frames`).
    bool any() const {
        return mouse_moved || global_click || midi_message || keep_awake || playing || exports_pending ||
               terrain_work || viewport_drawn || viewport_work || gizmo_programs || input_waiting ||
               recent_input || window_hidden;
    }
};

// This frame's activity as the UI context, the application globals, the project, the MIDI handler,
// the terrain engine, the thumbnails and the home screen report it.
Frame_Activity frame_activity(const qui::Context& ui, const App& app, const Project* project);

// Background work whose result the next frame takes in: a thumbnail whose record or image read has
// arrived, and while the home screen is drawn a finished list request or project files whose tags are
// still to be read. Work still running does not count.
bool background_work_ready(const qui::Context& ui, const App& app);

enum class Idle_Wake : u8 {
    Not_Idle,   // the frame did not wait
    Event,      // an input event is queued
    Midi,       // a MIDI message arrived (it is in the MIDI handler's table)
    Autosave,   // the recovery autosave fell due
    Signal,     // a signal that ends the run was noted
    Work,       // background work arrived (`background_work_ready`)
};

// Whether the recovery autosave is due at `now` (wall-clock seconds): an installed autosave step, an
// interval above 0 and at least that long since the last autosave.
bool autosave_due(const Application_Settings& settings, bool autosave_installed, f64 now);

// Blocks until an SDL event is queued, a MIDI message arrives, the recovery autosave falls due, a signal
// that ends the run is noted or background work arrives, looking every 10 ms; says which ended the wait.
Idle_Wake wait_for_activity(qui::Context& ui, const App& app, bool autosave_installed);

// The step itself: updates `last_activity_time`, waits when more than 5 s have passed without
// activity and no arrival is still to be shown, and clears `keep_awake`. A wait that an input or window
// event or a MIDI message ends starts the idle delay again; one that the autosave falling due ends does
// not (the next frame writes the file, and the program rests again), nor one that background work ends
// (the next frames take it in and show it, `App::arrival_frames`).
Idle_Wake idle_wait(qui::Context& ui, App& app, const Project* project, bool autosave_installed);

// The wait of the application's frame, in the project's frame and on the home screen alike: the home
// screen's frame waits as a project's does, without the project (its playback does not run there) and
// without the recovery autosave (which does not run there either).
Idle_Wake frame_idle_wait(qui::Context& ui, App& app);

// The hook form.
void app_idle_wait(qui::sdl::Platform* platform);

// Whether the window was hidden in the previous idle step.
bool& idle_window_hidden_last_frame();

}  // namespace relvyn

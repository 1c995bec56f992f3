// The frame's MIDI input, the idle wait at the end of the frame (the project's and the home screen's),
// and the installation of the frame steps into the application's hooks.
#include <SDL.h>

#include <algorithm>

#include "graph/midi_handler.h"
#include "qrf/gizmos/gizmos.h"
#include "qui/context.h"
#include "qui/home_screen/home_screen.h"
#include "qui/sdl/sdl_calls.h"
#include "qui/thumbnail/thumbnail.h"
#include "relvyn/app/end_signals.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/steps.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/ui/home/home_screen.h"

namespace relvyn {

namespace {

f64 ui_clock(const qui::Context& ui) { return ui.clock ? ui.clock(ui.clock_udata) : qui::realtime_clock(nullptr); }

// Input events waiting in SDL's queue, after SDL has gathered what the window system sent.
int queued_events() {
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, 0, 0xFFFF);
}

}  // namespace

void install_frame_steps(App& app) {
    App_Hooks& hooks = app_hooks();
    hooks.midi_input = app_midi_input;
    hooks.project_commands = app_project_commands;
    hooks.idle_wait = app_idle_wait;
    // The idle clock starts now, so the first frames count from the start-up, not from 1970.
    if (app.platform && app.platform->ctx) app.last_activity_time = ui_clock(*app.platform->ctx);
}

// ---- MIDI input ------------------------------------------------------------------------------------------

void app_midi_input(qui::sdl::Platform*) {
    const Application_Settings& s = application().settings;
    graph::midi_poll(s.enable_midi_support, s.midi_port);
}

// ---- Idle wait ---------------------------------------------------------------------------------------------

namespace {

bool recent_input(const qui::Context& ui) { return ui.current_frame - ui.io.last_input_frame < FRAMES_AFTER_INPUT; }

}  // namespace

bool answering_input(const qui::Context& ui) { return recent_input(ui) || !ui.io.queued_input.empty(); }

bool background_work_ready(const qui::Context& ui, const App& app) {
    if (qui::thumbnail::work_ready(&qui::thumbnail::thumbnail_context())) return true;
    if (!app.show_home_screen) return false;
    const qui::home_screen::Home_Screen_Context* page = home_screen_drawn(ui);
    return page && qui::home_screen::work_ready(page);
}

Frame_Activity frame_activity(const qui::Context& ui, const App& app, const Project* project) {
    Frame_Activity a;
    a.mouse_moved = ui.io.mouse_delta[0] != 0 || ui.io.mouse_delta[1] != 0;
    a.global_click = ui.io.global_mouse_click.complete;
    a.midi_message = graph::midi_handler().received > 0;
    a.keep_awake = app.keep_awake;
    a.exports_pending = !app.export_ctx.items.empty();
    // The project's frame alone advances the playback, the terrain engine, the viewport and the
    // manipulators: on the home screen what they last reported does not keep the program awake.
    if (!app.show_home_screen) {
        a.playing = project && project->playing;
        const terrain::Terrain_Context* terrain = terrain::terrain_ctx;
        const bool engine = terrain && terrain->initialized;
        a.terrain_work = engine && terrain->work_pending;
        a.viewport_drawn = engine && terrain->render_drawn;
        a.viewport_work = engine && terrain->render_work_pending;
        a.gizmo_programs = qrf::gizmos::gizmo_render_state().programs_pending;
    }
    a.background_work = background_work_ready(ui, app);
    a.input_waiting = !ui.io.queued_input.empty();
    a.recent_input = recent_input(ui);
    if (app.platform && app.platform->window)
        a.window_hidden = (qui::sdl::sdl_calls.get_window_flags(app.platform->window) & SDL_WINDOW_SHOWN) == 0;
    return a;
}

bool autosave_due(const Application_Settings& s, bool autosave_installed, f64 now) {
    return autosave_installed && s.recovery_autosave_interval > 0 &&
           now - s.last_autosave_time >= s.recovery_autosave_interval;
}

Idle_Wake wait_for_activity(qui::Context& ui, const App& app, bool autosave_installed) {
    if (queued_events() > 0) return Idle_Wake::Event;
    for (;;) {
        // A signal that ends the run is acted on by the next frame.
        if (pending_end_signal() != 0) return Idle_Wake::Signal;
        // A waiting MIDI message is taken into the handler's table, as the frame's poll would.
        if (graph::midi_receive_one()) return Idle_Wake::Midi;
        // Unsaved edits still reach the recovery file while the program idles.
        if (autosave_due(app.settings, autosave_installed, ui_clock(ui))) return Idle_Wake::Autosave;
        // A thumbnail or a list that arrived is shown by the next frame.
        if (background_work_ready(ui, app)) return Idle_Wake::Work;
        SDL_Delay(10);
        if (queued_events() > 0) return Idle_Wake::Event;
    }
}

bool& idle_window_hidden_last_frame() {
    static bool hidden = false;
    return hidden;
}

Idle_Wake idle_wait(qui::Context& ui, App& app, const Project* project, bool autosave_installed) {
    Frame_Activity activity = frame_activity(ui, app, project);
    bool& hidden_before = idle_window_hidden_last_frame();
    const bool hidden_now = activity.window_hidden;
    activity.window_hidden = hidden_now || hidden_before;
    hidden_before = hidden_now;
    app.keep_awake = false;
    app.last_activity_time = std::max(app.last_activity_time, ui.io.last_input_time);
    if (activity.any()) app.last_activity_time = ui.current_time;
    // Work that arrived: this frame, and the next that takes it in and draws it, are shown before a wait.
    if (activity.background_work) app.arrival_frames = ARRIVAL_FRAMES;
    const bool showing_arrival = app.arrival_frames > 0;
    if (showing_arrival) --app.arrival_frames;
    if (!(ui.current_time - app.last_activity_time > IDLE_AFTER_SECONDS) || showing_arrival) return Idle_Wake::Not_Idle;
    const Idle_Wake wake = wait_for_activity(ui, app, autosave_installed);
    if (wake == Idle_Wake::Work) app.arrival_frames = 1;  // the next frame takes it in and draws it
    else if (wake != Idle_Wake::Autosave) app.last_activity_time = ui_clock(ui);
    return wake;
}

Idle_Wake frame_idle_wait(qui::Context& ui, App& app) {
    const bool home = app.show_home_screen;
    return idle_wait(ui, app, home ? nullptr : current_project(), !home && app_hooks().recovery_autosave != nullptr);
}

void app_idle_wait(qui::sdl::Platform* p) { frame_idle_wait(*p->ctx, application()); }

}  // namespace relvyn

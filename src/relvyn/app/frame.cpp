// The run loop as `main` enters it and the application's frame procedure.
#include <SDL.h>

#include <optional>
#include <vector>

#include "core/context.h"
#include "qui/context.h"
#include "qui/sdl/sdl_calls.h"
#include "qui/style.h"
#include "relvyn/app/end_signals.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/display_layout.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/project/project.h"
#include "relvyn/ui/dispatcher.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn {

void run_loop(qui::sdl::Platform* platform) {
    if (!platform || platform->quit) return;
    qui::sdl::run(platform);
}

f64 frame_clock_tick(f64 ui_time) { return f64(qui::round_half_away(ui_time * 24.0)) / 24.0; }

f64 timeline_tick(Timeline_Clock& c, const void* project, f64 project_time, bool playing, f64 ui_clock, bool sync) {
    if (!sync) {
        c.valid = false;
        return ui_clock;
    }
    const bool moved = c.valid && project_time != c.time_after_step;
    if (!c.valid || c.project != project || (playing && !c.playing) || moved) c.origin = ui_clock - project_time;
    c.valid = true;
    c.project = project;
    c.playing = playing;
    return ui_clock - c.origin;
}

void timeline_stepped(Timeline_Clock& c, f64 project_time) { c.time_after_step = project_time; }

bool apply_render_mode(graph::Graph_Context* graph, nodes::Render_Mode mode) {
    if (!graph) return false;
    nodes::Node_Renderer* single = nullptr;
    int count = 0;
    for (graph::Node* n : graph->nodes) {
        if (n->disabled || !n->on) continue;
        if (auto* r = graph::node_as<nodes::Node_Renderer>(n)) {
            single = r;
            ++count;
        }
    }
    if (count != 1) return false;
    single->render_mode = mode;
    return true;
}

void take_title_strip(qui::Context& ui) {
    const i32 strip = title_strip_height(ui);
    ui.window_bounds.y += strip;
    ui.window_bounds.h -= strip;
}

i32 title_strip_height(const qui::Context& ui) { return qui::resolve_unit(ui, 38); }

bool restore_window_placement(qui::sdl::Platform* p, Application_Settings& s) {
    if (s.x != 0 || s.y != 0 || s.width != 0 || s.height != 0) {
        // Only on the arrangement of displays it was saved with, and fitted to the display that holds its
        // title bar (a placement whose title bar lies on no display is not used): the window comes back
        // wholly on the screen, where its menus and controls can be reached.
        const std::vector<qui::Rect> areas = qui::sdl::usable_display_areas();
        const std::optional<qui::sdl::Window_Fit> fit =
            display_layout_hash() == s.display_config
                ? qui::sdl::fit_saved_window({s.x, s.y, s.width, s.height}, areas, qui::sdl::window_minimum_size,
                                             title_strip_height(*p->ctx))
                : std::nullopt;
        if (fit) {
            const qui::Rect r = fit->rect;
            SDL_SetWindowMinimumSize(p->window, fit->minimum[0], fit->minimum[1]);
            SDL_SetWindowPosition(p->window, r.x, r.y);
            SDL_SetWindowSize(p->window, r.w, r.h);
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.timestamp = 0;
            e.window.windowID = 0;
            e.window.event = SDL_WINDOWEVENT_RESIZED;
            e.window.data1 = r.w;
            e.window.data2 = r.h;
            SDL_PushEvent(&e);
        }
        s.x = s.y = s.width = s.height = 0;
    }
    if (s.maximized) {
        s.maximized = false;
        qui::sdl::sdl_calls.maximize_window(p->window);
        return true;
    }
    return false;
}

namespace {

// The application UI; its last step, the command dispatcher, acts on the frame's application-wide
// commands ("quit", "force-quit", the input overlays, ...).
void run_ui_main(qui::sdl::Platform* p) {
    if (App_Hooks& hooks = app_hooks(); hooks.ui_main) hooks.ui_main(*p->ctx);
}

void call(Frame_Step step, qui::sdl::Platform* p) {
    if (step) step(p);
}

void project_frame(qui::sdl::Platform* p, App& app, Project* project) {
    qui::Context& ui = *p->ctx;
    App_Hooks& hooks = app_hooks();

    // 10. The project step at the UI clock quantised to 1/24 s, then the frame counter.
    if (project) {
        const bool sync = app.settings.sync_timeline_to_sim;
        const f64 t = timeline_tick(app.timeline_clock, project, project->time, project->playing,
                                    frame_clock_tick(ui.current_time), sync);
        step_project(project, t, sync);
        timeline_stepped(app.timeline_clock, project->time);
    }
    app.frame_id += 1;

    // 11. to 16. Gizmos, MIDI, the terrain step and the viewport render. A frame that ends the run (the
    // quit flag set already, by an answer to the save question, or a quit the dispatcher acts on at the
    // end of this frame) records no GPU work for pictures nobody will see: the back end would replay it
    // before the loop can end, and one frame of the terrain engine and the final render takes seconds
    // on a slow GPU. What is saved is written by then; running exports end at shutdown either way.
    const bool ending = p->quit || quit_ends_this_frame(ui);
    call(hooks.gizmo_camera, p);
    call(hooks.manipulators, p);
    if (!ending) call(hooks.gizmo_render, p);
    call(hooks.midi_input, p);
    if (!ending) {
        call(hooks.terrain_step, p);
        call(hooks.viewport_render, p);
    }

    // 17. and 18. Undo and redo while no widget is active; the project commands unless that changed
    // the project in this frame.
    bool changed = false;
    if (project && ui.active_id == 0) changed = handle_project_undo_redo(project, ui);
    if (!changed) call(hooks.project_commands, p);

    // 19. and 20. Recovery autosave, the application UI, the idle wait.
    call(hooks.recovery_autosave, p);
    run_ui_main(p);
    call(hooks.idle_wait, p);
}

}  // namespace

void app_frame(qui::sdl::Platform* p) {
    App& app = application();
    qui::Context& ui = *p->ctx;
    App_Hooks& hooks = app_hooks();
    terrain::Terrain_Context* terrain = terrain::terrain_ctx;
    Project* project = current_project();

    // A signal that ends the run writes the unsaved work first, before anything else of the frame.
    handle_end_signal(app, p);

    // 1. to 4. Verbose mode, model imports, the terrain/planet switch, the render mode.
    if (terrain) terrain->verbose = app.verbose_mode;
    call(hooks.update_imported_models, p);
    if (terrain && project)
        report_definition_outcome(project, terrain::terrain_update_all(terrain, project->settings, project->graph));
    apply_render_mode(terrain ? terrain->graph_ctx : nullptr, app.render_mode);

    // 5. The title strip at the top of the window is taken out of the UI's bounds.
    take_title_strip(ui);

    // 6. to 9. Window restore (a maximised first frame ends there), dialog box, thumbnails, home screen.
    if (!restore_window_placement(p, app.settings)) {
        if (hooks.dialog_window) hooks.dialog_window(ui, app.dialog);
        call(hooks.thumbnail_update, p);
        if (app.show_home_screen) {
            // The home screen rests as a project does once the input has rested (a deviation: left
            // drawing, the page alone kept the processor busy at every frame the display allows).
            run_ui_main(p);
            call(hooks.idle_wait, p);
        } else {
            project_frame(p, app, current_project());
        }
    }

    // 21. Every way out releases the frame's temporary memory.
    core::free_all_temp();
}

}  // namespace relvyn

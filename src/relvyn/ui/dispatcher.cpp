/*
 * Turns the commands performed during a frame into changes of the application, its settings and
 * the current project. Commands are tested one after another, not as alternatives, so several can
 * act in one pass and a later one works on what an earlier one left. What must survive from one
 * pass to the next, such as the last preview and the previous active node, sits in one shared
 * state object. The early quit query and the pass itself use the same test for unsaved changes, so
 * they agree as long as the project does not change between them.
 */
#include "relvyn/ui/dispatcher.h"

#include <algorithm>
#include <cstdio>

#include "graph/graph.h"
#include "qri/context.h"
#include "qui/context.h"
#include "qui/sdl/sdl.h"
#include "qui/shortcuts.h"
#include "qui/style.h"
#include "qui/window.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/config/camera_controls.h"
#include "relvyn/config/settings.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain.h"
#include "relvyn/ui/graph/graph.h"
#include "relvyn/ui/main.h"

namespace relvyn {

// The function-local static is built on the first call and lives for the rest of the run; callers
// get a reference, so what they change is seen by the next pass.
Command_State& command_state() {
    static Command_State state;
    return state;
}

namespace {

using qui::was_command_performed;
using Mip = nodes::MIP_Accuracy_Extended;

void invert(bool& flag) { flag = !flag; }

// Naming the panel that is already fullscreen goes back to None; naming another one swaps to it
// directly, without passing through the normal layout.
void toggle_fullscreen(App& app, Fullscreen_Panel panel) {
    app.fullscreen_panel = app.fullscreen_panel == panel ? Fullscreen_Panel::None : panel;
}

// The viewport's caches are rebuilt and the accumulated render starts over.
void restart_viewport_render() { terrain::terrain_restart_viewport_render(terrain::terrain_ctx); }

// The one resolution fills the first two fields of the quality value. The restart follows because
// the image accumulated so far belongs to the old quality.
void set_quality(Application_Settings& settings, Mip resolution, Render_Quality_Preset_Type preset) {
    settings.viewport_render_quality = {resolution, resolution, preset};
    restart_viewport_render();
}

// The graph is evaluated at time 0 right away instead of waiting for the next project step. The
// playing flag is left alone, so a running project carries on from the start.
void rewind(Project* project) {
    if (!project) return;
    project->time = 0;
    if (project->graph) graph::update_graph(project->graph, 0);
}

// This only raises a flag; the remaining commands of the pass are still handled after it.
void quit(App& app) {
    if (app.platform) app.platform->quit = true;
}

// "quit" on a project with unsaved changes asks first, when the project shell's question is installed.
bool quit_asks_first(const Project* project) {
    // Without the hook there is nobody to ask, so the answer is false and a plain quit goes
    // through even with unsaved changes.
    return project && project_is_dirty(project) && app_hooks().quit_with_unsaved_changes;
}

// The toolkit's retained window of that name: an existing one opens or closes, a missing one is made open.
qui::Window* toggle_window(qui::Context& ctx, std::string_view name) {
    // The lookup has to come before the creating call: a window made by this command is returned
    // as it is, not toggled, so the first use shows it.
    if (qui::Window* window = qui::get_window(ctx, name, qui::Widget_Opts{qui::Widget_Opt::Closed})) {
        window->open = !window->open;
        return window;
    }
    return qui::get_window(ctx, name);
}

struct Size_Row {
    const char* command;
    i64 size;
    f64 meters_per_pixel;
};
// Each row has size / meters_per_pixel = 1024, for example 256 / 0.25 and 8192 / 8, so choosing a
// size also resets the grid to 1024 points.
constexpr Size_Row TERRAIN_SIZES[] = {
    {"set-terrain_size-256", 256, 0.25},   {"set-terrain_size-512", 512, 0.5},
    {"set-terrain_size-1024", 1024, 1.0},  {"set-terrain_size-2048", 2048, 2.0},
    {"set-terrain_size-4096", 4096, 4.0},  {"set-terrain_size-8192", 8192, 8.0},
};
constexpr std::pair<const char*, i64> PLANET_RESOLUTIONS[] = {
    {"set-planet-resolution-512", 512},   {"set-planet-resolution-1024", 1024},
    {"set-planet-resolution-2048", 2048}, {"set-planet-resolution-4096", 4096},
    {"set-planet-resolution-8192", 8192}, {"set-planet-resolution-16384", 16384},
};
// The values are powers of two and so exact in floating point, which lets the grid test hit its
// limits exactly: 512 / 0.03125 is 16384 and still accepted.
constexpr std::pair<const char*, f64> METERS_PER_PIXEL[] = {
    {"set-meters_per_pixel-1/32", 0.03125}, {"set-meters_per_pixel-1/16", 0.0625}, {"set-meters_per_pixel-1/8", 0.125},
    {"set-meters_per_pixel-1/4", 0.25},     {"set-meters_per_pixel-1/2", 0.5},     {"set-meters_per_pixel-1", 1.0},
    {"set-meters_per_pixel-2", 2.0},        {"set-meters_per_pixel-4", 4.0},       {"set-meters_per_pixel-8", 8.0},
    {"set-meters_per_pixel-16", 16.0},      {"set-meters_per_pixel-32", 32.0},
};

}  // namespace

bool quit_ends_this_frame(const qui::Context& ctx) {
    return qui::command_pending(ctx, "force-quit") ||
           (qui::command_pending(ctx, "quit") && !quit_asks_first(current_project()));
}

void command_dispatcher(qui::Context& ctx) {
    App& app = application();
    Command_State& state = command_state();
    Application_Settings& settings = app.settings;
    // This may be null; the uses below either check it first or hand it to a function that accepts
    // null.
    Project* project = current_project();

    // 1. The final render and back to the last previewed output.
    if (project) {
        if (was_command_performed(ctx, "toggle-final-preview")) {
            // Both ids at zero stand for the final render. While node 7, output 1 is viewed, each
            // pass records {7, 1}; the toggle then clears the ids, the test below skips the zeros,
            // and the next toggle brings {7, 1} back. With nothing recorded yet the view stays on
            // the final render.
            if (project->viewed_node == 0 && project->viewed_node_output == 0) {
                project->viewed_node = state.last_preview_output[0];
                project->viewed_node_output = state.last_preview_output[1];
            } else {
                project->viewed_node = 0;
                project->viewed_node_output = 0;
            }
        }
        if (project->viewed_node != 0 || project->viewed_node_output != 0)
            state.last_preview_output = {project->viewed_node, project->viewed_node_output};
    }

    // 2. to 8. Playback, time and camera.
    if (was_command_performed(ctx, "toggle-follow-playhead")) invert(state.follow_playhead);
    if (project) {
        // Pause is not even tested while the export tab is selected. Force-play sets the flag
        // instead of flipping it, so with both commands in one pass the project ends up playing.
        if (state.viewport_tab != 2 && was_command_performed(ctx, "pause")) invert(project->playing);
        if (was_command_performed(ctx, "force-play")) project->playing = true;
        if (was_command_performed(ctx, "step-once")) {
            // One frame on from the frame shown, landing on that frame's own time, in either timeline
            // mode; the project step's own clock would ignore a repeated tick value.
            project->playing = true;
            step_project(project, frames_after(project->time, 1), true);
            // The project is stopped after the step even if it was playing before the command.
            project->playing = false;
        }
        if (was_command_performed(ctx, "reset")) rewind(project);
        if (was_command_performed(ctx, "hard-reset")) rewind(project);
        if (was_command_performed(ctx, "reset-camera")) reset_current_camera(project);
    }

    // 9. and 10. Quitting: with unsaved changes the save question decides.
    if (was_command_performed(ctx, "quit")) {
        // A true answer also means that the hook is installed, so the call below needs no check of
        // its own.
        if (quit_asks_first(project)) {
            app_hooks().quit_with_unsaved_changes(app.platform);
        } else {
            quit(app);
        }
    }
    if (was_command_performed(ctx, "force-quit")) quit(app);

    // 11. Only in debug builds of the settings.
    if (settings.debug && was_command_performed(ctx, "toggle-debug")) invert(app.show_debug_panel);

    // 12. and 13. Windows toggled through their retained state.
    if (was_command_performed(ctx, "toggle-profiler")) toggle_window(ctx, "Profiler");
    if (was_command_performed(ctx, "toggle-resource-inspector")) {
        std::fputs("RESOURCE INSPECTOR\n", stdout);
        std::fflush(stdout);
        // Centring is requested on every toggle, whether it opened or closed the window.
        if (qui::Window* window = toggle_window(ctx, "Resource Inspector")) {
            window->pending_position = true;
            window->pending_anchor = qui::Anchor::Center;
            window->pending_offset = {0, 0};
        }
    }

    // 14. to 19. Windows.
    if (was_command_performed(ctx, "open-command-palette")) app.window_to_open = "Command Palette";
    if (was_command_performed(ctx, "open-parameter-palette")) app.window_to_open = "Parameter Palette";
    if (was_command_performed(ctx, "open-project-palette")) app.window_to_open = "Project Palette";
    if (was_command_performed(ctx, "open-preferences")) app.window_to_open = "Preferences";
    if (was_command_performed(ctx, "open-project-settings")) app.window_to_open = "Project Settings";
    if (was_command_performed(ctx, "show-onboarding")) app.show_guided_tours = true;

    // 20. to 30. Flags.
    if (was_command_performed(ctx, "toggle-floating-viewport")) invert(settings.show_floating_viewport);
    if (was_command_performed(ctx, "toggle-viewport-stats")) invert(settings.show_viewport_stats);
    if (was_command_performed(ctx, "toggle-viewport-fly-mode")) invert(camera_controls.fly_mode);
    if (was_command_performed(ctx, "toggle-water")) invert(viewport_panel_state().preview_water);
    if (was_command_performed(ctx, "toggle-verbose-mode")) invert(app.verbose_mode);
    if (was_command_performed(ctx, "toggle-hot-reload-mode")) {
        invert(app.hot_reload_mode);
        // The flag is copied, not flipped a second time, so the two cannot end up opposite to each
        // other. Without a context only the application's flag changes.
        if (app.qri_ctx) app.qri_ctx->hot_reload_enabled = app.hot_reload_mode;
    }
    if (was_command_performed(ctx, "toggle-software-cursor")) invert(app.software_cursor_enabled);
    if (was_command_performed(ctx, "toggle-input-feedback")) invert(app.input_feedback_enabled);
    if (was_command_performed(ctx, "toggle-node-graph-tree")) invert(settings.show_graph_tree);
    if (was_command_performed(ctx, "toggle-node-graph-minimap")) invert(settings.show_minimap);
    if (was_command_performed(ctx, "toggle-timeline-autokey")) invert(settings.timeline_autokey);

    // 31. to 34. Fullscreen panels.
    if (was_command_performed(ctx, "toggle-fullscreen-viewport")) toggle_fullscreen(app, Fullscreen_Panel::Viewport);
    if (was_command_performed(ctx, "toggle-fullscreen-graph")) toggle_fullscreen(app, Fullscreen_Panel::Graph);
    if (was_command_performed(ctx, "toggle-fullscreen-timeline")) toggle_fullscreen(app, Fullscreen_Panel::Timeline);
    if (was_command_performed(ctx, "toggle-fullscreen-node-details"))
        toggle_fullscreen(app, Fullscreen_Panel::Node_Details);

    // 35. to 38. Viewport quality.
    using Preset = Render_Quality_Preset_Type;
    if (was_command_performed(ctx, "set-viewport-quality-low")) set_quality(settings, Mip::_1024pixels, Preset::Low);
    if (was_command_performed(ctx, "set-viewport-quality-medium")) set_quality(settings, Mip::_2048pixels, Preset::Medium);
    if (was_command_performed(ctx, "set-viewport-quality-high")) set_quality(settings, Mip::_4096pixels, Preset::High);
    if (was_command_performed(ctx, "set-viewport-quality-ultra")) set_quality(settings, Mip::_16384pixels, Preset::Ultra);

    // 39. Every randomisable parameter, in graph order.
    if (was_command_performed(ctx, "randomize-parameters") && project) ui_graph::randomize_all_parameters(project->graph);

    // 40. to 42. Render mode.
    if (was_command_performed(ctx, "set-viewport-rendering-raymarch")) app.render_mode = nodes::Render_Mode::Raymarching;
    if (was_command_performed(ctx, "set-viewport-rendering-lightmap")) app.render_mode = nodes::Render_Mode::Lightmap;
    if (was_command_performed(ctx, "set-viewport-rendering-pathtracing")) app.render_mode = nodes::Render_Mode::Pathtracing;

    // 43. to 65. Terrain size, planet resolution and metres per pixel; a metres-per-pixel value is taken
    // only while the grid stays within 512..16384 points for the size of this moment.
    if (project) {
        Project_Settings& ps = project->settings;
        // Sizes come before the metres-per-pixel loop because each one overwrites
        // meters_per_pixel. A metres-per-pixel command in the same pass is then checked against
        // the new size and has the last word.
        for (const Size_Row& row : TERRAIN_SIZES)
            if (was_command_performed(ctx, row.command)) {
                ps.terrain_size_in_meters = row.size;
                ps.meters_per_pixel = row.meters_per_pixel;
            }
        for (const auto& [command, resolution] : PLANET_RESOLUTIONS)
            if (was_command_performed(ctx, command)) ps.planet_resolution = resolution;
        for (const auto& [command, mpp] : METERS_PER_PIXEL) {
            const f64 grid = f64(ps.terrain_size_in_meters) / mpp;
            // Both limits are included. At 8192 metres, 1/2 gives 16384 points and is taken, while
            // 1/4 gives 32768 and is ignored; at 1024 metres, 4 gives 256 and is ignored too.
            if (grid >= 512 && grid <= 16384 && was_command_performed(ctx, command)) ps.meters_per_pixel = mpp;
        }
    }

    // 66. and 67.
    if (was_command_performed(ctx, "toggle-varel-sharex-mode")) invert(state.capture_mode);
    for (i64 n = 1; n <= 4; ++n) {
        char command[32];
        std::snprintf(command, sizeof command, "switch-to-layout-%d", int(n));
        // Command names count from 1 and the hook's slots from 0, so "switch-to-layout-1" asks for
        // slot 0.
        if (was_command_performed(ctx, command) && app_hooks().ui_switch_layout) app_hooks().ui_switch_layout(n - 1);
    }

    // The active-node trackers, then 68.
    if (project && project->graph) {
        graph::Graph_Context* g = project->graph;
        // The trackers must be brought up to date before the switch command reads them. After a
        // move from node 5 to node 9 the previous id is 5; the command makes 5 active, and the
        // next pass notes 9 as previous, so repeating the command goes back and forth between the
        // two.
        if (g->active_node_id != state.tracked_active_node_id) {
            state.previous_active_node_id = state.tracked_active_node_id;
            state.tracked_active_node_id = g->active_node_id;
        }
        if (was_command_performed(ctx, "switch-to-previous-node")) g->active_node_id = state.previous_active_node_id;
    }

    // 69. UI zoom: each step starts from the previous one's result.
    f64 scale = sanitize_ui_scale(ctx.style.scale);
    bool zoomed = false;
    // The comma joins both assignments into one statement, so the if governs both. Reset and
    // zoom-in in one pass give 1.0 + 0.2 = 1.2.
    if (was_command_performed(ctx, "reset-zoom")) scale = 1.0, zoomed = true;
    if (was_command_performed(ctx, "zoom-in")) scale += ZOOM_STEP, zoomed = true;
    if (was_command_performed(ctx, "zoom-out")) scale -= ZOOM_STEP, zoomed = true;
    // The clamp comes after all the steps, so zooming in from 2.3 stops at 2.4. A pass without a
    // zoom command leaves the scale untouched.
    if (zoomed) qui::set_ui_scale(ctx, std::clamp(scale, ZOOM_MIN, ZOOM_MAX));
}

}  // namespace relvyn

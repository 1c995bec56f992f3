// Settings, update check, shortcuts and the initial project; the terrain engine on it; the export's
// capture configurations; and what a newly loaded project brings about (`on_project_loaded`).
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/log.h"
#include "qio/qio.h"
#include "qrf/gizmos/gizmos.h"
#include "qri/qri.h"
#include "qri/technique.h"
#include "qui/shortcuts.h"
#include "qio/mount_net.h"
#include "relvyn/app/end_signals.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/recovery.h"
#include "relvyn/app/shell.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/config/file.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/export.h"
#include "relvyn/terrain/image_import.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn {

namespace {

terrain::Terrain_Services terrain_services(App& app) {
    return {app.qri_ctx, app.export_ctx.qam_ctx ? app.export_ctx.qam_ctx : &runtime_services().assets,
            &qrf::gizmos::gizmo_render_state()};
}

void start_terrain(App& app, Project* project) {
    if (!terrain::terrain_ctx || !project) return;
    // The viewport's two size pairs go in with their components exchanged.
    const std::array<i32, 2> viewport{app.viewport_size[1], app.viewport_size[0]};
    // A definition the device cannot hold is started smaller, and the project's settings say so.
    const terrain::Definition_Start start =
        terrain::definition_for_start(app.qri_ctx, terrain::definition_of(project->settings), viewport, project->graph);
    report_lowered_start(project, start);
    terrain::terrain_init(terrain::terrain_ctx, terrain_services(app), project->graph, start.definition, viewport);
}

// The project code's view of the application.
void project_dialog(std::string_view title, std::string_view text, std::string_view detail, std::string_view icon) {
    const std::string_view okay[] = {"Okay"};
    show_dialog(application().dialog, title, text, detail, icon, okay, nullptr);
}

void project_fatal(std::string_view message) { fatal_error("Fatal error", message, std::source_location::current()); }

}  // namespace

bool empty_project_requested(std::span<const std::string> arguments) {
    return arguments.size() >= 2 && arguments[1] == "--empty";
}

bool updater_reports_update(qio::Context* files) {
    if (!files) return false;
    const std::string path =
        files->platform_paths[usize(qio::Platform_Path::EXE)] + "/" + std::string(UPDATER_FILE_NAME);
    const std::string_view command[] = {path, "/quickcheck", "/justcheck"};
    auto [process, started] = qio::process_spawn(files, command, qio::Process_Flag::INHERIT_ENVIRONMENT);
    if (!started || !process) return false;
    return process->ctx->process_provider->join(process) == 2;
}

void check_for_update(qio::Context* files, App& app) {
    app.update_available = updater_reports_update(files);
    if (app.update_available && app.settings.last_update_available_version != version_string()) {
        const std::string_view buttons[] = {"Update", "Dismiss"};
        show_dialog(app.dialog, "Update Available", "A new version of Relvyn is available",
                    "Would you like to update now?", "popup_warning", buttons, run_updater);
    }
}

bool start_updater(qio::Context* files) {
    if (!files) return false;
    const std::string path =
        files->platform_paths[usize(qio::Platform_Path::EXE)] + "/" + std::string(UPDATER_FILE_NAME);
    // A missing or not executable updater is found before the start: a detached start cannot report it.
    if (::access(path.c_str(), X_OK) != 0) {
        core::log_error("Could not start the updater '{}': {}", path, std::strerror(errno));
        return false;
    }
    const std::string_view command[] = {path};
    auto [process, started] =
        qio::process_spawn(files, command, qio::Process_Flag::INHERIT_ENVIRONMENT | qio::Process_Flag::DETACHED);
    if (!started) {
        core::log_error("Could not start the updater '{}'", path);
        return false;
    }
    return true;
}

void report_updater_failure(App& app) {
    const std::string_view okay[] = {"Okay"};
    show_dialog(app.dialog, "Update Failed", "The updater could not be started.",
                "Relvyn keeps running; the log names the reason.", "popup_warning", okay, nullptr);
}

void run_updater(void*, i64 button) {
    App& app = application();
    if (button == 0) {
        core::log_debug("Running updates");
        // The program ends only when the updater is on its way; otherwise it keeps running with the
        // project as it is and says so.
        if (start_updater(runtime_services().files)) {
            if (app.platform) app.platform->quit = true;
        } else {
            report_updater_failure(app);
        }
    }
    app.settings.last_update_available_version = version_string();
}

void start_settings_and_project(Runtime_Services& s, App& app) {
    App_Hooks& hooks = app_hooks();
    qui::Context& ui = *app.platform->ctx;
    install_terrain_frame_hooks(hooks);
    // The export: the nodes' Export button, the frame's export items and their release at shutdown.
    install_export_hooks(hooks);
    // The image import nodes read their files through the program's importer.
    terrain::install_image_importer();

    // 1. Settings, over the default panel tree.
    app.settings.graph_tree_split = 0.2;
    if (hooks.init_default_panel_layout) hooks.init_default_panel_layout(app.live_layout);
    Config_Targets& targets = config_targets();
    targets.settings = &app.settings;
    targets.ui = &ui;
    targets.live_layout = &app.live_layout;
    targets.debug_sleep = &app.platform->debug_delay;
    targets.window_to_open = &app.window_to_open;
    targets.window = app.platform->window;
    targets.window_maximized = &app.platform->maximized;
    load_config(targets);
    // The HTTPS clients trust the configured authorities (the system store when none is set).
    s.http.ca_file = app.settings.ca_file;
    qio::net_set_ca_file(s.files, app.settings.ca_file);
    if (hooks.panel_layout_loaded) hooks.panel_layout_loaded(app.live_layout);
    color_presets_from_settings(app.color_presets, app.settings.recent_colors, app.settings.saved_colors,
                                app.settings.show_saved);
    connect_gradient_settings(app);

    // 2. The configured file-dialog provider, by its exact name. A request that no provider can show
    // tells the user so instead of doing nothing.
    if (!app.settings.dialog_provider.empty()) qio::select_dialog_provider(s.files, app.settings.dialog_provider);
    s.files->dialog_unavailable = report_no_file_dialog;
    // The main thread blocks in a file dialog: the unsaved work is put away first, and a signal that ends
    // the run closes the dialog so that the frame can act on it.
    s.files->before_dialog = save_work_before_dialog;
    s.files->dialog_cancel_wanted = end_signal_noted;

    // 3. The update check (blocks until the updater has answered).
    check_for_update(s.files, app);

    // 4. and 5. Shortcuts; the thumbnail loader's contexts.
    if (hooks.register_default_shortcuts) hooks.register_default_shortcuts(ui);
    if (hooks.thumbnail_loader_init) hooks.thumbnail_loader_init(s.files, ui);

    // 6. The startup window.
    if (app.settings.show_startup) app.window_to_open = "#startup";

    // 7. The initial project, with the project code wired to the application.
    Project_Environment& env = project_environment();
    env.registry = &app.registry;
    env.play_on_load = app.settings.play_on_load;
    env.max_undo_history = app.settings.max_undo_history;
    env.template_project = app.settings.template_project;
    env.show_dialog = project_dialog;
    env.fatal = project_fatal;
    env.on_project_loaded = on_project_loaded;
    env.restart_engine = restart_terrain;
    env.release_imported_models = hooks.imported_models_destroy_all;
    app.export_ctx.qam_ctx = &s.assets;
    new_default_project(!empty_project_requested(app.arguments));

    // 8. The terrain engine on the project.
    if (!terrain::terrain_ctx) terrain::terrain_ctx = new terrain::Terrain_Context();
    start_terrain(app, current_project());

    // 9. No shader hot reload.
    if (app.qri_ctx) {
        std::lock_guard guard(app.qri_ctx->hot_reload_event.mutex);
        app.qri_ctx->hot_reload_enabled = false;
    }
    app.hot_reload_mode = false;

    // 10. The export's capture configurations, then its contexts.
    struct Capture_Row {
        std::string_view technique;
        qri::Technique_Configuration* Export_Context::*field;
    };
    static constexpr Capture_Row rows[] = {
        {"capture_copy", &Export_Context::image_config},
        {"capture_mesh", &Export_Context::mesh_config},
        {"capture_planet_normal", &Export_Context::normal_config},
        {"capture_planet_resample", &Export_Context::resample_config},
    };
    qri::Technique* techniques[std::size(rows)] = {};
    for (usize i = 0; i < std::size(rows); ++i)
        techniques[i] = app.qri_ctx ? qri::find_technique(app.qri_ctx, rows[i].technique) : nullptr;
    for (usize i = 0; i < std::size(rows); ++i)
        app.export_ctx.*(rows[i].field) = techniques[i] ? techniques[i]->configurations.lookup("FOR_MAIN") : nullptr;
    app.export_ctx.qri_ctx = app.qri_ctx;
    app.export_ctx.qam_ctx = &s.assets;
    app.export_ctx.qts_ctx = &s.tasks;
}

void restart_terrain(Project* project) {
    App& app = application();
    terrain::terrain_fini(terrain::terrain_ctx);
    start_terrain(app, project);
    terrain::terrain_after_restart(terrain::terrain_ctx);
}

void on_project_loaded(Project* project) {
    App& app = application();
    app.settings.last_autosave_time = wall_clock_seconds();
    // The project this one replaced was saved or given up on purpose: its recovery file goes.
    forget_recovery_work(app);
    app.show_home_screen = false;
    if (project && project->settings.show_notes_on_open) app.window_to_open = "Project Notes";
    if (app.platform) {
        qui::perform_shortcut(*app.platform->ctx, "center-graph");
        qui::perform_shortcut(*app.platform->ctx, "hard-reset");
    }
    // The timeline clock starts over with the new project, and so does the terrain engine: nothing it
    // learnt from the project this one replaced carries over.
    app.timeline_clock.valid = false;
    export_forget_project(&app.export_ctx);
    terrain::terrain_fini(terrain::terrain_ctx);
    terrain::terrain_forget_project(terrain::terrain_ctx);
    start_terrain(app, project);
}

}  // namespace relvyn

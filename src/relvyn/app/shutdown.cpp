// The end of the shutdown: the recovery file, the node registry, the application globals and the
// runtime services, in that order.
#include <unistd.h>

#include <mutex>

#include <fmt/format.h>

#include "core/core.h"
#include "graph/midi_handler.h"
#include "qri/qri.h"
#include "qui/sdl/sdl.h"
#include "relvyn/app/app.h"
#include "relvyn/app/end_signals.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/recovery.h"
#include "relvyn/config/file.h"
#include "relvyn/project/project.h"
#include "relvyn/terrain/terrain.h"

namespace relvyn {

namespace {

// The services' `fini`: the asset system and the HTTP client before the log files, so their last lines
// are written; the log files before the file system they write through; the task system last.
void stop_services(Runtime_Services& s) {
    qam::fini(&s.assets);
    http::fini(&s.http);
    qlf::fini(s.log);
    qio::fini(s.files);
    qts::fini(s.tasks);
}

}  // namespace

void app_cleanup(App& app) {
    std::vector<std::string>().swap(app.arguments);
    std::string().swap(app.version);
    std::vector<Export_Item*>().swap(app.export_ctx.items);
    app.settings = Application_Settings();
    app.dialog = Dialog_State();
    std::string().swap(app.window_to_open);
    std::string().swap(app.pending_open_path);
    app.pending_action = nullptr;
    std::string().swap(app.pending_save_path);
    app.pending_save_then = nullptr;
    app.panel_tree = qui::panel_tree::Panel_Tree();
    qui::status_bar::fini(app.status_items);
    app.tour_rects = qui::onboarding::Rect_Registry();
    app.fullscreen_panel = Fullscreen_Panel::None;
}

bool app_has_pending_exports(qui::sdl::Platform*) { return !application().export_ctx.items.empty(); }

void shutdown_application(App& app, bool save_settings) {
    App_Hooks& hooks = app_hooks();
    // 1. to 3. The project, the imported models, the settings file.
    if (Project*& project = current_project()) {
        delete_project(project);
        project = nullptr;
    }
    if (hooks.imported_models_destroy_all) hooks.imported_models_destroy_all();
    // An unanswered recovery offer holds the autosave at 0; the user's interval is what is saved.
    if (app.recovery_offer_open) app.settings.recovery_autosave_interval = app.saved_recovery_autosave_interval;
    if (save_settings) {
        color_presets_to_settings(app.color_presets, app.settings.recent_colors, app.settings.saved_colors,
                                  app.settings.show_saved);
        gradient_presets_to_settings(app);
        if (hooks.ui_switch_layout) hooks.ui_switch_layout(app.settings.layout_index);
        save_config();
    }
    disconnect_gradient_settings();

    // 4. Export items still running are released without being finished.
    for (Export_Item* item : app.export_ctx.items)
        if (hooks.export_item_fini) hooks.export_item_fini(item);
    app.export_ctx = Export_Context();

    // 5. The terrain engine, when it runs.
    if (terrain::terrain_ctx && terrain::terrain_ctx->initialized) terrain::terrain_fini(terrain::terrain_ctx);

    // 6. to 8. Gizmos, thumbnails, the user interface with its renderer and the window.
    if (hooks.gizmo_fini) hooks.gizmo_fini();
    if (hooks.thumbnail_cache_fini) hooks.thumbnail_cache_fini();
    if (app.platform) qui::sdl::fini(app.platform);
    app.platform = nullptr;
    // The MIDI input, whose library thread must not outlive the services.
    graph::midi_fini();
    config_targets() = Config_Targets{&app.settings};
    // The render interface stopped with the renderer; its record goes last.
    delete app.qri_ctx;
    app.qri_ctx = nullptr;
}

void shutdown_after_failed_start(Runtime_Services& s, App& app, const std::source_location& caller) {
    graph::registry_fini(&app.registry);
    core::log(core::Info, "Exiting ...", caller);
    app_cleanup(app);
    stop_services(s);
}

void shutdown(Runtime_Services& s, App& app, const std::source_location& caller) {
    // The steps before these (project, settings, exports, terrain, gizmos, thumbnails, UI) come first
    // once those parts exist.
    // After an end nobody asked for this copy's recovery file holds the work of this run: it stays for the
    // next run. Only a quit that was asked for removes it. The files of an unanswered offer are the only
    // copies of their work and stay in any case; the locks go with this copy.
    release_recovery_files(app, !app.keep_recovery_file);
    graph::registry_fini(&app.registry);
    core::log(core::Info, "Exiting ...", caller);
    app_cleanup(app);

    stop_services(s);
}

int finish_run(Runtime_Services& s, App& app, const std::source_location& caller) {
    const qui::sdl::Platform* p = app.platform;
    const bool failed = p && !p->failure.empty();
    if (failed) {
        static constexpr std::string_view prefix = "Rendering failed";
        save_work_for_recovery(app);
        app.keep_recovery_file = true;
        core::log(core::Error, fmt::format("{}: {}", prefix, p->failure), p->failure_location);
        const std::string text = qui::sdl::fatal_error_text(prefix, p->failure, p->failure_location) + "\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
        qui::sdl::show_fatal_error_box(prefix, p->failure, p->failure_location);
    }
    if (app.ended_by_signal != 0) core::log_info("Ending after a hangup (SIGHUP)");
    shutdown_application(app);
    shutdown(s, app, caller);
    if (failed) return 1;
    return app.ended_by_signal != 0 ? HANGUP_EXIT_CODE : 0;
}

void shutdown_services(Runtime_Services& s, App& app) {
    graph::registry_fini(&app.registry);
    app_cleanup(app);
    stop_services(s);
}

}  // namespace relvyn

// The recovery offer, the command line's or automatic project, the read-only conversion and the
// recovery autosave.
#include "relvyn/app/recovery.h"

#include "core/log.h"
#include "qio/qio.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/shell.h"
#include "relvyn/config/file.h"
#include "relvyn/project/project.h"

namespace relvyn {

std::string startup_project_path(std::span<const std::string> arguments, std::string_view autoload) {
    for (usize i = 1; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a.starts_with('-')) continue;
        if (a.ends_with(PROJECT_EXTENSION)) return a;
    }
    return std::string(autoload);
}

bool recovery_file_exists() {
    qio::Resolved_Path resolved = qio::resolve_path(&qio::global_context(), RECOVERY_FILE_PATH);
    if (!resolved.ok) return false;
    return qio::query_path(resolved.mount, resolved.rest).ok;
}

void open_startup_project(App& app) {
    app.show_home_screen = true;
    if (recovery_file_exists()) {
        // The autosave would overwrite the file while the question is open.
        app.saved_recovery_autosave_interval = app.settings.recovery_autosave_interval;
        app.settings.recovery_autosave_interval = 0;
        app.recovery_offer_open = true;
        const std::string_view buttons[] = {"Load", "Discard"};
        show_dialog(app.dialog, "Recovery File", "Load recovery file?",
                    "A recovery file from a previous session exists; would you like to load it?", "popup_warning",
                    buttons, load_recovery_file);
        return;
    }
    const std::string path = startup_project_path(app.arguments, app.settings.autoload);
    if (!path.empty()) open_project_internal(path);
}

void load_recovery_file(void*, i64 button) {
    App& app = application();
    bool opened_or_absent = true;
    if (button == 0) {
        if (recovery_file_exists()) {
            opened_or_absent = open_project_internal(RECOVERY_FILE_PATH);
            // The recovered work exists nowhere else: it counts as unsaved until it is saved.
            if (opened_or_absent) project_mark_unsaved(current_project());
        }
        // The project has no file of its own: the next save asks for a name.
        if (opened_or_absent && current_project()) current_project()->path.clear();
    }
    app.settings.recovery_autosave_interval = app.saved_recovery_autosave_interval;
    app.recovery_offer_open = false;
}

bool conversion_requested(std::span<const std::string> arguments) {
    return arguments.size() >= 2 && arguments[1] == CONVERT_TO_READ_ONLY_ARGUMENT;
}

i64 convert_projects_to_read_only(std::span<const std::string> arguments) {
    i64 failed = 0;
    for (usize i = 2; i < arguments.size(); ++i) {
        const std::string& path = arguments[i];
        core::log_info("Converting {}..", path);
        Project_Load_Result loaded = load_project(path);
        if (!loaded.ok) {
            core::log_info("Failed to load project ({}): {}", path, loaded.error);
            ++failed;
            continue;
        }
        loaded.project->settings.read_only = true;
        if (dump_project(loaded.project, path)) {
            core::log_info("Sucessfully converted project ({})", path);
        } else {
            core::log_info("Failed to dump project ({})", path);
            ++failed;
        }
        delete_project(loaded.project);
        if (app_hooks().imported_models_destroy_all) app_hooks().imported_models_destroy_all();
    }
    return failed;
}

void recovery_autosave(Project* project, Application_Settings& settings, f64 now) {
    const f64 interval = settings.recovery_autosave_interval;
    if (!(interval > 0)) return;
    if (now - settings.last_autosave_time < interval) return;
    settings.last_autosave_time = now;
    // A recovery file that cannot be written keeps its last good bytes; the next interval tries again.
    if (project && !dump_project(project, RECOVERY_FILE_PATH)) {
        core::log_error("Could not write the recovery file {}", RECOVERY_FILE_PATH);
    }
}

bool save_work_for_recovery(App& app) {
    Project* project = current_project();
    if (app.recovery_offer_open || !project) return false;
    // An edit made in the last moments has no undo snapshot yet: it counts too.
    project_commit_pending_change(project);
    if (!project_is_dirty(project)) return false;
    const bool written = dump_project(project, RECOVERY_FILE_PATH);
    if (written) core::log_info("Wrote {} for the next start", RECOVERY_FILE_PATH);
    else core::log_error("Could not write {}", RECOVERY_FILE_PATH);
    return written;
}

void recovery_autosave_step(qui::sdl::Platform*) {
    recovery_autosave(current_project(), application().settings, wall_clock_seconds());
}

}  // namespace relvyn

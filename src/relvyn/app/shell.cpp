// The project shell: open, save, save as, the unsaved-changes and read-only prompts and their callbacks.
#include "relvyn/app/shell.h"

#include <fmt/format.h>

#include <utility>

#include "core/context.h"
#include "core/log.h"
#include "qio/qio.h"
#include "qui/shortcuts.h"
#include "relvyn/app/app.h"
#include "relvyn/app/loop.h"
#include "relvyn/app/recovery.h"
#include "relvyn/app/shell_paths.h"
#include "relvyn/app/steps.h"
#include "relvyn/project/project.h"

namespace relvyn {

namespace {

const std::string_view project_extensions[] = {PROJECT_FILE_EXTENSION};
const qio::File_Filter project_filters[] = {{PROJECT_FILTER_NAME, project_extensions}};

qio::Context* shell_files() { return runtime_services().files; }

void show_okay_dialog(std::string_view title, std::string_view header, std::string_view text) {
    const std::string_view okay[] = {"Okay"};
    show_dialog(application().dialog, title, header, text, "popup_error", okay, nullptr);
}

// Runs the pending action, which may replace itself (a continuation that prompts again).
void run_pending_action() {
    if (void (*action)() = application().pending_action) action();
}

}  // namespace

void report_no_file_dialog(std::string_view dialog_title) {
    core::log_warning("{} ({})", NO_FILE_DIALOG_TEXT, dialog_title);
    const std::string_view okay[] = {"Okay"};
    show_dialog(application().dialog, dialog_title, NO_FILE_DIALOG_TEXT, "", "popup_warning", okay, nullptr);
}

qui::Context*& shell_ui_override() {
    static qui::Context* ui = nullptr;
    return ui;
}

qui::Context* shell_ui() {
    if (qui::Context* ui = shell_ui_override()) return ui;
    App& app = application();
    return app.platform ? app.platform->ctx : nullptr;
}

namespace {

// Writes the current project to `target` without asking anything first (the body of
// `save_project_internal`).
bool write_project(const std::string& target, bool make_current) {
    Project* project = current_project();
    if (!project) return false;
    const Project_Dump_Result saved = dump_project_file(project, target);
    if (!saved.ok) core::log_error("Could not save the project to '{}': {}", target, saved.describe());
    if (!make_current) return saved.ok;

    App& app = application();
    if (!saved.ok) {
        show_okay_dialog("Could not save project", "Could not save project",
                         fmt::format("The project was unable to save to '{}'\n\nError: {}", target, saved.describe()));
        return false;
    }
    project_mark_saved(project);
    // Nothing of the project is unsaved any more: its recovery file goes.
    forget_recovery_work(app);
    update_recent_projects(app.settings.recent_projects, target);
    project->path = target;
    // The file as this copy wrote it, for telling a later change by another program.
    project->file_identity =
        saved.file.written.inode != 0 ? std::optional(saved.file.written) : qio::file_identity(target);
    set_last_directory(app.settings.last_directories, Last_Directory_Type::Project, project->path);
    return true;
}

// The folder and the name of a path, for the questions about a file.
struct Folder_And_Name {
    std::string_view folder, name;
};
Folder_And_Name split_path(std::string_view whole) {
    const usize slash = whole.rfind('/');
    if (slash == std::string_view::npos) return {".", whole};
    return {whole.substr(0, slash), whole.substr(slash + 1)};
}

// Whether the project's own file is not the one this copy read or last wrote: another program (another
// copy of this one among them) replaced or changed it since. A file that is gone has nothing to lose.
bool changed_on_disk(const Project* project) {
    if (!project->file_identity) return false;
    const std::optional<qio::File_Identity> now = qio::file_identity(project->path);
    return now && *now != *project->file_identity;
}

// Keeps the save and asks before it replaces a file that changed on the disk since this copy read or
// wrote it.
void show_changed_file_prompt(const std::string& path, void (*then)()) {
    App& app = application();
    app.pending_save_path = path;
    app.pending_save_read_only_copy = false;
    app.pending_save_make_current = true;
    app.pending_save_then = then;
    core::log_warning("The project file {} changed on the disk since this copy read or saved it; asking before "
                      "replacing it",
                      path);
    const Folder_And_Name where = split_path(path);
    const std::string_view buttons[] = {"Replace", "Save As", "Cancel"};
    show_dialog(app.dialog, "Save Project", fmt::format("\"{}\" was changed by another program.", where.name),
                fmt::format("The file in \"{}\" changed on the disk after this project was opened or last saved "
                            "(another copy of Relvyn may have saved it). Replacing it loses those changes.",
                            where.folder),
                "popup_file_warning", buttons, changed_file_callback);
}

}  // namespace

bool save_project_internal(std::string_view path, bool make_current, void (*then)()) {
    Project* project = current_project();
    if (!project) return false;
    // The path may be the project's own: keep a copy before anything replaces it.
    const std::string target(path);
    if (make_current && target == project->path && changed_on_disk(project)) {
        show_changed_file_prompt(target, then);
        return false;
    }
    return write_project(target, make_current);
}

void changed_file_callback(void*, i64 button) {
    App& app = application();
    const std::string path = std::exchange(app.pending_save_path, {});
    void (*then)() = std::exchange(app.pending_save_then, nullptr);
    if (path.empty()) return;
    if (button == 0) {  // "Replace"
        if (write_project(path, true) && then) then();
    } else if (button == 1) {  // "Save As"
        if (save_project_as_dialog(false, true, then) && then) then();
    }
}

namespace {

// The chosen name as a project file's: with ".relvyn" added unless it ends with it already.
std::string with_project_extension(std::string_view chosen) {
    std::string path(chosen);
    const std::string extension = fmt::format(".{}", PROJECT_FILE_EXTENSION);
    if (!path.ends_with(extension)) path += extension;
    return path;
}

// Writes the project to a path the save dialog gave, with `read_only` set to `read_only_copy` while
// writing.
bool save_chosen_path(const std::string& path, bool read_only_copy, bool make_current) {
    Project* project = current_project();
    if (!project) return false;
    const bool was_read_only = project->settings.read_only;
    project->settings.read_only = read_only_copy;
    // The save dialog (or the replace question) asked about the file already.
    const bool ok = write_project(path, make_current);
    // A file that became the project's own was written writable; otherwise (a copy, a failed save) the
    // project keeps the read-only setting it had.
    project->settings.read_only = (ok && make_current) ? false : was_read_only;
    return ok;
}

// Keeps the save and asks whether the existing file at `path` is to be replaced.
void show_replace_file_prompt(const std::string& path, bool read_only_copy, bool make_current, void (*then)()) {
    App& app = application();
    app.pending_save_path = path;
    app.pending_save_read_only_copy = read_only_copy;
    app.pending_save_make_current = make_current;
    app.pending_save_then = then;
    const Folder_And_Name where = split_path(path);
    const std::string_view buttons[] = {"Replace", "Cancel"};
    show_dialog(app.dialog, "Save Project",
                fmt::format("A file named \"{}\" already exists. Do you want to replace it?", where.name),
                fmt::format("The file already exists in \"{}\". Replacing it will overwrite its contents.",
                            where.folder),
                "popup_file_warning", buttons, replace_file_callback);
}

// The Save As that waited for the notice of a failed recovery write, once it is answered.
void reopen_held_save_as() {
    const App::Held_Save_As held = std::exchange(application().held_save_as, {});
    if (save_project_as_dialog(held.read_only_copy, held.make_current, held.then) && held.then) held.then();
}

}  // namespace

bool save_project_as_dialog(bool read_only_copy, bool make_current, void (*then)()) {
    Project* project = current_project();
    if (!project) return false;
    App& app = application();
    const std::string own_path = project->path;
    const Dialog_Start_Path start = dialog_start_path(own_path, app.settings.last_directories);
    auto [chosen, picked] = qio::dialog_save_file(shell_files(), SAVE_PROJECT_TITLE, start.directory,
                                                  start.file_name, project_filters);
    if (!picked) {
        // Held back for the notice that the unsaved work is not protected: it opens once that is answered.
        if (hold_file_dialog(app, reopen_held_save_as)) app.held_save_as = {read_only_copy, make_current, then};
        return false;
    }
    const std::string path = with_project_extension(chosen);
    // The dialog asked about replacing the file it returned; the one the extension names is asked about here.
    if (path != chosen && path_exists(path)) {
        show_replace_file_prompt(path, read_only_copy, make_current, then);
        return false;
    }
    return save_chosen_path(path, read_only_copy, make_current);
}

void replace_file_callback(void*, i64 button) {
    App& app = application();
    const std::string path = std::exchange(app.pending_save_path, {});
    void (*then)() = std::exchange(app.pending_save_then, nullptr);
    if (button != 0 || path.empty()) return;  // "Cancel"
    if (save_chosen_path(path, app.pending_save_read_only_copy, app.pending_save_make_current) && then) then();
}

bool open_project_internal(std::string_view path_argument, Opening opening) {
    App& app = application();
    // The path may be one the opening replaces (the pending path, the current project's).
    const std::string path(path_argument);
    // Taken before the bytes are read: a change after this moment counts as one at the next save.
    const std::optional<qio::File_Identity> identity = qio::file_identity(path);
    Project_Load_Result loaded = load_project(path);
    if (!loaded.ok) {
        // The log keeps the path as given; the user is told where the file is on the disk.
        core::log_info("Failed to load project {} -- {}", path, loaded.error);
        show_okay_dialog("Project Error", "Failed to load the project",
                         fmt::format("The project \"{}\" was unable to load.\n\nError: {}", qio::path_on_disk(path),
                                     loaded.error));
        return false;
    }

    const bool own_file = opening == Opening::Own_File;
    // An untitled copy (a template) is not the user's project: neither its file nor its folder is
    // recorded, so no later action on the copy leads back to the file it came from.
    if (own_file) set_last_directory(app.settings.last_directories, Last_Directory_Type::Project, path);
    Project*& current = current_project();
    if (current) delete_project(current);
    current = nullptr;
    if (app_hooks().imported_models_destroy_all) app_hooks().imported_models_destroy_all();

    current = loaded.project;
    if (own_file) {
        auto [absolute, absolute_ok] = qio::path_absname(path);
        current->path = absolute_ok ? std::move(absolute) : path;
        current->file_identity = identity;
        update_recent_projects(app.settings.recent_projects, current->path);
    }
    on_project_loaded(current);
    return true;
}

qio::Result<std::string> open_project_dialog() {
    const Project* project = current_project();
    const std::string path = project ? project->path : std::string();
    const Dialog_Start_Path start = dialog_start_path(path, application().settings.last_directories);
    auto [chosen, picked] =
        qio::dialog_open_file(shell_files(), OPEN_PROJECT_TITLE, start.directory, start.file_name, project_filters);
    if (!picked) return {};
    return {std::string(chosen), true};
}

namespace {

// Opens the pending path, as the project's own file or as an untitled copy.
void open_pending_project() {
    App& app = application();
    const bool untitled = app.pending_open_untitled;
    app.pending_open_untitled = false;
    open_project_internal(app.pending_open_path, untitled ? Opening::Untitled_Copy : Opening::Own_File);
}

void open_path(std::string_view path, bool untitled) {
    App& app = application();
    const Project* project = current_project();
    const bool dirty = project && project_is_dirty(project);
    app.pending_open_path.assign(path);
    app.pending_open_untitled = untitled;
    if (!dirty) {
        open_pending_project();
    } else {
        show_unsaved_changes_prompt(open_pending_project_callback);
    }
}

}  // namespace

void open_project_untitled(std::string_view path) {
    if (!path.empty()) open_path(path, true);
}

void open_project(std::string_view path) {
    App& app = application();
    const Project* project = current_project();
    const bool dirty = project && project_is_dirty(project);
    if (!path.empty()) {
        open_path(path, false);
        return;
    }
    app.pending_open_untitled = false;
    if (!dirty) {
        open_project_dialog_callback();
    } else {
        show_unsaved_changes_prompt(open_project_dialog_callback);
    }
}

void show_unsaved_changes_prompt(void (*action)()) {
    App& app = application();
    app.pending_action = action;
    const std::string_view buttons[] = {"Save", "Cancel", "Don't Save"};
    show_dialog(app.dialog, "Save Project", "The current project has unsaved changes.", "", "popup_warning", buttons,
                unsaved_changes_callback);
}

void show_read_only_prompt() {
    const std::string_view buttons[] = {"Save Copy", "Dismiss"};
    show_dialog(application().dialog, "Save Project",
                "This project was set to read-only to prevent accidental overwrite",
                "Click \"Save Copy\" below to make a copy of the project which can be saved to normally",
                "popup_file_warning", buttons, save_project_as_command);
}

void unsaved_changes_callback(void*, i64 button) {
    if (button == 2) {  // "Don't Save"
        run_pending_action();
        return;
    }
    if (button != 0) return;  // "Cancel"

    Project* project = current_project();
    if (!project) return;
    if (project->settings.read_only) {
        show_read_only_prompt();
        return;
    }
    const std::string path = project->path;
    // A save that waits for a question (the file was changed by another program, or replacing an existing
    // file) runs the pending action once it has written the file.
    const bool saved = !path.empty() ? save_project_internal(path, true, run_pending_action)
                                     : save_project_as_dialog(false, true, run_pending_action);
    if (saved) run_pending_action();
}

void save_project_as_command(void*, i64 button) {
    if (button != 0) return;
    if (qui::Context* ui = shell_ui()) qui::perform_shortcut(*ui, "project-save-as");
}

void new_default_project_callback() { new_default_project(true); }

void open_pending_project_callback() { open_pending_project(); }

void open_project_dialog_callback() {
    auto [chosen, picked] = open_project_dialog();
    if (picked) open_project_internal(chosen);
    // Held back for the notice that the unsaved work is not protected: it opens once that is answered.
    else hold_file_dialog(application(), open_project_dialog_callback);
}

void request_quit() {
    App& app = application();
    if (app.platform) app.platform->quit = true;
}

void quit_with_unsaved_changes(qui::sdl::Platform*) { show_unsaved_changes_prompt(request_quit); }

void install_shell_hooks() {
    App_Hooks& hooks = app_hooks();
    hooks.dialog_window = [](qui::Context& ui, Dialog_State& dialog) {
        // A notice of a failed recovery write that waited for the dialog box comes first.
        show_owed_failure_notice(application());
        qui::dialog_window(ui, dialog);
    };
    hooks.quit_with_unsaved_changes = quit_with_unsaved_changes;
    hooks.recovery_autosave = recovery_autosave_step;
}

}  // namespace relvyn

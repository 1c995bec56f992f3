#pragma once
// The project shell: how the application replaces or stores its one current project. Opening a project
// file (from a path or through the open-file dialog), saving it to its own path or to one chosen in the
// save-file dialog, saving a read-only copy, and the unsaved-changes prompt that stands before anything
// that replaces or leaves a dirty project (new project, open, quit, update). The prompt's continuation is
// the application's `pending_action`; it runs only after a successful "Save" or after "Don't Save".
//
// Everything runs on the main thread, on the application globals (`application()`): the current project
// (`current_project()`), the settings' recent projects and last directories, the dialog state, and the
// file system's dialog provider. Dialogs are queued with `show_dialog` and answered by their callbacks.
#include <string>
#include <string_view>

#include "core/types.h"
#include "qio/qio.h"

namespace qui {
struct Context;
}

namespace qui::sdl {
struct Platform;
}

namespace relvyn {

struct Project;

// The file-dialog filter of project files and the dialogs' titles.
inline constexpr std::string_view PROJECT_FILTER_NAME = "Project Files";
inline constexpr std::string_view PROJECT_FILE_EXTENSION = "relvyn";
inline constexpr std::string_view OPEN_PROJECT_TITLE = "Open Relvyn Project";
inline constexpr std::string_view SAVE_PROJECT_TITLE = "Save Project File";

// What the user is told when a file dialog was asked for but the active file-dialog provider cannot
// show one (only "null" registered, or "null" chosen).
inline constexpr std::string_view NO_FILE_DIALOG_TEXT =
    "No file dialog is available: install GTK 3 or zenity, or choose one in Preferences > File Dialog";

// The file system's `dialog_unavailable` listener: a popup titled like the dialog that was asked for,
// with the warning icon, `NO_FILE_DIALOG_TEXT` and an "Okay" button, and the same text logged as a
// warning. Installed at start-up, right after the settings choose the provider.
void report_no_file_dialog(std::string_view dialog_title);

// The UI context the shell performs commands on ("project-save-as"): the window's, or the one a test
// installs (tests without a window set it; nullptr restores the window's).
qui::Context*& shell_ui_override();
qui::Context* shell_ui();

// Writes the current project to `path`. Without `make_current` only the result is returned. With it, a
// successful save makes the project clean, records the path in the recent projects, makes it the
// project's path and keeps its folder as the last project directory; a failed one shows "Could not save
// project" with the reason after the message ("Error: the file is read-only") and leaves the project as
// it was. A failure is logged with its reason either way. False when there is no current project.
//
// A save to the project's own file that another program (another copy of this one among them) changed
// since this copy read or last wrote it asks first ("Replace", "Save As", "Cancel") and returns false;
// "Replace" then writes the file and "Save As" asks for a name, each running `then` (when not null) once
// the file is written; "Cancel" writes nothing.
bool save_project_internal(std::string_view path, bool make_current, void (*then)() = nullptr);

// Asks for a path in the save-file dialog (starting at the project's path or the last project folder)
// and saves there through `save_project_internal`, with the project's `read_only` set to
// `read_only_copy` while writing. Afterwards the project is writable when the save made the file its
// own (`make_current`), and otherwise keeps the `read_only` it had. True when a file was written.
//
// A chosen name that does not end with ".relvyn" gets it, so that the file is a project file the open
// dialog lists ("thermal" is saved as "thermal.relvyn"). The dialog asked before replacing the file it
// returned, not the one the extension names: when that one exists, the replace question is shown
// instead and false is returned; its "Replace" writes the file as above and then runs `then` (when not
// null) if the write succeeded, its "Cancel" writes nothing. A dialog held back for the notice of a
// failed recovery write (false meanwhile) opens once the notice is answered, with the same `then`.
bool save_project_as_dialog(bool read_only_copy, bool make_current, void (*then)() = nullptr);

// How a project file is opened: as the project's own file, or as an untitled copy of it (a template).
enum class Opening : u8 { Own_File, Untitled_Copy };

// Reads and parses the project file at `path` and makes it the current project, then
// `on_project_loaded`. Opened as its own file, the project's path is the absolute form of `path`,
// recorded in the recent projects, and its folder becomes the last project directory. Opened as an
// untitled copy, the project has no path and nothing is recorded: the recent projects and the last
// project directory stay as they were. A file that cannot be read or parsed leaves the current project
// untouched, logs "Failed to load project <path> -- <error>" and shows "Project Error". True when it
// was opened.
bool open_project_internal(std::string_view path, Opening opening = Opening::Own_File);

// The open-file dialog for a project file; `ok` false when nothing was chosen.
qio::Result<std::string> open_project_dialog();

// Opens `path` (empty: asks in the open-file dialog), first asking about unsaved changes when the
// current project is dirty.
void open_project(std::string_view path);

// Opens the project file at `path` as an untitled copy (a template): the same question and opening as
// `open_project`, but the opened project has no path of its own (a save asks for a new file, starting in
// the last project folder) and neither the file nor its folder is recorded. This holds also when the
// opening waits for the unsaved-changes question.
void open_project_untitled(std::string_view path);

// Stores `action` as the pending action and shows the unsaved-changes prompt ("Save", "Cancel",
// "Don't Save").
void show_unsaved_changes_prompt(void (*action)());
// The prompt for saving a read-only project ("Save Copy", "Dismiss").
void show_read_only_prompt();

// Dialog callbacks (the pressed button's index, 0 for the first).
void unsaved_changes_callback(void* user, i64 button);
void save_project_as_command(void* user, i64 button);
// The replace question's: "Replace" (0) writes the save that waits for it, anything else drops it.
void replace_file_callback(void* user, i64 button);
// The question about a file changed on the disk: "Replace" (0), "Save As" (1), "Cancel" (2).
void changed_file_callback(void* user, i64 button);

// Continuations of the unsaved-changes prompt.
void new_default_project_callback();
void open_pending_project_callback();
// The open dialog, then the chosen project; held back for the notice of a failed recovery write, the
// dialog opens once the notice is answered.
void open_project_dialog_callback();
// Ends the run after the current frame (the window's quit flag).
void request_quit();

// The frame's "quit" on a dirty project: the prompt with `request_quit` as the pending action.
void quit_with_unsaved_changes(qui::sdl::Platform* platform);

// Installs the shell's frame hooks: the dialog box of the application's dialog state, the prompt of a
// dirty "quit", and the recovery autosave.
void install_shell_hooks();

}  // namespace relvyn

#pragma once
// The last stretch of the start-up before the gizmo module and the run loop: the recovery file of a
// session that did not end cleanly (offered in a dialog), else the project named on the command line,
// else the automatic project; the hidden key sequences; and the batch conversion of project files to
// read-only ("--convert-to-read-only"). Also the frame's recovery autosave, the answers to the start-up
// dialogs and the effects of the hidden key sequences.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"
#include "qui/io.h"
#include "qui/layout.h"
#include "qui/style.h"
#include "relvyn/app/recovery_files.h"

namespace qui {
struct Context;
}

namespace qui::sdl {
struct Platform;
}

namespace relvyn {

struct App;
struct Project;
struct Application_Settings;

// The project file's extension, with its dot.
inline constexpr std::string_view PROJECT_EXTENSION = ".relvyn";
inline constexpr std::string_view CONVERT_TO_READ_ONLY_ARGUMENT = "--convert-to-read-only";

// ---- Command line and recovery offer -------------------------------------------------------------------

// The project the start-up opens: the first argument after the program's name that does not begin with
// "-" and ends with ".relvyn"; without one, `autoload` (empty: none).
std::string startup_project_path(std::span<const std::string> arguments, std::string_view autoload);

// The recovery offer's text, and the header of the notice that a run has no recovery file.
inline constexpr std::string_view RECOVERY_OFFER_TEXT =
    "A recovery file from a previous session exists; would you like to load it?";
inline constexpr std::string_view UNPROTECTED_WORK_HEADER = "Unsaved work is not protected in this run";
// The notice that a write of the recovery file failed (its text goes on with the reason), the one that
// the offered work was taken over by another copy meanwhile, and the one that a discarded file could not
// be removed (its text: the file, the system's reason and `UNREMOVED_FILE_TEXT`).
inline constexpr std::string_view UNWRITTEN_WORK_HEADER = "Unsaved work is not protected";
inline constexpr std::string_view UNWRITTEN_WORK_TEXT = "Your unsaved work could not be written to the recovery file: ";
inline constexpr std::string_view TAKEN_BY_ANOTHER_COPY_HEADER = "That work was opened by another running copy of Relvyn";
inline constexpr std::string_view UNREMOVED_FILE_HEADER = "The recovery file could not be removed";
inline constexpr std::string_view UNREMOVED_FILE_TEXT = "It stays as it is and is offered again at the next start.";

// The line below the offer's text, when several files are offered: the name of the project the file
// records ("Untitled" for a project without a file) and when the file was written, in local time; for a
// file that records no name (an earlier version's), only when it was written.
std::string left_file_line(const Left_File_Facts& facts);

// Shows the home screen (first, once, a notice when this copy can have no recovery file, saying why),
// then either offers the recovery files that copies of the program which have ended
// left (one after another, the autosave held at 0 until the last is answered) or opens the command line's
// or the automatic project.
void open_startup_project(App& app);

// The recovery offer's callback, for the file on screen: "Load" (0) opens it (when it is still there) as
// unsaved work without a path, and this copy takes the file over as its own recovery file (when another
// copy took its work over meanwhile, a notice says so first); a file this user may not replace (another
// user's) is copied into a file of this user's under a lock of this copy's first. A file that does not
// open, or that could not be copied or moved where this copy's lock guards it, is never taken over: it
// stays as it is for the next start, and loaded work goes into this copy's own file. Only "Discard" (1)
// removes a left file, or says why it could not. The next left file is offered after it; after the last, the held autosave
// interval is put back and, when nothing was loaded, the command line's or the automatic project opens as
// it would have without recovery files.
void load_recovery_file(void* user, i64 button);

// ---- This copy's recovery file ---------------------------------------------------------------------------

// Looks at the installation's folder once: this copy's own slot, and the files ended copies left, which
// the start-up offers (`claim_recovery_slots`).
void claim_recovery_files(App& app);
// "exe://<name>" of this copy's own recovery file (the folder is looked at on first use); empty when it has
// none (every slot taken, or a folder where no lock can be made).
std::string own_recovery_path(App& app);
// Removes this copy's own recovery file when its work is no longer unsaved (the project was saved, or
// replaced by another on purpose); logs "Removed <path>" when a file went, and takes back a notice of its
// failed write not answered yet. Nothing before the folder was looked at.
void forget_recovery_work(App& app);
// At the shutdown: the offered files' locks are given back with the files left for a later start, and
// this copy's own lock too; its file is removed first when `remove_own` (a quit the user asked for).
void release_recovery_files(App& app, bool remove_own);

// ---- Read-only conversion --------------------------------------------------------------------------------

// True when the argument after the program's name is exactly "--convert-to-read-only".
bool conversion_requested(std::span<const std::string> arguments);

// Marks each project file named from index 2 on read-only and writes it back in place, logging each
// outcome; returns how many files failed.
i64 convert_projects_to_read_only(std::span<const std::string> arguments);

// ---- Recovery autosave ------------------------------------------------------------------------------------

// Once the interval (above 0) has passed since `last_autosave_time` (which then becomes `now`): writes the
// project into this copy's own recovery file while it has changes that are not in its file, and removes
// that recovery file once it has none (a recovery file holds only unsaved work). A failed write is logged,
// said on screen (see `show_owed_failure_notice`) and tried again at the next interval.
void recovery_autosave(App& app, Project* project, f64 now);
// The frame's step: the current project, the wall clock.
void recovery_autosave_step(qui::sdl::Platform* platform);

// The file system's `before_dialog`: the main thread is about to block in a file dialog, so the current
// project's unsaved work is written into the own recovery file, unless that file holds it already. An end
// that comes while the dialog is open then loses nothing. When the write fails and its notice is not
// answered yet, the dialog is held back (false: the request comes back empty), so that the notice is drawn
// before a chooser blocks the window; the shell's choosers open once it is answered (`hold_file_dialog`).
bool save_work_before_dialog();

// Every failed write of the own recovery file (the autosave's, the one before a file dialog, an end's) is
// said on screen: title "Recovery File", `UNWRITTEN_WORK_HEADER`, `UNWRITTEN_WORK_TEXT` with the reason,
// "Ok". Once per run of failures: once it is answered, not again until a write of the file succeeds or
// the work is saved. It never replaces a question on screen: it waits until the dialog box is free, which
// the frame's dialog step looks at through this call. A save (or any end of the unsaved work) takes back
// one not answered yet.
void show_owed_failure_notice(App& app);
// For a chooser whose request just came back empty: true when it was held back for that notice, and then
// `reopen` runs once the notice is answered.
bool hold_file_dialog(App& app, void (*reopen)());

// Before an end nobody asked for (a renderer that failed, a fatal error, a signal, a lost display): the
// open project's unsaved work is written into this copy's recovery file, so that the next start offers it
// (an edit whose undo snapshot still waits for the input to rest is committed first). Nothing when the
// project has no unsaved changes (a recovery file there stays as it is). True when the file was written.
bool save_work_for_recovery(App& app);

// ---- Hidden key sequences -----------------------------------------------------------------------------

// The four sequences of 10, 11, 5 and 11 keys ("earthquake", "greenscreen", "input", "drawpointer"),
// none the tail of another, none fired again inside a repetition of itself.
std::span<const qui::Key> hidden_key_sequence(usize index);
inline constexpr usize HIDDEN_KEY_SEQUENCE_COUNT = 4;

// Registers the four sequences with their procedures, in order.
void register_hidden_key_sequences(qui::Context& ui);

void toggle_cheat_flag_a();  // the input shake
void recolor_ui_palette();   // the UI context's current style
void toggle_cheat_flag_b();  // the input-feedback overlay
void toggle_cheat_flag_c();  // the software cursor

// Every palette colour becomes (0, m, m / 3, alpha) with m the largest of its red, green and blue.
void recolor_palette(qui::Style& style);

// The input shake's state across frames, and what one frame of it draws (the main window draws it).
struct Input_Shake {
    u64 event_count = 0;
    f64 event_time = -1e30;  // UI clock of the last press
};
struct Input_Shake_Frame {
    f64 intensity = 0;             // 1 at a press, 0 from 0.2 s after it
    std::array<i32, 2> offset{};   // the panel's scroll offset
    i32 size = 0;                  // the bar's thickness; no bar or flash when 0
    qui::Color color{};            // of the bar and the flash
    qui::Rect bar{};               // across the window through the mouse (horizontal for an even count)
    bool flash = false;            // fill the whole window with the colour too
};
inline constexpr i32 INPUT_SHAKE_EXTENT = 1000000;
// One frame: `u` are two uniform draws in [0, 1) for the offsets, `v` three random 24-bit integers for
// the colour's red, green and blue, `mouse` the pointer's position.
Input_Shake_Frame input_shake_frame(Input_Shake& shake, bool mouse_pressed, bool key_pressed, f64 now, f64 ui_scale,
                                    std::array<f64, 2> u, std::array<u32, 3> v, std::array<i32, 2> mouse);

}  // namespace relvyn

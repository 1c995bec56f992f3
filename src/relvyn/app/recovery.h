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

// True when "exe://recovery.relvyn-recover" resolves and is there.
bool recovery_file_exists();

// Shows the home screen, then either offers the recovery file (the autosave held at 0 until the offer is
// answered) or opens the command line's or the automatic project.
void open_startup_project(App& app);

// The recovery offer's callback: "Load" (0) opens the recovery file (when it is still there) as an
// unsaved project without a path; either button puts the held autosave interval back.
void load_recovery_file(void* user, i64 button);

// ---- Read-only conversion --------------------------------------------------------------------------------

// True when the argument after the program's name is exactly "--convert-to-read-only".
bool conversion_requested(std::span<const std::string> arguments);

// Marks each project file named from index 2 on read-only and writes it back in place, logging each
// outcome; returns how many files failed.
i64 convert_projects_to_read_only(std::span<const std::string> arguments);

// ---- Recovery autosave ------------------------------------------------------------------------------------

// Writes `project` to the recovery file when the interval is above 0 and at least that long has passed
// since `last_autosave_time` (which then becomes `now`). A failed write is not reported.
void recovery_autosave(Project* project, Application_Settings& settings, f64 now);
// The frame's step: the current project, the application's settings, the wall clock.
void recovery_autosave_step(qui::sdl::Platform* platform);

// Before an end nobody asked for (a renderer that failed, a fatal error): the open project's unsaved work
// is written into the recovery file, so that the next start offers it (an edit whose undo snapshot still
// waits for the input to rest is committed first). Nothing while the recovery offer is unanswered (the file
// holds the previous session's work) or when the project has no unsaved changes (a recovery file there
// stays as it is). True when the file was written.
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

#pragma once
// The signals that end a run nobody asked to end from the window: SIGHUP (the terminal that started the
// program went), SIGTERM (a session manager, a service manager or `kill`) and SIGINT (Ctrl+C in that
// terminal). A handler only notes the signal; the main thread acts on it at the start of the next frame,
// and the waits of an idle or minimised window end for it. Before anything else the open project's unsaved
// work is written into this copy's recovery file, so that a SIGKILL that follows loses nothing. SIGHUP then
// ends the run (the file kept, exit code 129). SIGTERM and SIGINT ask as the window's close does: the quit
// command with its question over unsaved work; "Don't Save" or a save removes the file as for any quit.
// A file dialog open when the signal comes is closed as by its Cancel, so the frame can act on it.
namespace qui::sdl {
struct Platform;
}

namespace relvyn {

struct App;

// The exit code of a run that SIGHUP ended, as a shell reports a process that the signal ended.
inline constexpr int HANGUP_EXIT_CODE = 128 + 1;

// Installs the handlers of SIGHUP, SIGTERM and SIGINT (SDL is told to install none of its own).
void install_end_signal_handlers();

// A write past the file-size limit (RLIMIT_FSIZE, `ulimit -f`) raises SIGXFSZ, whose default ends the
// process with the unsaved work: the signal is ignored from the start on (before any thread writes a
// file), so such a write fails with "File too large" as a write to a full disk fails, and is reported.
void ignore_file_size_signal();

// The signal noted and not acted on yet (0: none).
int pending_end_signal();
// Notes a signal as the handlers do (tests).
void note_end_signal(int number);

// Whether a signal is noted and not acted on yet; async-signal-safe and callable from any thread (the file
// dialogs ask it while they are open, and close as a Cancel when it says so).
bool end_signal_noted();

// The frame's first step: acts on a noted signal as the header says.
void handle_end_signal(App& app, qui::sdl::Platform* platform);

// The platform's question while its minimised window waits: a noted signal wants a frame.
bool end_signal_wants_frame(qui::sdl::Platform* platform);

}  // namespace relvyn

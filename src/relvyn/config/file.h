#pragma once
// The settings file "exe://config.ini": `load_config` reads it once at start-up, `save_config` writes
// it whole once at shutdown. Besides the settings record they read and fill values that other records
// own: the UI style's scale and sizes, the input flags and the shortcut registry of the UI context,
// the main window's live panel layout, and the application state's after-frame sleep, window to open,
// window and maximised state.
#include <string>
#include <string_view>

#include "core/types.h"
#include "qui/context.h"
#include "relvyn/config/layouts.h"
#include "relvyn/config/settings.h"

struct SDL_Window;

namespace relvyn {

inline constexpr std::string_view CONFIG_FILE_PATH = "exe://config.ini";
// The most of the settings file that is read, and so the most that is written: the file holds a few KiB
// (100 recent projects of the longest paths well under 1 MiB), but the user variables have no bound in
// the program, so the file may hold hundreds of thousands of them (16 MiB is about 250,000 lines of 60
// bytes, which a start reads in about 0.2 s and 150 MB). A larger file, like one that is not a regular
// file, is not read, and a larger text is not written.
inline constexpr u64 MAX_CONFIG_FILE_SIZE = u64(16) << 20;

// The records the settings file reads and fills; the start-up points them at the process's own. All
// but `window` must be set.
struct Config_Targets {
    Application_Settings* settings = nullptr;
    qui::Context* ui = nullptr;             // style, input flags, shortcut registry
    Panel_Layout* live_layout = nullptr;    // holds the start-up's default layout before loading
    f64* debug_sleep = nullptr;             // seconds the run loop sleeps after each frame
    std::string* window_to_open = nullptr;  // the window the main window opens on its next frame
    // The application window and its current maximised state. Without a window the placement read
    // from the file (the settings' Window fields) is written back as it is.
    SDL_Window* window = nullptr;
    const bool* window_maximized = nullptr;
};

// The process's targets: `settings` is the application globals' record; the start-up sets the others
// once the window, the UI context and the live layout exist, before calling `load_config`.
Config_Targets& config_targets();

// Seconds of wall-clock time, the clock of `last_autosave_time`.
f64 wall_clock_seconds();

// Reads the file (a missing or unreadable one gives every key its default) into the targets: the
// sections in their reading order with their defaults, bounds and side effects, the interface scale
// applied to the style, "Release Notes" to open when the stored version is not this program's, the
// swap interval from `vsync`. Logs "Trying to load config file: exe://config.ini" and "Loaded config".
// A file that is there but is not read (not a regular file, larger than MAX_CONFIG_FILE_SIZE, one that
// cannot be opened or read) is logged with its reason and noted in the settings' `config_file_unread`.
void load_config(const Config_Targets& targets);
// The same on the process's targets.
void load_config();

// The whole file's text: the sixteen sections in their fixed order. With a window, the window is
// restored first and its position and size are written.
std::string config_text(const Config_Targets& targets);

// Logs "Saving to config file: exe://config.ini" and replaces the file with `config_text` through a
// temporary file beside it, so an interrupted write leaves the old file. A file that is a symbolic link
// stays one: the file it leads to is replaced, beside itself. Nothing is written, and the log says why,
// when the start did not read the file that was there (it is left as it was) or when the text is larger
// than MAX_CONFIG_FILE_SIZE (no start would read it back); a failed write is logged with its reason.
void save_config(const Config_Targets& targets);
// The same on the process's targets.
void save_config();

}  // namespace relvyn

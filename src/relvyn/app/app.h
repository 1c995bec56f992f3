#pragma once
// The application's spine: the five runtime services, the application globals, and the start-up and
// shutdown procedures that `run` calls in their fixed order. Each procedure is callable on its own so
// tests (and the frame procedures built on top) can use them.
//
// Start-up, in order: `start_runtime_services` (logger, banner, task system, file system, log files,
// asset system, HTTP client, fatal-error path, version line), then `start_node_registry`. Shutdown
// ends with `remove_recovery_file`, `graph::registry_fini`, "Exiting ...", `app_cleanup`, and the
// services' `fini` in the order asset system, HTTP client, log files, file system, task system.
#include <array>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "graph/graph.h"
#include "http/http.h"
#include "qam/qam.h"
#include "qio/qio.h"
#include "qlf/qlf.h"
#include "qts/qts.h"
#include "qui/colorpicker.h"
#include "qui/dialog_box.h"
#include "qui/onboarding/rect_registry.h"
#include "qui/panel_tree/panel_tree.h"
#include "qui/status_bar/status_bar.h"
#include "relvyn/app/recovery_files.h"
#include "relvyn/config/layouts.h"
#include "relvyn/config/lists.h"
#include "relvyn/config/settings.h"
#include "relvyn/nodes/node_renderer.h"

namespace qui::sdl {
struct Platform;  // the UI platform layer's application record (qui/sdl/sdl.h)
}

namespace qri {
struct Context;
struct Technique_Configuration;
}  // namespace qri

namespace relvyn {

// The program's version: "%d.%d.%d-%s" of these gives "0.1.3-alpha".
inline constexpr int VERSION_MAJOR = 0;
inline constexpr int VERSION_MINOR = 1;
inline constexpr int VERSION_PATCH = 3;
inline constexpr std::string_view VERSION_TAG = "alpha";

// Where the project's recovery copy is kept between runs: the first slot's recovery file, which a copy
// of the program running alone owns (relvyn/app/recovery_files.h).
inline constexpr std::string_view RECOVERY_FILE_PATH = "exe://recovery.relvyn-recover";

// The recovery files this copy of the program deals with: its own, and those of ended copies that the
// start-up offers.
struct Recovery_State {
    bool claimed = false;  // the installation's folder was looked at (the first use does it)
    // The host folder of "exe://"; empty when that mount shows no host files, where no other copy can see
    // the files: this copy then owns slot 0 without a lock, as if it were the only one.
    std::string folder;
    Recovery_Slot own;           // this copy's slot
    // The current project is a left file's work this copy loaded, which the own file takes: that left file
    // itself when this copy could take it over, else the file this copy had.
    bool own_is_offered = false;
    i64 own_version = 0;          // the project's `version` when that file was loaded
    // Left files still to be answered, the one on screen first (their locks are held unless unusable),
    // each with what its file recorded when the start looked at it.
    struct Offer {
        Recovery_Slot slot;
        Left_File_Facts facts;
    };
    std::vector<Offer> offers;
    bool loaded_offer = false;  // an offer was loaded in this start
    bool opening_offer = false;  // an offered file is being opened (its project replaces the current one)
    usize offered_count = 0;     // left files offered in this start (each offer names its work when above 1)
    std::string offer_name;      // the project name the loaded offer's file recorded
    // The identifier of the work the own file holds (a loaded offer's, or one made at the first write);
    // empty until then, and again once the file is removed.
    std::string work;
    // Why this copy has no recovery file (for the notice at the start); empty when it has one.
    std::string own_missing;
    // The project state (`serial`, `version`) last written into the own file; serial 0: none.
    u64 written_serial = 0;
    i64 written_version = 0;
    // The notice that a write of the own file failed ("Unsaved work is not protected"): none; owed (a write
    // failed, the dialog box was busy); in the dialog box, not answered; answered (no other until a write
    // succeeds or the work is saved).
    enum class Failure_Notice : u8 { None, Owed, Shown, Answered };
    Failure_Notice failure_notice = Failure_Notice::None;
    std::string failure_reason;  // the failed write's reason, for the notice owed
    // A file dialog was held back for the notice (its request came back empty), and what opens it again
    // once the notice is answered (the shell's choosers; none for the others).
    bool dialog_held = false;
    void (*after_failure_notice)() = nullptr;
    // Without locks: the one recovery file is a left one whose "Load" failed. It is not this copy's: this
    // copy neither writes nor removes it, and so runs without a recovery file.
    bool left_file_kept = false;
    bool without_locks() const { return claimed && folder.empty(); }
    // Whether this copy may write its own recovery file.
    bool has_own() const { return own.held() || (without_locks() && !left_file_kept); }
};

// The runtime services' contexts, one of each. The file system's is qio's global context, which path
// helpers everywhere use; the others are linked to it and to the task system by the start-up.
struct Runtime_Services {
    qts::Context tasks;
    qio::Context* files = &qio::global_context();
    qlf::Log_Context log;
    qam::Context assets;
    http::Http_Context http;
};

// The program's services, in static storage that is never destroyed: worker threads and the log
// thread may still be running while the process ends through a fatal error.
Runtime_Services& runtime_services();

// The export context: the export items that are running and the capture configurations the start-up
// hands over. The export code completes the record; the application globals only need to know whether
// any item is there.
struct Export_Item;
struct Export_Context {
    qri::Context* qri_ctx = nullptr;
    qam::Context* qam_ctx = nullptr;
    qts::Context* qts_ctx = nullptr;
    qri::Technique_Configuration* image_config = nullptr;     // "capture_copy"
    qri::Technique_Configuration* mesh_config = nullptr;      // "capture_mesh"
    qri::Technique_Configuration* normal_config = nullptr;    // "capture_planet_normal"
    qri::Technique_Configuration* resample_config = nullptr;  // "capture_planet_resample"
    std::vector<Export_Item*> items;
};

// The application's modal-dialog state: what `show_dialog` queued, drawn by the dialog box from the
// next frame on; the callback receives the pressed button's index (0 for the first).
using Dialog_Callback = qui::Dialog_Callback;
using Dialog_State = qui::Dialog_Box;

// The UI clock's origin for the project step with `sync_timeline_to_sim` (see `timeline_tick`).
struct Timeline_Clock {
    bool valid = false;
    const void* project = nullptr;  // the project the origin was set for
    bool playing = false;           // its playback state at the last step
    f64 origin = 0;                 // UI clock minus project time when the origin was set
    f64 time_after_step = 0;        // the project time the last step left
};

// The panel that fills the main window's main area instead of the panel tree.
enum class Fullscreen_Panel : u8 { None = 0, Graph = 1, Node_Details = 2, Viewport = 3, Timeline = 4 };
CORE_ENUM(Fullscreen_Panel, None, Graph, Node_Details, Viewport, Timeline);

// The application globals: one instance for the whole run. Later parts of the application (UI,
// settings, projects, terrain, exports) add their globals here.
struct App {
    std::vector<std::string> arguments;  // the process arguments; 0 is the program path
    std::string version;                 // "0.1.3-alpha", composed by the start-up
    graph::Registry registry;            // every node type, filled by `start_node_registry`
    Export_Context export_ctx;
    Application_Settings settings;       // the user's preferences, read from and written to the settings file
    // The colour picker's recent and saved colours: filled from the settings once they are read, written back
    // into them before they are saved.
    qui::Color_Presets color_presets;

    // The window and user interface (`start_window`) and the render-interface context its renderer starts.
    qui::sdl::Platform* platform = nullptr;
    qri::Context* qri_ctx = nullptr;
    Panel_Layout live_layout{};  // the main window's panel tree as the settings file reads and writes it
    // The main window's panel tree; the live bytes become it only through `panel_tree_from_bytes`.
    qui::panel_tree::Panel_Tree panel_tree;
    Fullscreen_Panel fullscreen_panel = Fullscreen_Panel::None;
    qui::status_bar::Status_Bar status_items;  // input hints of this frame, emptied when the status bar draws
    qui::onboarding::Rect_Registry tour_rects;  // named target rectangles of this frame
    u64 viewport_widget_id = 0;                 // the 3D view's widget in this frame; 0 until it draws

    bool show_home_screen = false;
    bool show_debug_panel = false;
    bool show_guided_tours = false;
    std::string window_to_open;  // the open-window request: a window the main window opens on its next frame
    bool update_available = false;
    bool hot_reload_mode = false;
    Dialog_State dialog;

    // The project shell: the continuation of the unsaved-changes prompt and the path `open_project` was
    // last asked to open.
    void (*pending_action)() = nullptr;
    std::string pending_open_path;
    bool pending_open_untitled = false;  // the pending path opens without a path of its own
    // The save that waits for the answer to the question whether to replace an existing file: the path
    // it writes, its flags, and what runs after it has written the file (nothing when null).
    std::string pending_save_path;
    bool pending_save_read_only_copy = false;
    bool pending_save_make_current = false;
    void (*pending_save_then)() = nullptr;
    // The Save As whose chooser waits for the answer to the notice of a failed recovery write: its flags
    // and what runs after it has written the file.
    struct Held_Save_As {
        bool read_only_copy = false;
        bool make_current = false;
        void (*then)() = nullptr;
    };
    Held_Save_As held_save_as;
    // The recovery files, and the recovery offer: `recovery_autosave_interval` as it was before the
    // offer set it to 0, and whether the offer is still unanswered.
    Recovery_State recovery;
    f64 saved_recovery_autosave_interval = 0;
    bool recovery_offer_open = false;
    // The run ended without anyone asking (a renderer that failed, a signal that ends it): the shutdown
    // leaves the recovery file.
    bool keep_recovery_file = false;
    int ended_by_signal = 0;  // the signal that ended the run (SIGHUP), else 0
    // The flags of the hidden key sequences (not stored in the settings).
    bool cheat_effect_enabled = false;
    bool input_feedback_enabled = false;
    bool software_cursor_enabled = false;

    // Frame state.
    u64 frame_id = 0;  // project frames so far
    bool verbose_mode = false;
    nodes::Render_Mode render_mode = nodes::Render_Mode::Raymarching;  // the viewport's render mode
    Timeline_Clock timeline_clock;
    f64 frame_limit_last = 0;  // start of the frame limiter's current slot (seconds)
    // The idle wait: the UI clock's time of the last activity (the start-up's time at first), and the
    // viewport image-sequence export's request to stay awake in this frame.
    f64 last_activity_time = 0;
    bool keep_awake = false;
    // Frames that still run without waiting to show background work that arrived (a thumbnail, a list):
    // the one that takes it in and draws it must be shown before any wait. Such an arrival does not start
    // the idle delay again.
    i32 arrival_frames = 0;
    // The viewport panel's size and render size, zero until its first frame.
    std::array<i32, 2> viewport_size{};
    std::array<i32, 2> viewport_render_size{};
};

// The program's application globals (never destroyed, like the services).
App& application();

// The worker count of the task system for a number of online processors as the system reports it:
// that number, but never fewer than four (a failed query, reported as -1, also gives four).
i64 worker_count(long online_processors);

// The asset rows the start-up registers, in registration order, which is also the order in which
// content that names no format is tested.
std::vector<qam::Reader> startup_reader_rows();
std::vector<qam::Writer> startup_writer_rows();

// "%d.%d.%d-%s" of the version numbers and tag.
std::string version_string();

// The first stretch of the start-up, from the program's entry to the version line: installs the log
// files' logger on the calling thread, logs the banner, starts the task system, the file system, the
// log files, the asset system and the HTTP client, installs the fatal-error path and logs
// "Version: 0.1.3-alpha". A service that fails to start is finished again and the start-up goes on;
// a missing data folder ends the program (the file system's fatal path). The lines the program's entry
// logs itself (banner, version) carry the caller's location.
void start_runtime_services(Runtime_Services& services, App& app,
                            const std::source_location& caller = std::source_location::current());

// The node-type registry and the registration of every node type, then the node UI registry (icons,
// colours and menu categories, relvyn/ui/nodes.h); a type that cannot be registered
// is logged as an error, at the caller's location.
void start_node_registry(App& app, const std::source_location& caller = std::source_location::current());

// The fatal-error path the start-up installs into every package that reports fatal errors (the
// graph model's assertions, the file system): logs the message at Fatal, shows the "Fatal Error" box
// (when a display is there) until it is closed, writes
// "A fatal error occurred:\n<prefix>: <message>\nat <file>(<line>:<column>)" to standard error, lets
// the log thread write out what is queued, and ends the process with exit code 1.
[[noreturn]] void fatal_error(std::string_view prefix, std::string_view message, const std::source_location& location);

// What the program does when its connection to the display breaks (the X server ended or closed it): on
// the main thread, the open project's unsaved work goes into this copy's recovery file, the reason is
// logged and written to standard error, the log thread writes out what is queued, and the process ends
// with exit code 1 (there is no window left for the fatal-error box, nor a display for the shutdown to
// speak to). Another thread that meets the break waits for the main thread to meet it too.
[[noreturn]] void display_connection_lost();

// Deletes this copy's own recovery file ("exe://recovery.relvyn-recover" for a copy running alone) when
// there is one and logs "Removed <path>" only when a file was removed; a path that does not resolve or a
// missing file is passed over silently. The recovery files of other copies are never touched.
void remove_recovery_file();

// Releases the strings and lists the application globals own.
void app_cleanup(App& app);

// True while the export context of the application globals holds an export item. The UI platform
// layer polls it while the window is minimised; the record is not used.
bool app_has_pending_exports(qui::sdl::Platform* platform);

// The end of the shutdown: recovery file (kept while the recovery offer is unanswered and after an end
// nobody asked for, `keep_recovery_file`), node registry, "Exiting ...", the application globals, then
// the services' `fini`. The asset system and the HTTP client stop before the log files, so that their
// last lines (the asset system's leak report) are still written; the log files stop before the file
// system they write through, the task system last. "Exiting ..." carries the caller's location.
void shutdown(Runtime_Services& services, App& app,
              const std::source_location& caller = std::source_location::current());

// The services' `fini` in the shutdown's order after the node registry and the application globals,
// without "Exiting ..." and without touching the recovery file (the end of the batch conversion).
void shutdown_services(Runtime_Services& services, App& app);

}  // namespace relvyn

#pragma once
// The project: the document the user edits (node graph, its own camera node, timeline clock,
// per-project settings, undo history of the graph, tags, thumbnail), its creation and deletion, its
// clock, its undo handling and clean/dirty state, and its file (one qse Object: "app_id",
// "app_version", "project_version", "tags", "thumbnail", "settings", "current_camera",
// "default_camera", "graph"). Main thread only.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "graph/graph.h"
#include "qio/replace_file.h"
#include "qse/qse.h"
#include "relvyn/nodes/node.h"
#include "relvyn/nodes/node_camera.h"
#include "relvyn/config/engine_settings.h"
#include "undo/undo.h"

namespace qui {
struct Context;  // qui/context.h
}

namespace qui::thumbnail {
struct Thumbnail;  // qui/thumbnail/thumbnail.h
}

namespace relvyn {

CORE_RECORD(Render_Quality_Settings, Shadows_resolution, Heightmap_resolution, Preset_Level);
CORE_RECORD(Project_Settings, loop_region, loop, frames_per_second, notes_text, show_notes_on_open, read_only,
            export_quality, terrain_size_in_meters, planet_resolution, meters_per_pixel);

// The settings of a new project.
Project_Settings new_project_settings();

// The format version this program writes in "project_version".
inline constexpr i64 PROJECT_FILE_VERSION = 1;

// The camera values a transition moves between (degrees; the distance in metres).
struct Camera_Transition_Values {
    f64 distance = 0;
    f64 pitch = 0;
    f64 yaw = 0;
    f64 roll = 0;
};
// An animated change of the current camera's angles about a fixed pivot (not saved in the project file).
struct Camera_Transition {
    bool active = false;
    f64 start_time = 0;                  // UI clock (seconds) at which it began; may lie in the past
    std::array<f64, 3> pivot{};          // the point the camera keeps looking at
    Camera_Transition_Values from;       // the camera's working values when it was started
    Camera_Transition_Values to;         // the targets; the distance is the starting one
};

struct Project {
    graph::Graph_Context* graph = nullptr;
    nodes::Node_Camera* default_camera = nullptr;  // not a node of the graph
    i64 current_camera = 0;
    u64 viewed_node = 0;
    u64 viewed_node_output = 0;
    std::string path;
    // The project's file as this copy last read or wrote it; none when that could not be told (no host
    // file). A save over a file that no longer is this one asks first.
    std::optional<qio::File_Identity> file_identity;
    bool playing = false;
    f64 time = 0;
    f64 last_tick = 0;
    Project_Settings settings;
    undo::Undo_Context undo;
    // Advances on every commit that stores a snapshot, every successful undo and every successful redo,
    // and never goes back, so a version seen once names one state of the history.
    i64 version = 0;
    // Time of the UI clock of the last commit, undo or redo (seconds).
    f64 last_commit_time = 0;
    i64 saved_version = 0;  // `version` at the last save or load
    // FNV-1a 64 of the graph body of a new project as created: a first snapshot with this hash is the
    // project's baseline and does not make it dirty.
    u64 baseline_hash = 0;
    bool has_baseline = false;
    std::string app_version;
    Camera_Transition camera_transition;
    i64 view_mode = 0;
    qui::thumbnail::Thumbnail* thumbnail = nullptr;
    std::vector<std::string> tags;
    // Distinct for every project made in this run (never reused, unlike the record's address), so work
    // started for one project can tell that the current project was replaced.
    u64 serial = 0;
};

// ---- Environment ------------------------------------------------------------------------------------
// What a project needs from the application. The application core installs these; until it does, the
// defaults below stand in (tests install their own).

struct Project_Environment {
    graph::Registry* registry = nullptr;  // the node registry; none: the application's
    bool play_on_load = false;
    i64 max_undo_history = undo::DEFAULT_MAX_UNDO_HISTORY;
    std::string template_project;
    // Shows a dialog with one "Okay" button; none: the message is logged.
    void (*show_dialog)(std::string_view title, std::string_view text, std::string_view detail,
                        std::string_view icon) = nullptr;
    // Ends the program with the message; none: logs it and aborts.
    void (*fatal)(std::string_view message) = nullptr;
    // The application's procedure for a newly current project.
    void (*on_project_loaded)(Project* project) = nullptr;
    // Releases and restarts the terrain engine for the project's graph (after undo or redo).
    void (*restart_engine)(Project* project) = nullptr;
    // Releases every imported model of the terrain engine (the models of a project being replaced).
    void (*release_imported_models)() = nullptr;
};

Project_Environment& project_environment();

// The current project (the application state's pointer until the application core holds it).
Project*& current_project();

// ---- Lifecycle --------------------------------------------------------------------------------------

Project* new_project_with_graph();
// Makes a new current project (template, built-in default project, or empty) and deletes the previous.
void new_default_project(bool use_builtin_default);
void delete_project(Project* project);
// Advances the clock while playing and evaluates the graph at the project time. Without `set_time`, a tick
// that differs from the last one moves the time one frame on (`frames_after`); with it, the time becomes
// the tick, a frame's own time where the tick is within 1e-5 s of it (the rounding of the clock's origin).
// A looping project's time at or past the loop end is wrapped into the loop region; a wrapped time within
// rounding of a frame is that frame's own too.
void step_project(Project* project, f64 tick, bool set_time);

// ---- The clock's frames ---------------------------------------------------------------------------------
// The project clock moves in frames of 1/60 s, the timeline's frame (the project's `frames_per_second` plays
// no part). Frame n's time is n / 60, computed as the timeline's frame box turns a typed frame into seconds,
// so a time that lands on frame n is exactly the time of a key typed at frame n: a running sum of 1/60 s
// falls just short of it (174/60 + 6 x 1/60 and 180 x 1/60 are both just under 180/60) and a key on the
// frame would hold one frame late.
inline constexpr f64 CLOCK_FRAMES_PER_SECOND = 60.0;
// The time of the frame nearest t: t x 60 to the nearest whole number (halves away from zero, the frame
// the timeline shows for t), divided by 60. NaN and infinities stay as they are.
f64 nearest_frame_time(f64 t);
// The time `frames` frames on from the frame nearest t (negative: back). From a time between two frames
// (1.2345 s, shown as frame 74) one frame on is frame 75: a step always moves the frame shown by one.
f64 frames_after(f64 t, i64 frames);
// Spaces trimmed, inner spaces to "-", "#" removed.
std::string normalize_tag(std::string_view text);
void project_add_tag(Project* project, std::string_view text);
bool project_remove_tag(Project* project, std::string_view text);
bool project_is_dirty(const Project* project);
// After a successful save: the project counts as clean. A change whose undo snapshot is still waiting for
// the input to rest is committed now, so it does not make the saved project dirty a moment later.
void project_mark_saved(Project* project);
// The project counts as dirty until its next save (a project whose only copy is not its own file).
void project_mark_unsaved(Project* project);
// A change whose undo snapshot still waits for the input to rest is committed now, for an end of the run
// that cannot wait for it (the project then counts as dirty); true when a snapshot was stored.
bool project_commit_pending_change(Project* project);

// One frame of undo handling with its inputs spelled out: commits a snapshot once input has rested
// 0.05 s, performs undo or redo, and restarts the terrain engine after a command that stepped (one that
// found nothing to step changes nothing, the engine included). True when the project changed: a
// snapshot was stored (a new project's baseline included) or undo or redo stepped.
bool handle_project_undo_redo(Project* project, f64 last_input_time, f64 now, bool undo_performed,
                              bool redo_performed);
// The frame's form: the UI context's time of the last input and current time, and whether the commands
// "undo" and "redo" were performed this frame.
bool handle_project_undo_redo(Project* project, qui::Context& ui);
// Marks as favourite every parameter of the current project's graph that differs from the file's.
void favorite_changes_against_file(std::string_view path);

// ---- File --------------------------------------------------------------------------------------------

struct Project_Load_Result {
    Project* project = nullptr;
    bool ok = false;
    std::string error;
};

// The outcome of writing a project file: a document the serializer could not complete or one larger
// than a load reads (neither written), or the file replacement's own result, which says which step failed
// and why.
struct Project_Dump_Result {
    bool ok = false;
    bool incomplete_document = false;
    u64 too_large = 0;  // the size of a document refused for being larger than MAX_PROJECT_FILE_SIZE
    qio::Replace_Result file;
    // Why it failed, for a message or a log line; empty when it succeeded.
    std::string describe() const;
};

// What a recovery file records of the work it holds, in the key "recovery" that follows "app_id": the
// name of the project (its file's base name; empty for a project without a file) and the work's
// identifier, which stays with the work when another copy of the program takes it over. A project file
// has no such key; readers that do not know it skip it.
struct Recovery_Record {
    std::string project_name;
    std::string work;
};

// Writes the project to `path` through a temporary file beside it and a rename (`qio::replace_file`), so
// that a failure leaves the old file as it was and the replaced file keeps its permissions. With
// `recovery` the file is a recovery file that records it. A document larger than MAX_PROJECT_FILE_SIZE
// is not written at all, since no load would read it back: the old file stays.
Project_Dump_Result dump_project_file(Project* project, std::string_view path,
                                      const Recovery_Record* recovery = nullptr);
// `dump_project_file` for callers that need only whether the file was written.
bool dump_project(Project* project, std::string_view path);
void serialize_project(qse::Writer* w, Project* project, const Recovery_Record* recovery = nullptr);
// The record of a recovery file, read from the file's first bytes (the record lies within its first
// RECOVERY_RECORD_READ bytes); none for a file that has none (a project file, a recovery file written by
// an earlier version) or bytes that are not a project file.
inline constexpr usize RECOVERY_RECORD_READ = 4096;
std::optional<Recovery_Record> read_recovery_record(std::span<const u8> file_start);
void dump_project_thumbnail(qse::Writer* w, Project* project);
// The largest project file that is read, and so the largest that is written. A project holds its graph
// and one JPG thumbnail of at most 8192 x 8192 pixels (imported heightmaps and models are stored by their
// paths), tens of MiB at the very most; the bound keeps a file of gigabytes, named by anyone, from being
// read into memory whole. Only texts without a bound of their own (the notes, tags, labels) make a larger
// document, and that one is refused at the save, with its reason, rather than written unreadable.
inline constexpr u64 MAX_PROJECT_FILE_SIZE = u64(256) << 20;
// Reads and parses the project file at `path`. Only a regular file of at most MAX_PROJECT_FILE_SIZE bytes
// is read (looked at first, opened without waiting): one that is not a regular file fails at once with
// the error "not a regular file", a larger one with "larger than 256 MiB", a missing one with "Failed to
// load file", and one that is there but cannot be read with that and the system's reason ("Failed to load
// file: Permission denied").
Project_Load_Result load_project(std::string_view path);
Project_Load_Result load_project_from_bytes(std::span<const u8> bytes);

// The built-in default project document.
std::span<const u8> builtin_default_project_bytes();

}  // namespace relvyn

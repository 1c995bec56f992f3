#pragma once
// The Project Settings window: what belongs to the open project rather than to its graph. Three
// sections beside a section list: General (tags, read-only copy, favourites of changed parameters, CSV
// export of the changed parameters, randomizing every parameter with a randomization range, the version
// that last saved the project), Notes (the project's notes text and its "Show on open" flag) and
// Thumbnail (the project's flipbook thumbnail: preview, clear, capture from the viewport, import from a
// PNG file, grid, frame count and frame rate).
//
// Everything runs on the main thread inside the UI pass, on the current project (`current_project()`)
// and the application globals (`application()`: dialog state, `window_to_open`).
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"
#include "qri/promise.h"

namespace qui {
struct Context;
}
namespace qui::thumbnail {
struct Thumbnail;
}
namespace qri {
struct Texture;
struct Transfer;
}
namespace graph {
struct Graph_Context;
}

namespace relvyn {

inline constexpr std::string_view PROJECT_SETTINGS_WINDOW = "Project Settings";
inline constexpr std::string_view OPEN_PROJECT_SETTINGS_COMMAND = "open-project-settings";

// Draws the window for this frame (when it is open) and performs what the user did in it.
void ui_project_settings(qui::Context& ctx);
// The command "open-project-settings" performed this frame sets `window_to_open` to the window's name.
void handle_project_settings_command(qui::Context& ctx);

// The text of the new-tag box; one for the whole program, kept until a tag is added.
std::string& project_settings_new_tag_text();

// ---- CSV export -------------------------------------------------------------------------------------

// One field of a line: quoted (inner quotes doubled) when it holds a comma, a double quote or a line
// break, and led by an apostrophe when it begins with =, +, -, @, a tab or a carriage return, so that a
// label can neither shift the columns nor be run as a spreadsheet formula.
std::string csv_field(std::string_view text);
// The lines "<node type>, <tab>, <parameter>\n" of every parameter of `graph` that differs from
// `reference`, in the order `get_all_changed_parameters` lists them. No header line.
std::string changed_parameters_csv(graph::Graph_Context* graph, graph::Graph_Context* reference);
// The "Export" button: the changed parameters against the built-in default project, written to the
// file chosen in the save-file dialog "Save CSV File".
void export_changed_parameters_csv();

// ---- Thumbnail section ------------------------------------------------------------------------------

// The viewport capture in flight; all zero when there is none.
struct Pending_Capture {
    qri::Promise promise = nullptr;
    i64 width = 0;
    i64 height = 0;
    std::span<u8> pixels;               // the transfer's bytes that receive the image
    qri::Transfer* transfer = nullptr;  // given back once the bytes were taken (or the download failed)
    u64 project_serial = 0;             // the project the capture was started for
};
Pending_Capture& pending_capture();

// Draws the Thumbnail section in the current cell.
void ui_project_settings_thumbnail(qui::Context& ctx);
// The answer of the "Clear Thumbnail" dialog: button 0 ("Clear") disposes the project's thumbnail.
void on_clear_thumbnail_dialog(void* user_data, i64 button);

// The preview cell in UI units: 128 x 128 without a thumbnail, otherwise shaped like one flipbook frame.
struct Preview_Size {
    i32 w = 128;
    i32 h = 128;
};
Preview_Size thumbnail_preview_size(const qui::thumbnail::Thumbnail* thumbnail);

// The texture coordinates of the flipbook frame shown at UI time `t` (seconds).
struct Frame_Coords {
    f64 u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    i64 frame = 0;
};
Frame_Coords thumbnail_frame_coords(const qui::thumbnail::Thumbnail& thumbnail, f64 t);

// Swaps row i with row h - 1 - i in place (rows of w x 4 bytes); nothing when the bytes are too few.
void flip_rows_rgba8(std::span<u8> pixels, i64 width, i64 height);

// Starts the download of `texture` (the viewport's final 8-bit RGBA image) into a new transfer and
// records it in `pending_capture`. False when a capture is pending or the transfer or download cannot
// be made.
bool start_thumbnail_capture(qri::Texture* texture);
// One frame of the pending capture: a completed download becomes the project's new thumbnail, a failed
// one is logged and dropped, one started for a project that was replaced since is dropped. True when
// the capture ended in this call (completed or dropped).
bool step_thumbnail_capture();

}  // namespace relvyn

#pragma once
// The viewport image-sequence export: the "Viewport Export" window, shown and hidden by the command
// "toggle-temporary-viewport-export", saves what the viewport shows as numbered PNG files. Each written
// frame moves the project time one frame of 1/60 s on, onto that frame's own time (`frames_after`): file 1
// shows the time at Start, file n the frame n - 1 frames after the one shown then. Between two frames the
// window waits a wall-clock "Step Time" (UI clock) so the terrain engine can refine the image at the new
// time. Main thread only.
#include <string>
#include <string_view>

#include "core/types.h"
#include "qui/number_textbox.h"

namespace qui {
struct Context;
}
namespace qri {
struct Context;
struct Texture;
}  // namespace qri
namespace qam {
struct Context;
}

namespace relvyn {

inline constexpr std::string_view VIEWPORT_EXPORT_WINDOW = "Viewport Export";
inline constexpr std::string_view TOGGLE_VIEWPORT_EXPORT = "toggle-temporary-viewport-export";
inline constexpr std::string_view VIEWPORT_EXPORT_DEFAULT_PATH = "out_####.png";
inline constexpr f64 VIEWPORT_EXPORT_DEFAULT_STEP = 3.0;
// How many replays the wait for one download may drive before the frame counts as failed.
inline constexpr i64 VIEWPORT_EXPORT_MAX_REPLAYS = 1000;

// The export's state for the whole run; saved nowhere.
struct Viewport_Export_State {
    bool visible = false;
    bool initialized = false;  // the first-show defaults were applied
    bool exporting = false;
    std::string path;            // file-name pattern: each run of '#' takes the frame number
    f64 step_time = 0;           // seconds between two written frames
    i64 end_frame = 0;           // "Length": frames to write; 0 means no end
    i64 frame = 0;               // the next frame to write, from 1
    f64 last_time = 0;           // UI clock at the previous tick; 0: not yet taken
    f64 time_until_capture = 0;  // wait left before the next frame; may become negative
    std::string error;           // why the last export stopped on a failed write; cleared by Start
};
Viewport_Export_State& viewport_export_state();

// The file name of `frame`: the pattern with every "#####", then "####", "###", "##" and "#" replaced by
// the frame number zero-padded to that width (never cut).
std::string viewport_export_file_name(std::string_view pattern, i64 frame);

// The window's "Status" and "Time Remaining" texts.
std::string viewport_export_status_text(const Viewport_Export_State& state);
std::string viewport_export_time_text(const Viewport_Export_State& state);

enum class Viewport_Export_Result : u8 {
    Written,
    Not_Ready,  // no staging transfer or no promise was free: nothing was waited for; try again later
    Failed,     // nothing (or no complete file) was written; `message` says why
};
struct Viewport_Export_Outcome {
    Viewport_Export_Result result = Viewport_Export_Result::Failed;
    std::string message;
};

// Downloads the 8-bit RGBA texture (driving the render interface's replay until the download is done,
// at most `VIEWPORT_EXPORT_MAX_REPLAYS` times), flips it to top row first and writes it through the
// asset system's "PNG" writer to the host path `file_name` (a relative name resolves against the working
// directory), waiting for the write's outcome.
Viewport_Export_Outcome export_viewport_to_png(qri::Context* qri_ctx, qam::Context* assets, qri::Texture* texture,
                                               std::string_view file_name);
// The same for the viewport's final image, the terrain engine's `main_render`.
Viewport_Export_Outcome export_viewport_to_png(std::string_view file_name);

// The procedure that writes one frame; tests replace it. Defaults to the form above.
using Viewport_Export_Proc = Viewport_Export_Outcome (*)(std::string_view file_name);
Viewport_Export_Proc& viewport_export_proc();

// An integer field's typed text: an expression whose finite value is truncated toward zero and kept
// within the 64-bit range; anything else is refused.
qui::Integer_Parse_Result parse_integer_expression(std::string_view text);

// One frame: the command, the export's tick (while shown) and the window.
void ui_temporary_viewport_export(qui::Context& ctx);

}  // namespace relvyn

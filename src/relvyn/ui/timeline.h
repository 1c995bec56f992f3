#pragma once
// The timeline panel: times shown and edited in frames or seconds.
//
// Every time of the project (play position, loop region, key positions) is held in seconds. The timeline
// shows it in frames or in seconds as `use_frame_units` chooses; a frame is always 1/60 s there, whatever
// the project's own `frames_per_second` says (that one is only saved and loaded with the project).
#include <string_view>

#include "core/types.h"
#include "qui/options.h"

namespace qui {
struct Context;
}

namespace relvyn {

// The timeline's fixed frame rate.
inline constexpr f64 timeline_frames_per_second = 60.0;

// The whole frame number of time t (seconds): t x 60 rounded to the nearest integer, halves away from
// zero. Saturates to the 64-bit range; a NaN time is frame 0.
i64 seconds_to_frames(f64 t);

// A compact number box in the next layout cell that shows *time in the timeline's unit ("frames"/"seconds",
// or "f"/"s" in a cell of 80 pixels or less at UI scale 1) and writes an edited value back (0 to 1,000,000
// frames or seconds unless `opts` allow going past a bound). An untouched box never rewrites the time, so a
// time between two frames stays as it is until the user edits it.
void time_display(qui::Context& ctx, std::string_view label, f64* time, qui::Widget_Opts opts = {});

}  // namespace relvyn

#pragma once
// Motion toward a target that follows the time that passed, not the number of frames drawn: a step that
// moved a fixed share of the remaining distance every frame crawled on slow frames (30 % a frame is four
// seconds of motion at 400 ms a frame), while the hand waited for it to stop.
#include "core/types.h"

namespace qui {

// The time after which such a motion is at rest whatever the frame rate: a target that has not changed
// for this long has been reached.
inline constexpr f64 motion_rest_seconds = 0.3;

// The frames at 60 per second that `seconds` make, a whole number when within a thousandth of a frame
// of one (a clock's reading is never exact): so that a step per frame scaled by it is, at 60 frames a
// second, the step itself.
f64 frames_at_60(f64 seconds);

// `from` moved toward `to` as a motion that moves the share `take` of the remaining distance every frame
// at 60 frames a second does in `seconds`: for a frame of a 60th of a second (`frames_at_60` 1) the
// per-frame step itself, (1 - take) x from + take x to; otherwise the remaining distance shrinks by
// (1 - take)^frames. No time, no motion.
f64 approach(f64 from, f64 to, f64 take, f64 seconds);

}  // namespace qui

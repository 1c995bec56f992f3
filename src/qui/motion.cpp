#include "qui/motion.h"

#include <cmath>

namespace qui {

f64 frames_at_60(f64 seconds) {
    const f64 frames = seconds * 60.0;
    const f64 whole = std::round(frames);
    return whole >= 1.0 && std::abs(frames - whole) < 1e-3 ? whole : frames;
}

f64 approach(f64 from, f64 to, f64 take, f64 seconds) {
    if (!(seconds > 0)) return from;
    const f64 frames = frames_at_60(seconds);
    // One frame at 60 per second: the same arithmetic as the per-frame step, so its results are exact.
    if (frames == 1.0) return (1.0 - take) * from + take * to;
    const f64 keep = std::pow(1.0 - take, frames);
    return keep * from + (1.0 - keep) * to;
}

}  // namespace qui

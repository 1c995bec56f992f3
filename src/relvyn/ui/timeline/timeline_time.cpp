// Time units of the timeline and the time box.
#include <cmath>
#include <limits>

#include "qui/context.h"
#include "qui/layout.h"
#include "qui/number_drag.h"
#include "qui/style.h"
#include "relvyn/app/app.h"
#include "relvyn/config/settings.h"
#include "relvyn/ui/timeline/timeline.h"

namespace relvyn {

namespace {

// t x 60 to the nearest whole number, halves away from zero (std::round), as an f64.
f64 frames_of(f64 t) { return std::round(t * timeline_frames_per_second); }

// The largest time the box edits, in frames or seconds.
constexpr f64 time_box_max = 1'000'000.0;

}  // namespace

i64 seconds_to_frames(f64 t) {
    const f64 f = frames_of(t);
    if (std::isnan(f)) return 0;
    // 2^63 is exactly representable; anything at or past it does not fit an i64.
    constexpr f64 limit = 9223372036854775808.0;
    if (f >= limit) return std::numeric_limits<i64>::max();
    if (f < -limit) return std::numeric_limits<i64>::min();
    return i64(f);
}

void time_display(qui::Context& ctx, std::string_view label, f64* time, qui::Widget_Opts opts) {
    if (!time) return;
    // 1. The number box takes exactly this cell.
    const qui::Rect cell = qui::layout_next(ctx, true);
    qui::layout_queue_rect(ctx, cell);
    const bool wide = cell.w > qui::resolve_unit(ctx, qui::Unit(80));
    // The box edits a copy; only a reported change (a committed edit) writes the time back, so neither an
    // untouched box nor the box's own clamp of an out-of-range time rewrites it.
    const auto changed = [](qui::Widget_Result r) {
        return r.has(qui::Widget_Result::Submit) || r.has(qui::Widget_Result::Change);
    };
    if (application().settings.use_frame_units) {
        // 2. In frames.
        f64 f = frames_of(*time);
        const qui::Number_Field_Result r =
            qui::number_field(ctx, label, &f, wide ? "frames" : "f", 0, time_box_max, "%.0f", opts);
        if (changed(r.bits)) *time = f / timeline_frames_per_second;
    } else {
        // 3. In seconds.
        f64 s = *time;
        const qui::Number_Field_Result r =
            qui::number_field(ctx, label, &s, wide ? "seconds" : "s", 0, time_box_max, "%v", opts);
        if (changed(r.bits)) *time = s;
    }
}

}  // namespace relvyn

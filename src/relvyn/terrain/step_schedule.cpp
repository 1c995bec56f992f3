/*
 * Turns timer results into a cost per step and a share of the frame for steps. The step count
 * stored at a frame's end divides the next new timer result. The caller raises s.steps itself as
 * steps start.
 */
#include "relvyn/terrain/step_schedule.h"

#include <algorithm>

#include "relvyn/terrain/engine.h"

namespace relvyn::terrain {

void step_schedule_note_input(Step_Schedule& s, bool input, f64 now_s) {
    if (input) s.last_input_s = now_s;
    s.hand = s.last_input_s >= 0 && now_s - s.last_input_s <= HAND_LINGER_S;
}

void step_schedule_begin_frame(Step_Schedule& s, f64 frame_ms, u64 timer_issues, f64 timer_issue_ms, bool view_drawn) {
    if (timer_issues != s.timer_issues_seen) {
        s.timer_issues_seen = timer_issues;
        if (s.timed_steps > 0 && timer_issue_ms >= 0) {
            s.ms_per_step = timer_issue_ms / (f64)s.timed_steps;
            if (frame_ms > 0 && (!view_drawn || !(s.rest_ms > 0))) {
                const f64 rest = std::clamp(frame_ms - timer_issue_ms, 0.0, HAND_REST_MAX_MS);
                // From a rest of 40 ms, a measured 60 gives 45.
                s.rest_ms = s.rest_ms > 0 ? s.rest_ms + (rest - s.rest_ms) * HAND_REST_SMOOTHING : rest;
            }
        }
        s.timed_steps = 0;
    }
    s.share_ms = std::max(0.0, HAND_FRAME_TARGET_MS - s.rest_ms);
    s.steps = 0;
}

f64 step_schedule_taken_ms(const Step_Schedule& s, i64 steps) { return (f64)steps * s.ms_per_step; }

bool step_may_start(const Step_Schedule& s, f64 budget, i64 invocations, i64 dispatches) {
    if (!terrain_budget_allows_step(budget, invocations, dispatches)) return false;
    if (!s.hand || s.steps == 0 || !(s.ms_per_step > 0)) return true;
    // With a 60 ms share and 25 ms steps, the third starts at 50 and the fourth is refused at 75.
    return step_schedule_taken_ms(s, s.steps) < s.share_ms;
}

void step_schedule_end_frame(Step_Schedule& s, bool timed) {
    // A frame without timed steps keeps the earlier count for a result still to come.
    if (timed && s.steps > 0) s.timed_steps = s.steps;
}

}  // namespace relvyn::terrain

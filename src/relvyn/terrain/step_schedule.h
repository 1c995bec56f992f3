#pragma once
// How many of the terrain engine's steps a frame runs. Without a hand on the program the work budget
// alone decides (invocations and dispatches, `terrain_budget_allows_step`). While a hand is on it (the
// frame received input, or one did within HAND_LINGER_S before it) the interface comes first: the steps
// also stop once they have taken the share of the frame that keeps it within HAND_FRAME_TARGET_MS. The
// step that crosses the share still runs whole, and the frame's first step always runs, so the engine
// keeps moving while the hand stays.
//
// The steps' time is what the "Terrain steps" timer measured when the frame before replayed them: on a
// driver that runs a dispatch on the CPU as it is issued (llvmpipe) that is their whole cost, which
// gives a cost per step and, with the frame's time, the rest of the frame. (A cost per invocation was
// tried first: Fluvial Erosion's steps take 11 to 210 ms on five cores with invocation counts that do
// not follow, so a frame after a costly step of few invocations stopped at one step.) On a driver that
// only queues the dispatches the measured time is small, the share is never reached, and the invocation
// count bounds the steps as it does without a hand.
//
// Pure procedures on a plain record: the engine calls them, the tests drive them with tables.
#include "core/types.h"

namespace relvyn::terrain {

// A frame within this many seconds after a frame that received input still has the hand on it.
inline constexpr f64 HAND_LINGER_S = 0.5;
// The frame time aimed at while a hand is on the program. On five busy cores of the development machine
// the rest of a frame is 40-60 ms and a Fluvial Erosion step 11-210 ms: frames of 100-160 ms with two or
// three steps each (a median of 146 ms), where the budget alone ran twelve in 700-800 ms frames; a
// picture of the terrain's progress, once a second meanwhile, adds 150-250 ms to its frame.
inline constexpr f64 HAND_FRAME_TARGET_MS = 100.0;
// The rest of the frame follows each new measurement by this share of the difference.
inline constexpr f64 HAND_REST_SMOOTHING = 0.25;
// A frame's rest counts for at most this much: a frame held up for seconds (a dialog, a file written)
// moves the estimate no further.
inline constexpr f64 HAND_REST_MAX_MS = 1000.0;

struct Step_Schedule {
    // The hand: the clock (seconds) of the last frame that received input (negative: none yet), and
    // whether the current frame has the hand on it.
    f64 last_input_s = -1;
    bool hand = false;
    // The frame answers input (the application says so: it or one of the two frames before received
    // input, or input waits to be taken): the final render draws no refinement of an unchanged view in
    // such a frame, so that what the input does shows within the frames it needs, each as short as the
    // interface's own (terrain_render.cpp). A restart's first sample, the picture of a change, still draws.
    bool answering = false;
    // What the measurements say: milliseconds a step takes (0: not measured), the smoothed rest of the
    // frame (0: not measured), and this frame's share for the steps.
    f64 ms_per_step = 0;
    f64 rest_ms = 0;
    f64 share_ms = HAND_FRAME_TARGET_MS;
    // Steps started in the current frame.
    i64 steps = 0;
    // For the next measurement: the timer's issue count when last looked at, and the steps of the last
    // frame whose steps it timed (0: none timed since).
    u64 timer_issues_seen = 0;
    i64 timed_steps = 0;
};

// Notes the frame's input: `input` says whether the frame received input, `now_s` is its clock.
void step_schedule_note_input(Step_Schedule& s, bool input, f64 now_s);

// The start of a frame's steps: takes in the timer's newest figures (`timer_issues`, the number of
// replays it timed, and `timer_issue_ms`, the newest one's time) when they are new, with `frame_ms`,
// the time of the frame they belong to, and sets the frame's share. `view_drawn`: that frame drew the
// 3D view. Its rest then holds a picture, paced by the final render's own budget (every 0.4 s while
// the terrain changes, a third of the frames or fewer): the share is sized for the frames between
// them, so such a frame's rest is taken only while none is known.
void step_schedule_begin_frame(Step_Schedule& s, f64 frame_ms, u64 timer_issues, f64 timer_issue_ms,
                               bool view_drawn);

// Whether the frame's next step may start, with `invocations` and `dispatches` recorded so far in the
// frame, `s.steps` started, and `budget` the engine's work budget.
bool step_may_start(const Step_Schedule& s, f64 budget, i64 invocations, i64 dispatches);

// The time of `steps` steps at the measured cost.
f64 step_schedule_taken_ms(const Step_Schedule& s, i64 steps);

// The end of the frame's steps (`s.steps` of them); `timed`: the timer timed them.
void step_schedule_end_frame(Step_Schedule& s, bool timed);

}  // namespace relvyn::terrain

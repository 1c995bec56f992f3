// The schedule of the terrain engine's steps: how many a frame runs with and without a hand on the
// program. Each frame is run the way the pull runs it: a step starts while `step_may_start` says so, and
// the next frame takes in what the "Terrain steps" timer measured of this one.
#include <gtest/gtest.h>

#include "relvyn/terrain/step_schedule.h"

namespace {

using namespace relvyn::terrain;

constexpr i64 MIB = i64{1} << 20;

// What a machine's frames cost: each step's invocations and time, and the rest of the frame.
struct Machine {
    i64 step_invocations = 0;
    f64 step_ms = 0;  // what the timer measures of one step (little on a driver that only queues them)
    f64 rest_ms = 0;
};

// One frame of the pull at `budget`: the steps the schedule lets start, one after the other.
i64 run_steps(Step_Schedule& s, f64 budget, const Machine& m) {
    i64 invocations = 0, dispatches = 0;
    while (step_may_start(s, budget, invocations, dispatches) && s.steps < 1000) {
        s.steps += 1;
        invocations += m.step_invocations;
        dispatches += 1;
    }
    return s.steps;
}

// A run of frames on one schedule, as the engine drives it: the frame's input noted, the timer's figures
// of the frame before taken in (its steps' time, and its whole time with the rest of the frame), the
// steps, and the end of the frame's steps (timed whenever the machine's steps take time to issue).
struct Session {
    Step_Schedule s;
    Machine m;
    f64 budget = 0.1;
    bool timed = true;
    u64 issues = 0;
    i64 last_steps = 0;

    // Every `picture_every`-th frame (0: none) draws a picture of the view that costs `picture_ms` more.
    i64 picture_every = 0;
    f64 picture_ms = 0;
    i64 frames = 0;
    bool last_drew = false;

    i64 frame(f64 clock_s, bool input) {
        step_schedule_note_input(s, input, clock_s);
        const f64 steps_ms = f64(last_steps) * m.step_ms;
        step_schedule_begin_frame(s, steps_ms + m.rest_ms + (last_drew ? picture_ms : 0.0), issues, steps_ms,
                                  last_drew);
        last_drew = picture_every > 0 && ++frames % picture_every == 0;
        last_steps = run_steps(s, budget, m);
        step_schedule_end_frame(s, timed);
        if (timed && last_steps > 0) ++issues;  // the frame's replay, seen by the next frame
        return last_steps;
    }
};

// Five cores of the development machine while Fluvial Erosion computes: steps of about 0.9 Mi
// invocations, 18 ms each, and 24 ms for the rest of the frame (every third frame also draws a picture
// of the progress, which the share leaves out). The target leaves the steps 76 ms: four
// steps take 72 ms, the fifth starts below the share, crosses it and runs whole (90 ms). Alone, the
// budget at its floor (0.1: ten Mi invocations) runs twelve: eleven take 9.9 Mi, the twelfth crosses.
TEST(EngineStepSchedule, AHandOnTheProgramLeavesTheStepsTheirShareOfTheFrame) {
    static_assert(HAND_FRAME_TARGET_MS == 100.0 && HAND_LINGER_S == 0.5, "the table's figures assume these");
    Session run;
    run.m = {MIB * 9 / 10, 18.0, 24.0};
    run.picture_every = 3;  // a picture of the progress costs 300 ms more: the share is the other frames'
    run.picture_ms = 300;
    struct Row {
        f64 clock_s;
        bool input;
        bool hand;
        i64 steps;
        const char* what;
    };
    const Row rows[] = {
        {10.0, false, false, 12, "no input yet: the budget alone (nothing measured yet either)"},
        {10.25, false, false, 12, "still no input"},
        {10.5, true, true, 5, "a frame with input: four steps under the share, the fifth crosses it"},
        {10.625, true, true, 5, "input again"},
        {10.75, false, true, 5, "0.125 s after the last input"},
        {11.125, false, true, 5, "0.5 s after it, to the frame"},
        {11.1875, false, false, 12, "0.5625 s after it: the budget alone, as without a hand"},
        {11.5, false, false, 12, "later still"},
        {11.75, true, true, 5, "a pointer move: a hand again"},
        {12.375, false, false, 12, "0.625 s after it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const i64 steps = run.frame(row.clock_s, row.input);
        EXPECT_EQ(run.s.hand, row.hand);
        EXPECT_EQ(steps, row.steps);
        if (row.hand && run.s.ms_per_step > 0) {
            // The last step started below the share and ended past it.
            EXPECT_LT(step_schedule_taken_ms(run.s, steps - 1), run.s.share_ms);
            EXPECT_GE(step_schedule_taken_ms(run.s, steps), run.s.share_ms);
        }
    }
    EXPECT_NEAR(run.s.ms_per_step, 18.0, 1e-9);
    EXPECT_NEAR(run.s.rest_ms, 24.0, 1e-9);
    EXPECT_NEAR(run.s.share_ms, 76.0, 1e-9);
}

// The other machines and drivers, each from a fresh schedule with the hand on from the first frame.
TEST(EngineStepSchedule, AtLeastOneStepAFrameAndTheBudgetAloneWhereTimeIsNotMeasured) {
    struct Row {
        const char* what;
        Machine m;
        bool timed;
        f64 budget;
        i64 first_frame;  // steps of the first frame: nothing measured yet
        i64 later;        // steps of the frames after it
    };
    const Row rows[] = {
        {"two slow cores: the rest of the frame alone is over the target, one step a frame",
         {MIB * 9 / 10, 60.0, 140.0}, true, 0.1, 12, 1},
        {"the rest just under the target: the first step crosses the share, the second does not start",
         {MIB * 9 / 10, 18.0, 95.0}, true, 0.1, 12, 1},
        {"a driver that queues the dispatches: their issue takes little, the budget bounds them",
         {MIB * 9 / 10, 0.05, 24.0}, true, 0.1, 12, 12},
        {"the budget's bound comes first: a hand never adds steps",
         {MIB * 9 / 10, 2.0, 24.0}, true, 0.1, 12, 12},
        {"at a budget of 1: a hundred Mi, but the share still stops steps at 76 ms",
         {MIB * 9 / 10, 18.0, 24.0}, true, 1.0, 112, 5},
        {"no timer (no steps timed): the budget alone", {MIB * 9 / 10, 18.0, 24.0}, false, 0.1, 12, 12},
        {"the dispatch cap: at most 300 a frame with or without a hand", {1, 0.01, 24.0}, true, 1.0, 300, 300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Session run;
        run.m = row.m;
        run.timed = row.timed;
        run.budget = row.budget;
        EXPECT_EQ(run.frame(1.0, true), row.first_frame);
        for (int i = 1; i <= 3; ++i) {
            EXPECT_TRUE(run.s.hand);
            EXPECT_EQ(run.frame(1.0 + 0.1 * i, i == 2), row.later);
        }
    }
}

// A restarted engine's new timer counts from 1 again; a frame whose replay was not timed adds nothing;
// a frame held up for seconds moves the rest of the frame by at most its bound; the cost is per step,
// whatever the steps' invocations.
TEST(EngineStepSchedule, MeasurementsComeOnlyFromTimedFramesWithSteps) {
    Step_Schedule s;
    step_schedule_note_input(s, true, 5.0);
    step_schedule_begin_frame(s, 50, 7, 30, false);  // issues moved, but no timed frame before: nothing learnt
    EXPECT_EQ(s.ms_per_step, 0.0);
    EXPECT_EQ(s.share_ms, HAND_FRAME_TARGET_MS);
    s.steps = 2;
    step_schedule_end_frame(s, true);
    step_schedule_begin_frame(s, 70, 7, 30, false);  // the same issue count: the frame's replay is not in yet
    EXPECT_EQ(s.ms_per_step, 0.0);
    EXPECT_EQ(s.steps, 0);
    step_schedule_begin_frame(s, 70, 8, 30, false);
    EXPECT_NEAR(s.ms_per_step, 15.0, 1e-9);
    EXPECT_NEAR(s.rest_ms, 40.0, 1e-9);
    EXPECT_NEAR(s.share_ms, 60.0, 1e-9);
    step_schedule_end_frame(s, true);  // a frame whose pull ran no step
    step_schedule_begin_frame(s, 90, 9, 5, false);
    EXPECT_NEAR(s.ms_per_step, 15.0, 1e-9);
    s.steps = 1;
    step_schedule_end_frame(s, false);  // steps not timed (no timer)
    step_schedule_begin_frame(s, 90, 10, 5, false);
    EXPECT_NEAR(s.ms_per_step, 15.0, 1e-9);
    s.steps = 1;
    step_schedule_end_frame(s, true);
    step_schedule_begin_frame(s, 500, 11, 25, true);  // a frame that drew the view: its rest is not the steps'
    EXPECT_NEAR(s.ms_per_step, 25.0, 1e-9);
    EXPECT_NEAR(s.rest_ms, 40.0, 1e-9);
    s.steps = 1;
    step_schedule_end_frame(s, true);
    step_schedule_begin_frame(s, 6000, 12, 20, false);  // a frame held up: its rest counts as 1000 ms
    EXPECT_NEAR(s.ms_per_step, 20.0, 1e-9);
    EXPECT_NEAR(s.rest_ms, 40.0 + (HAND_REST_MAX_MS - 40.0) * HAND_REST_SMOOTHING, 1e-9);
    EXPECT_EQ(s.share_ms, 0.0);
    Step_Schedule first;
    first.steps = 1;
    step_schedule_end_frame(first, true);
    step_schedule_begin_frame(first, 300, 1, 20, true);  // while no rest is known, a drawing frame's counts
    EXPECT_NEAR(first.rest_ms, 280.0, 1e-9);
}

// Steps of very different invocation counts: the share counts steps at their measured time.
TEST(EngineStepSchedule, TheShareCountsStepsWhateverTheirInvocations) {
    Session run;
    run.m = {MIB / 64, 18.0, 24.0};  // a costly step of few invocations
    EXPECT_EQ(run.frame(1.0, true), 300);  // nothing measured: the budget's dispatch cap
    EXPECT_EQ(run.frame(1.1, false), 5);
    run.m = {MIB * 4, 18.0, 24.0};  // steps of many: the budget's ten Mi stop them first, at 54 ms
    EXPECT_EQ(run.frame(1.2, false), 3);
}

}  // namespace

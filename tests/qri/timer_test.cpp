// GPU timers (measurements, average, deferred release) and the frame timer on a hand-driven clock.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "frame_fixtures.h"

namespace {

using namespace qri;
using qri_test::live;
using qri_test::Manual_Clock;
using qri_test::Started_Context;

std::vector<f64> times(const std::vector<Timer_Sample>& list) {
    std::vector<f64> out;
    for (const auto& s : list) out.push_back(s.time);
    return out;
}

TEST(Timer, CreationRecordsAnInitializeAndReleaseWaitsForTheFrame) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    execute(ctx);
    Timer* a = create_timer(ctx, "Erosion");
    Timer* b = create_timer(ctx, "Erosion");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->smoothing, 0.1);
    EXPECT_EQ(a->average, 0.0);
    EXPECT_EQ(a->ctx, ctx);
    EXPECT_EQ(label_text(a->label), "Erosion (0)");
    EXPECT_EQ(label_text(b->label), "Erosion (1)");
    EXPECT_EQ(ctx->stat_initializations[0], 2u);
    auto recs = qri_test::records(ctx->command_buffers.back());
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(payload_as<Command_Initialize>(recs[1])->resource.handle, b);
    EXPECT_EQ(payload_as<Command_Initialize>(recs[1])->resource.tag, Resource_Tag::TIMER);
    EXPECT_EQ(timers(ctx), (std::vector<Timer*>{a, b}));

    timer_add_sample(a, {1.0, 4.0});
    destroy_timer(a);
    EXPECT_EQ(live(ctx->timer_pool), 2);  // alive until the frame has run
    EXPECT_EQ(a->history.size(), 1u);
    execute(ctx);
    EXPECT_EQ(live(ctx->timer_pool), 1);
    EXPECT_EQ(label_text(b->label), "Erosion");
    EXPECT_EQ(timers(ctx), std::vector<Timer*>{b});

    // No room for the Initialize: nil, and nothing is left behind.
    ctx->command_buffers.back().offset = (u64)ctx->command_buffers.back().data_len - 64;
    i64 labels = live(ctx->label_pool);
    EXPECT_EQ(create_timer(ctx, "Late"), nullptr);
    EXPECT_EQ(live(ctx->timer_pool), 1);
    EXPECT_EQ(live(ctx->label_pool), labels);
    ctx->command_buffers.back().offset = 0;
    destroy_timer(b);
}

TEST(Timer, AverageMovesATenthOfTheWayTowardsEachMeasurement) {
    Timer timer;
    timer_init(&timer);
    timer_add_sample(&timer, {0.0, 10.0});
    EXPECT_DOUBLE_EQ(timer.average, 1.0);
    timer_add_sample(&timer, {0.1, 10.0});
    EXPECT_DOUBLE_EQ(timer.average, 1.9);
    timer_fini(&timer);
    EXPECT_TRUE(timer.history.empty());
}

TEST(Timer, KeepsFiveSecondsInArrivalAndDurationOrder) {
    Timer timer;
    timer_init(&timer);
    const f64 durations[] = {3, 1, 4, 1, 5, 9, 2};
    for (int t = 0; t <= 6; ++t) timer_add_sample(&timer, {(f64)t, durations[t]});
    // The measurement at 0 is more than five seconds older than the one at 6; the one at 1 is not.
    EXPECT_EQ(times(timer.history), (std::vector<f64>{1, 2, 3, 4, 5, 6}));
    std::vector<f64> sorted_durations;
    for (const auto& s : timer.sorted_history) sorted_durations.push_back(s.duration);
    EXPECT_EQ(sorted_durations, (std::vector<f64>{1, 1, 2, 4, 5, 9}));
    // Of two equal durations the later one comes first.
    EXPECT_EQ(timer.sorted_history[0].time, 3.0);
    EXPECT_EQ(timer.sorted_history[1].time, 1.0);
    timer_fini(&timer);
}

// ---- Frame timer ---------------------------------------------------------------------------------------

class Frame_Timer_Test : public ::testing::Test {
protected:
    void SetUp() override {
        clock.ticks = 10 * clock.frequency;
        frame_clock = clock.clock();
        timer.clock = &frame_clock;
        frame_timer_init(&timer);
    }
    void TearDown() override { frame_timer_fini(&timer); }
    // Advances the counter by `ms` milliseconds and runs one frame.
    bool frame(f64 ms) {
        clock.ticks += (u64)(ms * 1e6);
        return frame_timer_update(&timer);
    }

    Manual_Clock clock;
    Frame_Clock frame_clock;
    Frame_Timer timer;
};

TEST_F(Frame_Timer_Test, InitReadsTheClockAndSetsNoCap) {
    EXPECT_EQ(timer.frequency, 1000000000u);
    EXPECT_DOUBLE_EQ(timer.resolution, 1e-9);
    EXPECT_EQ(timer.last_frame_ticks, 10000000000u);
    EXPECT_EQ(timer.max_frame_ticks, -1.0f);
    frame(5);
    EXPECT_EQ(timer.target_ticks, 0u);
    EXPECT_TRUE(clock.delays.empty());
    EXPECT_DOUBLE_EQ(timer.delta_time, 0.005);
    EXPECT_EQ(timer.frame_number, 1u);
}

TEST_F(Frame_Timer_Test, TheFirstPeriodReportsItsShortestFrameNotZero) {
    // The first period began at counter 0, so it ends with the first frame.
    EXPECT_TRUE(frame(5));
    EXPECT_EQ(timer.frame_min, 5000000u);
    EXPECT_EQ(timer.frame_max, 5000000u);
    EXPECT_EQ(timer.frames_per_second, 1u);
    EXPECT_EQ(timer.min_ticks, timer.frequency);  // later periods start from the frequency
}

TEST_F(Frame_Timer_Test, SteadyFramesOfTwentyMillisecondsGiveFiftyPerSecond) {
    ASSERT_TRUE(frame(20));
    int frames = 0;
    bool ended = false;
    while (!ended && frames < 100) {
        ended = frame(20);
        ++frames;
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(timer.frames_per_second == 50u || timer.frames_per_second == 51u) << timer.frames_per_second;
    EXPECT_FLOAT_EQ(timer.frame_average, 20.0f);
    EXPECT_EQ(timer.frame_min, 20000000u);
    EXPECT_EQ(timer.frame_max, 20000000u);
    EXPECT_EQ(timer.frame_count, 0u);
    EXPECT_NEAR(timer.time, 1.02, 1e-9);
    ASSERT_FALSE(timer.frame_times.empty());
    EXPECT_DOUBLE_EQ(timer.frame_times.back().duration, 20.0);
    EXPECT_EQ(timer.frame_times.size(), timer.sorted_frame_times.size());
}

TEST_F(Frame_Timer_Test, ACappedFrameSleepsWholeMillisecondsUntilItsTarget) {
    const u64 T = 50 * timer.frequency;
    timer.max_frame_ticks = 16666666.0f;
    timer.last_second_ticks = T;
    timer.frame_count = 2;  // the next frame is the period's third
    timer.last_frame_ticks = T + 30000000;
    clock.ticks = T + 40000000;
    frame_timer_update(&timer);
    EXPECT_EQ(timer.target_ticks, T + 49999998);
    EXPECT_EQ(clock.delays, std::vector<u32>{9});  // 9.999998 ms, truncated
    EXPECT_EQ(timer.current_ticks, T + 49000000);
    EXPECT_LT(timer.current_ticks, timer.target_ticks);
    EXPECT_DOUBLE_EQ(timer.delta_time, 0.019);   // the sleep counts in the frame's time
    EXPECT_EQ(timer.max_ticks, 10000000u);       // but not in its measured length
    EXPECT_DOUBLE_EQ(timer.average_ticks, 19000000.0);

    // A frame that arrives after its target does not sleep.
    clock.ticks = T + 80000000;
    frame_timer_update(&timer);
    EXPECT_EQ(timer.target_ticks, T + 66666664);
    EXPECT_EQ(clock.delays.size(), 1u);
}

TEST_F(Frame_Timer_Test, AnythingButAPositiveCapMeansNoCap) {
    for (f32 cap : {-1.0f, std::numeric_limits<f32>::quiet_NaN(), 0.0f, -5.0f}) {
        timer.max_frame_ticks = cap;
        timer.last_second_ticks = 0;
        frame(1);
        EXPECT_EQ(timer.target_ticks, 0u) << cap;
    }
    EXPECT_TRUE(clock.delays.empty());
}

}  // namespace

// The final render's per-frame budget on the CPU side: the budget from the rest of the frame, the pixel
// size of a first sample and the rows of a band from a measured cost, the measurements it takes in, and
// the slices of samples across frames with the counters they advance.
#include <gtest/gtest.h>

#include <vector>

#include "relvyn/terrain/terrain_render_budget.h"

namespace {

using namespace relvyn::terrain;

TEST(Final_Budget, BudgetStepAndRowsFollowTheMeasuredCostWithinTheirBounds) {
    // The budget: three times the rest of the frame, within [24, 1000] ms.
    struct Budget_Case {
        f64 other_ms, budget_ms;
    };
    for (const Budget_Case& c : std::vector<Budget_Case>{{0, 24}, {-5, 24}, {5, 24}, {10, 30}, {20, 60}, {300, 900}, {500, 1000}}) {
        SCOPED_TRACE(c.other_ms);
        EXPECT_DOUBLE_EQ(final_budget_ms(c.other_ms), c.budget_ms);
    }

    // A 1000 x 600 view: the first sample's pixel size is the finest whose rays fit the budget, and a
    // band is the whole groups of 8 rows the budget affords, one group at least, every row at most.
    struct Case {
        f64 ms_per_ray, budget_ms;
        u32 step, rows;
    };
    const Case cases[] = {
        {0, 40, FINAL_UNMEASURED_STEP, 600},  // nothing measured: a cheap first sample, whole samples after
        {1e-5, 40, 1, 600},                   // 6 ms a sample: every sample whole, as on a fast GPU
        {1e-4, 40, 2, 400},                   // 60 ms a sample: 2 x 2 first, bands of 400 rows
        {1e-3, 40, 4, 40},                    // 600 ms: 150 x 250 rays fit 37.5 ms
        {1e-3, 100, 3, 96},                   // 100 / (1e-3 x 1000) = 100 rows, rounded down to groups of 8
        {1e-3, 7.5, 10, 8},                   // 9 x 9 needs 7.504 ms; 7.5 rows: one group all the same
        {1.0, 40, FINAL_MAX_STEP, 8},         // nothing fits: the coarsest size and the smallest band
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms_per_ray << " ms a ray, " << c.budget_ms << " ms");
        EXPECT_EQ(final_first_step(1000, 600, c.ms_per_ray, c.budget_ms), c.step);
        EXPECT_EQ(final_band_rows(1000, 600, c.ms_per_ray, c.budget_ms), c.rows);
    }
    // A view lower than a group of rows is one band; no view, no rows.
    EXPECT_EQ(final_band_rows(1000, 5, 1.0, 1.0), 5u);
    EXPECT_EQ(final_band_rows(1000, 0, 1.0, 1.0), 0u);
}

TEST(Final_Budget, MeasurementsPairWithTheirDispatchesAndMoveTheEstimateByAQuarter) {
    Final_Progress p;
    final_note_dispatch(p, 1, 1000);
    final_note_dispatch(p, 2, 4000);
    // The CPU time of issue 2 (4000 rays), as a GPU's driver takes to queue the work: 0.0004 ms a ray.
    final_take_measurements(p, 2, 1.6, 0, 0);
    EXPECT_DOUBLE_EQ(p.ms_per_ray, 0.0004);
    // The same issue again is not a new measurement; an issue with no dispatch noted is skipped.
    final_take_measurements(p, 2, 400, 0, 0);
    final_take_measurements(p, 7, 400, 0, 0);
    EXPECT_DOUBLE_EQ(p.ms_per_ray, 0.0004);
    // A GPU measurement of issue 1 (1000 rays) above it: the estimate moves a quarter of the way to the
    // larger of the two kinds' newest figures.
    final_take_measurements(p, 0, 0, 1, 30);
    f64 expected = 0.0004 + (0.03 - 0.0004) * 0.25;
    EXPECT_DOUBLE_EQ(p.ms_per_ray, expected);
    final_note_dispatch(p, 3, 1000);
    final_note_dispatch(p, 4, 1000);
    final_take_measurements(p, 3, 0.5, 0, 0);  // cpu 0.0005, gpu still 0.03
    expected += (0.03 - expected) * 0.25;
    EXPECT_DOUBLE_EQ(p.ms_per_ray, expected);
    final_take_measurements(p, 0, 0, 4, 10);  // gpu 0.01, cpu 0.0005
    expected += (0.01 - expected) * 0.25;
    EXPECT_DOUBLE_EQ(p.ms_per_ray, expected);
    // A dispatch that took 2 ms or more to issue: the driver works at issue, and its GPU figures (its
    // queries' timestamps are not the dispatch's) no longer count.
    final_note_dispatch(p, 5, 1000);
    final_note_dispatch(p, 6, 1000);
    final_take_measurements(p, 5, 2.0, 0, 0);  // cpu 0.002 a ray
    EXPECT_TRUE(p.work_at_issue);
    final_take_measurements(p, 0, 0, 6, 900);  // 0.9 a ray from the queries: ignored
    EXPECT_LT(p.ms_per_ray, expected);
    EXPECT_EQ(p.gpu_ms_per_ray, 0);
    // Working at issue, the newest dispatch's own time replaces its slice's estimate for the frame time
    // taken next; an older dispatch's does not.
    p.last_slice_ms = 1.0;
    final_take_measurements(p, 6, 7.5, 0, 0);
    EXPECT_DOUBLE_EQ(p.last_slice_ms, 7.5);
    final_note_dispatch(p, 8, 1000);
    final_note_dispatch(p, 9, 1000);
    p.last_slice_ms = 1.0;
    final_take_measurements(p, 8, 30, 0, 0);
    EXPECT_DOUBLE_EQ(p.last_slice_ms, 1.0);
    // The ring keeps the last eight dispatches.
    for (u64 issue = 10; issue < 18; ++issue) final_note_dispatch(p, issue, 100);
    const f64 before = p.ms_per_ray;
    final_take_measurements(p, 7, 1000, 0, 0);  // issue 7 was never noted
    final_take_measurements(p, 1, 1000, 0, 0);      // issue 1 left the ring
    EXPECT_DOUBLE_EQ(p.ms_per_ray, before);
}

TEST(Final_Budget, FrameTimeGivesTheRestOfTheFrameAndAnIdleGapIsNoFrame) {
    Final_Progress p;
    constexpr i64 MS = 1000000;
    final_take_frame_time(p, 1000 * MS);  // the first frame: nothing to measure against
    EXPECT_EQ(p.other_ms, 0);
    p.last_slice_ms = 30;
    final_take_frame_time(p, 1050 * MS);  // 50 ms, 30 of them the slice
    EXPECT_DOUBLE_EQ(p.other_ms, 20);
    p.last_slice_ms = 10;
    final_take_frame_time(p, 1110 * MS);  // 60 ms, 50 outside the slice: a quarter of the way
    EXPECT_DOUBLE_EQ(p.other_ms, 20 + (50 - 20) * 0.25);
    final_take_frame_time(p, 5000 * MS);  // the program was idle
    EXPECT_DOUBLE_EQ(p.other_ms, 27.5);
    p.last_slice_ms = 100;
    final_take_frame_time(p, 5040 * MS);  // a slice longer than the frame counts no negative time
    EXPECT_DOUBLE_EQ(p.other_ms, 27.5 * 0.75);
    // The frame of a sample's last band (it tone mapped the whole picture) is not taken; the next is.
    p.last_slice_ms = 10;
    p.last_slice_finished_bands = true;
    final_take_frame_time(p, 5100 * MS);
    EXPECT_DOUBLE_EQ(p.other_ms, 27.5 * 0.75);
    p.last_slice_finished_bands = false;
    final_take_frame_time(p, 5130 * MS);
    EXPECT_DOUBLE_EQ(p.other_ms, 27.5 * 0.75 + (20 - 27.5 * 0.75) * 0.25);
}

// The slices of a 1000 x 600 view at 1e-3 ms a ray and a 100 ms budget: a first sample of 3 x 3 pixels,
// then samples in bands of 96 rows; the counters advance as the driver advances them, with each
// completed sample, and every slice of a sample is seeded with the id its whole sample would have.
TEST(Final_Budget, SamplesAreSplitIntoSlicesAndARestartDropsTheSampleInProgress) {
    Final_Progress p;
    p.ms_per_ray = 1e-3;
    i64 index = 0;
    u64 frame = 500;
    const auto slice = [&] {
        const Final_Slice s = final_plan_slice(p, index, 1000, 600, ++frame, 100);
        if (s.completes) ++index;
        return s;
    };
    Final_Slice s = slice();
    EXPECT_EQ(s.step, 3u);
    EXPECT_TRUE(s.starts && s.completes);
    EXPECT_EQ(s.sample_frame, 501u);
    EXPECT_EQ(index, 1);

    // Sample 1 over seven frames: rows 0-96, 96-192, ..., 576-600.
    std::vector<u32> firsts;
    for (int i = 0; i < 7; ++i) {
        s = slice();
        SCOPED_TRACE(i);
        EXPECT_EQ(s.step, 1u);
        EXPECT_EQ(s.first_row, 96u * (u32)i);
        EXPECT_EQ(s.end_row, std::min(600u, 96u * (u32)(i + 1)));
        EXPECT_EQ(s.starts, i == 0);
        EXPECT_EQ(s.completes, i == 6);
        EXPECT_EQ(s.sample_frame, 502u);  // restart 501 + sample 1
        EXPECT_EQ(index, i == 6 ? 2 : 1);
    }
    // Sample 2 starts at row 0 with its own seed; the light map would advance with its first slice.
    s = slice();
    EXPECT_TRUE(s.starts);
    EXPECT_FALSE(s.completes);
    EXPECT_EQ(s.first_row, 0u);
    EXPECT_EQ(s.sample_frame, 503u);
    EXPECT_TRUE(p.banded);

    // A restart (the camera moved) in the middle of sample 2: the band is dropped and the next slice is
    // a whole first sample seeded with its own frame.
    index = 0;
    s = slice();
    EXPECT_EQ(s.step, 3u);
    EXPECT_TRUE(s.starts && s.completes);
    EXPECT_EQ(s.sample_frame, frame);
    EXPECT_FALSE(p.banded);
    s = slice();
    EXPECT_EQ(s.first_row, 0u);
    EXPECT_EQ(s.sample_frame, frame);  // the restart's frame + 1

    // Restarts in consecutive frames (the view moves): from the second on, the first sample fits a third
    // of the budget (5 x 5 pixels: 24 ms of rays; 4 x 4 would be 37.5); after a frame without a restart
    // it has the whole budget again (3 x 3: 66.8 ms).
    const std::pair<u64, u32> restarts[] = {{1, 3}, {1, 5}, {1, 5}, {2, 3}, {1, 5}};
    for (const auto& [advance, step] : restarts) {
        index = 0;
        frame += advance - 1;
        s = slice();
        EXPECT_EQ(s.step, step) << "frame " << frame;
        EXPECT_EQ(s.sample_frame, frame);
    }

    // A view of at most 256 x 256 pixels, and fixed splits: whole samples at full resolution, or the
    // split asked for.
    Final_Progress small;
    small.ms_per_ray = 1.0;
    s = final_plan_slice(small, 0, 256, 256, 1, 24);
    EXPECT_EQ(s.step, 1u);
    s = final_plan_slice(small, 1, 256, 256, 2, 24);
    EXPECT_TRUE(s.completes);
    EXPECT_EQ(s.end_row, 256u);
    Final_Progress fixed;
    fixed.fixed_rows = 100;
    fixed.fixed_step = 2;
    s = final_plan_slice(fixed, 0, 256, 256, 1, 24);
    EXPECT_EQ(s.step, 2u);
    s = final_plan_slice(fixed, 1, 256, 256, 2, 24);
    EXPECT_EQ(s.end_row, 100u);
    s = final_plan_slice(fixed, 1, 256, 256, 3, 24);
    EXPECT_EQ(s.first_row, 100u);
    EXPECT_EQ(s.end_row, 200u);
    EXPECT_EQ(final_slice_rays(s, 256, 256), 256.0 * 100.0);
}

}  // namespace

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

// A ray's cost changes from row to row (sky, far relief, near ground): each band's measurement prices its
// own rows, and a band is planned from the prices of the rows it would take, where one cost for every
// row made bands of dear rows take several times their budget.
TEST(Final_Budget, BandsArePricedByTheRowsTheyTake) {
    // A view of 100 x 64 pixels: 8 groups of 8 rows.
    Final_Progress p;
    p.ms_per_ray = 1e-3;
    // A view of another height than the prices are for: every row at the one cost, as final_band_rows.
    EXPECT_EQ(final_band_rows_from(p, 0, 100, 64, 1.6), final_band_rows(100, 64, 1e-3, 1.6));
    EXPECT_EQ(final_band_rows_from(p, 0, 100, 64, 1.6), 16u);
    // Planning a slice takes the view's height: the prices start empty for it.
    p.row_ms_per_ray[3] = 5;
    final_plan_slice(p, 1, 100, 64, 50, 1.6);
    EXPECT_EQ(p.row_costs_height, 64u);
    EXPECT_EQ(p.row_ms_per_ray[3], 0.0f);
    p.banded = false;

    // Measurements of bands at full resolution: rows 0-15 at 0.01 ms a ray (8 ms a group), rows 16-63
    // at 0.0001 (0.08 ms a group); a coarse sample (no rows) prices none.
    p.work_at_issue = true;
    final_note_dispatch(p, 1, 1600, 0, 16);
    final_note_dispatch(p, 2, 4800, 16, 64);
    final_note_dispatch(p, 3, 400);
    final_take_measurements(p, 1, 16, 0, 0);
    final_take_measurements(p, 2, 0.48, 0, 0);
    final_take_measurements(p, 3, 40, 0, 0);
    EXPECT_FLOAT_EQ(p.row_ms_per_ray[0], 0.01f);
    EXPECT_FLOAT_EQ(p.row_ms_per_ray[1], 0.01f);
    EXPECT_FLOAT_EQ(p.row_ms_per_ray[2], 0.0001f);
    EXPECT_FLOAT_EQ(p.row_ms_per_ray[7], 0.0001f);
    EXPECT_EQ(p.row_ms_per_ray[8], 0.0f);

    struct Case {
        u32 first_row;
        f64 budget_ms;
        u32 rows;
    };
    const Case cases[] = {
        {0, 1.6, 8},    // a dear group beyond the budget: one group all the same
        {0, 16, 16},    // both dear groups
        {0, 16.1, 24},  // and one cheap one
        {16, 1.6, 48},  // the cheap rows: all that is left
        {16, 0.2, 16},  // two cheap groups
        {12, 4.0, 4},   // from the middle of a group: the rest of the group
        {64, 1.0, 0},   // nothing left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from row " << c.first_row << ", " << c.budget_ms << " ms");
        EXPECT_EQ(final_band_rows_from(p, c.first_row, 100, 64, c.budget_ms), c.rows);
    }
    // A group not measured yet costs what the dearest one does, or the one estimate when that is more
    // (the measurements moved it; here it is set).
    p.row_ms_per_ray[2] = 0;
    p.ms_per_ray = 1e-3;
    EXPECT_EQ(final_band_rows_from(p, 16, 100, 64, 8.0), 8u) << "8 ms, then 0.08";
    EXPECT_EQ(final_band_rows_from(p, 16, 100, 64, 8.1), 16u);
    p.ms_per_ray = 0.02;
    EXPECT_EQ(final_band_rows_from(p, 16, 100, 64, 16.0), 8u) << "16 ms at the estimate, then 0.08";
    EXPECT_EQ(final_band_rows_from(p, 16, 100, 64, 16.1), 16u);
    p.ms_per_ray = 1e-3;
    // Slices planned from them, of a view 2000 pixels wide (160 ms a dear group, 1.6 a cheap one): a
    // sample's first band takes one dear group, the next the other and every cheap one.
    p.row_ms_per_ray[2] = 0.0001f;
    const Final_Slice first = final_plan_slice(p, 2, 2000, 64, 60, 170);
    EXPECT_EQ(first.first_row, 0u);
    EXPECT_EQ(first.end_row, 8u);
    const Final_Slice next = final_plan_slice(p, 2, 2000, 64, 61, 170);
    EXPECT_EQ(next.first_row, 8u);
    EXPECT_EQ(next.end_row, 64u);
    EXPECT_TRUE(next.completes);
    // A restart (the camera moved): no price holds until a band of the new accumulation measures it, and
    // the rows cost what the dearest did. A band drawn after it prices its rows anew.
    final_plan_slice(p, 0, 2000, 64, 70, 170);
    EXPECT_EQ(final_band_rows_from(p, 16, 100, 64, 1.6), 8u) << "at 8 ms a group, where 0.08 held before";
    final_note_dispatch(p, 9, 1600, 16, 24);
    final_take_measurements(p, 9, 0.16, 0, 0);
    EXPECT_EQ(final_band_rows_from(p, 16, 100, 64, 0.1), 8u);
    EXPECT_EQ(final_band_rows_from(p, 16, 100, 64, 8.1), 16u) << "0.08 ms for the priced group, 8 for the next";
}

// Frame by frame: when the frame began, its id, its slice's cost, what the frame before it spent on the
// terrain's steps and cache rebuilds, whether its slice finished a banded sample, and the rest of the
// frame its interval gives (-1: the interval is not taken).
TEST(Final_Budget, TheRestOfTheFrameIsTakenFromConsecutiveFramesHoweverLongTheyTake) {
    struct Step {
        i64 now_ms;
        u64 frame;
        f64 slice_ms, one_off_ms;
        bool finished_bands;
        f64 rest_ms;
    };
    const Step steps[] = {
        {1000, 10, 30, 0, false, -1},     // the first frame: nothing to measure against
        {1050, 11, 10, 0, false, 20},     // 50 ms, 30 of them the slice
        {1110, 12, 1000, 0, false, 50},   // 60 ms, 10 of them the slice
        {5000, 20, 1000, 0, false, -1},   // frames 13 to 19 drew no slice (idle, a still view): no frame
        {5040, 21, 400, 0, false, 0},     // a slice longer than its frame counts no negative time
        {6540, 22, 0, 0, false, 1000},    // 1.5 s, 400 ms the slice: a long frame is a frame, 1 s at most
        {7840, 23, 10, 800, true, 500},   // 1.3 s, 800 ms of it the terrain's steps: left out
        {7900, 24, 0, 0, false, -1},      // after the frame of a sample's last band
        {9900, 25, 0, 0, false, 1000},    // 2 s held up (a dialog): 1 s at most
    };
    Final_Progress p;
    f64 expected = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frame);
        final_take_frame_time(p, s.now_ms * 1000000, s.frame, s.one_off_ms);
        if (s.rest_ms >= 0) expected = expected > 0 ? expected + (s.rest_ms - expected) * 0.25 : s.rest_ms;
        EXPECT_NEAR(p.other_ms, expected, 1e-9);
        p.last_slice_ms = s.slice_ms;
        p.last_slice_finished_bands = s.finished_bands;
    }
}

// A frame that computed the terrain as well (a new project's first steps, the caches after them), the
// first that the rest of the frame was measured from, once made the rest fourteen times longer; the
// budget then made slices of a second, frames passed a second and, not being measured, kept the budget
// there for good. The loop of the driver: the budget from the rest, a band planned from it at the
// measured cost, the frame's time (the rest of 60 ms plus the slice, plus 800 ms of terrain in the first
// frame) taken in, the terrain's time left out or not.
TEST(Final_Budget, AFrameThatAlsoComputedTheTerrainDoesNotHoldTheBudgetUp) {
    constexpr f64 REST_MS = 60, MS_PER_RAY = 2e-3, TERRAIN_MS = 800;
    constexpr u32 W = 850, H = 812;
    for (const bool terrain_left_out : {true, false}) {
        SCOPED_TRACE(terrain_left_out);
        Final_Progress p;
        p.ms_per_ray = MS_PER_RAY;
        p.work_at_issue = true;
        i64 now_ns = 1;
        i64 index = 1;  // refining: bands of whole samples
        f64 last_frame_ms = 0;
        for (u64 frame = 100; frame < 160; ++frame) {
            const f64 terrain = frame == 100 ? TERRAIN_MS : 0;
            final_take_frame_time(p, now_ns, frame, terrain_left_out && frame == 101 ? TERRAIN_MS : 0);
            const Final_Slice s = final_plan_slice(p, index, W, H, frame, final_budget_ms(p.other_ms));
            const f64 slice_ms = final_slice_rays(s, W, H) * MS_PER_RAY;
            p.last_slice_ms = slice_ms;  // measured at issue
            p.last_slice_finished_bands = s.completes && s.first_row > 0;
            if (s.completes) ++index;
            last_frame_ms = REST_MS + slice_ms + terrain;
            now_ns += (i64)(last_frame_ms * 1e6);
        }
        // Sixty frames on, the budget is three times the rest again, and a frame at most four times it.
        EXPECT_NEAR(p.other_ms, REST_MS, 1.0);
        EXPECT_LE(last_frame_ms, 4 * REST_MS + 1);
    }
}

TEST(Final_Budget, APictureOfTheTerrainsProgressIsDueAfterItsIntervalOrAShortFrameAndFitsAThirdOfTheBudget) {
    constexpr i64 S = 1000000000;
    struct Case {
        i64 last_picture_ns, now_ns;
        f64 last_frame_ms;
        bool due;
    };
    const Case cases[] = {
        {0, 5 * S, 300, true},                  // no picture yet
        {5 * S, 5 * S + S / 10, 300, false},    // 0.1 s after the last one, slow frames
        {5 * S, 5 * S + S * 39 / 100, 300, false},
        {5 * S, 5 * S + S * 2 / 5, 300, true},  // the interval has passed
        {5 * S, 5 * S + S / 10, 20, true},      // short frames draw every time
        {5 * S, 5 * S + S / 10, 0, false},      // no frame time yet
        {5 * S, 4 * S, 300, true},              // a clock that went back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.last_picture_ns << " " << c.now_ns << " " << c.last_frame_ms);
        EXPECT_EQ(final_progress_due(c.last_picture_ns, c.now_ns, c.last_frame_ms), c.due);
    }
    // While a hand is on the program the interval is a second.
    EXPECT_FALSE(final_progress_due(5 * S, 5 * S + S * 2 / 5, 300, FINAL_PROGRESS_HAND_INTERVAL_S));
    EXPECT_FALSE(final_progress_due(5 * S, 5 * S + S * 99 / 100, 300, FINAL_PROGRESS_HAND_INTERVAL_S));
    EXPECT_TRUE(final_progress_due(5 * S, 6 * S, 300, FINAL_PROGRESS_HAND_INTERVAL_S));
    // Such a picture fits a third of the final render's budget, never less than the budget's floor.
    for (const auto& [budget, picture] : std::vector<std::pair<f64, f64>>{{900, 300}, {150, 50}, {60, 24}, {24, 24}}) {
        SCOPED_TRACE(budget);
        EXPECT_DOUBLE_EQ(final_progress_budget_ms(budget), picture);
    }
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

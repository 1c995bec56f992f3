#pragma once
// How much of the final render's next sample a frame draws. A sample of a large or rough view can take
// far longer than a frame should, so the final render does as much of it as a per-frame time budget
// allows and the rest on the next frames: whole rows of pixels in one band per frame, every other row
// carried over from the accumulation as it stands. After a restart of the accumulation the first
// sample is traced at a coarser pixel size (one ray for a block of pixels) so that it fits the budget
// in one frame: a moving camera is followed at once, and full-resolution samples follow.
//
// The first sample after a restart only shows the picture: the averaging weight of the next sample is
// 1 as well, so it replaces it. A coarse first sample therefore leaves the converged picture as it is,
// and the counters keep counting whole samples.
#include <array>

#include "core/types.h"

namespace relvyn::terrain {

// The budget follows the rest of the frame: the final render takes at most this many times what the
// frame spends elsewhere (the interface, the terrain engine, the other passes), so a refining frame is
// at most four times the rest, and the time to the converged picture grows by at most a third.
inline constexpr f64 FINAL_BUDGET_RATIO = 3.0;
// Bounds of the budget in milliseconds: a fast frame still affords a few milliseconds of samples, and
// a slow one never waits for more than a second of them.
inline constexpr f64 FINAL_BUDGET_MIN_MS = 24.0;
inline constexpr f64 FINAL_BUDGET_MAX_MS = 1000.0;
// While the view moves (a restart in the frame right after the last restart: an orbit, a drag of the
// light) the first sample is drawn within this share of the budget: a coarser picture, but the frame
// follows the pointer at twice the rest of the frame instead of four times. Nothing converges then.
inline constexpr f64 FINAL_MOVING_SHARE = 1.0 / 3.0;
// A dispatch that takes this long to issue was computed as it was issued.
inline constexpr f64 FINAL_WORK_AT_ISSUE_MS = 2.0;
// Bands are whole groups of rows of the final technique's 8 x 8 invocations.
inline constexpr u32 FINAL_BAND_ROWS = 8;
// The coarsest pixel size of a first sample, and the one taken before any cost was measured (its
// dispatch then gives the first measurement at little cost; later samples are drawn whole until one
// comes).
inline constexpr u32 FINAL_MAX_STEP = 16;
inline constexpr u32 FINAL_UNMEASURED_STEP = 4;
// A view of at most this many pixels (256 x 256) is drawn in whole samples at full resolution: it
// costs little on any device.
inline constexpr f64 FINAL_WHOLE_RAYS = 65536;
// While the terrain changes (the engine runs steps of what the view shows in every frame), a view whose
// other inputs stay the same is drawn anew once this many seconds have passed since its last picture,
// and the frames between keep that picture: the view follows the terrain's progress at least twice a
// second, and a slow frame pays the engine's steps without a picture that the next steps outdate. Each
// such picture is the first sample of a new accumulation (samples of different terrains do not average
// into either), within `final_progress_budget_ms`. Frames shorter than FINAL_PROGRESS_FAST_FRAME_MS draw
// every time: there a picture costs little.
inline constexpr f64 FINAL_PROGRESS_INTERVAL_S = 0.4;
// The interval while a hand is on the program (step_schedule.h): a picture takes the frame that draws
// it (300-700 ms on five busy cores against 60-120 ms for the frames between), and a click or a move
// that falls into it waits that long.
inline constexpr f64 FINAL_PROGRESS_HAND_INTERVAL_S = 1.0;
inline constexpr f64 FINAL_PROGRESS_FAST_FRAME_MS = 1000.0 / 30.0;

// What one frame's final render draws.
struct Final_Slice {
    u32 step = 1;          // pixels a side of the block one ray covers (1: a ray per pixel)
    u32 first_row = 0;     // the rows traced, counted from the picture's top: [first_row, end_row); the
                           // others are carried over
    u32 end_row = 0xFFFFFFFFu;
    u64 sample_frame = 0;  // the frame id the sample's random sequence is seeded with (0: the frame's own)
    bool starts = true;    // the first slice of its sample (the light map advances with it)
    bool completes = true; // the sample's last slice (the counters advance with it)
};

// One recorded final dispatch: the timer's issue count its measurement will carry, its rays, for a band
// at full resolution its rows (counted from the picture's top; none: first_row == end_row), and the
// accumulation it was drawn for (the frame id of its restart, `Final_Progress::restart_frame`).
struct Final_Dispatch_Record {
    u64 issue = 0;
    f64 rays = 0;
    u32 first_row = 0, end_row = 0;
    u64 restart = 0;
};

// Groups of FINAL_BAND_ROWS rows whose cost per ray the budget keeps (a view of 4096 rows).
inline constexpr usize FINAL_ROW_GROUPS = 512;

// The progressive render's state across frames (a field of `Terrain_Context`).
struct Final_Progress {
    // The sample drawn over several frames: its accumulation index, the first row not drawn yet, its
    // seed's frame id and the light map's progress handed to every slice of it.
    bool banded = false;
    i64 sample = 0;
    u32 next_row = 0;
    u64 sample_frame = 0;
    f32 lightmap_progress = 1.0f;
    // The frame id of the first sample since the last restart: sample k is seeded with this plus k, the
    // ids whole samples drawn in consecutive frames have.
    u64 restart_frame = 0;

    // The cost model: milliseconds per ray (0 until measured), the smoothed rest of the frame, and what
    // is needed to measure both.
    f64 ms_per_ray = 0;
    // The cost per ray of each group of FINAL_BAND_ROWS rows as the last band that drew it measured (0:
    // not measured), for a view of `row_costs_height` rows. A ray's cost changes much from row to row
    // (sky, far relief, near ground), and barely from one sample to the next: a band planned from one
    // cost for every row took up to three times its budget where its rows were dearer than the last
    // band's (frames of 400-550 ms on two cores against a budget of 140 ms).
    // A price holds for the accumulation it was measured in (`row_priced_restart`, the restart's frame
    // id): after a restart (the camera moved) the rows show something else, and a row not priced since
    // costs what the dearest row last cost. Priced at their old costs, the first bands after a step of
    // the mouse wheel that brought relief into rows that had shown sky took 0.5-1 s on two cores.
    std::array<f32, FINAL_ROW_GROUPS> row_ms_per_ray{};
    std::array<u64, FINAL_ROW_GROUPS> row_priced_restart{};
    u32 row_costs_height = 0;
    f64 other_ms = 0;
    i64 last_frame_ns = 0;  // monotonic clock at the previous frame that drew a slice (0: none)
    u64 last_frame_id = 0;  // that frame's id
    f64 last_slice_ms = 0;  // the cost of that slice: estimated, or measured once the driver reported it
    // That slice was the last band of a sample drawn in bands: its frame also computed the bloom and
    // tone mapped the whole picture, which the frames of the other bands do not. Its time is not taken
    // for the rest of the frame, which then stays that of the band frames, most frames of a converge.
    bool last_slice_finished_bands = false;
    // The issue counts of the timers of the work the budget does not multiply (the terrain's steps, the
    // caches' rebuilds) when they were last looked at: a count that moved says the work ran since.
    std::array<u64, 7> one_off_issues{};
    std::array<Final_Dispatch_Record, 8> dispatches{};
    usize next_dispatch = 0;
    u64 cpu_issue_seen = 0;
    u64 gpu_issue_seen = 0;
    f64 cpu_ms_per_ray = 0;
    f64 gpu_ms_per_ray = 0;
    // A final dispatch took FINAL_WORK_AT_ISSUE_MS or more to issue: the driver does the work as it is
    // issued (on the CPU), and its timer queries, taken when it flushes draw work, are not the dispatch's
    // time; from then on only the issue times count.
    bool work_at_issue = false;

    // Fixed splits for tests and benchmarks: bands of this many rows and first samples of this pixel
    // size, whatever the measurements say (0: measured and budgeted).
    u32 fixed_rows = 0;
    u32 fixed_step = 0;
    // A budget in milliseconds in place of the one the frame time gives (0: from the frame time).
    f64 fixed_budget_ms = 0;

    // The rows, counted from the picture's top, where the two HDR renders of the ping-pong may hold
    // different values: after a band, its rows (the rest was copied); after any other frame that drew,
    // all of them. A band copies only these rows into the render it writes.
    u32 differ_first_row = 0;
    u32 differ_end_row = 0xFFFFFFFFu;
};

// The budget in milliseconds for a frame whose other work takes `other_ms`.
f64 final_budget_ms(f64 other_ms);

// The pixel size of a first sample: the finest whose rays fit the budget at `ms_per_ray`, up to
// FINAL_MAX_STEP; FINAL_UNMEASURED_STEP while nothing was measured.
u32 final_first_step(u32 width, u32 height, f64 ms_per_ray, f64 budget_ms);

// The rows of a band: as many whole groups of FINAL_BAND_ROWS as the budget affords at `ms_per_ray`,
// at least one group, at most `height`; every row while nothing was measured.
u32 final_band_rows(u32 width, u32 height, f64 ms_per_ray, f64 budget_ms);
// The same from `first_row` on, each group at the cost per ray the progress measured for it in the
// present accumulation, others at the dearest group's cost or `ms_per_ray` if that is more (every group
// at `ms_per_ray` for a view of another height): as many groups as the budget affords, at least one, at
// most the rows left.
u32 final_band_rows_from(const Final_Progress& progress, u32 first_row, u32 width, u32 height, f64 budget_ms);

// The slice of this frame for a final render at `accumulation_index`, viewport width x height, frame
// `frame_id`; updates the sample-in-progress state (`banded`, `sample`, `restart_frame`, ...) as if
// the slice is drawn. A restart (an index other than the banded sample's) drops the sample in progress.
Final_Slice final_plan_slice(Final_Progress& progress, i64 accumulation_index, u32 width, u32 height, u64 frame_id,
                             f64 budget_ms);

// Takes in a new measurement of the final dispatches: the CPU time of the newest issue (`issue_ms` of
// issue `cpu_issue`) and the GPU time of an older one (`gpu_ms` of issue `gpu_issue`); an issue of 0 or
// one seen before is skipped. The estimate per ray is the larger of the two kinds' newest figures (the
// issue time alone once a driver was seen working at issue), the first taken as it is, later ones by a
// quarter of the way: on a loaded machine one dispatch can take several times the next, and an estimate
// that followed the slowest would split samples into more frames than their cost needs. A measured band
// prices its rows' groups with its own cost per ray, as it is (`row_ms_per_ray`).
void final_take_measurements(Final_Progress& progress, u64 cpu_issue, f64 cpu_ms, u64 gpu_issue, f64 gpu_ms);

// Notes a dispatch of `rays` recorded for the timer's issue `issue` in the present accumulation; a band
// at full resolution also gives its rows [first_row, end_row), whose groups its measurement then prices.
void final_note_dispatch(Final_Progress& progress, u64 issue, f64 rays, u32 first_row = 0, u32 end_row = 0);

// Takes in the time since the previous frame that drew a slice; `now_ns` is the monotonic clock and
// `frame_id` this frame's id. The rest of the frame is that time less the slice and less `one_off_ms`,
// what the last frame spent on work that is not the refinement's steady cost (the terrain engine's
// steps, caches rebuilt after a terrain change): the budget follows what every refining frame pays, and
// a frame that also computed the terrain does not make the next slices larger. Only the time between two
// consecutive frames is a frame's, however long it took: after a frame that drew no slice (a still view,
// the idle wait) the measurement only restarts, and so it does after the frame of a sample's last band.
// One frame's rest counts for at most FINAL_BUDGET_MAX_MS: a frame held up for seconds (a dialog, a file
// written) moves the rest of the frame no further than the budget's bound.
void final_take_frame_time(Final_Progress& progress, i64 now_ns, u64 frame_id, f64 one_off_ms = 0);

// The budget of a picture of the terrain's progress when the final render's is `budget_ms`: the moving
// view's share of it, but no less than the budget's floor. The frames that draw one must stay short
// enough to leave a frame without one between them, which pays the engine's steps and the interface
// alone; at the whole budget, on five cores, they took more than the interval and came every other frame.
f64 final_progress_budget_ms(f64 budget_ms);

// Whether a view that changes only with the terrain is drawn anew now: `interval_s` after its last
// picture (`last_picture_ns`, 0 for none), or at once when the last frame took less than
// FINAL_PROGRESS_FAST_FRAME_MS.
bool final_progress_due(i64 last_picture_ns, i64 now_ns, f64 last_frame_ms,
                        f64 interval_s = FINAL_PROGRESS_INTERVAL_S);

// The rays a slice traces.
f64 final_slice_rays(const Final_Slice& slice, u32 width, u32 height);

}  // namespace relvyn::terrain

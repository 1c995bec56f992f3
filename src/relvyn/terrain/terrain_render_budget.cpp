// The final render's per-frame budget: the slice of a sample each frame draws, and the measurements the
// budget follows.
#include "relvyn/terrain/terrain_render_budget.h"

#include <algorithm>
#include <cmath>

namespace relvyn::terrain {

namespace {

constexpr f64 OTHER_SMOOTHING = 0.25;    // weight of a new frame in the smoothed rest of the frame
constexpr f64 COST_SMOOTHING = 0.25;     // how far a new cost per ray moves the estimate

u32 blocks(u32 extent, u32 step) { return (extent + step - 1) / step; }

}  // namespace

f64 final_budget_ms(f64 other_ms) {
    const f64 budget = FINAL_BUDGET_RATIO * (other_ms > 0 ? other_ms : 0.0);
    return std::clamp(budget, FINAL_BUDGET_MIN_MS, FINAL_BUDGET_MAX_MS);
}

u32 final_first_step(u32 width, u32 height, f64 ms_per_ray, f64 budget_ms) {
    if (!(ms_per_ray > 0)) return FINAL_UNMEASURED_STEP;
    for (u32 step = 1; step < FINAL_MAX_STEP; ++step) {
        const f64 rays = (f64)blocks(width, step) * (f64)blocks(height, step);
        if (rays * ms_per_ray <= budget_ms) return step;
    }
    return FINAL_MAX_STEP;
}

u32 final_band_rows(u32 width, u32 height, f64 ms_per_ray, f64 budget_ms) {
    if (height == 0) return 0;
    u32 rows = height;
    if (ms_per_ray > 0 && width > 0) {
        const f64 affordable = budget_ms / (ms_per_ray * (f64)width);
        rows = affordable >= (f64)height ? height : (u32)affordable / FINAL_BAND_ROWS * FINAL_BAND_ROWS;
    }
    return std::clamp(rows, std::min(FINAL_BAND_ROWS, height), height);
}

u32 final_band_rows_from(const Final_Progress& progress, u32 first_row, u32 width, u32 height, f64 budget_ms) {
    if (first_row >= height) return 0;
    const u32 left = height - first_row;
    if (progress.row_costs_height != height) return std::min(final_band_rows(width, height, progress.ms_per_ray, budget_ms), left);
    // What a row not priced in this accumulation costs: the dearest price known, or the one estimate.
    f64 unpriced = progress.ms_per_ray;
    for (const f32 price : progress.row_ms_per_ray) unpriced = std::max(unpriced, (f64)price);
    u32 rows = 0;
    f64 spent = 0;
    while (rows < left) {
        const usize group = (first_row + rows) / FINAL_BAND_ROWS;
        const bool priced = group < FINAL_ROW_GROUPS && progress.row_ms_per_ray[group] > 0 &&
                            progress.row_priced_restart[group] == progress.restart_frame;
        const f64 per_ray = priced ? (f64)progress.row_ms_per_ray[group] : unpriced;
        if (!(per_ray > 0)) return rows > 0 ? rows : left;  // nothing known of these rows: the rest whole
        const u32 group_rows = std::min(FINAL_BAND_ROWS - (first_row + rows) % FINAL_BAND_ROWS, left - rows);
        const f64 cost = per_ray * (f64)width * (f64)group_rows;
        if (rows > 0 && spent + cost > budget_ms) break;
        spent += cost;
        rows += group_rows;
    }
    return rows;
}

Final_Slice final_plan_slice(Final_Progress& progress, i64 accumulation_index, u32 width, u32 height, u64 frame_id,
                             f64 budget_ms) {
    Final_Slice slice;
    slice.end_row = height;
    // The rows' costs are of the view's rows: a view of another height learns its own.
    if (progress.row_costs_height != height) {
        progress.row_ms_per_ray = {};
        progress.row_priced_restart = {};
        progress.row_costs_height = height;
    }
    const bool continues = progress.banded && progress.sample == accumulation_index && progress.next_row < height;
    if (!continues) progress.banded = false;

    const bool small = (f64)width * (f64)height <= FINAL_WHOLE_RAYS;
    if (accumulation_index == 0) {
        // A restart: the first sample, whole, at the pixel size that fits; within a share of the budget
        // while the view moves.
        const bool moving = progress.restart_frame != 0 && progress.restart_frame + 1 == frame_id;
        const f64 budget = moving ? budget_ms * FINAL_MOVING_SHARE : budget_ms;
        progress.restart_frame = frame_id;
        slice.step = progress.fixed_step ? progress.fixed_step
                     : small              ? 1
                                          : final_first_step(width, height, progress.ms_per_ray, budget);
        slice.sample_frame = frame_id;
        return slice;
    }
    slice.sample_frame = progress.restart_frame + (u64)accumulation_index;
    if (continues) {
        slice.starts = false;
        slice.sample_frame = progress.sample_frame;
        slice.first_row = progress.next_row;
    }
    const u32 rows = progress.fixed_rows ? std::min(progress.fixed_rows, height)
                     : small             ? height
                                         : final_band_rows_from(progress, slice.first_row, width, height, budget_ms);
    slice.end_row = std::min(height, slice.first_row + rows);
    slice.completes = slice.end_row >= height;
    progress.banded = !slice.completes;
    progress.sample = accumulation_index;
    progress.next_row = slice.end_row;
    progress.sample_frame = slice.sample_frame;
    return slice;
}

void final_take_measurements(Final_Progress& progress, u64 cpu_issue, f64 cpu_ms, u64 gpu_issue, f64 gpu_ms) {
    const auto record_of = [&](u64 issue) -> const Final_Dispatch_Record* {
        for (const Final_Dispatch_Record& d : progress.dispatches)
            if (d.issue == issue && d.rays > 0) return &d;
        return nullptr;
    };
    const auto rays_of = [&](u64 issue) -> f64 {
        const Final_Dispatch_Record* d = record_of(issue);
        return d ? d->rays : 0;
    };
    // A band's rows at the cost per ray it took.
    const auto price_rows = [&](const Final_Dispatch_Record* d, f64 ms_per_ray) {
        if (!d || d->end_row <= d->first_row || !(ms_per_ray > 0)) return;
        for (usize g = d->first_row / FINAL_BAND_ROWS; g < FINAL_ROW_GROUPS && g * FINAL_BAND_ROWS < d->end_row; ++g) {
            progress.row_ms_per_ray[g] = (f32)ms_per_ray;
            progress.row_priced_restart[g] = d->restart;
        }
    };
    bool taken = false;
    if (cpu_issue != 0 && cpu_issue != progress.cpu_issue_seen) {
        progress.cpu_issue_seen = cpu_issue;
        if (const f64 rays = rays_of(cpu_issue); rays > 0 && cpu_ms >= 0) {
            progress.cpu_ms_per_ray = cpu_ms / rays;
            if (cpu_ms >= FINAL_WORK_AT_ISSUE_MS || progress.work_at_issue) price_rows(record_of(cpu_issue), progress.cpu_ms_per_ray);
            if (cpu_ms >= FINAL_WORK_AT_ISSUE_MS) progress.work_at_issue = true;
            taken = true;
            // A driver that works at issue has just said what the last slice cost: the frame time taken
            // next subtracts that instead of the slice's estimate. (An estimate from earlier bands is off
            // where the cost of a ray changes from row to row, and the rest of the frame, and with it
            // the budget, took the error.)
            const Final_Dispatch_Record& latest =
                progress.dispatches[(progress.next_dispatch + progress.dispatches.size() - 1) % progress.dispatches.size()];
            if (progress.work_at_issue && latest.issue == cpu_issue) progress.last_slice_ms = cpu_ms;
        }
    }
    if (progress.work_at_issue) progress.gpu_ms_per_ray = 0;
    else if (gpu_issue != 0 && gpu_issue != progress.gpu_issue_seen) {
        progress.gpu_issue_seen = gpu_issue;
        if (const f64 rays = rays_of(gpu_issue); rays > 0 && gpu_ms >= 0) {
            progress.gpu_ms_per_ray = gpu_ms / rays;
            price_rows(record_of(gpu_issue), progress.gpu_ms_per_ray);
            taken = true;
        }
    }
    if (!taken) return;
    const f64 measured = std::max(progress.cpu_ms_per_ray, progress.gpu_ms_per_ray);
    if (!(measured > 0)) return;
    if (!(progress.ms_per_ray > 0)) progress.ms_per_ray = measured;
    else progress.ms_per_ray += (measured - progress.ms_per_ray) * COST_SMOOTHING;
}

void final_note_dispatch(Final_Progress& progress, u64 issue, f64 rays, u32 first_row, u32 end_row) {
    progress.dispatches[progress.next_dispatch] = {issue, rays, first_row, end_row, progress.restart_frame};
    progress.next_dispatch = (progress.next_dispatch + 1) % progress.dispatches.size();
}

void final_take_frame_time(Final_Progress& progress, i64 now_ns, u64 frame_id, f64 one_off_ms) {
    const i64 last = progress.last_frame_ns;
    const u64 last_id = progress.last_frame_id;
    progress.last_frame_ns = now_ns;
    progress.last_frame_id = frame_id;
    if (last == 0 || now_ns <= last || last_id + 1 != frame_id || progress.last_slice_finished_bands) return;
    const f64 frame_ms = (f64)(now_ns - last) / 1e6;
    const f64 other =
        std::clamp(frame_ms - progress.last_slice_ms - std::max(0.0, one_off_ms), 0.0, FINAL_BUDGET_MAX_MS);
    progress.other_ms = progress.other_ms > 0 ? progress.other_ms + (other - progress.other_ms) * OTHER_SMOOTHING : other;
}

f64 final_progress_budget_ms(f64 budget_ms) { return std::max(FINAL_BUDGET_MIN_MS, budget_ms * FINAL_MOVING_SHARE); }

bool final_progress_due(i64 last_picture_ns, i64 now_ns, f64 last_frame_ms, f64 interval_s) {
    if (last_picture_ns == 0 || now_ns < last_picture_ns) return true;
    if (last_frame_ms > 0 && last_frame_ms < FINAL_PROGRESS_FAST_FRAME_MS) return true;
    return (f64)(now_ns - last_picture_ns) >= interval_s * 1e9;
}

f64 final_slice_rays(const Final_Slice& slice, u32 width, u32 height) {
    if (slice.step > 1) return (f64)blocks(width, slice.step) * (f64)blocks(height, slice.step);
    const u32 end = std::min(slice.end_row, height);
    return end > slice.first_row ? (f64)width * (f64)(end - slice.first_row) : 0.0;
}

}  // namespace relvyn::terrain

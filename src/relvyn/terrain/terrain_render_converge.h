#pragma once
// When the final render stops: once its picture no longer changes visibly. The render refines a running
// average without an end of its own; a sample costs the whole view's rays, seconds on a CPU renderer,
// and late samples change the picture by fractions of a level. So the render looks at its own
// tone-mapped picture (`main_render`, the 8-bit image the viewport shows) at chosen sample counts of a
// run and compares the picture of n samples with the one of n / 2: the two differ by about as much as
// the picture of n samples still differs from the one the render would reach with many more (the noise
// of an average of n samples falls as 1 / sqrt(n), and the samples n / 2 + 1 .. n carry as much of it as
// the first n / 2). When that difference is below a visible change, the run has settled and the view
// stops drawing until something it reads changes. A run never takes more than FINAL_SAMPLE_CAP samples.
//
// A run is the samples since the accumulation last restarted, or since something the render reads
// changed without restarting it (a texture written): such a change starts a run at the sample count it
// finds, and the pictures of the old run are not compared with the new one's.
//
// The render's samples that differ only in their jitter (ray marching) settle after a few samples; path
// tracing and the light map, whose samples differ much more, take as many as their noise needs.
//
// Main thread only. The pictures are read back with a download of `main_render` recorded after the
// frame's tone mapping, taken in by a later frame.
#include <span>
#include <vector>

#include "core/types.h"
#include "qri/promise.h"

namespace qri {
struct Transfer;
struct Texture;
}  // namespace qri

namespace relvyn::terrain {

// How far two pictures lie apart, in 8-bit levels of their colour channels.
struct Picture_Difference {
    f64 mean = 0;   // the mean of every colour channel's difference over every pixel
    u32 p99 = 0;    // 99 % of the pixels differ by at most this much in each colour channel
    u32 max = 0;    // the largest difference of any channel
    // How far the picture moved over an area: the mean of the signed differences over a block of
    // PICTURE_BLOCK x PICTURE_BLOCK pixels (its colour channels together), which 99 % of the blocks do
    // not exceed. Noise moves neighbouring pixels both ways and averages out over a block; a change of
    // the picture (a part that brightens or darkens, a glow, a light map filling in) does not.
    f64 block = 0;
    u64 pixels = 0;
};
inline constexpr u32 PICTURE_BLOCK = 16;

// The difference of two pictures of `width` x `height` pixels of `channels` bytes each (3: RGB, 4:
// RGBA), rows one after the other, of which the first three bytes are compared (alpha is not). Blocks
// are whole PICTURE_BLOCK-pixel squares, the last column and row of them taking what is left over.
// Empty or too small pictures give the largest difference.
Picture_Difference picture_difference(std::span<const u8> a, std::span<const u8> b, u32 width, u32 height,
                                      u32 channels);

// A run has settled when its picture at n samples differs from the one at n / 2 by no visible change:
// by at most a level on average, and by at most a level over any area of the view (99 % of the blocks).
// The samples after n change the picture less than those between n / 2 and n did (an average's noise
// falls with the square root of its count; measured on the default project, the picture of n samples
// then lies 0.8 to 0.9 times as far from the one of FINAL_SAMPLE_CAP samples, docs/performance.md), so
// the settled picture is within about a level, on average, of the one many more samples give. A pixel's
// own grain is not looked at alone: in a view of fine relief under temporal anti-aliasing every pixel
// flickers by several levels from sample to sample, and a bound on single pixels kept such a view
// refining to the cap, minutes on a CPU renderer, for grain that the average of its area no longer shows.
inline constexpr f64 SETTLED_MEAN_LEVELS = 1.0;
inline constexpr f64 SETTLED_BLOCK_LEVELS = 1.0;
bool picture_settled(const Picture_Difference& d);

// The samples a run takes at most, whatever its pictures say.
inline constexpr i64 FINAL_SAMPLE_CAP = 128;

// The sample counts of a run whose picture is compared with the one of half as many: 4, 6, 8, 12, 16,
// 24, 32, ... (2^k and 3 x 2^(k-1)) below the cap, so a run stops within half again the samples it
// needs. The first sample after a restart only shows the picture (the second replaces it), so none is
// compared with fewer than two.
inline constexpr i64 FINAL_FIRST_CHECK = 4;
bool final_check_at(i64 samples);
// The counts whose pictures are taken: the checks and the counts they are compared with (2, 3, 4, 6, ...).
bool final_picture_taken_at(i64 samples);

// A picture of a run taken at a sample count (RGBA, 8 bits a channel).
struct Final_Picture {
    i64 samples = 0;
    u32 width = 0, height = 0;
    std::vector<u8> rgba;
};

// A download of `main_render` in flight, for the picture of `samples` samples of run `run`.
struct Final_Picture_Download {
    u64 run = 0;
    i64 samples = 0;
    u32 width = 0, height = 0;
    qri::Transfer* transfer = nullptr;
    qri::Promise promise = nullptr;
};

// The state across frames (a field of `Terrain_Context`).
struct Final_Convergence {
    u64 run = 0;          // counts the runs; downloads of another run are dropped unread
    i64 run_start = 0;    // the accumulation index the run started at
    i64 samples = 0;      // samples of the run completed so far
    // The last sample count at which the render's own schedule still changed the picture (the light
    // map's denoising narrowing over its first cycles): no comparison with a picture of that count or
    // fewer settles the run.
    i64 scheduled_until = 0;
    bool settled = false;
    i64 settled_at = 0;   // the run's samples when it settled
    Picture_Difference last;  // the newest comparison
    std::vector<Final_Picture> pictures;  // pictures of this run a later check compares with
    std::vector<Final_Picture_Download> downloads;
    // For tests and benchmarks: a run settles after exactly this many samples, whatever its pictures
    // say, and takes no picture (0: measured).
    i64 fixed_samples = 0;
};

// Starts a run at accumulation index `accumulation_index`: nothing compared yet, the pictures of the
// last run dropped. Downloads in flight stay until they arrive and are then dropped.
void convergence_restart(Final_Convergence& c, i64 accumulation_index);

// A sample of the run has completed and the accumulation index is now `accumulation_index`: counts it
// and settles the run at the cap (or at `fixed_samples`). `scheduled_change`: the render's own schedule
// changes the picture of this sample still (see `scheduled_until`). True when the picture of this
// sample count is to be taken (`final_picture_taken_at`, run not settled).
bool convergence_sample_done(Final_Convergence& c, i64 accumulation_index, bool scheduled_change = false);

// Takes in the picture of the run's `samples` samples: at a check it is compared with the one of half
// as many (which is then no longer kept), and the run settles when they differ by no visible change
// and the half came after the render's scheduled changes;
// it is kept while a later check compares with it. A picture of another size than the one it is
// compared with counts as changed.
void convergence_take_picture(Final_Convergence& c, i64 samples, std::span<const u8> rgba, u32 width, u32 height);

// Records the download of `image` (RGBA 8-bit) for the picture of the run's present sample count; its
// staging bytes start as zeros (a back end that copies nothing leaves a black picture). Nothing when no
// staging memory or command space is left: that count is then not compared.
void convergence_request_picture(Final_Convergence& c, qri::Texture* image);

// Takes in the downloads that have arrived (pictures of the present run; others are dropped).
void convergence_poll(Final_Convergence& c);

// Releases the downloads in flight and the pictures, and starts afresh (the fixed count stays).
void convergence_release(Final_Convergence& c);

}  // namespace relvyn::terrain

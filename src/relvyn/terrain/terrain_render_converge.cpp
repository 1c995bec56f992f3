// The final render's stop: its tone-mapped pictures compared at chosen sample counts of a run.
#include "relvyn/terrain/terrain_render_converge.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "qri/staging.h"
#include "qri/texture.h"
#include "relvyn/terrain/export.h"

namespace relvyn::terrain {

// One pass over the pixels fills a histogram of each pixel's largest channel difference and
// per-block sums of signed differences; the mean, the percentiles and the maximum are then read
// from these without a second pass.
Picture_Difference picture_difference(std::span<const u8> a, std::span<const u8> b, u32 width, u32 height,
                                      u32 channels) {
    Picture_Difference d;
    const u64 pixels = u64(width) * height;
    d.pixels = pixels;
    const u64 size = pixels * channels;
    // The 255s lie far above both settling bounds, so pictures that cannot be compared never
    // settle a run. convergence_take_picture passes two empty pictures on purpose to get this
    // result.
    if (pixels == 0 || channels < 3 || a.size() < size || b.size() < size) {
        d.mean = d.block = 255;
        d.p99 = d.max = 255;
        return d;
    }
    // Pixels by their largest channel difference, and the signed sums of the blocks.
    std::array<u64, 256> histogram{};
    // Rounded down, but at least one block: a width of 40 gives 2 columns, and the min below puts
    // x = 32 to 39 into column 1, which is then 24 pixels wide.
    const u32 columns = std::max<u32>(1, width / PICTURE_BLOCK), rows = std::max<u32>(1, height / PICTURE_BLOCK);
    std::vector<i64> block_sum(usize(columns) * rows, 0);
    std::vector<u64> block_pixels(usize(columns) * rows, 0);
    u64 sum = 0;
    for (u32 y = 0; y < height; ++y) {
        const u32 block_row = std::min(y / PICTURE_BLOCK, rows - 1);
        for (u32 x = 0; x < width; ++x) {
            const u64 i = (u64(y) * width + x) * channels;
            const usize block = usize(block_row) * columns + std::min(x / PICTURE_BLOCK, columns - 1);
            u32 largest = 0;
            for (u32 c = 0; c < 3; ++c) {
                const int e = int(b[i + c]) - int(a[i + c]);
                sum += u32(std::abs(e));
                // Signed here, absolute in `sum`: differences of +3 and -3 add 6 to the mean's sum
                // but cancel in the block's.
                block_sum[block] += e;
                largest = std::max(largest, u32(std::abs(e)));
            }
            ++block_pixels[block];
            ++histogram[largest];
        }
    }
    d.mean = f64(sum) / f64(pixels * 3);
    // The blocks' mean changes, the least that 99 % of them do not exceed.
    std::vector<f64> block_mean(block_sum.size());
    for (usize k = 0; k < block_sum.size(); ++k)
        block_mean[k] = block_pixels[k] ? std::abs(f64(block_sum[k])) / f64(block_pixels[k] * 3) : 0.0;
    // Leaves out one largest block per full hundred: 240 blocks give rank 237, so the two largest
    // are ignored. With fewer than 100 blocks the rank is the last one, the maximum.
    const usize block_rank = block_mean.size() - 1 - block_mean.size() / 100;
    std::nth_element(block_mean.begin(), block_mean.begin() + std::ptrdiff_t(block_rank), block_mean.end());
    d.block = block_mean[block_rank];
    // The 99th percentile: the least level that 99 % of the pixels do not exceed.
    const u64 within = pixels - pixels / 100;
    u64 seen = 0;
    bool found = false;
    for (u32 level = 0; level < 256; ++level) {
        seen += histogram[level];
        // `found` holds p99 at the first level that reaches the count, while the loop runs on to
        // find the maximum. With 250 pixels `within` is 248.
        if (!found && seen >= within) {
            d.p99 = level;
            found = true;
        }
        if (histogram[level]) d.max = level;
    }
    return d;
}

// p99 and max take no part in the decision.
bool picture_settled(const Picture_Difference& d) {
    return d.mean <= SETTLED_MEAN_LEVELS && d.block <= SETTLED_BLOCK_LEVELS;
}

namespace {

// 2^k or 3 x 2^k.
bool doubling_count(i64 n) {
    // Must come before the conversion to unsigned, where the lowest i64 would become 2^63 and pass
    // as a power of two.
    if (n <= 0) return false;
    if (std::has_single_bit(u64(n))) return true;
    return n % 3 == 0 && std::has_single_bit(u64(n / 3));
}

}  // namespace

// The last check is at 96 samples, against 48. The cap itself needs none, as
// convergence_sample_done ends the run there without a picture.
bool final_check_at(i64 samples) { return samples >= FINAL_FIRST_CHECK && samples < FINAL_SAMPLE_CAP && doubling_count(samples); }

bool final_picture_taken_at(i64 samples) {
    return samples >= 2 && samples < FINAL_SAMPLE_CAP && doubling_count(samples);
}

// The new run number is what makes downloads still in flight stale: convergence_poll compares it
// with the one each download carries. `fixed_samples` is left as it is.
void convergence_restart(Final_Convergence& c, i64 accumulation_index) {
    c.run += 1;
    c.run_start = accumulation_index;
    c.samples = 0;
    c.scheduled_until = 0;
    c.settled = false;
    c.settled_at = 0;
    c.last = {};
    c.pictures.clear();
}

bool convergence_sample_done(Final_Convergence& c, i64 accumulation_index, bool scheduled_change) {
    // Counted from the run's start: a run started at index 10 has 4 samples at index 14.
    c.samples = accumulation_index - c.run_start;
    if (scheduled_change) c.scheduled_until = c.samples;
    if (c.settled) return false;
    const i64 limit = c.fixed_samples > 0 ? std::min(c.fixed_samples, FINAL_SAMPLE_CAP) : FINAL_SAMPLE_CAP;
    if (c.samples >= limit) {
        c.settled = true;
        c.settled_at = c.samples;
        return false;
    }
    return c.fixed_samples <= 0 && final_picture_taken_at(c.samples);
}

void convergence_take_picture(Final_Convergence& c, i64 samples, std::span<const u8> rgba, u32 width, u32 height) {
    if (c.settled) return;
    if (final_check_at(samples)) {
        const auto half = std::find_if(c.pictures.begin(), c.pictures.end(),
                                       [&](const Final_Picture& p) { return p.samples == samples / 2; });
        // Without the half, because its download failed or has not been taken in yet, this count
        // goes uncompared and the run carries on to a later check.
        if (half != c.pictures.end()) {
            c.last = half->width == width && half->height == height
                         ? picture_difference(half->rgba, rgba, width, height, 4)
                         : picture_difference({}, {}, 0, 0, 4);
            // Only the check at twice its count uses a picture, so the half is dropped whatever
            // the outcome.
            c.pictures.erase(half);
            // With `scheduled_until` at 6, the check at 12 cannot settle the run because its half
            // is 6; the one at 16, against 8, can.
            if (picture_settled(c.last) && samples / 2 > c.scheduled_until) {
                c.settled = true;
                // The count of the compared picture; `c.samples` may already be higher, since
                // pictures arrive in later frames.
                c.settled_at = samples;
                c.pictures.clear();
                return;
            }
        }
    }
    // Kept for the check at twice as many samples.
    if (final_check_at(2 * samples)) {
        Final_Picture p;
        p.samples = samples;
        p.width = width;
        p.height = height;
        p.rgba.assign(rgba.begin(), rgba.end());
        c.pictures.push_back(std::move(p));
    }
}

void convergence_request_picture(Final_Convergence& c, qri::Texture* image) {
    if (!image || image->format != qri::Texture_Format::RGBA_UNORM8) return;
    const u32 w = image->extent[0], h = image->extent[1];
    if (w == 0 || h == 0) return;
    const qri::Transfer_Memory memory = qri::create_texture_transfer(image);
    if (!memory.transfer) return;
    // Until the download is listed in `c.downloads`, nothing else would release the transfer, so
    // each early return from here on does it.
    if (memory.bytes.size() < u64(w) * h * 4) {
        qri::release_transfer(memory.transfer);
        return;
    }
    std::memset(memory.bytes.data(), 0, memory.bytes.size());
    // As the export's read-backs: the whole level as a region, whose bytes are there for the next frame.
    const qri::Transfer_Result download = export_download(image, memory.transfer);
    if (!download.ok || !download.promise) {
        qri::release_transfer(memory.transfer);
        return;
    }
    // Run and count are stored now because both may have moved on when the bytes arrive. The count
    // is the one set by the latest convergence_sample_done, so that call has to come first.
    c.downloads.push_back({c.run, c.samples, w, h, memory.transfer, download.promise});
}

void convergence_poll(Final_Convergence& c) {
    for (usize i = 0; i < c.downloads.size();) {
        const Final_Picture_Download d = c.downloads[i];
        const qri::Promise_Result state = qri::promise_poll(d.promise);
        if (state == qri::Promise_Result::PENDING) {
            ++i;
            continue;
        }
        // A consumed promise takes its transfer back to the pools at the next replay; the bytes are read
        // before then.
        if (state == qri::Promise_Result::READY && d.run == c.run) {
            // Other finished states and pictures of an older run skip this and are only removed
            // from the list.
            const std::span<u8> bytes = qri::transfer_bytes(d.transfer);
            if (bytes.size() >= u64(d.width) * d.height * 4)
                convergence_take_picture(c, d.samples, bytes.first(u64(d.width) * d.height * 4), d.width, d.height);
        }
        // `i` stays put, as the next download moves into this place.
        c.downloads.erase(c.downloads.begin() + std::ptrdiff_t(i));
    }
}

// The restart does not touch the downloads, so their transfers are released and the list emptied
// here first.
void convergence_release(Final_Convergence& c) {
    for (const Final_Picture_Download& d : c.downloads) qri::release_transfer(d.transfer);
    c.downloads.clear();
    convergence_restart(c, 0);
}

}  // namespace relvyn::terrain

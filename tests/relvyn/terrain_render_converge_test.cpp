// The final render's stop on the CPU side: the difference of two pictures in levels, and runs of
// simulated running averages fed to the measure as the frame driver feeds it (each picture taken at the
// counts it asks for): a still picture or one with little noise settles after few samples, within a
// level of what many more samples give; a noisier one takes more; a picture that keeps changing, all
// over or in a small part, never settles before the cap.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "relvyn/terrain/terrain_render_converge.h"

namespace {

using namespace relvyn::terrain;

std::vector<u8> rgba(usize pixels, u8 value) { return std::vector<u8>(pixels * 4, value); }

TEST(Final_Convergence, TheDifferenceOfTwoPicturesInLevels) {
    // 20 x 10 pixels: one block of 16 x 16 takes them all.
    constexpr u32 W = 20, H = 10, N = W * H;
    struct Case {
        const char* what;
        std::function<void(std::vector<u8>&)> change;  // applied to the second of two grey pictures
        f64 mean;
        u32 p99, max;
        f64 block;
    };
    const Case cases[] = {
        {"the same", [](std::vector<u8>&) {}, 0, 0, 0, 0},
        {"one channel of one pixel 10 up", [](std::vector<u8>& b) { b[4 * 7 + 1] += 10; }, 10.0 / (3 * N), 0, 10,
         10.0 / (3 * N)},
        {"one pixel 12 down in every channel", [](std::vector<u8>& b) { b[0] -= 12, b[1] -= 12, b[2] -= 12; },
         36.0 / (3 * N), 0, 12, 36.0 / (3 * N)},
        // 2 % of the pixels 3 levels off in red: more than the 1 % the 99th percentile leaves out.
        {"four pixels 3 up in red", [](std::vector<u8>& b) { for (int i = 0; i < 4; ++i) b[4 * (50 + i)] += 3; },
         12.0 / (3 * N), 3, 3, 12.0 / (3 * N)},
        // Exactly 1 %: still left out.
        {"two pixels 5 up in blue", [](std::vector<u8>& b) { b[4 * 3 + 2] += 5, b[4 * 9 + 2] += 5; }, 10.0 / (3 * N),
         0, 5, 10.0 / (3 * N)},
        {"alpha alone", [](std::vector<u8>& b) { for (usize i = 0; i < N; ++i) b[4 * i + 3] = 0; }, 0, 0, 0, 0},
        // Changes of both signs cancel in the block's mean, not in the others.
        {"every pixel 1 up in red and 1 down in green",
         [](std::vector<u8>& b) { for (usize i = 0; i < N; ++i) ++b[4 * i], --b[4 * i + 1]; }, 2.0 / 3, 1, 1, 0},
        {"every pixel 1 up", [](std::vector<u8>& b) { for (u8& v : b) ++v; }, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<u8> a = rgba(N, 100);
        std::vector<u8> b = a;
        c.change(b);
        const Picture_Difference d = picture_difference(a, b, W, H, 4);
        EXPECT_NEAR(d.mean, c.mean, 1e-12);
        EXPECT_EQ(d.p99, c.p99);
        EXPECT_EQ(d.max, c.max);
        EXPECT_NEAR(d.block, c.block, 1e-12);
        // The same of RGB pictures.
        std::vector<u8> a3, b3;
        for (usize i = 0; i < N; ++i)
            for (int ch = 0; ch < 3; ++ch) a3.push_back(a[4 * i + ch]), b3.push_back(b[4 * i + ch]);
        const Picture_Difference d3 = picture_difference(a3, b3, W, H, 3);
        EXPECT_NEAR(d3.mean, c.mean, 1e-12);
        EXPECT_EQ(d3.p99, c.p99);
        EXPECT_NEAR(d3.block, c.block, 1e-12);
    }
    // 40 x 40 pixels: blocks of 16 x 16, the last column and row 24 wide. One 16 x 16 block two levels
    // up: a third of a level on average, which passes, but two levels over an area, which does not.
    {
        std::vector<u8> a = rgba(1600, 100), b = a;
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                for (u32 ch = 0; ch < 3; ++ch) b[4 * (y * 40 + x) + ch] += 2;
        const Picture_Difference d = picture_difference(a, b, 40, 40, 4);
        EXPECT_NEAR(d.mean, 2.0 * 256 / 1600, 1e-12);
        EXPECT_EQ(d.p99, 2u);
        EXPECT_NEAR(d.block, 2.0, 1e-12);
        EXPECT_FALSE(picture_settled(d));
        // One level up over the same block: settled.
        b = a;
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                for (u32 ch = 0; ch < 3; ++ch) ++b[4 * (y * 40 + x) + ch];
        EXPECT_TRUE(picture_settled(picture_difference(a, b, 40, 40, 4)));
        b = a;
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x) ++b[4 * (y * 40 + x)];
        // The same change over the last block (24 x 24 pixels) is spread over its 576 pixels.
        b = a;
        for (u32 y = 16; y < 40; ++y)
            for (u32 x = 16; x < 40; ++x) ++b[4 * (y * 40 + x)];
        EXPECT_NEAR(picture_difference(a, b, 40, 40, 4).block, 1.0 / 3, 1e-12);
        b = a;
        b[4 * (39 * 40 + 39)] += 9;
        EXPECT_NEAR(picture_difference(a, b, 40, 40, 4).block, 9.0 / (3 * 576), 1e-12);
    }
    // 160 x 160 pixels, 100 blocks: one block 3 levels up is the 1 % the percentile leaves out, two are not.
    {
        std::vector<u8> a = rgba(25600, 100), b = a;
        const auto raise_block = [&](u32 bx, u32 by) {
            for (u32 y = by * 16; y < by * 16 + 16; ++y)
                for (u32 x = bx * 16; x < bx * 16 + 16; ++x)
                    for (u32 ch = 0; ch < 3; ++ch) b[4 * (y * 160 + x) + ch] += 3;
        };
        raise_block(2, 7);
        EXPECT_EQ(picture_difference(a, b, 160, 160, 4).block, 0.0);
        raise_block(9, 0);
        EXPECT_NEAR(picture_difference(a, b, 160, 160, 4).block, 3.0, 1e-12);
    }
    // Pictures too small for their size, or of none, are as far apart as can be.
    const std::vector<u8> a = rgba(N, 0);
    EXPECT_EQ(picture_difference(a, rgba(N - 1, 0), W, H, 4).p99, 255u);
    EXPECT_EQ(picture_difference({}, {}, 0, 0, 4).p99, 255u);
}

TEST(Final_Convergence, TheCountsComparedAndTaken) {
    std::vector<i64> checks, taken;
    for (i64 n = 0; n <= FINAL_SAMPLE_CAP; ++n) {
        if (final_check_at(n)) checks.push_back(n);
        if (final_picture_taken_at(n)) taken.push_back(n);
    }
    EXPECT_EQ(checks, (std::vector<i64>{4, 6, 8, 12, 16, 24, 32, 48, 64, 96}));
    EXPECT_EQ(taken, (std::vector<i64>{2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96}));
}

// A view of SIDE x SIDE pixels whose true colour is a gradient, each sample off by Gaussian noise of
// `sigma` levels in every channel (the same draws in every run of the test); `drift` levels are added to
// every sample per sample drawn (a picture that keeps changing), and as many more to the samples of the
// top left 16 x 16 pixels with `area_drift` (a part of the view that changes).
struct Simulated_View {
    static constexpr u32 SIDE = 64;
    usize pixels = SIDE * SIDE;
    f64 sigma = 0;
    f64 drift = 0;
    f64 area_drift = 0;

    std::mt19937 random{7};
    std::normal_distribution<f64> noise{0.0, 1.0};
    std::vector<f64> sum;
    i64 samples = 0;

    f64 truth(usize i, usize ch) const { return 60.0 + f64((i * 13 + ch * 40) % 120); }
    void add_sample() {
        sum.resize(pixels * 3);
        for (usize i = 0; i < pixels; ++i)
            for (usize ch = 0; ch < 3; ++ch) {
                f64 v = truth(i, ch) + sigma * noise(random) + drift * f64(samples);
                if (i % SIDE < 16 && i / SIDE < 16) v += area_drift * f64(samples);
                sum[i * 3 + ch] += v;
            }
        ++samples;
    }
    // The 8-bit picture of the average, as the tone mapping leaves it.
    std::vector<u8> picture() const {
        std::vector<u8> p(pixels * 4, 255);
        for (usize i = 0; i < pixels; ++i)
            for (usize ch = 0; ch < 3; ++ch)
                p[i * 4 + ch] = u8(std::clamp(std::lround(sum[i * 3 + ch] / f64(samples)), 0l, 255l));
        return p;
    }
    // The noise-free picture.
    std::vector<u8> limit() const {
        std::vector<u8> p(pixels * 4, 255);
        for (usize i = 0; i < pixels; ++i)
            for (usize ch = 0; ch < 3; ++ch) p[i * 4 + ch] = u8(std::lround(truth(i, ch)));
        return p;
    }
};

// Samples until the run settles, each picture taken when the measure asks for it; the samples it took.
i64 run_to_settled(Final_Convergence& c, Simulated_View& view) {
    convergence_restart(c, 0);
    while (!c.settled && view.samples < 4 * FINAL_SAMPLE_CAP) {
        view.add_sample();
        if (convergence_sample_done(c, view.samples))
            convergence_take_picture(c, c.samples, view.picture(), Simulated_View::SIDE, Simulated_View::SIDE);
    }
    return c.samples;
}

TEST(Final_Convergence, AStillOrQuietPictureSettlesEarlyAndANoisierOneLaterWithinALevelOfTheLimit) {
    struct Case {
        f64 sigma;
        i64 at_most;  // the run settles at or before this many samples
    };
    const Case cases[] = {
        {0.0, FINAL_FIRST_CHECK},  // samples that differ in nothing: the first comparison
        {0.4, FINAL_FIRST_CHECK},  // jitter alone: the first comparison too
        {3.0, 8},
        {6.0, 32},
    };
    i64 previous = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigma);
        Final_Convergence state;
        Simulated_View view;
        view.sigma = c.sigma;
        const i64 samples = run_to_settled(state, view);
        EXPECT_TRUE(state.settled);
        EXPECT_LE(samples, c.at_most);
        EXPECT_GE(samples, previous) << "a noisier picture settles no sooner";
        previous = samples;
        // Where it stopped, the picture lies within about a level of the noise-free one on average, and
        // no area of it (99 % of its blocks) further.
        const Picture_Difference d =
            picture_difference(view.picture(), view.limit(), Simulated_View::SIDE, Simulated_View::SIDE, 4);
        EXPECT_LE(d.mean, 1.25);
        EXPECT_LE(d.block, SETTLED_BLOCK_LEVELS);
        EXPECT_TRUE(state.pictures.empty()) << "a settled run keeps no picture";
    }
    // Much more noise than the cap can average away: the run ends at the cap.
    Final_Convergence state;
    Simulated_View view;
    view.sigma = 40;
    EXPECT_EQ(run_to_settled(state, view), FINAL_SAMPLE_CAP);
    EXPECT_TRUE(state.settled);
}

TEST(Final_Convergence, APictureThatKeepsChangingAllOverOrInAPartNeverSettlesBeforeTheCap) {
    // With a little noise, as a render has: pictures of one value throughout would round a drift away.
    struct Case {
        const char* what;
        f64 drift, area_drift;
    };
    const Case cases[] = {
        {"the whole picture moves by a level and a half a sample", 1.5, 0},
        {"a sixteenth of it moves by a level and a half a sample", 0, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Final_Convergence state;
        Simulated_View view;
        view.sigma = 0.3;
        view.drift = c.drift;
        view.area_drift = c.area_drift;
        EXPECT_EQ(run_to_settled(state, view), FINAL_SAMPLE_CAP);
        EXPECT_FALSE(picture_settled(state.last)) << "the last comparison saw the change";
    }
}

TEST(Final_Convergence, ARunComparesOnlyItsOwnPicturesOfOneSize) {
    Final_Convergence c;
    const std::vector<u8> grey = rgba(64, 90);
    convergence_restart(c, 10);
    EXPECT_FALSE(convergence_sample_done(c, 11)) << "a run's first sample only shows the picture";
    EXPECT_TRUE(convergence_sample_done(c, 12));
    convergence_take_picture(c, 2, grey, 8, 8);
    // A restart drops what the last run took: its next comparison finds nothing to compare with.
    convergence_restart(c, 0);
    convergence_take_picture(c, 4, grey, 8, 8);
    EXPECT_FALSE(c.settled);
    // Within a run, the picture of 2 against the one of 4 at another size: not the same picture.
    convergence_take_picture(c, 2, grey, 8, 8);
    convergence_take_picture(c, 4, rgba(32, 90), 8, 4);
    EXPECT_FALSE(c.settled);
    EXPECT_EQ(c.last.p99, 255u);
    // Of the same size and the same: settled at 6 against 3.
    convergence_take_picture(c, 3, grey, 8, 8);
    convergence_take_picture(c, 6, grey, 8, 8);
    EXPECT_TRUE(c.settled);
    EXPECT_EQ(c.settled_at, 6);
    // While the render's own schedule changes the picture (samples 1 to 10 here), pictures that do not
    // change settle nothing until a check compares two from after it: 24 against 12.
    convergence_restart(c, 0);
    for (i64 n = 1; n <= 30 && !c.settled; ++n)
        if (convergence_sample_done(c, n, n <= 10)) convergence_take_picture(c, n, grey, 8, 8);
    EXPECT_TRUE(c.settled);
    EXPECT_EQ(c.settled_at, 24);
    // A settled run asks for no picture, and the cap settles one that never compared.
    EXPECT_FALSE(convergence_sample_done(c, 8));
    convergence_restart(c, 0);
    for (i64 n = 1; n < FINAL_SAMPLE_CAP; ++n) convergence_sample_done(c, n);
    EXPECT_FALSE(c.settled);
    convergence_sample_done(c, FINAL_SAMPLE_CAP);
    EXPECT_TRUE(c.settled);
    EXPECT_EQ(c.settled_at, FINAL_SAMPLE_CAP);
}

}  // namespace

// Sampling in the five colour spaces, the HSV conversion and the key-list procedures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "color_gradient/color_gradient.h"

namespace {

using color_gradient::Color;
using color_gradient::Color_Gradient;
using color_gradient::Color_Space;
using color_gradient::Key;

constexpr Color_Space ALL_SPACES[] = {Color_Space::sRGB, Color_Space::RGB, Color_Space::HSV, Color_Space::Constant,
                                      Color_Space::OKLab};

Color_Gradient make(Color_Space space, std::initializer_list<Key> keys) {
    Color_Gradient g;
    g.color_space = space;
    g.keys = keys;
    return g;
}

void expect_near(const Color& got, const Color& want, f64 tolerance, const char* what) {
    for (usize c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << ", channel " << c;
}

TEST(Sample, EmptyGradientIsAGreyRampInEverySpace) {
    for (Color_Space space : ALL_SPACES) {
        const Color_Gradient g = make(space, {});
        for (f64 t : {-0.5, 0.0, 0.25, 1.0, 3.0})
            EXPECT_EQ(color_gradient::sample_color_gradient(g, t), (Color{t, t, t, 1})) << static_cast<int>(space);
    }
}

TEST(Sample, EndsGiveTheStoredColourInEverySpace) {
    // Colours outside 0 … 1 would change under the power curves and the OKLab clamp; at the ends they
    // must come back exactly as stored.
    const Color first{1.5, -0.25, 0.3, 0.7};
    const Color last{0.1, 2.0, 0.9, 1.25};
    for (Color_Space space : ALL_SPACES) {
        const Color_Gradient g = make(space, {{last, 0.8}, {first, 0.2}});
        EXPECT_EQ(color_gradient::sample_color_gradient(g, 0.2), first);
        EXPECT_EQ(color_gradient::sample_color_gradient(g, -4), first);
        EXPECT_EQ(color_gradient::sample_color_gradient(g, 0.8), last);
        EXPECT_EQ(color_gradient::sample_color_gradient(g, 9), last);

        const Color_Gradient one = make(space, {{first, 0.5}});
        for (f64 t : {0.0, 0.5, 1.0}) EXPECT_EQ(color_gradient::sample_color_gradient(one, t), first);
    }
}

TEST(Sample, SrgbAndRgbInterpolation) {
    const Color black{0, 0, 0, 0}, white{1, 1, 1, 1};
    const Color_Gradient srgb = make(Color_Space::sRGB, {{black, 0}, {white, 1}});
    expect_near(color_gradient::sample_color_gradient(srgb, 0.25), {0.25, 0.25, 0.25, 0.25}, 1e-15, "sRGB");

    // Linear light, alpha included: 0.5^(1/2.2) in all four channels.
    const Color_Gradient rgb = make(Color_Space::RGB, {{black, 0}, {white, 1}});
    const f64 half = std::pow(0.5, 1 / 2.2);
    expect_near(color_gradient::sample_color_gradient(rgb, 0.5), {half, half, half, half}, 1e-12, "RGB");
    EXPECT_NEAR(half, 0.7297, 1e-4);

    // The interpolation factor uses the keys' own positions.
    const Color_Gradient offset = make(Color_Space::sRGB, {{{0.2, 0.4, 0.6, 1}, 2}, {{0.6, 0.4, 0.2, 0}, 6}});
    expect_near(color_gradient::sample_color_gradient(offset, 3), {0.3, 0.4, 0.5, 0.75}, 1e-15, "offset");
}

TEST(Sample, KeysOutOfOrderSampleAsIfSorted) {
    const Color_Gradient g = make(Color_Space::sRGB, {{{1, 1, 1, 1}, 1}, {{0, 0, 0, 1}, 0}, {{1, 0, 0, 1}, 0.5}});
    expect_near(color_gradient::sample_color_gradient(g, 0.25), {0.5, 0, 0, 1}, 1e-15, "first half");
    expect_near(color_gradient::sample_color_gradient(g, 0.75), {1, 0.5, 0.5, 1}, 1e-15, "second half");
    // Sampling sorts a copy: the stored order is kept.
    EXPECT_EQ(g.keys[0].position, 1);
    EXPECT_EQ(g.keys[1].position, 0);
}

TEST(Sample, GivenSortedKeysAreUsedAsTheyAre) {
    const Color_Gradient g = make(Color_Space::sRGB, {{{1, 1, 1, 1}, 1}, {{0, 0, 0, 1}, 0}});
    // A caller's slice stands for the keys, whatever the gradient holds.
    const Key other[] = {{{0, 0, 1, 1}, 0}, {{0, 1, 0, 1}, 1}};
    expect_near(color_gradient::sample_color_gradient(g, 0.5, std::span<const Key>(other)), {0, 0.5, 0.5, 1}, 1e-15,
                "given");

    std::vector<Key> sorted = g.keys;
    color_gradient::sort_keys(sorted);
    EXPECT_EQ(sorted[0].position, 0);
    EXPECT_EQ(color_gradient::sample_color_gradient(g, 0.3, std::span<const Key>(sorted)),
              color_gradient::sample_color_gradient(g, 0.3));
}

TEST(Sample, ConstantChangesExactlyAtAKey) {
    const Color a{1, 0, 0, 1}, b{0, 1, 0, 1}, c{0, 0, 1, 1};
    const Color_Gradient g = make(Color_Space::Constant, {{a, 0}, {b, 0.5}, {c, 1}});
    EXPECT_EQ(color_gradient::sample_color_gradient(g, 0.4999), a);
    EXPECT_EQ(color_gradient::sample_color_gradient(g, 0.5), b);
    EXPECT_EQ(color_gradient::sample_color_gradient(g, 0.9999), b);
    EXPECT_EQ(color_gradient::sample_color_gradient(g, 1), c);
}

TEST(Sample, HsvTakesTheShorterWayRound) {
    // Hue 0.9 (a magenta-red) to hue 0.1 (an orange): halfway is hue 0, pure red.
    const auto from_hue = [](f64 h) {
        // s = 1, v = 1 colours of the given hue, built independently of the code under test.
        const f64 r = std::clamp(std::fabs(h * 6 - 3) - 1, 0.0, 1.0);
        const f64 g = std::clamp(2 - std::fabs(h * 6 - 2), 0.0, 1.0);
        const f64 b = std::clamp(2 - std::fabs(h * 6 - 4), 0.0, 1.0);
        return Color{r, g, b, 1};
    };
    const Color_Gradient wrap = make(Color_Space::HSV, {{from_hue(0.9), 0}, {from_hue(0.1), 1}});
    expect_near(color_gradient::sample_color_gradient(wrap, 0.5), {1, 0, 0, 1}, 1e-12, "0.9 -> 0.1");
    // A quarter of the way: hue 0.95.
    expect_near(color_gradient::sample_color_gradient(wrap, 0.25), from_hue(0.95), 1e-12, "quarter");

    // The same keys the other way round also pass through red.
    const Color_Gradient back = make(Color_Space::HSV, {{from_hue(0.1), 0}, {from_hue(0.9), 1}});
    expect_near(color_gradient::sample_color_gradient(back, 0.5), {1, 0, 0, 1}, 1e-12, "0.1 -> 0.9");

    // Exactly half a turn apart the hue goes directly: 0.25 to 0.75 passes 0.5 (cyan), not 0 (red).
    const Color_Gradient direct = make(Color_Space::HSV, {{from_hue(0.25), 0}, {from_hue(0.75), 1}});
    expect_near(color_gradient::sample_color_gradient(direct, 0.5), {0, 1, 1, 1}, 1e-12, "0.25 -> 0.75");

    // Saturation, value and alpha are lerped; a grey key has hue 0.
    const Color_Gradient grey = make(Color_Space::HSV, {{{0.5, 0.5, 0.5, 0}, 0}, {{0, 0, 1, 1}, 1}});
    // h: 0 -> 2/3 (d > 0.5: the way round through 1), s 0 -> 1, v 0.5 -> 1.
    const f64 hue = 0.5 * ((2.0 / 3.0) - 1) + 1;  // 5/6
    Color want = from_hue(hue);
    for (usize c = 0; c < 3; ++c) want[c] = 0.75 * ((1 - 0.5) + 0.5 * want[c]);
    want[3] = 0.5;
    expect_near(color_gradient::sample_color_gradient(grey, 0.5), want, 1e-12, "grey");
}

TEST(Sample, OklabInterpolation) {
    // Black to white: L runs 0 -> 1 with a = b = 0, so halfway is linear 0.5^3 per channel.
    const Color_Gradient bw = make(Color_Space::OKLab, {{{0, 0, 0, 1}, 0}, {{1, 1, 1, 1}, 1}});
    const f64 grey = std::pow(0.125, 1 / 2.2);
    expect_near(color_gradient::sample_color_gradient(bw, 0.5), {grey, grey, grey, 1}, 1e-6, "black-white");

    // Just after a key the result is that key's colour: the two conversions are inverses.
    const Color a{0.8, 0.3, 0.1, 0.6}, b{0.1, 0.5, 0.9, 1};
    const Color_Gradient g = make(Color_Space::OKLab, {{a, 0}, {b, 1}});
    expect_near(color_gradient::sample_color_gradient(g, 1e-12), a, 1e-6, "near first");
    expect_near(color_gradient::sample_color_gradient(g, 1 - 1e-12), b, 1e-6, "near last");
    // Alpha is lerped in linear light.
    const f64 alpha = std::pow(0.5 * std::pow(0.6, 2.2) + 0.5, 1 / 2.2);
    EXPECT_NEAR(color_gradient::sample_color_gradient(g, 0.5)[3], alpha, 1e-12);

    // Linear R, G, B are clamped to 0 … 1 before the gamma, alpha is not.
    const Color bright{1.5, 0.2, 0.2, 1.5};
    const Color_Gradient over = make(Color_Space::OKLab, {{bright, 0}, {bright, 1}});
    expect_near(color_gradient::sample_color_gradient(over, 0.5), {1, 0.2, 0.2, 1.5}, 1e-6, "clamped");
    // sRGB and RGB leave them alone.
    const Color_Gradient over_rgb = make(Color_Space::RGB, {{bright, 0}, {bright, 1}});
    expect_near(color_gradient::sample_color_gradient(over_rgb, 0.5), bright, 1e-12, "RGB unclamped");
}

TEST(Sample, UnknownColourSpace) {
    const Color a{0.2, 0.3, 0.4, 1}, b{0.6, 0.7, 0.8, 1};
    const Color_Gradient g = make(static_cast<Color_Space>(7), {{a, 0}, {b, 1}});
    EXPECT_EQ(color_gradient::sample_color_gradient(g, 0.5), (Color{0, 0, 0, 0}));
    EXPECT_EQ(color_gradient::sample_color_gradient(g, -1), a);
    EXPECT_EQ(color_gradient::sample_color_gradient(g, 2), b);
}

TEST(Sample, NanPositionsAndTimesStayWithinTheKeys) {
    const f64 nan = std::numeric_limits<f64>::quiet_NaN();
    const Color a{0.2, 0.3, 0.4, 1}, b{0.6, 0.7, 0.8, 1}, c{1, 1, 1, 1};
    // A NaN t has no key pair around it: the last key's colour.
    const Color_Gradient g = make(Color_Space::sRGB, {{a, 0}, {b, 1}});
    EXPECT_EQ(color_gradient::sample_color_gradient(g, nan), b);

    // NaN positions sort last and never take part between the others. Many keys make the sort take
    // its general path, where a comparator without a strict order runs past the array.
    Color_Gradient many;
    for (int i = 0; i < 64; ++i) many.keys.push_back(Key{c, i % 3 == 0 ? nan : i / 64.0});
    many.keys.push_back(Key{a, -1});
    many.keys.push_back(Key{b, 2});
    for (f64 t : {-2.0, 0.3, 1.0, 1.5, 3.0, nan}) {
        const Color got = color_gradient::sample_color_gradient(many, t);
        for (f64 v : got) EXPECT_FALSE(std::isnan(v)) << t;
    }
    std::vector<Key> sorted = many.keys;
    color_gradient::sort_keys(sorted);
    EXPECT_EQ(sorted.front().position, -1);
    EXPECT_TRUE(std::isnan(sorted.back().position));
}

TEST(RgbToHsv, KnownColours) {
    struct Case {
        f64 r, g, b, h, s, v;
    } cases[] = {
        {1, 0, 0, 0, 1, 1},           {0, 1, 0, 1.0 / 3, 1, 1},      {0, 0, 1, 2.0 / 3, 1, 1},
        {1, 0, 1, 5.0 / 6, 1, 1},     {1, 0, 0.5, 11.0 / 12, 1, 1},   {0.5, 0.25, 0.25, 0, 0.5, 0.5},
        {0.4, 0.4, 0.4, 0, 0, 0.4},   {0, 0, 0, 0, 0, 0},            {1, 1, 0, 1.0 / 6, 1, 1},
    };
    for (const Case& k : cases) {
        const color_gradient::Hsv hsv = color_gradient::rgb_to_hsv(k.r, k.g, k.b);
        EXPECT_NEAR(hsv.h, k.h, 1e-15) << k.r << " " << k.g << " " << k.b;
        EXPECT_NEAR(hsv.s, k.s, 1e-15);
        EXPECT_NEAR(hsv.v, k.v, 1e-15);
        EXPECT_GE(hsv.h, 0);
        EXPECT_LT(hsv.h, 1);
    }
}

TEST(Keys, SlicesAndSetters) {
    Color_Gradient g;
    const Color colors[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0}, {0, 0, 0, 1}};
    color_gradient::from_slice(&g, colors);
    ASSERT_EQ(g.keys.size(), 5u);
    for (usize i = 0; i < 5; ++i) {
        EXPECT_EQ(g.keys[i].position, i / 4.0);
        EXPECT_EQ(g.keys[i].color, colors[i]);
    }
    color_gradient::from_slice(&g, std::span<const Color>(colors, 1));
    ASSERT_EQ(g.keys.size(), 1u);
    EXPECT_EQ(g.keys[0].position, 0);

    g.keys = {{{1, 2, 3, 4}, 0.5}, {{5, 6, 7, 8}, 0.1}};
    core::Arena arena;
    const core::Allocator a = core::arena_allocator(&arena);
    const std::span<f64> positions = color_gradient::get_positions(g, a);
    const std::span<Color> got = color_gradient::get_colors(g, a);
    ASSERT_EQ(positions.size(), 2u);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(positions[0], 0.5);
    EXPECT_EQ(positions[1], 0.1);
    EXPECT_EQ(got[1], (Color{5, 6, 7, 8}));

    // Setters resize: growing adds keys at 0 with colour 0, shrinking drops the tail.
    const f64 three[] = {0.9, 0.8, 0.7};
    color_gradient::set_positions(&g, three);
    ASSERT_EQ(g.keys.size(), 3u);
    EXPECT_EQ(g.keys[0].color, (Color{1, 2, 3, 4}));
    EXPECT_EQ(g.keys[2].position, 0.7);
    EXPECT_EQ(g.keys[2].color, (Color{0, 0, 0, 0}));
    const Color one[] = {{0.5, 0.5, 0.5, 0.5}};
    color_gradient::set_colors(&g, one);
    ASSERT_EQ(g.keys.size(), 1u);
    EXPECT_EQ(g.keys[0].position, 0.9);
    EXPECT_EQ(g.keys[0].color, one[0]);

    color_gradient::delete_color_gradient(&g);
    EXPECT_TRUE(g.keys.empty());
    EXPECT_EQ(g.keys.capacity(), 0u);
    arena_destroy(&arena);
}

}  // namespace

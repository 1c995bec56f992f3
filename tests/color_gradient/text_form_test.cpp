// The text form: the block layout, binary16 rounding, base64, and texts that are not ours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "color_gradient/color_gradient.h"
#include "core/base64.h"

namespace {

using color_gradient::Color;
using color_gradient::Color_Gradient;
using color_gradient::Color_Space;
using color_gradient::Key;

// A failed decode is reported with its text, but the bytes are still returned, so callers that
// index into the block should check its size first where it could be short.
std::vector<u8> block_of(const std::string& text) {
    const core::Base64_Decoded d = core::base64_decode(text);
    EXPECT_TRUE(d) << text;
    return d.bytes;
}

// Joins two bytes low byte first: 0x00 followed by 0x3C gives 0x3C00, which is 1.0. The offset and
// the one after it must both lie inside the block, since indexing a vector does no range check.
u16 half_at(const std::vector<u8>& block, usize offset) { return static_cast<u16>(block[offset] | block[offset + 1] << 8); }

// The binary16 bits the text form stores for one value, read back from a one-key block.
u16 stored_bits(f64 value) {
    // The value goes in as the position because that is the first half of a key, right behind the
    // four header bytes, hence offset 4.
    Color_Gradient g;
    g.keys = {{{0, 0, 0, 0}, value}};
    return half_at(block_of(color_gradient::color_gradient_to_string(g)), 4);
}

TEST(TextForm, KnownTexts) {
    Color_Gradient g;
    g.keys = {{{1, 0.5, 0, 1}, 0}};
    const std::string text = color_gradient::color_gradient_to_string(g);
    // One key makes 4 + 10 = 14 bytes: four full groups of three and two bytes over, so 20
    // characters ending in a single "=".
    EXPECT_EQ(text, "AAABAAAAADwAOAAAADw=");
    EXPECT_EQ(block_of(text), (std::vector<u8>{0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x38, 0x00, 0x00,
                                               0x00, 0x3C}));
    EXPECT_EQ(color_gradient::color_gradient_to_string(Color_Gradient{}), "AAAAAA==");
}

TEST(TextForm, BlockLayoutKeepsTheStoredOrder) {
    Color_Gradient g;
    g.color_space = Color_Space::OKLab;
    // The positions 1, 0, 0.5 are out of order, so a writer that sorted the keys first would put
    // the second row at the front and fail here.
    g.keys = {{{0.25, 0.5, 0.75, 1}, 1}, {{2, -2, 0.125, 0}, 0}, {{0, 0, 0, 1}, 0.5}};
    const std::vector<u8> block = block_of(color_gradient::color_gradient_to_string(g));
    ASSERT_EQ(block.size(), 4u + 10 * 3);
    EXPECT_EQ(block[0], 4);
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(half_at(block, 2), 3);
    // Each row is one key, position first and then the four channels. In the second row 2, -2 and
    // 0.125 become 0x4000, 0xC000 and 0x3000.
    const u16 want[3][5] = {
        {0x3C00, 0x3400, 0x3800, 0x3A00, 0x3C00},
        {0x0000, 0x4000, 0xC000, 0x3000, 0x0000},
        {0x3800, 0x0000, 0x0000, 0x0000, 0x3C00},
    };
    // Key k starts at 4 + 10 k and value v lies 2 v bytes further on; the last pair, k = 2 and v =
    // 4, reads bytes 32 and 33 of the 34.
    for (usize k = 0; k < 3; ++k)
        for (usize v = 0; v < 5; ++v) EXPECT_EQ(half_at(block, 4 + 10 * k + 2 * v), want[k][v]) << k << "," << v;
}

TEST(TextForm, HalfRoundingTiesAwayThroughF32) {
    const f64 inf = std::numeric_limits<f64>::infinity();
    // Halves just above 1 lie 2^-10 apart, so 1 + 2^-11 is a tie, and rounding ties to even would
    // give 0x3C00 instead of 0x3C01. An f32 cannot hold the extra 2^-40 of the fourth case, so
    // that value turns into the same tie; rounding straight from f64 would go down. At the top of
    // the range halves lie 32 apart, which puts the tie above 65504 at 65520.
    struct Case {
        f64 value;
        u16 bits;
        const char* why;
    } cases[] = {
        {1 + std::ldexp(1.0, -11), 0x3C01, "halfway between 1 and the next half: away from zero"},
        {-(1 + std::ldexp(1.0, -11)), 0xBC01, "negative tie: away from zero"},
        {1 + 5 * std::ldexp(1.0, -11), 0x3C03, "a tie above an even half goes away too"},
        {1 + std::ldexp(1.0, -11) - std::ldexp(1.0, -40), 0x3C01, "rounded to the f32 tie first, then away"},
        {1 + std::ldexp(1.0, -12), 0x3C00, "below halfway"},
        {65510, 0x7BFF, "65510 becomes 65504"},
        {65520, 0x7C00, "65520 is the tie above 65504: infinity"},
        {1e6, 0x7C00, "beyond the range: infinity"},
        {-1e6, 0xFC00, "beyond the range: negative infinity"},
        {inf, 0x7C00, "infinity"},
        {std::ldexp(1.0, -26), 0x0000, "too small: zero"},
        {-std::ldexp(1.0, -26), 0x8000, "too small: negative zero"},
        {std::ldexp(1.0, -25), 0x0001, "half the smallest subnormal: away from zero"},
        {std::ldexp(5.0, -25), 0x0003, "subnormal tie above an even unit"},
        {0.3, 0x34CD, "0.3"},
    };
    // Comparing bits, not values, keeps negative zero (0x8000) apart from zero, which compare
    // equal as numbers.
    for (const Case& c : cases) EXPECT_EQ(stored_bits(c.value), c.bits) << c.why;
}

TEST(TextForm, RoundTripKeepsBinary16Precision) {
    Color_Gradient g;
    g.color_space = Color_Space::HSV;
    g.keys = {{{0.3, 0.1, 1, 0.5}, 0.7}, {{1, 1, 1, 1}, 0.2}};
    Color_Gradient back;
    back.keys = {{{9, 9, 9, 9}, 9}};  // replaced, not appended to
    ASSERT_TRUE(color_gradient::from_string(&back, color_gradient::color_gradient_to_string(g)));
    EXPECT_EQ(back.color_space, Color_Space::HSV);
    ASSERT_EQ(back.keys.size(), 2u);
    // Exact comparison is right here, because an f64 holds every binary16 value without loss. 0.3
    // is stored as 0x34CD, which is 1229 / 4096 = 0.300048828125.
    EXPECT_EQ(back.keys[0].color[0], 0.300048828125);
    EXPECT_EQ(back.keys[0].position, 0.7001953125);
    EXPECT_EQ(back.keys[1].position, 0.199951171875);
    EXPECT_EQ(back.keys[1].color, (Color{1, 1, 1, 1}));
    // Values already at binary16 precision pass unchanged.
    EXPECT_EQ(color_gradient::color_gradient_to_string(back), color_gradient::color_gradient_to_string(g));
}

TEST(TextForm, ColourSpaceByteIsTakenAsItIs) {
    // Space 7, one key at 0.5 with colour (1, 1, 1, 1).
    const u8 block[] = {7, 0, 1, 0, 0x00, 0x38, 0x00, 0x3C, 0x00, 0x3C, 0x00, 0x3C, 0x00, 0x3C};
    Color_Gradient g;
    ASSERT_TRUE(color_gradient::from_string(&g, core::base64_encode(block, sizeof block)));
    // The number is not checked against the named spaces, so code that uses a gradient read from
    // text has to cope with an unnamed one. Sampling does so by giving all zeros between two keys.
    EXPECT_EQ(static_cast<u8>(g.color_space), 7);
    ASSERT_EQ(g.keys.size(), 1u);
    EXPECT_EQ(g.keys[0].position, 0.5);
}

TEST(TextForm, TooManyKeysAreRefused) {
    Color_Gradient g;
    g.keys.resize(color_gradient::MAX_TEXT_KEYS, Key{{0.5, 0.5, 0.5, 1}, 0.5});
    const std::string full = color_gradient::color_gradient_to_string(g);
    // Ties the two constants together: the capacity has to be 4 + 10 * MAX_TEXT_KEYS, so neither
    // can change alone.
    EXPECT_EQ(block_of(full).size(), color_gradient::TEXT_BLOCK_CAPACITY);
    Color_Gradient back;
    ASSERT_TRUE(color_gradient::from_string(&back, full));
    EXPECT_EQ(back.keys.size(), color_gradient::MAX_TEXT_KEYS);

    // One key over the limit refuses the whole gradient; the text is not cut down to the keys that
    // would fit.
    g.keys.push_back(Key{});
    EXPECT_EQ(color_gradient::color_gradient_to_string(g), "");
    // Narrowed to 16 bits, 70000 would turn into 4464, so the limit has to be tested on the full
    // size before the count is written.
    g.keys.resize(70000);  // more than the 16-bit count could say
    EXPECT_EQ(color_gradient::color_gradient_to_string(g), "");
}

TEST(TextForm, TextsThatAreNotOursLeaveTheGradientAlone) {
    auto text_of = [](std::vector<u8> block) { return core::base64_encode(block.data(), block.size()); };
    // A count of n needs 4 + 10 n bytes.
    std::vector<u8> two_keys_short = {0, 0, 2, 0};
    // 23 bytes in all, where two keys need 24.
    two_keys_short.resize(4 + 10 + 9, 0x3C);
    // The count 65535 asks for 655354 bytes and the block has 6, so the length must be checked
    // before keys are read or reserved.
    std::vector<u8> huge_count = {0, 0, 0xFF, 0xFF, 0, 0x3C};

    // Several entries pass the checks before the one they aim at. "AAAA AA=" has a length that is
    // a multiple of four, so only the space can refuse it, and "AAAAAB==" differs from the valid
    // text of an empty gradient only in its unused low bits.
    const std::string bad[] = {
        "",                           // nothing
        "AAA",                        // not a multiple of four
        "AAAA AA=",                   // a character outside the alphabet
        "AAAAAB==",                   // padding bits that are not zero
        "A===",                       // too much padding
        text_of({0, 0, 1}),           // shorter than the header
        text_of(two_keys_short),      // one byte short of the second key
        text_of(huge_count),          // a count far beyond the data
        "AAABAAAAADwAOAAAADw",        // the known text cut short
    };
    for (const std::string& text : bad) {
        Color_Gradient g;
        g.color_space = Color_Space::RGB;
        g.keys = {{{0.1, 0.2, 0.3, 0.4}, 0.5}};
        EXPECT_FALSE(color_gradient::from_string(&g, text)) << '"' << text << '"';
        // Reading is all or nothing: the space and the keys may be written only after the whole
        // text has passed its checks.
        EXPECT_EQ(g.color_space, Color_Space::RGB) << text;
        ASSERT_EQ(g.keys.size(), 1u) << text;
        EXPECT_EQ(g.keys[0].position, 0.5);
    }

    // Bytes beyond the keys the count names are not read.
    std::vector<u8> trailing = {1, 0, 1, 0, 0, 0x38, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0xAA, 0xBB, 0xCC};
    // One key needs 14 bytes and the block has 17. The length is a minimum, not an exact match, so
    // the last three bytes change nothing.
    Color_Gradient g;
    ASSERT_TRUE(color_gradient::from_string(&g, text_of(trailing)));
    ASSERT_EQ(g.keys.size(), 1u);
    EXPECT_EQ(g.color_space, Color_Space::RGB);
    EXPECT_EQ(g.keys[0].position, 0.5);
    EXPECT_EQ(g.keys[0].color, (Color{0, 0, 0, 1}));
}

}  // namespace

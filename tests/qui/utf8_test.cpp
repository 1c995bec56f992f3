// UTF-8 decoding by the table of well-formed byte sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qui/common/utf8.h"

namespace {

using qui::common::decode_rune;

// Decodes the whole text rune by rune. The loop relies on decode_rune reporting at least one byte
// for non-empty text; a size of 0 there would never end it.
std::vector<u32> runes(std::string_view text) {
    std::vector<u32> out;
    while (!text.empty()) {
        auto d = decode_rune(text);
        out.push_back(d.rune);
        text.remove_prefix(usize(d.size));
    }
    return out;
}

TEST(Utf8, WellFormedAndIllFormedSequences) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<u32> runes;
    };
    const u32 R = 0xFFFD;
    // Ill-formed input gives one U+FFFD per rejected byte, not one per sequence: the cut-off E2 82
    // gives two. A valid byte after a bad one survives, so 41 C3 28 keeps its "(".
    const std::vector<Case> cases = {
        {"ascii and zero", std::string("a\0b", 3), {'a', 0, 'b'}},
        {"two bytes", "\xC3\xA9", {0xE9}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
        {"largest", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
        {"41 C3 28", "A\xC3(", {'A', R, '('}},
        {"lone continuation", "\x80x", {R, 'x'}},
        {"overlong two bytes", "\xC0\xAF", {R, R}},
        {"overlong three bytes", "\xE0\x80\xAF", {R, R, R}},
        {"surrogate", "\xED\xA0\x80", {R, R, R}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"F5 lead byte", "\xF5\x80", {R, R}},
        {"truncated three bytes", "\xE2\x82", {R, R}},
        {"truncated four bytes at the end", "a\xF0\x9F\x98", {'a', R, R, R}},
        {"FF", "\xFF", {R}},
    };
    for (const Case& c : cases) EXPECT_EQ(runes(c.bytes), c.runes) << c.name;
    // The loop in runes stops before decoding empty text, so this case needs its own call.
    EXPECT_EQ(decode_rune("").size, 0);
}

}  // namespace

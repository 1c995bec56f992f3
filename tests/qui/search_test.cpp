// Search matching: the word filter's worked examples and range claiming, and the fuzzy matcher's scores
// and ranges, through tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qui/common/search.h"

namespace {

using namespace qui::common;
using Ranges = std::vector<Match_Range>;

Ranges ranges_of(const Match_Result& r) { return Ranges(r.ranges.begin(), r.ranges.end()); }

TEST(Search, WordFilter) {
    struct Case {
        std::string_view text, query;
        bool matched;
        Ranges ranges;
    };
    const Case cases[] = {
        {"Height Map", "", true, {}},
        {"Height Map", "  ,.;-", true, {}},
        {"", "", true, {}},
        {"Height Map", "map HEI", true, {{0, 3}, {7, 10}}},
        {"aaa", "a", true, {{0, 1}, {1, 2}, {2, 3}}},
        {"aaa", "aa a", true, {{0, 2}, {2, 3}}},
        {"X-Ray Scanner", "x-ray", true, {{0, 1}, {2, 5}}},  // the words 'x' and 'ray'
        {"Ray Scanner", "x-ray", false, {}},
        {"Height Map", "map hex", false, {}},
        {"", "a", false, {}},
        // A word whose every occurrence lies in a longer word's range still counts as found.
        {"banana", "nan banana", true, {{0, 6}}},
        // The search goes on after an overlapping range: 'b' at 1 is inside 'aba', 'b' at 3 is not.
        {"abab", "b aba", true, {{0, 3}, {3, 4}}},
        {"Terrain v2", "V2  TERR", true, {{0, 4}, {8, 10}}},
        // Bytes from 127 up are kept (UTF-8 of é), but only ASCII letters fold.
        {"Café", "\xC3\xA9", true, {{3, 5}}},
        {"CAFÉ", "\xC3\xA9", false, {}},
        {"tab\there", "TAB\tHERE", true, {{0, 3}, {4, 8}}},
    };
    for (const Case& c : cases) {
        const Match_Result r = search_match(c.text, c.query);
        EXPECT_EQ(r.matched, c.matched) << c.text << " / " << c.query;
        EXPECT_EQ(r.score, 0);
        EXPECT_EQ(ranges_of(r), c.ranges) << c.text << " / " << c.query;
    }
}

TEST(Search, RangesComeFromTheGivenAllocator) {
    core::Arena arena;
    const core::Allocator a = core::arena_allocator(&arena);
    const usize before = arena.used;
    const Match_Result r = search_match("one two three", "three one", a);
    EXPECT_TRUE(r.matched);
    EXPECT_EQ(ranges_of(r), (Ranges{{0, 3}, {8, 13}}));
    EXPECT_GT(arena.used, before);
    EXPECT_EQ(r.ranges.allocator.data, a.data);
    arena_destroy(&arena);
}

TEST(Search, Fuzzy) {
    struct Case {
        std::string_view text, pattern;
        bool matched;
        i64 score;
        Ranges ranges;
    };
    const Case cases[] = {
        {"abcd", "ab", true, 9, {{0, 2}}},
        {"xab", "ab", true, 0, {{1, 3}}},
        {"Ab", "ab", true, 9, {{0, 2}}},
        {"a b", "ab", true, 10, {{0, 3}}},
        {"ab", "a b", true, 10, {{0, 2}}},
        {"abc", "abcd", false, 0, {}},
        {"abc", "abd", false, 0, {}},
        {"abc", "", true, 0, {}},
        {"", "a", false, 0, {}},
        // The range starts after the last mismatch, so it holds the white space skipped before the run.
        {"xy ab", "ab", true, -10, {{2, 5}}},
        {"abXcd", "abcd", true, 10, {{0, 2}, {3, 5}}},
        // Simple lower-case mapping beyond ASCII; É is two bytes; 'n' is left after 'a' was read.
        {"\xC3\x89lan", "\xC3\xA9l", true, 8, {{0, 3}}},
        // A NUL ends the text.
        {std::string_view("a\0b", 3), "ab", false, 0, {}},
        {"project-save-as", "psa", true, -64, {{0, 1}, {8, 10}}},
    };
    for (const Case& c : cases) {
        const Match_Result r = fuzzy_match(c.text, c.pattern);
        EXPECT_EQ(r.matched, c.matched) << c.text << " / " << c.pattern;
        EXPECT_EQ(r.score, c.score) << c.text << " / " << c.pattern;
        EXPECT_EQ(ranges_of(r), c.ranges) << c.text << " / " << c.pattern;
    }
}

TEST(Search, ConsumeRune) {
    std::string_view v;
    EXPECT_EQ(consume_rune(v), 0u);
    v = "\xC3\xA9x";
    EXPECT_EQ(consume_rune(v), 0xE9u);
    EXPECT_EQ(v, "x");
    v = "\xFF" "a";
    EXPECT_EQ(consume_rune(v), 0xFFFDu);
    EXPECT_EQ(v, "a");
    v = "\xE2\x82";  // truncated: one byte at a time
    EXPECT_EQ(consume_rune(v), 0xFFFDu);
    EXPECT_EQ(v.size(), 1u);
    v = std::string_view("\0z", 2);
    EXPECT_EQ(consume_rune(v), 0u);
    EXPECT_EQ(v, "z");
}

}  // namespace

// Shortening and line breaking measured with the real UI font (Roboto Medium at the style's size, loaded
// by the headless harness): where the cut falls, which lines come out, lines as views into the text, and
// the text itself back when it fits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qui/common/text.h"
#include "support/ui_harness.h"

namespace {

using namespace qui::common;
using qui::renderer::Font;
using test_support::Ui_Harness;

class Text_Measure : public ::testing::Test {
protected:
    Ui_Harness ui;
    Font& font() { return *ui.ctx().style.font(qui::Font_Id::Font); }
    i32 w(std::string_view s) { return trunc_width(qui::renderer::measure_text(font(), s)); }
    void TearDown() override { core::free_all_temp(); }
};

std::vector<std::string> lines_of(const qui::renderer::Dynamic_Array<std::string_view>& a) {
    std::vector<std::string> out;
    for (std::string_view s : a) out.emplace_back(s);
    return out;
}

bool inside(std::string_view view, std::string_view text) {
    return view.data() >= text.data() && view.data() + view.size() <= text.data() + text.size();
}

TEST_F(Text_Measure, TruncateCuts) {
    ASSERT_NE(ui.ctx().style.font(qui::Font_Id::Font), nullptr);
    const std::string_view hello = "Hello world";
    const i32 e = w("...");
    ASSERT_GT(e, 0);
    ASSERT_LT(w("Hello "), w("Hello w"));

    // Fits: the same view back, not a copy.
    for (i32 max : {w(hello), w(hello) + 1, 10000}) {
        const std::string_view r = truncate_string(font(), hello, max);
        EXPECT_EQ(r.data(), hello.data());
        EXPECT_EQ(r.size(), hello.size());
    }
    const std::string_view empty;
    EXPECT_EQ(truncate_string(font(), empty, 0).data(), empty.data());
    EXPECT_EQ(truncate_string(font(), empty, -1), "...");

    struct Case {
        std::string_view text;
        i32 max;
        std::string_view out;
    };
    const Case cases[] = {
        {hello, w("Hello ") + e, "Hello..."},  // the space goes before the full stops
        {hello, w("Hello w") + e, "Hello w..."},
        {hello, w("Hello w") + e - 1, "Hello..."},
        {hello, w(hello) - 1, std::string_view()},  // checked below: some cut with "..."
        {hello, e, "..."},
        {hello, e - 1, "..."},  // even "..." does not fit: "..." all the same
        {hello, -5, "..."},
        // No-break spaces are trimmed; a zero-width space is not.
        {"Hello\xC2\xA0\xC2\xA0world", w("Hello\xC2\xA0\xC2\xA0") + e, "Hello..."},
        {"Hello\xE2\x80\x8Bworld", w("Hello\xE2\x80\x8B") + e, "Hello\xE2\x80\x8B..."},
        // The cut falls on rune boundaries.
        {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84", w("\xC3\x84\xC3\x84") + e, "\xC3\x84\xC3\x84..."},
    };
    for (const Case& c : cases) {
        const std::string_view r = truncate_string(font(), c.text, c.max);
        if (c.out.data()) { EXPECT_EQ(r, c.out) << c.text << " @ " << c.max; }
        EXPECT_TRUE(r.size() >= 3 && r.substr(r.size() - 3) == "...") << r;
        EXPECT_FALSE(inside(r, c.text)) << "a shortened text is a new string";
    }
}

// Every width below the text's own: the kept part is a prefix on a rune boundary without trailing white
// space, it fits with the full stops, and it never shrinks as the width grows.
TEST_F(Text_Measure, TruncateSweep) {
    const std::string text = "Gr\xC3\xB6\xC3\x9F" "e der \xE2\x80\x9CWelt\xE2\x80\x9D \xE6\xBC\xA2 end";
    const i32 e = w("...");
    usize last = 0;
    for (i32 max = -2; max < w(text); ++max) {
        const std::string_view r = truncate_string(font(), text, max);
        ASSERT_GE(r.size(), 3u);
        const std::string_view kept = r.substr(0, r.size() - 3);
        ASSERT_EQ(r.substr(kept.size()), "...");
        ASSERT_EQ(std::string_view(text).substr(0, kept.size()), kept) << max;
        ASSERT_TRUE(kept.size() == text.size() || (u8(text[kept.size()]) & 0xC0) != 0x80) << "mid-rune cut at " << max;
        if (!kept.empty()) {
            EXPECT_LE(w(kept) + e, max) << kept;
            EXPECT_NE(kept.back(), ' ');
        }
        if (kept.size() < last) {
            // Only trimming may step back: what was kept before ends in white space here.
            EXPECT_EQ(std::string_view(text).substr(kept.size(), last - kept.size()).find_first_not_of(' '),
                      std::string_view::npos);
        }
        last = std::max(last, kept.size());
    }
}

TEST_F(Text_Measure, FormatToLines) {
    using Lines = std::vector<std::string>;
    EXPECT_TRUE(lines_of(format_to_lines(font(), "", 100)).empty());
    EXPECT_EQ(lines_of(format_to_lines(font(), "one word", 10000)), (Lines{"one word"}));
    EXPECT_EQ(lines_of(format_to_lines(font(), "ab\n", 10000)), (Lines{"ab\n", ""}));
    EXPECT_EQ(lines_of(format_to_lines(font(), "one\ntwo three", 10000)), (Lines{"one\n", "two three"}));
    EXPECT_EQ(lines_of(format_to_lines(font(), "a\n\nb", 10000)), (Lines{"a\n", "\n", "b"}));
    // A word wider than the width stands alone, after an empty line when it begins the text.
    EXPECT_EQ(lines_of(format_to_lines(font(), "Incomprehensibilities", 10)), (Lines{"", "Incomprehensibilities"}));
    EXPECT_EQ(lines_of(format_to_lines(font(), "a Incomprehensibilities", w("a ") + 1)),
              (Lines{"a ", "Incomprehensibilities"}));
    EXPECT_EQ(lines_of(format_to_lines(font(), "Incomprehensibilities b", 10)),
              (Lines{"", "Incomprehensibilities ", "b"}));

    // Exactly two words' width: the break falls after them; lines keep the space that ends them.
    const f32 two = qui::renderer::measure_text(font(), "the ") + qui::renderer::measure_text(font(), "quick ");
    const i32 max = trunc_width(two);
    ASSERT_LT(max, w("the quick f"));
    const std::string text = "the quick fox";
    const auto lines = format_to_lines(font(), text, max);
    EXPECT_EQ(lines_of(lines), (Lines{"the quick ", "fox"}));
    EXPECT_EQ(lines_of(format_to_lines(font(), text, max - 1))[0], "the ");
    for (std::string_view line : lines) EXPECT_TRUE(inside(line, text)) << "lines are views into the text";
    EXPECT_EQ(lines[0].data(), text.data());
    EXPECT_EQ(lines[1].data(), text.data() + 10);
}

// Lines that never run past the width: what `format_to_lines` makes where every word fits, and a word too
// wide broken between its runes, each piece as wide as fits (one rune at least), with no empty line before
// it; the lines are views that cover the text without gaps.
TEST_F(Text_Measure, FormatToFittingLines) {
    using Lines = std::vector<std::string>;
    const std::string word = "Incomprehensibilities", xs(10, 'x');
    const std::string path = "/home/someone/" + std::string(120, 'x') + "/recovery";
    const std::string umlauts = "\xC3\x84\xC3\x96\xC3\x9C\xC3\x84\xC3\x96\xC3\x9C\xC3\x84\xC3\x96";
    const std::string text = "the quick fox";
    const i32 two = trunc_width(qui::renderer::measure_text(font(), "the ") + qui::renderer::measure_text(font(), "quick "));
    struct Case {
        std::string text;
        i32 max;
        Lines lines;  // empty: checked by the rules below only
    };
    const Case cases[] = {
        {"", 100, {}},
        {text, 10000, {"the quick fox"}},
        {text, two, {"the quick ", "fox"}},
        {"ab\n", 10000, {"ab\n", ""}},
        {"a\n\nb", 10000, {"a\n", "\n", "b"}},
        // Ten equal runes in pieces of four (their advances add up exactly).
        {xs, w("xxxx"), {"xxxx", "xxxx", "xx"}},
        {xs + " b", w("xxxx"), {"xxxx", "xxxx", "xx ", "b"}},
        {"a " + xs, w("xxxx"), {"a ", "xxxx", "xxxx", "xx"}},
        {"ab\n" + xs + "\nc", w("xxxx"), {"ab\n", "xxxx", "xxxx", "xx\n", "c"}},
        {word, w("Incompre"), {}},
        {word, 1, {}},  // narrower than any rune: a rune a line
        {word, -5, {}},
        {path, 200, {}},
        {"in " + path + " now", 200, {}},
        {umlauts, w("\xC3\x84\xC3\x96\xC3\x9C") + 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at " << c.max);
        const auto lines = format_to_fitting_lines(font(), c.text, c.max);
        if (!c.lines.empty()) { EXPECT_EQ(lines_of(lines), c.lines); }
        if (c.text.empty()) { EXPECT_EQ(lines.len, 0); }
        usize at = 0;
        for (i64 k = 0; k < lines.len; ++k) {
            const std::string_view line = lines[k];
            ASSERT_EQ(line.data(), c.text.data() + at) << "the lines leave a gap or overlap";
            // A piece of a broken word (a line before the last that does not end in white space) is as
            // wide as fits: one more rune would not.
            if (k + 1 < lines.len && !line.empty() && line.back() != ' ' && line.back() != '\n') {
                const usize next = usize(decode_rune(std::string_view(c.text).substr(at + line.size())).size);
                EXPECT_GT(w(std::string_view(c.text).substr(at, line.size() + next)), c.max) << line;
            }
            at += line.size();
            // No line cuts a rune, and none is empty but the one a final line feed leaves.
            EXPECT_TRUE(at == c.text.size() || (u8(c.text[at]) & 0xC0) != 0x80) << "a rune cut at " << at;
            EXPECT_TRUE(!line.empty() || at == c.text.size());
            std::string_view shown = line;
            while (!shown.empty() && (shown.back() == ' ' || shown.back() == '\n')) shown.remove_suffix(1);
            if (decode_rune(shown).size < i32(shown.size())) { EXPECT_LE(w(shown), c.max) << line; }
        }
        EXPECT_EQ(at, c.text.size());
    }
    // Where every word fits, the lines are those of `format_to_lines`, the same views.
    const auto plain = format_to_lines(font(), text, two), fitting = format_to_fitting_lines(font(), text, two);
    ASSERT_EQ(plain.len, fitting.len);
    for (i64 i = 0; i < plain.len; ++i) EXPECT_EQ(fitting[i].data(), plain[i].data());
}

}  // namespace

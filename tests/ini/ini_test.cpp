// The INI reader: line splitting, headers, the separator rule, unquoting and trimming.
#include "ini/ini.h"

#include <gtest/gtest.h>

#include <random>

#include "qio/qio_fixture.h"

namespace {

using ini::Ini_Section;
using ini::Ini_Sections;

// The value of `key` in `section`, or "<absent>".
std::string value_of(const Ini_Sections& s, std::string_view section, std::string_view key) {
    // Looks up with find, so asking for a missing name adds nothing to the map. The marker keeps
    // an absent key apart from one with an empty value.
    auto sec = s.find(section);
    if (sec == s.end()) return "<absent>";
    auto it = sec->second.find(key);
    return it == sec->second.end() ? "<absent>" : it->second;
}

// The line splits at the first " =", or at the first "=" if there is none. A double quote before
// the " =", other than at the first character, also brings back the first "=": in Path="a = b" the
// " =" lies inside the quotes, so the key ends at "Path".
TEST(Ini_Reader, Key_Lines_Split_At_The_Right_Separator) {
    struct Case {
        const char* line;
        const char* key;  // nullptr: the line is dropped
        std::string value;
    };
    const Case cases[] = {
        {"ctrl+= = zoom-in", "ctrl+=", "zoom-in"},
        {"name=a=b", "name", "a=b"},
        {"Path=\"a = b\"", "path", "a = b"},
        {"x = \"y\" = z", nullptr, ""},
        {"key=value", "key", "value"},
        {"key = value", "key", "value"},
        {"key   =   value", "key", "value"},
        {"key =", "key", ""},
        {"key=", "key", ""},
        {"VSync = true", "vsync", "true"},
        {"no separator here", nullptr, ""},
        {"\"q\" = v", "\"q\"", "v"},  // a quote at the first character keeps the " =" rule
        {"a \"b\" = c=d", "a \"b\"", "c=d"},  // a quote before the " =": the first "="
        {"inner spaces = a b  c", "inner spaces", "a b  c"},
        {"k = \"\"", "k", ""},
        {"k = \" lead and trail \"", "k", " lead and trail "},
        {"k = \"trail \"", "k", "trail "},
        {"k = \"", nullptr, ""},           // one double quote
        {"k = \"a\\qb\"", nullptr, ""},    // unknown escape
        {"k = \"abc", "k", "ab"},          // unterminated: the last character is lost
        {"k = \"a\"b\"", nullptr, ""},     // unescaped quote inside
        {"\t k \t=\t v \r", "k", "v"},
        {"k = \xC2\xA0v\xE3\x80\x80", "k", "v"},  // U+00A0 and U+3000 are trimmed
        {"k = \xE2\x80\x8Bv", "k", "\xE2\x80\x8Bv"},  // U+200B is not White_Space
        {"K\xC3\x89Y = v", "k\xC3\xA9y", "v"},
    };
    for (const Case& c : cases) {
        // Each line gets a section of its own, so a dropped line leaves that section present but
        // empty.
        Ini_Sections s = ini::load_text(std::string("[s]\n") + c.line + "\n");
        ASSERT_EQ(s.count("s"), 1u) << c.line;
        const Ini_Section& keys = s.at("s");
        if (!c.key) {
            EXPECT_TRUE(keys.empty()) << c.line;
            continue;
        }
        // The size is checked with ASSERT because the next lines dereference begin(), which an
        // empty map does not allow.
        ASSERT_EQ(keys.size(), 1u) << c.line;
        EXPECT_EQ(keys.begin()->first, c.key) << c.line;
        EXPECT_EQ(keys.begin()->second, c.value) << c.line;
    }
}

TEST(Ini_Reader, Unquoting_Every_Escape) {
    struct Case {
        std::string quoted;
        bool ok;
        std::string text;
    };
    const Case cases[] = {
        {"\"\\a\\b\\f\\n\\r\\t\\v\"", true, "\a\b\f\n\r\t\v"},
        {"\"\\\\\\'\\\"\"", true, "\\'\""},
        {"\"\\101\\000\\377\"", true, std::string("A\0\xFF", 3)},
        {"\"\\400\"", false, ""},  // octal above 255
        {"\"\\12\"", false, ""},   // octal cut short
        {"\"\\18x\"", false, ""},
        {"\"\\x41\\xfF\"", true, "A\xFF"},
        {"\"\\x4\"", false, ""},
        {"\"\\xg0\"", false, ""},
        {"\"\\u00e9\\u20AC\"", true, "\xC3\xA9\xE2\x82\xAC"},
        {"\"\\U0001F600\"", true, "\xF0\x9F\x98\x80"},
        {"\"\\U00110000\"", false, ""},
        {"\"\\u12\"", false, ""},
        {"\"\\q\"", false, ""},
        {"\"a\\\"", false, ""},  // the escape is cut short by the end
        {"\"", false, ""},
        {"\"\"", true, ""},
        {"\"plain\"", true, "plain"},
        {"\"ab", true, "a"},  // the last character is removed without a check
        {"\"a\"b\"", false, ""},
    };
    for (const Case& c : cases) {
        auto [text, ok] = ini::unquote(c.quoted);
        EXPECT_EQ(ok, c.ok) << c.quoted;
        // The text is compared only on success; after a failure only the flag counts.
        if (c.ok) {
            EXPECT_EQ(text, c.text) << c.quoted;
        }
    }
}

TEST(Ini_Reader, Section_Headers) {
    // A name runs to the first "]", so "[x]y]" opens "x", or to the end of the line, so "[Open"
    // opens "open". White space outside the brackets is trimmed but kept inside them, which makes
    // "[ General ]" a different section from "[General]".
    Ini_Sections s = ini::load_text(
        "before = 1\n"
        "[General]\n"
        "a = 1\n"
        "[ General ]\n"
        "b = 2\n"
        "[general]\n"
        "c = 3\n"
        "[Open\n"
        "d = 4\n"
        "[x]y]\n"
        "e = 5\n"
        "; comment = 6\n"
        "   [Spaced]   \n"
        "f = 7\n");
    EXPECT_EQ(value_of(s, "", "before"), "1");  // keys before any header: the unnamed section
    // The repeated header [general] dropped a = 1.
    EXPECT_EQ(value_of(s, "general", "a"), "<absent>");
    EXPECT_EQ(value_of(s, "general", "c"), "3");
    EXPECT_EQ(value_of(s, " general ", "b"), "2");
    EXPECT_EQ(value_of(s, "open", "d"), "4");
    EXPECT_EQ(value_of(s, "x", "e"), "5");
    EXPECT_EQ(value_of(s, "spaced", "f"), "7");
    // The six are the unnamed section, "general", " general ", "open", "x" and "spaced".
    EXPECT_EQ(s.size(), 6u);
    for (auto& [name, keys] : s) EXPECT_EQ(keys.count("; comment"), 0u);
}

TEST(Ini_Reader, Repeated_Keys_Take_The_Last_Value_And_Keys_Are_Lower_Case) {
    // The three spellings fold to one key before they are stored, so each line overwrites the
    // last. The second line ends in CR LF, and its CR must not end up in the value.
    Ini_Sections s = ini::load_text("[A]\nKey = 1\nKEY = 2\r\nkey=3\n[b]\nkey = x\n");
    EXPECT_EQ(value_of(s, "a", "key"), "3");
    EXPECT_EQ(value_of(s, "b", "key"), "x");
    EXPECT_EQ(s.at("a").size(), 1u);
}

TEST(Ini_Reader, Trimming_Uses_Exactly_The_White_Space_Set) {
    // Both lists sit on the edges of the ranges, such as 0x0D and 0x0E, 0x200A and 0x200B, or
    // 0x2029 and 0x202A, so a bound that is off by one is caught.
    const char32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005,
                              0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // The cast is for the message: C++20 does not let a char32_t be written to a narrow stream.
    for (char32_t c : white) EXPECT_TRUE(ini::is_white_space(c)) << static_cast<u32>(c);
    const char32_t not_white[] = {0x00, 0x08, 0x0E, 0x1C, 0x1F, 0x7F, 0x84, 0x86, 0x180E, 0x1FFF,
                                  0x200B, 0x200C, 0x2027, 0x202A, 0x2060, 0xFEFF, 0x3001};
    for (char32_t c : not_white) EXPECT_FALSE(ini::is_white_space(c)) << static_cast<u32>(c);

    // Mixes white space of one, two and three bytes at both ends, so trimming has to go on over
    // characters of different widths.
    EXPECT_EQ(ini::trim("\xE1\x9A\x80 \xC2\x85x y\xE2\x80\xA8\xE2\x80\x8A"), "x y");
    EXPECT_EQ(ini::trim("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");  // a byte-order mark stays
    EXPECT_EQ(ini::trim("x\x80 "), "x\x80");                  // a stray byte is not white space
    EXPECT_EQ(ini::trim(" \t "), "");
}

TEST(Ini_Reader, Malformed_Input_Never_Fails) {
    std::string big(1 << 20, 'a');
    std::string one_mb_line = "[s]\nk = " + big + "\n";
    Ini_Sections s = ini::load_text(one_mb_line);
    EXPECT_EQ(value_of(s, "s", "k"), big);

    const char nul_text[] = "[s]\nk = a\0b\n\0\0\n[t\0]\nj = 1";
    // The length comes from the array, less its final zero, because the text has zero bytes inside
    // where a C string would end.
    std::string with_nul(nul_text, sizeof(nul_text) - 1);
    s = ini::load_text(with_nul);
    EXPECT_EQ(value_of(s, "s", "k"), std::string("a\0b", 3));
    EXPECT_EQ(value_of(s, std::string("t\0", 2), "j"), "1");

    s = ini::load_text("[a]\n[b]\n[c\n");
    // A header creates its section even if no key follows.
    EXPECT_EQ(s.size(), 3u);
    for (auto& [name, keys] : s) EXPECT_TRUE(keys.empty());

    // An opening quote costs the value its last character, whatever that is. For m the "x" is
    // removed, which leaves a lone backslash: an escape cut short, so the key is dropped.
    s = ini::load_text("[s]\nk = \"unterminated\nj = \"\\\nm = \"\\x\n");
    EXPECT_EQ(value_of(s, "s", "k"), "unterminate");
    EXPECT_EQ(value_of(s, "s", "j"), "");  // the backslash is the removed last character
    EXPECT_EQ(value_of(s, "s", "m"), "<absent>");

    EXPECT_TRUE(ini::load_text("").empty());
    // Blank lines do not bring the unnamed section into being.
    EXPECT_TRUE(ini::load_text("\n\n\r\n").empty());

    // Random bytes, with line feeds, brackets, quotes and escapes made likely.
    std::mt19937 random(1234);
    const char common[] = "\n[]=\" \\;xu0";
    for (int round = 0; round < 200; ++round) {
        std::string bytes(static_cast<usize>(random() % 400), '\0');
        for (char& b : bytes) {
            u32 r = random();
            // The lowest bit chooses between a common character and a random byte, so about half
            // are common. The shifts keep that bit out of the value, and sizeof less one leaves
            // out the terminating zero.
            b = (r & 1) ? common[(r >> 1) % (sizeof(common) - 1)] : static_cast<char>(r >> 8);
        }
        Ini_Sections parsed = ini::load_text(bytes);
        // Clean-up has to leave the map empty whatever the parser made of the bytes.
        ini::delete_loaded(parsed);
        EXPECT_TRUE(parsed.empty());
    }
}

TEST(Ini_Reader, Lower_Case_Per_Code_Point) {
    EXPECT_EQ(ini::to_lower("ABC_xyz-09"), "abc_xyz-09");
    EXPECT_EQ(ini::to_lower("\xC3\x89\xCE\xA3"), "\xC3\xA9\xCF\x83");  // É Σ
    // A byte that is not valid UTF-8 passes through unchanged. The literal is split because "B"
    // would otherwise be read as another hex digit of the escape.
    EXPECT_EQ(ini::to_lower("A\xFF" "B"), "a\xFF" "b");
}

class Ini_File : public qio_test::Qio_Test {};

TEST_F(Ini_File, Load_File_Reads_Through_The_File_System) {
    qio_test::write_host_file(tmp + "/config.ini", "[General]\nVSync = true\n");
    auto [s, ok] = ini::load_file("sys://" + tmp + "/config.ini");
    ASSERT_TRUE(ok);
    EXPECT_EQ(value_of(s, "general", "vsync"), "true");
    ini::delete_loaded(s);
    EXPECT_TRUE(s.empty());

    auto [missing, read] = ini::load_file("sys://" + tmp + "/missing.ini");
    // The flag tells a missing file from an empty one, as both give an empty map.
    EXPECT_FALSE(read);
    EXPECT_TRUE(missing.empty());
}

}  // namespace

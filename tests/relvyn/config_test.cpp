// Typed settings values: the getters' parsing and fallbacks, float and text writing, and text values
// that read back byte for byte through the INI reader.
#include "relvyn/config/config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace relvyn {
// Checks the typed layer between INI sections and settings: getters that turn a stored text into a
// bool, number, string or enumerator, and writers that append "key = value" lines. The getter
// tests build a one-key section and compare the result with a default chosen to stand out. The
// writer tests compare exact text, and the last one sends awkward and random bytes through the
// writer, the INI reader and the string getter. The two enumerations are registered with
// CORE_ENUM, so their names can be used as setting values.
enum class Config_Test_Anchor : u8 { Center, Top, Bottom_Right };
CORE_ENUM(Config_Test_Anchor, Center, Top, Bottom_Right);
enum class Config_Test_Accuracy : u8 { _1024m, _512m, max };
CORE_ENUM(Config_Test_Accuracy, _1024m, _512m, max);
}  // namespace relvyn

namespace {

using namespace relvyn;

// The key is stored as Key but looked up as key or KEY, so each use also relies on lookup ignoring
// letter case. The value goes in unescaped, and the INI reader handles its outer spaces before a
// getter sees it.
ini::Ini_Section section_of(std::string_view value) {
    ini::Ini_Sections s = ini::load_text("[s]\nKey = " + std::string(value) + "\n");
    return s["s"];
}

TEST(Config_Getters, Bool_Forms) {
    // 1 and 0 are the parsed results, -1 marks a text that is not accepted. Lower case, upper case
    // and a leading capital are accepted; the mixed tRUE is not.
    const std::pair<const char*, int> cases[] = {
        {"1", 1}, {"t", 1}, {"T", 1}, {"true", 1}, {"TRUE", 1}, {"True", 1},
        {"0", 0}, {"f", 0}, {"F", 0}, {"false", 0}, {"FALSE", 0}, {"False", 0},
        {"yes", -1}, {"tRUE", -1}, {"2", -1}, {"", -1}, {"true1", -1},
    };
    for (auto [text, expected] : cases) {
        ini::Ini_Section s = section_of(text);
        // Asking with both defaults tells a refusal from a parsed value: a refused text returns
        // whichever default was passed, an accepted one returns the same result twice.
        bool from_true = config_get_bool("key", true, s);
        bool from_false = config_get_bool("KEY", false, s);
        if (expected < 0) {
            EXPECT_TRUE(from_true) << text;
            EXPECT_FALSE(from_false) << text;
        } else {
            EXPECT_EQ(from_true, expected == 1) << text;
            EXPECT_EQ(from_false, expected == 1) << text;
        }
    }
    EXPECT_TRUE(config_get_bool("missing", true, ini::Ini_Section{}));
}

// Prefixes select the base and must be in lower case: 0b1011 is 11, 0o17 is 15 and 0z is base 12,
// so 0z1b is 12 + 11 = 23 and the digit c is out of range. Underscores are skipped, and one alone
// after a prefix is enough to read 0. A value beyond the signed 64-bit range gives the default and
// is neither clamped nor wrapped, so 0xffffffffffffffff is not -1.
TEST(Config_Getters, Integer_Forms) {
    const i64 D = 777;  // the default
    const std::pair<const char*, i64> cases[] = {
        {"5", 5}, {"-20", -20}, {"+20", 20}, {"0x400", 1024}, {"0X400", D}, {"0xfF", 255},
        {"-0x10", -16}, {"0b1011", 11}, {"0o17", 15}, {"0d19", 19}, {"0z1b", 23}, {"0zc", D},
        {"1_000", 1000}, {"_1_", 1}, {"0x", D}, {"0b", D}, {"0b2", D}, {"0b_", 0}, {"-", D}, {"+", D},
        {"", D}, {"abc", D}, {"12a", D}, {"1.5", D}, {" 5", 5}, {"--5", D},
        {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", D}, {"-9223372036854775809", D}, {"0xffffffffffffffff", D},
        {"99999999999999999999999", D}, {"0x7fff_ffff_ffff_ffff", INT64_MAX},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(config_get_int("key", D, section_of(text)), expected) << text;
    }
    EXPECT_EQ(config_get_int("missing", D, ini::Ini_Section{}), D);
}

// Unlike the integers, a float too large to hold is accepted as infinity, and a leading underscore
// or a hexadecimal prefix is refused. An exponent sign or letter without digits makes the whole
// text invalid; no leading part such as the 1 of "1e" is used.
TEST(Config_Getters, Float_Forms) {
    const f64 D = -7.25;
    const std::pair<const char*, f64> cases[] = {
        {"1", 1.0}, {"60.000", 60.0}, {"-2.5", -2.5}, {"+0.4", 0.4}, {".5", 0.5}, {"5.", 5.0},
        {"1_000", 1000.0}, {"1_000.2_5", 1000.25}, {"1e3", 1000.0}, {"1E-2", 0.01}, {"2.5e+1", 25.0},
        {"inf", INFINITY}, {"+Inf", INFINITY}, {"-INFINITY", -INFINITY}, {"Infinity", INFINITY},
        {"1e999", INFINITY}, {"abc", D}, {"", D}, {"1e", D}, {"1e+", D}, {".", D}, {"-", D},
        {"1.2.3", D}, {"1,5", D}, {"0x10", D}, {"_1", D}, {"infin", D}, {"1 2", D},
    };
    for (auto [text, expected] : cases) {
        EXPECT_EQ(config_get_f64("key", D, section_of(text)), expected) << text;
    }
    // NaN is unequal to itself, so these spellings cannot stand in the table above and are tested
    // with isnan.
    for (const char* nan_text : {"nan", "NaN", "NAN", "-nan"}) {
        EXPECT_TRUE(std::isnan(config_get_f64("key", D, section_of(nan_text)))) << nan_text;
    }
}

// Each text is read against two ranges. Numbers outside are moved to the nearer bound, infinities
// included, so 500 gives 100 and 15. NaN has no nearer bound and gives the default, as does a text
// that is no number.
TEST(Config_Getters, Bounded_Floats) {
    struct Case {
        const char* text;  // nullptr: the key is absent
        f64 pan;           // 1.0..100.0, default 10.0
        f64 orbit;         // 0.001..15.0, default 0.4
    };
    const Case cases[] = {
        {nullptr, 10.0, 0.4}, {"500", 100.0, 15.0}, {"0", 1.0, 0.001}, {"NaN", 10.0, 0.4},
        {"-nan", 10.0, 0.4}, {"+Inf", 100.0, 15.0}, {"-Inf", 1.0, 0.001}, {"abc", 10.0, 0.4},
        {"2.5", 2.5, 2.5},
    };
    for (const Case& c : cases) {
        ini::Ini_Section s = c.text ? section_of(c.text) : ini::Ini_Section{};
        EXPECT_EQ(config_get_f64_bounded("key", 10.0, 1.0, 100.0, s), c.pan) << (c.text ? c.text : "absent");
        EXPECT_EQ(config_get_f64_bounded("key", 0.4, 0.001, 15.0, s), c.orbit) << (c.text ? c.text : "absent");
    }
}

TEST(Config_Getters, Strings_And_Enumerations) {
    ini::Ini_Section s = section_of("a b");
    EXPECT_EQ(config_get_string("KEY", "d", s), "a b");
    EXPECT_EQ(config_get_string("other", "d", s), "d");
    // A key that is present but empty returns the empty text; the default is for an absent key.
    EXPECT_EQ(config_get_string("key", "d", section_of("")), "");

    // The default is Bottom_Right, not the first enumerator, so a fallback cannot be mistaken for
    // a zero value. Names must match in case, and the number 3 is not taken as an enumerator.
    const std::pair<const char*, Config_Test_Anchor> anchors[] = {
        {"Top", Config_Test_Anchor::Top}, {"Center", Config_Test_Anchor::Center},
        {"top", Config_Test_Anchor::Bottom_Right}, {"Bottom_Right", Config_Test_Anchor::Bottom_Right},
        {"", Config_Test_Anchor::Bottom_Right}, {"3", Config_Test_Anchor::Bottom_Right},
    };
    for (auto [text, expected] : anchors) {
        EXPECT_EQ(config_get_enum("key", Config_Test_Anchor::Bottom_Right, section_of(text)), expected) << text;
    }
    EXPECT_EQ(config_get_enum("key", Config_Test_Accuracy::_1024m, section_of("max")), Config_Test_Accuracy::max);
    EXPECT_EQ(config_get_enum("key", Config_Test_Accuracy::max, section_of("_512m")), Config_Test_Accuracy::_512m);
    EXPECT_EQ(config_get_enum("missing", Config_Test_Accuracy::_512m, ini::Ini_Section{}),
              Config_Test_Accuracy::_512m);

    std::string out;
    write_config_enum(out, "minimap_location", Config_Test_Anchor::Bottom_Right);
    write_config_enum(out, "Shadows_resolution", Config_Test_Accuracy::_1024m);
    EXPECT_EQ(out, "minimap_location = Bottom_Right\nShadows_resolution = _1024m\n");
}

TEST(Config_Writer, Scalars) {
    // Rounding to three decimals keeps the sign, so -0.0004 becomes -0.000. Large values are
    // written in full, without an exponent.
    const std::pair<f64, const char*> floats[] = {
        {1.0, "1.000"}, {60.0, "60.000"}, {0.4, "0.400"}, {-2.5, "-2.500"}, {0.0004, "0.000"},
        {-0.0004, "-0.000"}, {1234.5678, "1234.568"}, {INFINITY, "+Inf"}, {-INFINITY, "-Inf"},
        {NAN, "NaN"}, {1e20, "100000000000000000000.000"},
    };
    for (auto [value, text] : floats) EXPECT_EQ(format_config_f64(value), text) << value;
    // What the writer writes reads back (to three decimals).
    for (f64 v : {0.2, -3.75, 1e15, f64{INFINITY}, f64{-INFINITY}}) {
        EXPECT_EQ(parse_config_f64(format_config_f64(v)).value(), std::round(v * 1000.0) / 1000.0) << v;
    }
    EXPECT_TRUE(std::isnan(parse_config_f64(format_config_f64(NAN)).value()));

    std::string out;
    write_config_bool(out, "vsync", true);
    write_config_bool(out, "debug", false);
    write_config_int(out, "x", -20);
    // The smallest 64-bit integer has no positive counterpart, so a writer that negates it first
    // to print the digits would overflow.
    write_config_int(out, "max", INT64_MIN);
    write_config_f64(out, "frame_limit", 60.0);
    EXPECT_EQ(out, "vsync = true\ndebug = false\nx = -20\nmax = -9223372036854775808\nframe_limit = 60.000\n");
}

TEST(Config_Writer, Text_Entries) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "k = \n"},
        {"plain", "k = plain\n"},
        {"inner spaces only", "k = inner spaces only\n"},
        {" both ", "k = \" both \"\n"},
        {"trailing ", "k = \"trailing \"\n"},
        {"\"x\"", "k = \"\\\"x\\\"\"\n"},
        {"a\"b", "k = a\"b\n"},
        {"C:\\path\\file", "k = C:\\path\\file\n"},
        {"line\nbreak", "k = \"line\\nbreak\"\n"},
        {"\a\b\t\v\f\r", "k = \"\\a\\b\\t\\v\\f\\r\"\n"},
        {std::string("n\0l\x1b\x7f", 5), "k = \"n\\x00l\\x1b\\x7f\"\n"},
        {"bad\xff" "byte", "k = \"bad\\xffbyte\"\n"},
        {"\xC3\xA9t\xC3\xA9", "k = \xC3\xA9t\xC3\xA9\n"},
        {"\xC2\xA0nbsp", "k = \"\\u00a0nbsp\"\n"},
        {"x\xE3\x80\x80", "k = \"x\\u3000\"\n"},
        {"\tq\xC2\x85\xE2\x80\x8B\xF3\xA0\x80\x81\\", "k = \"\\tq\\u0085\\u200b\\U000e0001\\\\\"\n"},
    };
    for (const auto& [value, line] : cases) {
        std::string out;
        write_config_entry(out, "k", value);
        EXPECT_EQ(out, line) << value;
    }
    std::string out;
    // A line break in a key would split the entry into two lines, so such an entry is left out
    // entirely.
    write_config_entry(out, "bad\nkey", "v");
    write_config_entry(out, "bad\rkey", "v");
    EXPECT_EQ(out, "");
}

// Any bytes written as a text value read back unchanged, and never add a key line.
TEST(Config_Writer, Any_Text_Reads_Back_Byte_For_Byte) {
    // Texts that look like INI syntax, followed by Unicode line breaks and byte sequences that are
    // not valid UTF-8: a code point above the limit, a surrogate, an overlong form and a cut-off
    // sequence.
    std::vector<std::string> values = {
        "", " ", "\"", "\"\"", "\\", "a = b", "x = \"y\" = z", "\n", "\r\n", "k2 = injected\n",
        "\xC2\x85", "\xE2\x80\xA8tail", "\xF4\x90\x80\x80", "\xED\xA0\x80", "\xC0\xAF", "\xE2\x82", ";c", "[s]",
    };
    // With a fixed seed the generator yields the same sequence on each run, so a failing value can
    // be reproduced. Lengths run from 0 to 23, and a byte may take any value, zero included.
    std::mt19937 random(99);
    for (int round = 0; round < 500; ++round) {
        std::string v(static_cast<usize>(random() % 24), '\0');
        for (char& b : v) b = static_cast<char>(random());
        values.push_back(v);
    }
    for (const std::string& v : values) {
        std::string text = "[s]\n";
        write_config_entry(text, "k", v);
        ini::Ini_Sections s = ini::load_text(text);
        // Exactly one key must be found: had the line break in "k2 = injected\n" been written raw,
        // the rest of the value could be read as another entry.
        ASSERT_EQ(s["s"].size(), 1u) << text;
        // The visible default separates a lost key from a value that is truly empty.
        EXPECT_EQ(config_get_string("k", "<absent>", s["s"]), v) << text;
    }
}

}  // namespace

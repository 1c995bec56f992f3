// Text utilities: white-space sets and case mappings, display names, durations and relative times,
// owned-string replacement, numbered file names on the real file system, the leading-number grammar and
// the home-screen item orders with their sort.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "qui/common/text.h"

namespace {

using namespace qui::common;

// The trailing set lies inside the general one: what is trimmed from the end of a text is white
// space everywhere, but not the other way round.
TEST(Text, WhiteSpaceSets) {
    const u32 both[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A,
                        0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (u32 r : both) {
        EXPECT_TRUE(is_white_space(r)) << std::hex << r;
        EXPECT_TRUE(is_trailing_white_space(r)) << std::hex << r;
    }
    // In the first set only: these never end a truncated text's trim.
    for (u32 r : {0x200Bu, 0x200Eu, 0x200Fu, 0xFEFFu}) {
        EXPECT_TRUE(is_white_space(r)) << std::hex << r;
        EXPECT_FALSE(is_trailing_white_space(r)) << std::hex << r;
    }
    // Mostly the near neighbours of members, to catch a range that is one too wide: 0x08 and 0x0E
    // enclose 0x09 to 0x0D, 0x84 and 0x86 enclose 0x85, and 0x200C and 0x200D sit between
    // zero-width members.
    for (u32 r : {0x00u, 0x08u, 0x0Eu, 0x1Fu, 0x21u, 0x61u, 0x84u, 0x86u, 0x180Eu, 0x200Cu, 0x200Du, 0x2027u, 0x202Au,
                  0x2060u, 0xFFFDu, 0x10FFFFu}) {
        EXPECT_FALSE(is_white_space(r)) << std::hex << r;
        EXPECT_FALSE(is_trailing_white_space(r)) << std::hex << r;
    }
}

TEST(Text, SimpleCaseMappings) {
    // A simple mapping turns one rune into exactly one rune, so a letter whose upper case would
    // need two, like ß, comes back unchanged, as do digits and runes already in upper case.
    const std::pair<u32, u32> upper[] = {{'a', 'A'}, {'Z', 'Z'}, {'1', '1'}, {0xE9, 0xC9} /* é */,
                                         {0xDF, 0xDF} /* ß has no simple upper case */, {0x3C3, 0x3A3} /* σ */,
                                         {0x436, 0x416} /* ж */, {0x1F1, 0x1F1}, {0x1F3, 0x1F1}, {0xFFFD, 0xFFFD}};
    for (auto [from, to] : upper) EXPECT_EQ(to_upper(from), to) << std::hex << from;
    // Lower case is not the inverse of upper case: the Kelvin sign and İ both land on plain ASCII
    // letters, whose upper case is K and I. The last pair lies above 0xFFFF, so a 16-bit table
    // would miss it.
    const std::pair<u32, u32> lower[] = {{'A', 'a'}, {'z', 'z'}, {0xC9, 0xE9}, {0x130, 'i'} /* İ */,
                                         {0x3A3, 0x3C3}, {0x212A, 'k'} /* Kelvin sign */, {0x10400, 0x10428}};
    for (auto [from, to] : lower) EXPECT_EQ(to_lower(from), to) << std::hex << from;
}

TEST(Text, PrettifyName) {
    // Separators at the start vanish; later ones become one space each, so "a__b" keeps two spaces
    // and "a_" ends in one. A letter at the start or after a space is raised and the others stay
    // as they are, which keeps "HDR" whole. A tab also starts a new word but is not itself
    // replaced.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"height_map", "Height Map"},
        {"camera-front", "Camera Front"},
        {"__private", "Private"},
        {"a__b", "A  B"},
        {"HDR_tonemapping", "HDR Tonemapping"},
        {"already spaced", "Already Spaced"},
        {"project-save-as", "Project Save As"},
        {"", ""},
        {"_", ""},
        {"-_-", ""},
        {"a_", "A "},
        {"_1024m", "1024m"},
        {"max", "Max"},
        {"tab\tkey", "Tab\tKey"},
        {"élan_vital", "Élan Vital"},
        {"ßtraße", "ßtraße"},              // no simple upper-case mapping
        {"a\xC2\xA0" "b", "A\xC2\xA0" "B"},  // no-break space is white space
        {"a\xE2\x80\x8B" "b", "A\xE2\x80\x8B" "B"},  // so is the zero-width space
        {"x\xFFy", "X\xEF\xBF\xBDy"},         // an invalid byte becomes U+FFFD
    };
    for (auto [in, out] : cases) EXPECT_EQ(prettify_name(in), out) << in;
}

TEST(Text, TimeRemaining) {
    struct Case {
        i64 seconds;
        i64 max_parts;
        std::string_view text;
    };
    // Units that are zero are skipped and use up no part: 3605 is 1 hour, 0 minutes and 5 seconds,
    // so two parts reach the seconds. What is left over is cut, not rounded: 3599 in one part is
    // 59 minutes. The sign is dropped, and INT64_MIN needs care because its magnitude, 2^63, does
    // not fit in an i64; its 8 seconds at the end show that it is not clamped to INT64_MAX, which
    // would give 7.
    const Case cases[] = {
        {0, 2, "0 seconds"},          {1, 2, "1 second"},          {59, 2, "59 seconds"},
        {-120, 2, "2 minutes"},       {3'725, 2, "1 hour 2 minutes"}, {3'605, 2, "1 hour 5 seconds"},
        {86'400, 2, "1 day"},         {90'061, 2, "1 day 1 hour"},  {90'061, 4, "1 day 1 hour 1 minute 1 second"},
        {3'599, 1, "59 minutes"},     {172'800, 1, "2 days"},       {-1, 1, "1 second"},
        {INT64_MAX, 1, "106751991167300 days"},
        {INT64_MIN, 1, "106751991167300 days"},
        {INT64_MIN, 4, "106751991167300 days 15 hours 30 minutes 8 seconds"},
    };
    for (const Case& c : cases) EXPECT_EQ(time_remaining_to_string(c.seconds, c.max_parts), c.text) << c.seconds;
}

TEST(Text, TimeDistance) {
    constexpr i64 s = 1'000'000'000;
    const i64 now = 1'700'000'000 * s;
    struct Case {
        i64 now, then;
        std::string_view text;
    };
    // Times are in nanoseconds, and only the largest unit is shown, cut down: 7300 s is 2 hours
    // and 90 s is 1 minute. Less than a full second either way is "just now". The extreme pairs
    // differ by almost 2^64, so the distance stops at the i64 limit of about 9.22e9 seconds, which
    // is 106751 whole days.
    const Case cases[] = {
        {now, now, "just now"},
        {now, now - 999'999'999, "just now"},
        {now, now + 999'999'999, "just now"},
        {now, now - 7'300 * s, "2 hours ago"},
        {now, now + 90 * s, "1 minute from now"},
        {now, now + 1'500'000'000, "1 second from now"},
        {now, now - 3 * 86'400 * s - 5, "3 days ago"},
        // Times far apart saturate instead of wrapping around.
        {INT64_MAX, INT64_MIN, "106751 days ago"},
        {INT64_MIN, INT64_MAX, "106751 days from now"},
    };
    for (const Case& c : cases) EXPECT_EQ(time_distance_to_string(c.now, c.then), c.text) << c.now << " " << c.then;
}

TEST(Text, ReplaceString) {
    std::string target;  // holds no storage
    replace_string(target, "first");
    EXPECT_EQ(target, "first");
    // Long enough to outgrow the inline buffer of the common std::string implementations, so the
    // target has to take heap storage here.
    const std::string longer(200, 'x');
    replace_string(target, longer);
    EXPECT_EQ(target, longer);
    // The value may be a view into the target itself.
    replace_string(target, std::string_view(target).substr(10, 5));
    // The value pointed into the storage being replaced, so it must be read before that storage is
    // released or overwritten.
    EXPECT_EQ(target, "xxxxx");
    replace_string(target, "");
    EXPECT_TRUE(target.empty());
}

// A temporary folder, removed with everything in it.
struct Temp_Dir {
    std::string path;
    Temp_Dir() {
        // mkdtemp writes the generated name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/qui_text_XXXXXX";
        const char* p = mkdtemp(tmpl);
        EXPECT_NE(p, nullptr);
        path = p ? p : "/tmp";
    }
    ~Temp_Dir() { std::filesystem::remove_all(path); }
    // The name may itself contain a slash, as "a.b/scene" does below.
    std::string at(std::string_view name) const { return path + "/" + std::string(name); }
    // The stream is a temporary that closes at the end of the statement, so the file is on disk
    // when the call returns.
    void file(std::string_view name) const { std::ofstream(at(name)) << "x"; }
};

TEST(Text, IncrementFilename) {
    Temp_Dir dir;
    dir.file("take_1.ext");
    dir.file("take_2.ext");
    dir.file("take_009.ext");
    dir.file("scene.ext");
    dir.file("scene_2.ext");
    // A check that followed the link would find no file and offer scene_3. The link itself has to
    // be looked at for the answer to be scene_4.
    ASSERT_EQ(symlink((dir.path + "/nowhere").c_str(), dir.at("scene_3.ext").c_str()), 0);  // dangling
    ASSERT_EQ(mkdir(dir.at("a.b").c_str(), 0700), 0);
    // Takes the name that follows "v6", and also serves as a parent folder whose own digits must
    // be left alone.
    ASSERT_EQ(mkdir(dir.at("v7").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.at("take_5.ext").c_str(), 0700), 0);  // a folder takes a name too

    // The number at the end of the stem is raised until the name is free; a stem without one gets
    // "_2" and goes on from there. take_1 finds 2 taken and ends at 3, and take_4 steps over the
    // folder take_5. Leading zeros keep the width, 009 to 010, while 99 may grow to 100. Only the
    // last dot starts the extension. The largest u64 can still be reached, but a number beyond it
    // is treated as plain text.
    const std::pair<std::string, std::string> cases[] = {
        {"other_1.ext", "other_2.ext"},
        {"take_1.ext", "take_3.ext"},
        {"take_009.ext", "take_010.ext"},
        {"take_99.ext", "take_100.ext"},
        {"take_4.ext", "take_6.ext"},
        {"take_0.ext", "take_3.ext"},
        {"fresh.ext", "fresh_2.ext"},
        {"scene.ext", "scene_4.ext"},  // the dangling link counts as taken
        {"plain", "plain_2"},
        {"v6", "v8"},
        {"a.b/scene", "a.b/scene_2"},      // '.' and digits only from the last element
        {"a.b/take_1", "a.b/take_2"},
        {"v7/scene", "v7/scene_2"},
        {"archive.tar.gz", "archive.tar_2.gz"},
        {"99999999999999999999999.ext", "99999999999999999999999_2.ext"},  // too long for 64 bits
        {"18446744073709551614.ext", "18446744073709551615.ext"},
    };
    // The input need not exist: nothing is called fresh.ext or take_0.ext, and yet neither name is
    // handed back as free.
    for (const auto& [in, out] : cases) EXPECT_EQ(increment_filename(dir.at(in)), dir.at(out)) << in;
    // Relative paths work on the working directory's names the same way.
    EXPECT_EQ(increment_filename("no/such/folder/x_1.y"), "no/such/folder/x_2.y");
}

TEST(Text, LeadingNumbers) {
    struct Case {
        std::string_view name;
        bool ok;
        f64 value;
    };
    // Positive infinity with IEEE doubles, which is what an exponent too large for an f64 reads
    // as.
    const f64 inf = HUGE_VAL;
    // Underscores are skipped, so "1e5_0" is 1e50. Text may follow a complete number, and "1.2.3"
    // stops at its second dot. An exponent once begun needs digits: the E of "2Erosion" spoils the
    // whole number instead of leaving 2. Hexadecimal digits need a p exponent, so "0x10" fails
    // while a bare "0x" reads as 0. "0X1.8P1" is 1.5 times 2, which is 3.
    const Case cases[] = {
        {"9 Ridges", true, 9},        {"10 Dunes", true, 10},       {"-3 Flats", true, -3},
        {"+4", true, 4},              {"2.0 Dunes", true, 2},       {"1e3 Peaks", true, 1000},
        {"1E+2x", true, 100},         {"2.5e-1", true, 0.25},       {"1_000 Hills", true, 1000},
        {"_5", true, 5},              {".5", true, 0.5},            {"5.", true, 5},
        {"1.2.3", true, 1.2},         {"1e5_0", true, 1e50},        {"1_e2", true, 100},
        {"1e400", true, inf},         {"-1e400", true, -inf},       {"1e-400", true, 0},
        {"0x1p4", true, 16},          {"0X1.8P1 Mesa", true, 3},    {"-0x.8p1", true, -1},
        {"0xA_Fp0", true, 175},       {"0x1p-3", true, 0.125},      {"0x", true, 0},
        {"0x1p99999", true, inf},
        // Not numbers: compared as text.
        {"2Erosion", false, 0},       {"1e", false, 0},             {"1e+", false, 0},
        {"1e_5", false, 0},           {"0x10 Dunes", false, 0},     {"0xg", false, 0},
        {"0x1p", false, 0},           {"0x.p1", false, 0},          {".", false, 0},
        {"-", false, 0},              {"", false, 0},               {"Infinity Pool", false, 0},
        {"inf", false, 0},            {"-inf", false, 0},           {"+nan", false, 0},
        {"_", false, 0},              {"Peak 9", false, 0},
    };
    for (const Case& c : cases) {
        const Leading_Number n = read_leading_number(c.name);
        EXPECT_EQ(n.ok, c.ok) << c.name;
        // The value is compared only after a successful read; what a failed one leaves in it is
        // not checked.
        if (n.ok && c.ok) {
            EXPECT_EQ(n.value, c.value) << c.name;
        }
    }
    // NaN is unequal to itself, so these names cannot go in the table above. The three letters
    // count in either case and whatever follows them, even in "nana", but not behind a sign.
    for (std::string_view s : {"nan", "NaN", "nAn Valley", "nana"}) {
        const Leading_Number n = read_leading_number(s);
        EXPECT_TRUE(n.ok && std::isnan(n.value)) << s;
    }
    // Negative zero equals zero, so only the sign bit shows that the minus was kept.
    EXPECT_TRUE(std::signbit(read_leading_number("-0x").value));
    // The nearest float of a long run: 2^53 + 1 rounds to even.
    EXPECT_EQ(read_leading_number("9007199254740993").value, 9007199254740992.0);
    // These digits lie next to the exact value of the double nearest to 0.1, so the reading has to
    // land on that same double with no error in the last bit.
    EXPECT_EQ(read_leading_number("0.1000000000000000055511151231257827").value, 0.1);
}

// Both times are equal in every item made here, so only the name can decide an order.
Home_Item_Fields named(std::string_view name) { return {name, 0, 0}; }

TEST(Text, NameOrder) {
    // Two names that both begin with a number compare by value: "1e3 Peaks" is 1000 and follows
    // 999. If either does not, both compare as text without regard to case, byte by byte: "10"
    // comes before "1e" because '0' is below 'e', and "1e" before "9". Each pair is tried both
    // ways round, since a less that held in both directions would be no order.
    const std::pair<std::string_view, std::string_view> less[] = {
        {"9 Ridges", "10 Dunes"}, {"-3 Flats", "2 Hills"}, {"alpine", "Beach"}, {"Beach", "beach 2"},
        {"999 Peaks", "1e3 Peaks"}, {"10", "1e"}, {"1e", "9"}, {"2Erosion", "Infinity Pool"},
        {"ábc", "ábd"}, {"A", "\xC3\x80"} /* 'a' < 'à' by bytes */, {"Zeta", "\xC3\xA9t\xC3\xA9"},
        {"\xC3\xBF", "\xFF"} /* ÿ is C3 BF; the invalid byte reads as U+FFFD, EF BF BD */,
    };
    for (auto [a, b] : less) {
        EXPECT_TRUE(home_item_name_less(named(a), named(b))) << a << " < " << b;
        EXPECT_FALSE(home_item_name_less(named(b), named(a))) << b << " !< " << a;
    }
    // A tie means that neither name is less. Equal numbers tie whatever text follows them, as in
    // "2 Hills" and "2.0 Dunes", and NaN ties with every number because comparisons with it are
    // false.
    const std::pair<std::string_view, std::string_view> ties[] = {
        {"Peak", "peak"}, {"2 Hills", "2.0 Dunes"}, {"nan", "5 Lakes"}, {"NaN Ridge", "nan"}, {"ÉTÉ", "été"},
        {"1e3", "1000 Dunes"},
    };
    for (auto [a, b] : ties) {
        EXPECT_FALSE(home_item_name_less(named(a), named(b))) << a << " ~ " << b;
        EXPECT_FALSE(home_item_name_less(named(b), named(a))) << b << " ~ " << a;
    }
}

TEST(Text, TimeOrdersAndDescendingSort) {
    std::vector<Home_Item_Fields> items = {{"c", 30, 3}, {"a", 10, 1}, {"b", 20, 2}};
    // The last argument asks for descending order, so the newest item comes first.
    sort_home_items(std::span(items), home_item_modified_less, true);
    EXPECT_EQ(items[0].modification_time, 3);
    EXPECT_EQ(items[1].modification_time, 2);
    EXPECT_EQ(items[2].modification_time, 1);
    // The list now stands as c, b, a, so ascending creation times 10, 20, 30 require a full
    // reversal.
    sort_home_items(std::span(items), home_item_created_less, false);
    EXPECT_EQ(items[0].name, "a");
    EXPECT_EQ(items[2].name, "c");
    // A comparison by subtraction would fail here: INT64_MIN minus INT64_MAX overflows, and
    // wrapped around it gives 1.
    EXPECT_TRUE(home_item_created_less({"", INT64_MIN, 0}, {"", INT64_MAX, 0}));
    // Equal times must not count as less in either direction, or the order would contradict
    // itself.
    EXPECT_FALSE(home_item_modified_less({"", 0, 5}, {"", 0, 5}));
    // Another record that carries the fields sorts through a projection.
    struct Item {
        int id;
        Home_Item_Fields fields;
    };
    std::vector<Item> list = {{1, named("10 Dunes")}, {2, named("9 Ridges")}, {3, named("alpine")}};
    // The order sees only the projected fields while whole items move, which the ids confirm: 9 is
    // id 2, 10 is id 1, and "alpine" is no number and follows both as text.
    sort_home_items(std::span(list), home_item_name_less, false,
                    [](const Item& i) -> const Home_Item_Fields& { return i.fields; });
    EXPECT_EQ(list[0].id, 2);
    EXPECT_EQ(list[1].id, 1);
    EXPECT_EQ(list[2].id, 3);
}

// Names that break transitivity ('9' < '10' by number, '10' < '1e' < '9' as text, "nan" tying with every
// number): the sort stays within the list (ASan watches) and keeps every item.
TEST(Text, NameSortSurvivesAnOrderThatIsNotStrictWeak) {
    // std::sort requires a strict weak order and has undefined behaviour without one. Here "9" and
    // "10" both tie with "nan2" and yet differ from each other, so sort_home_items must not depend
    // on that promise.
    const std::vector<std::string> pool = {"9", "10", "1e", "NaN", "nan2", "0x1p3", "0x10", "0x", "-0x1p-2", "1e3",
                                           "1000", "Infinity", "inf", "_7", ".", "1.2.3", "2Erosion", "beach", "Beach",
                                           "", "\xFF", "é", "-", "+1", "0X1P1", "1e-400", "1e400"};
    // The fixed seed makes every run draw the same lists. The standard fixes the output of mt19937
    // but not that of the distributions, hence the plain remainders below.
    std::mt19937 rng(12345);
    for (int round = 0; round < 50; ++round) {
        std::vector<Home_Item_Fields> items;
        // From 1 to 300 items, so short lists are covered too, and the long ones must repeat names
        // from the pool.
        const usize n = 1 + rng() % 300;
        for (usize i = 0; i < n; ++i) items.push_back(named(pool[rng() % pool.size()]));
        std::vector<std::string> before;
        for (auto& it : items) before.emplace_back(it.name);
        // Odd rounds sort in descending order, so both directions meet the inconsistent names.
        sort_home_items(std::span(items), home_item_name_less, round % 2 == 1);
        std::vector<std::string> after;
        for (auto& it : items) after.emplace_back(it.name);
        // Both copies are put into plain byte order, so the comparison finds lost, doubled or
        // damaged names but says nothing about the order reached, since these names have no single
        // right one.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        ASSERT_EQ(before, after) << "round " << round;
    }
}

}  // namespace

/*
 * Checks how the core library turns durations, floats, enums and described records into text. Most
 * tests run tables of value and expected string, while the float round trip draws random bit
 * patterns and parses the printed text back. CORE_ENUM and CORE_RECORD describe the fixture types
 * at namespace scope, and make_any pairs a value's address with that description so the formatter
 * can walk it. The expected strings are exact, so a change of separator, unit or exponent style
 * shows up here.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/core.h"

namespace fmt_fixture {

// Backed by u8 with values 0 to 2, so a cast from 7 is representable but names no member.
enum class Combine_Mode : u8 { Add, Multiply, Max };
CORE_ENUM(Combine_Mode, Add, Multiply, Max);

struct Min_Max {
    f64 lo;
    f64 hi;
};
CORE_RECORD(Min_Max, lo, hi);

// Its default member values are the test data: the expected string in
// AnyValueThroughItsTypeInformation spells them out in this order, so changing a default or the
// field order means changing that string as well.
struct Sample {
    bool on = true;
    i32 count = -3;
    u64 big = 18'446'744'073'709'551'615ull;
    f32 ratio = 0.1f;
    f64 bounds[2] = {0, 1.5};
    Combine_Mode mode = Combine_Mode::Multiply;
    std::string label = "hello";
    Min_Max range{-1, 2};
    std::vector<i16> list{1, 2};
};
CORE_RECORD(Sample, on, count, big, ratio, bounds, mode, label, range, list);

}  // namespace fmt_fixture

namespace {

TEST(Format, DurationsAsTheInitialisationLinesPrintThem) {
    struct Row {
        i64 ns;
        const char* text;
    };
    // Below one second the largest unit with a whole part of at least 1 is used, so 999'999 ns
    // stays in microseconds. From a minute up the smaller units appear even when zero, as in 1m0s.
    // The bytes c2 b5 are the UTF-8 micro sign. The i64 minimum has a magnitude one larger than
    // the maximum, so it cannot simply be negated in i64.
    const Row rows[] = {
        {0, "0s"},
        {1, "1ns"},
        {999, "999ns"},
        {1'000, "1\xc2\xb5s"},
        {1'500, "1.5\xc2\xb5s"},
        {1'001, "1.001\xc2\xb5s"},
        {999'999, "999.999\xc2\xb5s"},
        {1'000'000, "1ms"},
        {1'000'001, "1.000001ms"},
        {1'500'000, "1.5ms"},
        {123'456'789, "123.456789ms"},
        {999'999'999, "999.999999ms"},
        {1'000'000'000, "1s"},
        {1'500'000'000, "1.5s"},
        {1'000'000'001, "1.000000001s"},
        {59'999'999'999, "59.999999999s"},
        {60'000'000'000, "1m0s"},
        {61'500'000'000, "1m1.5s"},
        {3'600'000'000'000, "1h0m0s"},
        {3'661'000'000'001, "1h1m1.000000001s"},
        {-1, "-1ns"},
        {-1'500'000, "-1.5ms"},
        {-90'000'000'000, "-1m30s"},
        {std::numeric_limits<i64>::max(), "2562047h47m16.854775807s"},
        {std::numeric_limits<i64>::min(), "-2562047h47m16.854775808s"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(core::format_duration(core::Duration{r.ns}), r.text) << r.ns;
        EXPECT_EQ(fmt::format("in {}", core::Duration{r.ns}), std::string("in ") + r.text);
    }
}

TEST(Format, FloatsInShortestForm) {
    const f64 inf = std::numeric_limits<f64>::infinity();
    struct Row {
        f64 v;
        const char* text;
    };
    // Plain digits are expected from 0.0001 up to 1e20; 0.00001 and 1e21 switch to an exponent of
    // at least two digits. Negative zero keeps its sign.
    const Row rows[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0, "1"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {100.0, "100"},
        {123.456, "123.456"},
        {1e20, "100000000000000000000"},
        {1e21, "1e+21"},
        {1.25e22, "1.25e+22"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {0.1 + 0.2, "0.30000000000000004"},
        {static_cast<f64>(0.1f), "0.10000000149011612"},
        {std::numeric_limits<f64>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<f64>::denorm_min(), "5e-324"},
        {inf, "+Inf"},
        {-inf, "-Inf"},
        {std::numeric_limits<f64>::quiet_NaN(), "NaN"},
    };
    for (const Row& r : rows) EXPECT_EQ(core::format_float(r.v), r.text);
    // The f32 overload looks for the shortest text that identifies the f32, giving 0.1, whereas
    // the same value widened to f64 in the table needs 0.10000000149011612.
    EXPECT_EQ(core::format_float(0.1f), "0.1");
    EXPECT_EQ(core::format_float(16777216.0f), "16777216");
    EXPECT_EQ(core::format_float(3.4028235e38f), "3.4028235e+38");
}

TEST(Format, FloatsReadBackExactly) {
    std::mt19937_64 rng(99);
    for (int i = 0; i < 200'000; ++i) {
        const u64 bits = rng();
        f64 v;
        std::memcpy(&v, &bits, 8);
        // NaN text carries no payload bits, so a bitwise round trip cannot hold for it. This also
        // skips the f32 half of the draw.
        if (!std::isfinite(v)) continue;
        const std::string text = core::format_float(v);
        const f64 back = std::strtod(text.c_str(), nullptr);
        // Comparing bytes instead of using == also catches a lost sign on zero, since -0.0 == 0.0.
        ASSERT_EQ(std::memcmp(&back, &v, 8), 0) << text;
        f32 f;
        const u32 fbits = static_cast<u32>(bits);
        std::memcpy(&f, &fbits, 4);
        if (!std::isfinite(f)) continue;
        const std::string ftext = core::format_float(f);
        const f32 fback = std::strtof(ftext.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&fback, &f, 4), 0) << ftext;
    }
}

TEST(Format, EnumsByName) {
    EXPECT_EQ(fmt::format("{}", fmt_fixture::Combine_Mode::Max), "Max");
    EXPECT_EQ(fmt::format("{:>10}", fmt_fixture::Combine_Mode::Add), "       Add");
    EXPECT_EQ(fmt::format("{}", static_cast<fmt_fixture::Combine_Mode>(7)), "%!(BAD ENUM VALUE=7)");
}

TEST(Format, AnyValueThroughItsTypeInformation) {
    fmt_fixture::Sample s;
    EXPECT_EQ(fmt::format("{}", core::make_any(&s)),
              "Sample{on = true, count = -3, big = 18446744073709551615, ratio = 0.1, bounds = [0, 1.5], "
              "mode = Multiply, label = hello, range = Min_Max{lo = -1, hi = 2}, list = [1, 2]}");
    f64 pair[2] = {0, 1};
    EXPECT_EQ(core::format_any(core::make_any(&pair)), "[0, 1]");
    core::f16 h = core::f32_to_f16(0.5f);
    EXPECT_EQ(core::format_any(core::make_any(&h)), "0.5");
    // An Any without a type or data has its own text.
    EXPECT_EQ(core::format_any({}), "<nil>");
}

}  // namespace

namespace {

TEST(Source_Location_From, ReadsTheGivenFields) {
    const core::Source_Location_Fields fields{"src/context", "rd_mesh_prep", 555, 0};
    const std::source_location at = core::source_location_from(&fields);
    EXPECT_STREQ(at.file_name(), "src/context");
    EXPECT_STREQ(at.function_name(), "rd_mesh_prep");
    EXPECT_EQ(at.line(), 555u);
    EXPECT_EQ(at.column(), 0u);
    // A name with no return type or parameter list passes through procedure_name unchanged.
    EXPECT_EQ(core::procedure_name(at.function_name()), "rd_mesh_prep");
}

}  // namespace

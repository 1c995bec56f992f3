// The checked value formatter: printf forms for floats, the shortest "%v", exact 128-bit integers beyond
// 64 bits, literal text around the conversion, and wrong or malformed conversions shown, never undefined.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "qui/value_format.h"

namespace {

using namespace qui;

// Rows compare whole strings, so padding, signs and rounding all count. Both ties round to the
// even digit: 2.5 at no decimals gives "2", and 1.25 at one decimal gives "1.2".
TEST(Value_Format, Floats) {
    struct Case {
        const char* format;
        f64 value;
        const char* expected;
    };
    // A wrong conversion letter yields BAD TYPE with that letter. BAD FORMAT covers a string with
    // no conversion, with two, or with an unfinished one; "%%" does not count as a conversion.
    const Case cases[] = {
        {"%.0f", 14.0, "14"},
        {"%.0f", 2.5, "2"},
        {"%.2f", 3.14159, "3.14"},
        {"%8.3f", -1.5, "  -1.500"},
        {"%-6.1f|", 1.25, "1.2   |"},
        {"%v", 0.1, "0.1"},
        {"%v", 1.0 / 3.0, "0.3333333333333333"},
        {"%v", 256.0, "256"},
        {"%v px", 12.5, "12.5 px"},
        {"100%% at %v", 2.0, "100% at 2"},
        {"%+v", 3.0, "+3"},
        {"%e", 1234.5, "1.234500e+03"},
        {"%g", 0.0001, "0.0001"},
        {"%d", 1.5, "%!d(BAD TYPE)"},
        {"%s", 1.5, "%!s(BAD TYPE)"},
        {"plain", 1.5, "%!(BAD FORMAT)"},
        {"%f %f", 1.5, "%!(BAD FORMAT)"},
        {"%.", 1.5, "%!(BAD FORMAT)"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_value(c.format, c.value), c.expected) << c.format;
    // "%v" reads back exactly.
    for (f64 v : {0.1 + 0.2, 1e-7, 123456.789, -2.5e300}) EXPECT_EQ(std::stod(format_value("%v", v)), v);
}

TEST(Value_Format, Integers128) {
    // The shift is done unsigned so that a zero enters the top bit, giving 2^127 - 1.
    const i128 max = static_cast<i128>((~static_cast<unsigned __int128>(0)) >> 1);
    // Written this way because 2^127 itself does not fit in an i128.
    const i128 min = -max - 1;
    // The cast comes before the multiplication, which would otherwise wrap at 64 bits.
    const i128 beyond64 = static_cast<i128>(std::numeric_limits<u64>::max()) * 1000 + 7;
    struct Case {
        const char* format;
        i128 value;
        const char* expected;
    };
    // Zero padding goes after the sign, and the sign counts towards the width: -42 in "%05d" is
    // "-0042". The `min` row matters because its magnitude cannot be held as a positive i128. A
    // precision on an integer is refused here, although printf accepts it.
    const Case cases[] = {
        {"%d", 0, "0"},
        {"%d", -42, "-42"},
        {"%v", beyond64, "18446744073709551615007"},
        {"%d", max, "170141183460469231731687303715884105727"},
        {"%d", min, "-170141183460469231731687303715884105728"},
        {"%5d", 42, "   42"},
        {"%05d", -42, "-0042"},
        {"%-5d|", 42, "42   |"},
        {"%+d", 7, "+7"},
        {"%d B", 1024, "1024 B"},
        {"%f", 1, "%!f(BAD TYPE)"},
        {"%.2d", 1, "%!d(BAD TYPE)"},
        {"", 1, "%!(BAD FORMAT)"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_value(c.format, c.value), c.expected) << c.format;
}

}  // namespace

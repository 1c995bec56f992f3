// Failures: every message the evaluator records, and that the first recorded one is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "expr_test_util.h"

namespace {

using expr_test::eval;
using expr_test::printable;

// Runs tables of texts through eval and compares the recorded message of each failing one in full.
// The tables go through expect_errors, which also requires the outcome to be invalid and to hold
// no number, so a failed text cannot pass on a partial value. The groups follow the kind of
// failure: no finite number, bad characters, bad tokens, operators and calls. One further table
// puts two faults in one text to pin down which message is kept, and the last test checks that
// valid texts leave the message empty.
struct Error_Case {
    // A std::string can hold a NUL inside the text, but only if built with a length:
    // std::string("1\0", 2) keeps both bytes, while a plain literal would stop after "1".
    std::string text;
    std::string error;
};

// Uses EXPECT rather than ASSERT, so one wrong case does not hide those after it. The text is
// shown through printable because many inputs hold control or broken bytes.
void expect_errors(const std::vector<Error_Case>& cases) {
    for (const auto& c : cases) {
        auto o = eval(c.text);
        EXPECT_FALSE(o.valid) << printable(c.text);
        EXPECT_FALSE(o.has_value) << printable(c.text);
        EXPECT_EQ(o.error, c.error) << printable(c.text);
    }
    // One release after the loop is enough: eval copies each message into its own std::string, so
    // no outcome points into the arena.
    core::free_all_temp();
}

// These texts have no more specific message and are rejected only because no finite number comes
// out. 1e400 is beyond the range of a double, 300 hexadecimal F digits come to about 2^1200, and
// 10^400 - 10^400 is infinity minus infinity, which is NaN.
TEST(ExprErrors, NoFiniteNumber) {
    expect_errors({
        {"", "invalid expression"},
        {"   \t", "invalid expression"},
        {"10^400", "invalid expression"},
        {"1e400", "invalid expression"},
        {"0x" + std::string(300, 'F'), "invalid expression"},
        {"1" + std::string(400, '0'), "invalid expression"},
        {"sqrt(-1)", "invalid expression"},
        {"10^400 - 10^400", "invalid expression"},
        {"sin", "invalid expression"},
        {"sin + 1", "invalid expression"},  // a function name on the left passes through untouched
        {"a[0] * 2", "invalid expression"},
        {"*3", "invalid expression"},
        {")", "invalid expression"},
    });
}

// Some literals are split because an escape would swallow the next digit: "\0" "2" written as one
// literal would be the single byte \02. The bytes EF BF BD in the messages are U+FFFD, the
// replacement character, so the broken input bytes are not echoed.
TEST(ExprErrors, Characters) {
    expect_errors({
        {std::string("1\0", 2), "NUL character found"},
        {std::string("1+\0" "2", 4), "NUL character found"},
        {std::string("1 2 \0", 5), "NUL character found"},  // even past the tokens that are ignored
        {"1 + \x80", "invalid character found \xEF\xBF\xBD"},
        {"1\xC0\x80", "invalid character found \xEF\xBF\xBD"},          // overlong NUL
        {"\xED\xA0\x80", "invalid character found \xEF\xBF\xBD"},       // a surrogate
        {"\xF4\x90\x80\x80", "invalid character found \xEF\xBF\xBD"},   // beyond U+10FFFF
        {"1 \xE2\x82", "invalid character found \xEF\xBF\xBD"},         // cut short
        {"1;\xFF", "invalid character found \xEF\xBF\xBD"},
        {"1+\xEF\xBB\xBF" "2", "invalid BOM found"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "1", "invalid BOM found"},  // only one leading mark is skipped
        {"1 2 \xEF\xBB\xBF", "invalid BOM found"},
    });
}

// A prefix needs at least one digit of its own base right after it: "0b2" fails, although "0b12"
// reads as 1 with a trailing token. An underscore does not count as that digit, nor as the first
// digit of an exponent.
TEST(ExprErrors, Tokens) {
    expect_errors({
        {"1 + :", "invalid token found :"},
        {"2 = 3", "invalid token found ="},
        {"1 < 2", "invalid token found <"},
        {"1 + \xC3\xA9", "invalid token found \xC3\xA9"},
        {"\xCF\x80", "invalid token found \xCF\x80"},  // names begin with an ASCII letter
        {"_x", "invalid token found _"},
        {"1 + . 5", "invalid token found ."},
        {"0x", "expected hexadecimal digits after prefix"},
        {"0X+1", "expected hexadecimal digits after prefix"},
        {"0x_", "expected hexadecimal digits after prefix"},
        {"0b", "expected binary digits after prefix"},
        {"0b2", "expected binary digits after prefix"},
        {"0o", "expected octal digits after prefix"},
        {"0o9", "expected octal digits after prefix"},
        {"1e", "invalid number"},
        {"1e+", "invalid number"},
        {"1.5E-", "invalid number"},
        {"1e_5", "invalid number"},
        {"2e", "invalid number"},  // the "e" starts an exponent, not the constant
    });
}

// Division and remainder reject a zero divisor of either sign; 0*-1 gives the negative one. A
// missing or non-numeric right operand has the same message. In "1 + -x" the sign fails before the
// addition does, so the unary message is the one reported.
TEST(ExprErrors, Operators) {
    expect_errors({
        {"1/0", "failed binary value calculation"},
        {"1/-0", "failed binary value calculation"},
        {"0/0", "failed binary value calculation"},
        {"5 % 0", "failed binary value calculation"},
        {"5 % (0*-1)", "failed binary value calculation"},
        {"1 + sin", "failed binary value calculation"},
        {"1 * x", "failed binary value calculation"},
        {"2 ^ ", "failed binary value calculation"},
        {"-sin", "invalid value for unary operator -"},
        {"+sin", "invalid value for unary operator +"},
        {"-", "invalid value for unary operator -"},
        {"1 + -x", "invalid value for unary operator -"},
    });
}

// Eight arguments pass the limit and then fail on min's own count; a ninth meets the limit first.
// A trailing comma adds no argument. When the text ends where ")" is due, the message ends after
// "got ". A number before parentheses holding one value is a product, so it takes none or two
// values to make the call invalid.
TEST(ExprErrors, Calls) {
    expect_errors({
        {"min(1,2,3,4,5,6,7,8,9)", "maximum number of arguments met for function call, maximum is 8"},
        {"min(1,2,3,4,5,6,7,8)", "invalid function used 'min' with 8 arguments"},
        {"min(1,2,3,4,5,6,7,8,)", "invalid function used 'min' with 8 arguments"},
        {"sin(1", "expected ), got "},
        {"sin(1 2)", "expected ), got 2"},
        {"sin(1; 2)", "expected ), got ;"},
        {"sin(1 foo)", "expected ), got foo"},
        {"sin(cos)", "expected a number as function call argument"},
        {"min(,1)", "expected a number as function call argument"},
        {"sin(x)", "expected a number as function call argument"},
        {"2()", "invalid use of call"},
        {"pi(1, 2)", "invalid use of call"},
        {"2(1, 2)", "expected ), got 2"},  // no call by name: the comma is a point, "1." then "2",
        {"x(2)", "invalid use of call"},
        {"min(1)(2, 3)", "invalid use of call"},
        {"(1)(2)()", "invalid use of call"},
    });
}

// The first two texts hold the same faults in opposite order. "1/0 + 0x" must report the division,
// which requires 1/0 to be calculated before the token after the plus is read.
TEST(ExprErrors, FirstRecordedErrorWins) {
    expect_errors({
        {"1/0 + 0x", "failed binary value calculation"},
        {"0x + 1/0", "expected hexadecimal digits after prefix"},
        {"sin(1, 2) + 1/0", "invalid function used 'sin' with 2 arguments"},
        {"1/0 + sin(1, 2)", "failed binary value calculation"},
        // The missing ")" is found before the arguments are checked.
        {"min(sin 2", "expected ), got 2"},
        {std::string("\0 1/0", 5), "NUL character found"},
    });
}

TEST(ExprErrors, ValidTextsCarryNoMessage) {
    // A bare number, a comma that separates arguments and a comma that is a decimal point.
    for (const char* text : {"1", "min(1, 2)", "3,5"}) {
        auto o = eval(text);
        EXPECT_TRUE(o.valid) << text;
        EXPECT_TRUE(o.error.empty()) << text;
    }
}

}  // namespace

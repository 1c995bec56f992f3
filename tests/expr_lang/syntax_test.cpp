// Numbers, operators, parentheses, implicit products, decimal commas and resolver variables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/context.h"
#include "expr_test_util.h"

namespace {

using expr_test::eval;
using expr_test::printable;

struct Value_Case {
    std::string text;
    double expected;
};

void expect_values(const std::vector<Value_Case>& cases) {
    for (const auto& c : cases) {
        auto o = eval(c.text);
        EXPECT_TRUE(o.valid) << printable(c.text) << ": " << o.error;
        EXPECT_TRUE(o.error.empty()) << printable(c.text);
        EXPECT_EQ(o.value, c.expected) << printable(c.text);
    }
    core::free_all_temp();
}

constexpr double PI = 3.141592653589793;

TEST(ExprSyntax, NumberForms) {
    expect_values({
        {"31", 31},
        {"0x1F", 31},
        {"0X1F", 31},
        {"0xff", 255},
        {"0b101", 5},
        {"0B101", 5},
        {"0o17", 15},
        {"0O17", 15},
        {"007", 7},  // a leading zero is not octal
        {"0", 0},
        {"1_000", 1000},
        {"0x_f_f", 255},
        {"0b1_0_1", 5},
        {"5.", 5},
        {".5", 0.5},
        {"0.1", 0.1},
        {"1.25e2", 125},
        {"1E-2", 0.01},
        {"2e+3", 2000},
        {"1_0.5_0e1_0", 10.5e10},
        {"0e5", 0},
        {"0x1e", 30},  // "e" is a hexadecimal digit, not an exponent
        {"1e-400", 0},
        {"0b12", 1},  // "2" is no binary digit: it starts a trailing token
    });
}

TEST(ExprSyntax, IntegersBeyondSixtyFourBitsRoundToNearest) {
    expect_values({
        {"9223372036854775807", 9223372036854775807.0},
        {"9223372036854775808", 9223372036854775808.0},
        {"18446744073709551617", 18446744073709551616.0},
        {"0xFFFFFFFFFFFFFFFF", 18446744073709551615.0},
        {"0x8000000000000000", 9223372036854775808.0},
        {"0o1777777777777777777777", 18446744073709551615.0},
        {"0x1" + std::string(70, '0'), std::ldexp(1.0, 280)},
        // 54 significant bits: ties go to the even neighbour.
        {"0x20000000000001", std::ldexp(1.0, 53)},
        {"0x20000000000003", std::ldexp(1.0, 53) + 4},
        // 68 bits: 2^67 + 2^14 is a tie (to even: 2^67); a set bit past the 64th breaks the tie upward.
        {"0x80000000000004000", std::ldexp(1.0, 67)},
        {"0x80000000000004001", std::ldexp(1.0, 67) + std::ldexp(1.0, 15)},
        {"0b1" + std::string(64, '0'), std::ldexp(1.0, 64)},
    });
}

TEST(ExprSyntax, ConstantsAreCaseExact) {
    expect_values({
        {"pi", PI},
        {"Pi", PI},
        {"PI", PI},
        {"tau", 6.283185307179586},
        {"Tau", 6.283185307179586},
        {"TAU", 6.283185307179586},
        {"phi", 1.618033988749895},
        {"Phi", 1.618033988749895},
        {"PHI", 1.618033988749895},
        {"e", 2.718281828459045},
        {"E", 2.718281828459045},
        {"2*pi", 2 * PI},
    });
    for (const char* text : {"pI", "tAU", "Phi2", "ee"}) {
        EXPECT_EQ(eval(text).error, "invalid expression") << text;
    }
}

TEST(ExprSyntax, PrecedenceAndAssociativity) {
    expect_values({
        {"1+2*3", 7},
        {"(1+2)*3", 9},
        {"2*3+1", 7},
        {"10-4-3", 3},
        {"64/4/2", 8},
        {"2*3%4", 2},
        {"8%3*2", 4},
        {"2*3^2", 18},
        {"2^3*2", 16},
        {"2^3^2", 64},  // left-associative
        {"2**3", 8},
        {"2**3**2", 64},
        {"2^0.5^2", std::pow(std::pow(2.0, 0.5), 2.0)},
        {"-2^2", 4},  // the sign binds tighter than ^
        {"2^-1", 0.5},
        {"--2", 2},
        {"+-+2", -2},
        {"-2*-3", 6},
        {"2--3", 5},
        {"1 - -1", 2},
        {"7 % 3", 1},
        {"-7 % 3", -1},
        {"7 % -3", 1},
        {"5.5 % 2", 1.5},
        {"0^0", 1},
        {"1/4", 0.25},
        {" \t\n1 +\r\v\f2 ", 3},
    });
}

TEST(ExprSyntax, ParenthesesAndTrailingTokens) {
    expect_values({
        {"(2", 2},
        {"(1+2", 3},
        {"2)", 2},
        {"((3))", 3},
        {"2 3", 2},
        {"1;2", 1},
        {"2pi", 2},  // a number followed by a name is no product
        {"(1 2)*3", 1},  // the token after the inner expression is taken as ")" untested
    });
}

TEST(ExprSyntax, ImplicitProducts) {
    expect_values({
        {"2(3)", 6},
        {"2 (3)", 6},
        {"pi(2)", 2 * PI},
        {"(1+2)(4)", 12},
        {"2(3)(4)", 24},
        {"sin(1)(2)", 2 * std::sin(1.0)},
        {"-2(3)", -6},
        {"2^2(3)", 64},  // the call binds to its operand: 2^(2*3)
    });
}

TEST(ExprSyntax, DecimalCommaUnlessTheTextCallsAFunction) {
    expect_values({
        {"3,5", 3.5},
        {"1,000", 1},
        {"-2,25*2", -4.5},
        {"1,5(2)", 3},  // "5(" is no call: the comma is a point and the parentheses multiply
        {"(1,5)(2)", 3},
        {"min(1,5)", 1},
        {"min (1,5)", 1},
        {"atan2(1, 1)", PI / 4},
        {"log10(100) + 0", 2},
        {"1,5+sin(0)", 1},  // a call anywhere keeps every comma: "1" then a trailing ","
    });
}

TEST(ExprSyntax, ByteOrderMarkAtTheStartIsSkipped) {
    expect_values({
        {"\xEF\xBB\xBF" "1+1", 2},
        {"\xEF\xBB\xBF" " 2", 2},
    });
}

TEST(ExprSyntax, ByteOrderMarkOnlyIsEmpty) {
    // "\xEF\xBB\xBF" alone is an empty text once the mark is skipped.
    EXPECT_EQ(eval("\xEF\xBB\xBF").error, "invalid expression");
}

TEST(ExprSyntax, NegativeZeroIsReturnedAsPositiveZero) {
    for (const char* text : {"-0", "-0.0*1", "0*-1", "-(0)", "sign(-0)"}) {
        auto o = eval(text);
        ASSERT_TRUE(o.valid) << text;
        EXPECT_EQ(o.value, 0.0) << text;
        EXPECT_FALSE(std::signbit(o.value)) << text;
    }
}

TEST(ExprSyntax, NaNDivisorDividesNormally) {
    // A NaN divisor is no division by zero: the quotient is NaN, so the text fails only at the end.
    expr_lang::Resolver nan_var = [](std::string_view, void*) { return expr_lang::Value::of(std::nan("")); };
    EXPECT_EQ(eval("1/x", nan_var).error, "invalid expression");
    EXPECT_EQ(eval("1%x", nan_var).error, "invalid expression");
}

struct Variables {
    std::vector<std::string> asked;
};

expr_lang::Value lookup(std::string_view name, void* user) {
    auto* vars = static_cast<Variables*>(user);
    vars->asked.emplace_back(name);
    if (name == "a[0]") return expr_lang::Value::of(3);
    if (name == "v.x") return expr_lang::Value::of(0.5);
    if (name == "my_var2") return expr_lang::Value::of(-4);
    if (name == "f") return expr_lang::Value::of(expr_lang::Function::sqrt);
    return expr_lang::Value::none();
}

TEST(ExprSyntax, ResolverSuppliesVariablesByTheirWrittenName) {
    Variables vars;
    auto o = eval("a[0] * 2 + v.x - my_var2", lookup, &vars);
    EXPECT_TRUE(o.valid) << o.error;
    EXPECT_EQ(o.value, 10.5);
    EXPECT_EQ(vars.asked, (std::vector<std::string>{"a[0]", "v.x", "my_var2"}));

    // Built-in names and constants are never forwarded to the resolver.
    vars.asked.clear();
    o = eval("sin(pi) + e + a[0]", lookup, &vars);
    EXPECT_TRUE(o.valid) << o.error;
    EXPECT_EQ(vars.asked, (std::vector<std::string>{"a[0]"}));

    // A name the resolver does not know is no value.
    vars.asked.clear();
    o = eval("b[1] + 1", lookup, &vars);
    EXPECT_FALSE(o.valid);
    EXPECT_EQ(o.error, "invalid expression");
    EXPECT_EQ(vars.asked, (std::vector<std::string>{"b[1]"}));

    // A resolver may hand back a function, which a call then applies.
    o = eval("f(16)", lookup, &vars);
    EXPECT_TRUE(o.valid) << o.error;
    EXPECT_EQ(o.value, 4);

    // Without a resolver the variable is no value.
    EXPECT_EQ(eval("a[0] * 2").error, "invalid expression");
    core::free_all_temp();
}

}  // namespace

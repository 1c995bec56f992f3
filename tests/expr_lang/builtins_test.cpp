// The built-in functions: every procedure by argument count, the aliases, arity failures and the
// shared random generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/context.h"
#include "expr_lang/builtins.h"
#include "expr_test_util.h"

namespace {

using expr_test::eval;

// A formula and the exact double it must give. Expected values are compared with ==, so write them
// as the same computation the function performs, or as the exact rounded result, never as a
// shortened decimal.
struct Value_Case {
    std::string text;
    double expected;
};

// Runs a table of formulas through eval and checks validity and value separately, so a row that
// fails to evaluate reports both its error text and its value. Temporary memory is released only
// after the last row, when no result is in use any more.
void expect_values(const std::vector<Value_Case>& cases) {
    for (const auto& c : cases) {
        auto o = eval(c.text);
        EXPECT_TRUE(o.valid) << c.text << ": " << o.error;
        EXPECT_EQ(o.value, c.expected) << c.text;
    }
    core::free_all_temp();
}

// Checks formulas that parse and call a real function but have no finite result. They must fail
// with the general message, unlike a wrong argument count, which has its own text.
void expect_invalid(const std::vector<std::string>& texts) {
    for (const auto& t : texts) {
        auto o = eval(t);
        EXPECT_FALSE(o.valid) << t << " gave " << o.value;
        EXPECT_EQ(o.error, "invalid expression") << t;
    }
    core::free_all_temp();
}

// Pi rounded to the nearest double. The trigonometry rows compare exactly, so dropping a digit
// would fail them.
constexpr double PI = 3.141592653589793;

// Each function's name must lead back to the same value; the loop skips value 0. The lookup is
// exact: upper case or a trailing space finds nothing. A miss returns _invalid, so looking up
// "_invalid" looks the same as a miss.
TEST(ExprBuiltins, NamesRoundTripAndMatchExactly) {
    for (int i = 1; i < expr_lang::FUNCTION_COUNT; ++i) {
        auto f = static_cast<expr_lang::Function>(i);
        EXPECT_EQ(expr_lang::function_from_name(expr_lang::function_name(f)), f) << i;
    }
    EXPECT_EQ(expr_lang::function_name(expr_lang::Function::inversesqrt), "inversesqrt");
    EXPECT_EQ(expr_lang::function_name(expr_lang::Function::max3), "max3");
    EXPECT_EQ(expr_lang::function_from_name("Sin"), expr_lang::Function::_invalid);
    EXPECT_EQ(expr_lang::function_from_name("_invalid"), expr_lang::Function::_invalid);
    EXPECT_EQ(expr_lang::function_from_name("sin "), expr_lang::Function::_invalid);
    // A name cannot begin with "_", so the invalid function cannot be written.
    EXPECT_FALSE(eval("_invalid()").valid);
    // A call to an unknown name gets this message and not the one about argument counts.
    EXPECT_EQ(eval("SIN(0)").error, "invalid use of call");
}

TEST(ExprBuiltins, RootsPowersAndLogarithms) {
    // Two rows depend on how the value is computed. cbrt is a power with the exponent
    // 0.3333333333333333, and log10(1000) gives 2.9999999999999996, the double result of ln(1000)
    // / ln(10), where a correctly rounded logarithm would give 3. Note also that isqrt is the
    // inverse square root, not an integer root: isqrt(16) is 1 / 4.
    expect_values({
        {"sqrt(16)", 4},
        {"sqrt(2)/2", std::sqrt(2.0) / 2},
        {"cbrt(27)", 3},
        {"cbrt(8)", std::pow(8.0, 0.3333333333333333)},
        {"pow(2, 10)", 1024},
        {"pow(-2, 3)", -8},
        {"exp(0)", 1},
        {"exp(1)", std::exp(1.0)},
        {"exp2(10)", 1024},
        {"exp10(3)", 1000},
        {"ln(e)", 1},
        {"log(1)", 0},
        {"loge(10)", std::log(10.0)},
        {"log2(8)", 3},
        {"log10(1000)", 2.9999999999999996},
        {"inversesqrt(4)", 0.5},
        {"invsqrt(4)", 0.5},
        {"isqrt(4)", 0.5},
        {"isqrt(16)", 0.25},
    });
    // Every row gives NaN or an infinity: roots and logarithms of negatives are NaN, ln(0) is
    // minus infinity, inversesqrt(0) divides by zero, and exp(1000) overflows a double. cbrt(-8)
    // fails for the same reason as pow(-8, 1/3): a negative base with a fractional exponent is
    // NaN, so -2 is not the answer here.
    expect_invalid({"cbrt(-8)", "sqrt(-1)", "inversesqrt(0)", "ln(0)", "log(-1)", "log2(0)", "pow(-8, 1/3)",
                    "exp(1000)"});
}

TEST(ExprBuiltins, Trigonometry) {
    // With two arguments atan takes y first and then x, as atan2 does, and the signs choose the
    // quadrant: (1, -1) gives 3π/4 and (-1, -1) gives -3π/4.
    expect_values({
        {"sin(0)", 0},
        {"sin(1)", std::sin(1.0)},
        {"cos(0)", 1},
        {"cos(pi)", -1},
        {"tan(1)", std::sin(1.0) / std::cos(1.0)},
        {"asin(1)", PI / 2},
        {"acos(-1)", PI},
        {"atan(1)", PI / 4},
        {"atan(1, 1)", PI / 4},
        {"atan2(1, 1)", PI / 4},
        {"atan2(1, -1)", 3 * PI / 4},
        {"atan2(-1, -1)", -3 * PI / 4},
        {"atan2(0, -1)", PI},
        {"sinh(1)", std::sinh(1.0)},
        {"cosh(1)", std::cosh(1.0)},
        {"tanh(1)", std::tanh(1.0)},
    });
    expect_invalid({"asin(2)", "acos(-1.5)"});
}

TEST(ExprBuiltins, RoundingSignAndLimits) {
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3; rounding to even would give 2
    // and -2. step takes the edge first and includes it: step(0.5, 0.5) is 1. lerp(10, 20, 0.25)
    // is 10 · 0.25 + 20 · 0.75 = 17.5.
    expect_values({
        {"floor(-1.5)", -2},
        {"ceil(-1.5)", -1},
        {"ceil(1.2)", 2},
        {"round(2.5)", 3},
        {"round(-2.5)", -3},
        {"round(-0.5)", -1},
        {"round(1.4)", 1},
        {"trunc(-1.7)", -1},
        {"trunc(1.7)", 1},
        {"abs(-3)", 3},
        {"abs(3)", 3},
        {"sign(-0)", 0},
        {"sign(-5)", -1},
        {"sign(0.1)", 1},
        {"saturate(1.5)", 1},
        {"saturate(-2)", 0},
        {"saturate(0.25)", 0.25},
        {"step(0.5, 0.5)", 1},
        {"step(0.5, 0.4)", 0},
        {"step(0.5, 0.6)", 1},
        {"pass(7)", 7},
        {"min(4)", 4},
        {"max(4)", 4},
        {"min(3, 1)", 1},
        {"max(3, 1)", 3},
        {"min(3, 1, 2)", 1},
        {"max(3, 1, 2)", 3},
        {"min3(3, 1, 2)", 1},
        {"max3(1, 3, 2)", 3},
        {"clamp(5, 0, 1)", 1},
        {"clamp(-5, 0, 1)", 0},
        {"clamp(0.5, 0, 1)", 0.5},
        {"lerp(10, 20, 0.25)", 17.5},  // 1 - c weighs the second argument
        {"mix(10, 20, 0.25)", 17.5},
        {"lerp(10, 20, 0)", 20},
        {"lerp(10, 20, 1)", 10},
    });
}

TEST(ExprBuiltins, NaNInputsFollowTheComparisons) {
    // The comparisons decide what NaN gives; results that stay NaN fail the evaluation.
    expr_lang::Resolver nan_var = [](std::string_view, void*) { return expr_lang::Value::of(std::nan("")); };
    // The value counts only when valid is true; the zeros in the failing rows are fillers.
    struct Case {
        const char* text;
        bool valid;
        double value;
    };
    // A comparison with NaN is false, so argument order matters. If min is "a < b ? a : b", min(n,
    // 2) gives 2 but min(2, n) gives NaN and fails. The clamp rows agree with taking the maximum
    // with the lower bound first and then the minimum with the upper: clamp(0.5, n, 1) passes NaN
    // on to min(n, 1), which gives 1.
    const Case cases[] = {
        {"sign(n)", true, 0},      {"saturate(n)", true, 0}, {"step(n, 1)", true, 1},
        {"step(1, n)", true, 1},   {"min(n, 2)", true, 2},   {"max(n, 2)", true, 2},
        {"min(2, n)", false, 0},   {"abs(n)", false, 0},     {"clamp(n, 0, 1)", true, 0},
        {"clamp(0.5, n, 1)", true, 1}, {"clamp(0.5, 0, n)", false, 0},
    };
    for (const auto& c : cases) {
        auto o = eval(c.text, nan_var);
        EXPECT_EQ(o.valid, c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(o.value, c.value) << c.text;
        }
    }
    core::free_all_temp();
}

TEST(ExprBuiltins, ArityFailuresNameTheFunctionAndCount) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The message repeats the name as written, and the count decides between "argument" and
    // "arguments". In "sin(0,5)" the comma separates two arguments and is not a decimal mark.
    // normal accepts 0 or 2 arguments, so 1 fails.
    const Case cases[] = {
        {"sin(1, 2)", "invalid function used 'sin' with 2 arguments"},
        {"sin(0,5)", "invalid function used 'sin' with 2 arguments"},
        {"sin()", "invalid function used 'sin' with 0 arguments"},
        {"rand(1, 2, 3)", "invalid function used 'rand' with 3 arguments"},
        {"rand(1)", "invalid function used 'rand' with 1 argument"},
        {"lerp(1, 2)", "invalid function used 'lerp' with 2 arguments"},
        {"mix(1, 2)", "invalid function used 'mix' with 2 arguments"},
        {"rand_range()", "invalid function used 'rand_range' with 0 arguments"},
        {"normal(1)", "invalid function used 'normal' with 1 argument"},
        {"min()", "invalid function used 'min' with 0 arguments"},
        {"min(1, 2, 3, 4)", "invalid function used 'min' with 4 arguments"},
        {"max(1, 2, 3, 4, 5, 6, 7, 8)", "invalid function used 'max' with 8 arguments"},
        {"atan(1, 2, 3)", "invalid function used 'atan' with 3 arguments"},
        {"clamp(1, 2, 3, 4, 5, 6, 7)", "invalid function used 'clamp' with 7 arguments"},
    };
    for (const auto& c : cases) {
        auto o = eval(c.text);
        EXPECT_FALSE(o.valid) << c.text;
        EXPECT_EQ(o.error, c.error) << c.text;
    }
    core::free_all_temp();
}

TEST(ExprBuiltins, AliasTableRoutesEachCount) {
    using expr_lang::alias_for;
    using F = expr_lang::Function;
    // The argument count and the written name together choose the procedure: min(4) becomes
    // pass(4), and rand(1, 5) becomes rand_range(1, 5).
    EXPECT_EQ(alias_for(0, F::normal), F::norm_rand);
    EXPECT_EQ(alias_for(0, F::gaussian), F::norm_rand);
    EXPECT_EQ(alias_for(1, F::invsqrt), F::inversesqrt);
    EXPECT_EQ(alias_for(1, F::isqrt), F::inversesqrt);
    EXPECT_EQ(alias_for(1, F::min), F::pass);
    EXPECT_EQ(alias_for(1, F::max), F::pass);
    EXPECT_EQ(alias_for(2, F::rand), F::rand_range);
    EXPECT_EQ(alias_for(2, F::norm_rand), F::norm_rand_args);
    EXPECT_EQ(alias_for(2, F::normal), F::norm_rand_args);
    EXPECT_EQ(alias_for(2, F::gaussian), F::norm_rand_args);
    EXPECT_EQ(alias_for(2, F::atan), F::atan2);
    EXPECT_EQ(alias_for(3, F::min), F::min3);
    EXPECT_EQ(alias_for(3, F::max), F::max3);
    EXPECT_EQ(alias_for(3, F::mix), F::lerp);
    // Everything else maps to itself, for every count up to 7 and beyond.
    EXPECT_EQ(alias_for(2, F::min), F::min);
    // A count without an alias keeps the name, and the call then fails on its argument count, as
    // rand(1) does in the arity test.
    EXPECT_EQ(alias_for(1, F::rand), F::rand);
    EXPECT_EQ(alias_for(0, F::mix), F::mix);
    EXPECT_EQ(alias_for(4, F::min), F::min);
    EXPECT_EQ(alias_for(8, F::normal), F::normal);
}

// Draws `n` values of one random expression.
std::vector<double> draws(const char* text, int n) {
    std::vector<double> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        auto o = eval(text);
        EXPECT_TRUE(o.valid) << text << ": " << o.error;
        out.push_back(o.value);
        // Releases temporary memory every 1024 draws so that long runs do not pile it up. Only
        // plain doubles are kept, so nothing in the list refers to it.
        if (i % 1024 == 0) core::free_all_temp();
    }
    core::free_all_temp();
    return out;
}

// Takes the mean in one pass and the sample deviation, which divides by n - 1, in a second. It
// needs at least two values: a single one gives 0 / 0.
void mean_and_deviation(const std::vector<double>& v, double* mean, double* deviation) {
    double sum = 0;
    for (double x : v) sum += x;
    *mean = sum / v.size();
    double sq = 0;
    for (double x : v) sq += (x - *mean) * (x - *mean);
    *deviation = std::sqrt(sq / (v.size() - 1));
}

TEST(ExprBuiltins, UniformDrawsStayInTheirRange) {
    auto unit = draws("rand()", 20000);
    EXPECT_TRUE(std::all_of(unit.begin(), unit.end(), [](double x) { return x >= 0 && x < 1; }));
    double mean, deviation;
    mean_and_deviation(unit, &mean, &deviation);
    // Uniform on [0, 1): mean 0.5, deviation 0.2887; bounds are many standard errors wide.
    EXPECT_NEAR(mean, 0.5, 0.02);
    EXPECT_NEAR(deviation, 0.2887, 0.02);
    // Allows at most nine repeats in 20000 draws. A generator with only 24 random bits would be
    // expected to repeat about twelve times.
    EXPECT_GT(std::set<double>(unit.begin(), unit.end()).size(), 19990u);

    auto ranged = draws("rand(1, 5)", 5000);
    EXPECT_TRUE(std::all_of(ranged.begin(), ranged.end(), [](double x) { return x >= 1 && x < 5; }));
    // The draws must also reach both ends of the range, which a result squeezed towards the middle
    // would not.
    EXPECT_LT(*std::min_element(ranged.begin(), ranged.end()), 1.1);
    EXPECT_GT(*std::max_element(ranged.begin(), ranged.end()), 4.9);

    auto direct = draws("rand_range(-2, -1)", 2000);
    EXPECT_TRUE(std::all_of(direct.begin(), direct.end(), [](double x) { return x >= -2 && x < -1; }));

    // Every result lies at or above the second argument, so it is replaced by the first.
    auto reversed = draws("rand(5, 1)", 500);
    EXPECT_TRUE(std::all_of(reversed.begin(), reversed.end(), [](double x) { return x == 5; }));
    // An empty range has width 0, so the draw is 3 itself. That is not below the upper bound, and
    // the first argument, again 3, is returned.
    auto empty = draws("rand(3, 3)", 100);
    EXPECT_TRUE(std::all_of(empty.begin(), empty.end(), [](double x) { return x == 3; }));
}

TEST(ExprBuiltins, NormalDrawsHaveTheirMeanAndDeviation) {
    struct Case {
        const char* text;
        double mean;
        double deviation;
    };
    const Case cases[] = {
        {"norm_rand()", 0, 1},         {"normal()", 0, 1},           {"gaussian()", 0, 1},
        {"norm_rand(10, 2)", 10, 2},   {"normal(10, 2)", 10, 2},     {"gaussian(-3, 0.5)", -3, 0.5},
        {"norm_rand_args(10, 2)", 10, 2},
    };
    for (const auto& c : cases) {
        auto v = draws(c.text, 20000);
        double mean, deviation;
        mean_and_deviation(v, &mean, &deviation);
        // The standard error of the mean is deviation/141; of the deviation about deviation/200.
        EXPECT_NEAR(mean, c.mean, c.deviation * 0.05) << c.text;
        EXPECT_NEAR(deviation, c.deviation, c.deviation * 0.05) << c.text;
        // Roughly 68% within one deviation.
        auto inside = std::count_if(v.begin(), v.end(),
                                    [&](double x) { return std::abs(x - c.mean) < c.deviation; });
        // Tests the shape, which mean and deviation cannot: uniform draws with the same two
        // figures would have only about 58% inside.
        EXPECT_NEAR(double(inside) / v.size(), 0.6827, 0.03) << c.text;
    }
}

TEST(ExprBuiltins, GeneratorIsSafeToShareBetweenThreads) {
    // Four threads draw at once; a racy generator hands out the same state twice.
    constexpr int THREADS = 4;
    constexpr int DRAWS = 20000;
    // The outer list has its full size before the threads start, and each thread appends only to
    // its own entry, so the results need no lock.
    std::vector<std::vector<u64>> results(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // t is captured by value because the loop changes it while threads run. The captures by
        // reference stay valid because all threads are joined before the lists go out of scope.
        threads.emplace_back([&, t] {
            results[t].reserve(DRAWS);
            for (int i = 0; i < DRAWS; ++i) results[t].push_back(expr_lang::random_u64());
        });
    }
    for (auto& t : threads) t.join();
    std::unordered_set<u64> seen;
    for (const auto& r : results) seen.insert(r.begin(), r.end());
    // Among 80000 values of 64 bits a chance repeat is practically impossible, so one missing
    // value points to a shared state.
    EXPECT_EQ(seen.size(), size_t(THREADS * DRAWS));

    // And evaluations on several threads at once stay valid and in range.
    std::vector<int> bad(THREADS, 0);
    threads.clear();
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // The normal draw is multiplied by 0, so it exercises that generator without
                // moving the sum out of [1, 2). Failures are counted per thread and checked after
                // the join.
                auto r = expr_lang::evaluate_expression("rand(1, 2) + normal(0, 1) * 0");
                if (!r.valid || r.value.number < 1 || r.value.number >= 2) ++bad[t];
            }
            core::free_all_temp();
        });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(bad[t], 0) << t;
}

}  // namespace

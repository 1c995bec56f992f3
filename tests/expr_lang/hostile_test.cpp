// Hostile input: deep nesting, very long texts, huge numbers and random bytes always end in a value or
// a message, never in a crash, a hang or a stack overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "core/context.h"
#include "expr_test_util.h"

namespace {

using expr_test::eval;
using expr_test::printable;

// The contract every evaluation keeps, whatever its input.
void expect_sound(const std::string& text) {
    // Calls the evaluator directly instead of through eval, so the checks see the raw result.
    // Callers free the arena only after this returns, because the message may still lie in it.
    auto r = expr_lang::evaluate_expression(text);
    if (r.valid) {
        EXPECT_TRUE(r.value.is_number()) << printable(text);
        EXPECT_TRUE(std::isfinite(r.value.number)) << printable(text);
        // Negative zero compares equal to 0, so only the sign bit can tell it apart.
        EXPECT_FALSE(r.value.number == 0 && std::signbit(r.value.number)) << printable(text);
        EXPECT_TRUE(r.error.empty()) << printable(text);
    } else {
        // A failure must be complete too: a message without a number, never neither or both.
        EXPECT_FALSE(r.value.is_number()) << printable(text);
        EXPECT_FALSE(r.error.empty()) << printable(text);
    }
}

// The tests below stay clear of this limit on both sides: up to 200 levels must work, and hundreds
// of thousands must fail.
const std::string DEPTH_ERROR = "maximum nesting depth met in expression, maximum is 256";

TEST(ExprHostile, ModerateNestingEvaluates) {
    std::string text = std::string(200, '(') + '1' + std::string(200, ')');
    auto o = eval(text);
    EXPECT_TRUE(o.valid) << o.error;
    EXPECT_EQ(o.value, 1);
    // An even number of signs cancels out, so the result is 2 and not -2.
    o = eval(std::string(100, '-') + '2');
    EXPECT_EQ(o.value, 2);
    std::string calls;
    for (int i = 0; i < 100; ++i) calls += "abs(";
    // The innermost abs turns -3 into 3, and the 99 around it leave it unchanged.
    calls += "-3";
    calls += std::string(100, ')');
    o = eval(calls);
    EXPECT_TRUE(o.valid) << o.error;
    EXPECT_EQ(o.value, 3);
    core::free_all_temp();
}

// Each kind of nesting gets its own text, since parentheses, signs and calls can each recurse.
// Several texts never close what they open, yet the depth message must still be the one reported.
TEST(ExprHostile, DeepNestingFailsWithoutExhaustingTheStack) {
    const int N = 1'000'000;
    const std::string texts[] = {
        std::string(N, '(') + '1' + std::string(N, ')'),
        std::string(N, '('),
        std::string(N, '-') + '1',
        std::string(N, '+'),
        [&] {
            std::string s;
            for (int i = 0; i < N / 4; ++i) s += "sin(";
            return s;
        }(),
        [&] {
            std::string s;
            // Mixes parentheses and signs, so a limit that counted only one kind in a row would be
            // missed.
            for (int i = 0; i < N / 4; ++i) s += "(-(";
            return s;
        }(),
    };
    for (const auto& text : texts) {
        auto o = eval(text);
        // Only the first 20 characters are shown, as the whole text can be two million long.
        EXPECT_FALSE(o.valid) << printable(text.substr(0, 20));
        EXPECT_EQ(o.error, DEPTH_ERROR) << printable(text.substr(0, 20));
        core::free_all_temp();
    }
}

// Repetition at one level must not count as nesting: 200,000 additions are far beyond the depth
// limit and still have to evaluate.
TEST(ExprHostile, LongFlatTextsEvaluate) {
    std::string sum = "1";
    for (int i = 0; i < 200'000; ++i) sum += "+1";
    auto o = eval(sum);
    EXPECT_TRUE(o.valid) << o.error;
    EXPECT_EQ(o.value, 200'001);

    std::string products = "1";
    for (int i = 0; i < 100'000; ++i) products += "(1)";
    o = eval(products);
    EXPECT_EQ(o.value, 1);

    std::string powers = "2";
    // The chain groups from the left, so the exponent doubles at each step: 4, 16, 256 and so on.
    // The tenth step would be 2^1024, which is already infinity for a double.
    for (int i = 0; i < 100'000; ++i) powers += "^2";
    EXPECT_EQ(eval(powers).error, "invalid expression");  // overflows to infinity

    std::string commas = "1";
    for (int i = 0; i < 100'000; ++i) commas += ",0";
    o = eval(commas);  // no call: "1.0.0.0..." reads 1.0, then ".0" tokens are ignored
    EXPECT_EQ(o.value, 1);

    std::string name(1'000'000, 'x');
    EXPECT_EQ(eval(name).error, "invalid expression");
    EXPECT_EQ(eval("1 + " + std::string(100'000, ' ') + "1").value, 2);
    core::free_all_temp();
}

TEST(ExprHostile, HugeNumbers) {
    auto o = eval(std::string(1'000'000, '9'));
    EXPECT_EQ(o.error, "invalid expression");  // +infinity
    // The digit 1 stands at place 1,000,001 after the point, and the exponent moves it back by
    // 1,000,000, which gives 0.1. Cutting off either the zeros or the exponent early would lose
    // the value.
    o = eval("0." + std::string(1'000'000, '0') + "1e1000000");
    EXPECT_TRUE(o.valid) << o.error;
    EXPECT_EQ(o.value, 0.1);
    EXPECT_EQ(eval("1e99999999999999999999999").error, "invalid expression");
    // An exponent too large for a 64-bit integer must not wrap round. Upwards it ends in infinity
    // and fails; downwards it ends in a valid 0.
    o = eval("1e-99999999999999999999999");
    EXPECT_TRUE(o.valid);
    EXPECT_EQ(o.value, 0);
    EXPECT_EQ(eval("0x" + std::string(1'000'000, 'f')).error, "invalid expression");
    // Leading zeros must not use up the digits kept for the value, or the final 1 would be lost.
    o = eval("0b" + std::string(1'000'000, '0') + "1");
    EXPECT_EQ(o.value, 1);
    o = eval("1" + std::string(1'000'000, '_'));
    EXPECT_EQ(o.value, 1);
    core::free_all_temp();
}

TEST(ExprHostile, ErrorCountNeverWrapsBackToSuccess) {
    // Far more than 65535 errors after a valid number: the count must not wrap around to zero.
    std::string text = "1 ";
    // 65536 is 2^16, so a 16-bit count going up by one per stray byte would be back at exactly
    // zero.
    for (int i = 0; i < 65536; ++i) text += '\x80';
    auto o = eval(text);
    EXPECT_FALSE(o.valid);
    EXPECT_EQ(o.error, "invalid character found \xEF\xBF\xBD");

    std::string many = "1";
    // The same check with bad tokens in place of bad characters; \x01 is valid UTF-8 but starts no
    // token.
    for (int i = 0; i < 70000; ++i) many += "+\x01";
    o = eval(many);
    EXPECT_FALSE(o.valid);
    EXPECT_EQ(o.error, "invalid token found \x01");
    core::free_all_temp();
}

TEST(ExprHostile, RandomTextsAlwaysEndInAValueOrAMessage) {
    // The fixed seed gives the same texts on each run, so a failing one can be reproduced.
    std::mt19937_64 rng(12345);
    // Whole fragments of the language reach deeper into the parser than random bytes would. The
    // NUL is built with a length because a literal "\0" would become an empty string.
    const std::string pieces[] = {
        "(", ")", ",", ";", "+", "-", "*", "**", "/", "%", "^", " ", "1", "0", "9", ".", "e", "E", "_",
        "0x", "0b", "0o", "1e", "2.5", "pi", "sin", "min", "rand", "normal", "atan2", "lerp", "a[0]",
        "clamp", "log10", "\xEF\xBB\xBF", "\xC3\xA9", "\x80", "\xFF", "\xE2\x82", std::string(1, '\0'),
        "\t", ":", "=", "1e400", "0x7FFFFFFFFFFFFFFFFFFF",
    };
    const int piece_count = sizeof pieces / sizeof pieces[0];
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // From 0 to 23 pieces, so the empty text occurs as well.
        int length = static_cast<int>(rng() % 24);
        for (int i = 0; i < length; ++i) {
            if (rng() % 8 == 0) {
                text += static_cast<char>(rng() & 0xFF);  // any byte
            } else {
                text += pieces[rng() % piece_count];
            }
        }
        expect_sound(text);
        // Freeing now and then bounds the arena over 20,000 rounds; it comes after the checks,
        // when no message is needed any more.
        if (round % 512 == 0) core::free_all_temp();
        // Stops at the first bad text instead of flooding the log with thousands more.
        if (testing::Test::HasFailure()) break;
    }
    core::free_all_temp();
}

TEST(ExprHostile, RandomBytesAlwaysEndInAValueOrAMessage) {
    std::mt19937_64 rng(777);
    for (int round = 0; round < 20000; ++round) {
        // From 0 to 63 bytes, each then overwritten with any value, so most texts break the
        // encoding rules early on.
        std::string text(rng() % 64, '\0');
        for (char& c : text) c = static_cast<char>(rng() & 0xFF);
        expect_sound(text);
        if (round % 512 == 0) core::free_all_temp();
        if (testing::Test::HasFailure()) break;
    }
    core::free_all_temp();
}

}  // namespace

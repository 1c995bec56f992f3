#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/half.h"

namespace {

u32 bits_of(f32 v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}
f32 f32_from_bits(u32 b) {
    f32 v;
    std::memcpy(&v, &b, 4);
    return v;
}
bool is_nan_half(u16 h) { return (h & 0x7c00u) == 0x7c00u && (h & 0x3ffu) != 0; }

// The compiler's own binary16 type is an independent reference for widening and for IEEE
// round-half-to-even narrowing.
f32 reference_widen(u16 h) {
    _Float16 x;
    std::memcpy(&x, &h, 2);
    return static_cast<f32>(x);
}
u16 reference_narrow(f32 v) {
    _Float16 x = static_cast<_Float16>(v);
    u16 h;
    std::memcpy(&h, &x, 2);
    return h;
}

TEST(Half, EveryHalfWidensExactlyAndNarrowsBack) {
    for (u32 i = 0; i < 0x10000u; ++i) {
        const u16 h = static_cast<u16>(i);
        const f32 v = core::f16_to_f32(core::f16{h});
        if (is_nan_half(h)) {
            ASSERT_TRUE(std::isnan(v)) << std::hex << i;
            ASSERT_EQ(std::signbit(v), (h & 0x8000u) != 0) << std::hex << i;
            const u16 back = core::f32_to_f16(v).bits;
            ASSERT_TRUE(is_nan_half(back)) << std::hex << i;
            ASSERT_EQ(back & 0x8000u, h & 0x8000u);
            continue;
        }
        ASSERT_EQ(bits_of(v), bits_of(reference_widen(h))) << std::hex << i;
        ASSERT_EQ(core::f16_to_f64(core::f16{h}), static_cast<f64>(v)) << std::hex << i;
        ASSERT_EQ(core::f32_to_f16(v).bits, h) << std::hex << i;
        ASSERT_EQ(core::f32_to_f16_ties_away(v).bits, h) << std::hex << i;
        ASSERT_EQ(core::f64_to_f16(static_cast<f64>(v)).bits, h) << std::hex << i;
    }
}

// Between every two neighbouring finite halves (subnormals included) the exact midpoint is a tie:
// even rounding picks the even neighbour, away rounding the larger magnitude; anything off the
// midpoint goes to the nearer one.
TEST(Half, MidpointsFollowTheirTieRule) {
    for (u32 k = 0; k < 0x7bffu; ++k) {
        for (u16 sign : {u16{0}, u16{0x8000}}) {
            const u16 lo = static_cast<u16>(sign | k), hi = static_cast<u16>(sign | (k + 1));
            const f32 a = core::f16_to_f32(core::f16{lo}), b = core::f16_to_f32(core::f16{hi});
            const f32 mid = a + (b - a) / 2;  // exact: f32 carries 13 more mantissa bits
            ASSERT_EQ(core::f32_to_f16(mid).bits, (k & 1) ? hi : lo) << std::hex << k;
            ASSERT_EQ(core::f32_to_f16_ties_away(mid).bits, hi) << std::hex << k;
            ASSERT_EQ(core::f64_to_f16(mid).bits, (k & 1) ? hi : lo) << std::hex << k;
            const f32 toward_a = std::nextafter(mid, a), toward_b = std::nextafter(mid, b);
            ASSERT_EQ(core::f32_to_f16(toward_a).bits, lo) << std::hex << k;
            ASSERT_EQ(core::f32_to_f16_ties_away(toward_a).bits, lo) << std::hex << k;
            ASSERT_EQ(core::f32_to_f16(toward_b).bits, hi) << std::hex << k;
            ASSERT_EQ(core::f32_to_f16_ties_away(toward_b).bits, hi) << std::hex << k;
        }
    }
}

TEST(Half, RangeEdges) {
    const f32 inf = std::numeric_limits<f32>::infinity();
    struct Row {
        f32 value;
        u16 even, away;
    };
    const Row rows[] = {
        {0.0f, 0x0000, 0x0000},
        {-0.0f, 0x8000, 0x8000},
        {1.0f, 0x3c00, 0x3c00},
        {0.5f, 0x3800, 0x3800},
        {-2.0f, 0xc000, 0xc000},
        {65504.0f, 0x7bff, 0x7bff},                    // largest half
        {65519.0f, 0x7bff, 0x7bff},                    // still nearer to it
        {65520.0f, 0x7c00, 0x7c00},                    // the tie beyond the largest half overflows
        {-65520.0f, 0xfc00, 0xfc00},
        {1e10f, 0x7c00, 0x7c00},
        {-1e10f, 0xfc00, 0xfc00},
        {inf, 0x7c00, 0x7c00},
        {-inf, 0xfc00, 0xfc00},
        {std::ldexp(1.0f, -14), 0x0400, 0x0400},       // smallest normal
        {std::ldexp(1.0f, -24), 0x0001, 0x0001},       // smallest subnormal
        {std::ldexp(1.0f, -25), 0x0000, 0x0001},       // half of it: a tie with zero
        {-std::ldexp(1.0f, -25), 0x8000, 0x8001},
        {std::ldexp(1.5f, -25), 0x0001, 0x0001},
        {std::ldexp(1.0f, -26), 0x0000, 0x0000},       // too small: zero of its sign
        {-std::ldexp(1.0f, -30), 0x8000, 0x8000},
        {std::numeric_limits<f32>::denorm_min(), 0x0000, 0x0000},
        {std::ldexp(1023.5f, -24), 0x0400, 0x0400},    // the largest subnormal's upper tie carries into the normals
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        EXPECT_EQ(core::f32_to_f16(r.value).bits, r.even);
        EXPECT_EQ(core::f32_to_f16_ties_away(r.value).bits, r.away);
    }
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    EXPECT_TRUE(is_nan_half(core::f32_to_f16(nan).bits));
    EXPECT_TRUE(is_nan_half(core::f32_to_f16(-nan).bits));
    EXPECT_EQ(core::f32_to_f16(-nan).bits & 0x8000u, 0x8000u);
    EXPECT_TRUE(is_nan_half(core::f32_to_f16(f32_from_bits(0x7f800001u)).bits));  // signalling, low payload
    EXPECT_TRUE(is_nan_half(core::f64_to_f16(std::numeric_limits<f64>::quiet_NaN()).bits));
    EXPECT_EQ(core::f64_to_f16(1e300).bits, 0x7c00);
    EXPECT_EQ(core::f64_to_f16(-1e-300).bits, 0x8000);
}

TEST(Half, KnownDecimalValues) {
    EXPECT_EQ(core::f16_to_f64(core::f32_to_f16_ties_away(0.3f)), 0.300048828125);
    EXPECT_EQ(core::f16_to_f64(core::f32_to_f16_ties_away(0.1f)), 0.0999755859375);
    EXPECT_EQ(core::f16_to_f64(core::f64_to_f16(0.1)), 0.0999755859375);
    EXPECT_EQ(core::f16_to_f32(core::f16{0x3555}), 0.333251953125f);
}

TEST(Half, DirectNarrowingFromF64RoundsOnce) {
    // Just above the midpoint of 1 and the next half: through f32 it becomes the exact tie and rounds
    // down to even; straight from f64 it rounds up.
    const f64 v = 1.0 + std::ldexp(1.0, -11) + std::ldexp(1.0, -40);
    EXPECT_EQ(core::f32_to_f16(static_cast<f32>(v)).bits, 0x3c00);
    EXPECT_EQ(core::f64_to_f16(v).bits, 0x3c01);
}

TEST(Half, RandomSinglesMatchTheReferenceEvenRounding) {
    std::mt19937 rng(12345);
    for (int i = 0; i < 2'000'000; ++i) {
        const u32 b = rng();
        const f32 v = f32_from_bits(b);
        if (std::isnan(v)) continue;
        ASSERT_EQ(core::f32_to_f16(v).bits, reference_narrow(v)) << std::hex << b;
        // Ties away from zero differs from even rounding only on exact ties.
        const u16 away = core::f32_to_f16_ties_away(v).bits, even = core::f32_to_f16(v).bits;
        if (away != even) {
            ASSERT_EQ(away, even + 1) << std::hex << b;
            ASSERT_EQ(even & 1u, 0u) << std::hex << b;
        }
    }
}

}  // namespace

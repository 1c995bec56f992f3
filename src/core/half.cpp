#include "core/half.h"

#include <cstring>

namespace core {

namespace {

// Rounds a binary64 value to binary16. Every binary32 value is exactly a binary64 value, so the same
// routine serves both widths with a single rounding.
u16 round_to_half(f64 value, bool ties_away) {
    u64 b;
    std::memcpy(&b, &value, sizeof b);
    const u16 sign = static_cast<u16>((b >> 48) & 0x8000u);
    const u32 exp = static_cast<u32>((b >> 52) & 0x7ffu);
    const u64 mant = b & ((u64{1} << 52) - 1);

    if (exp == 0x7ff) {
        if (mant == 0) return sign | 0x7c00u;  // infinity
        // NaN: quiet, keep the top payload bits.
        return static_cast<u16>(sign | 0x7c00u | 0x200u | static_cast<u16>(mant >> 42));
    }
    if (exp == 0) return sign;  // zero or a binary64 subnormal: far below half precision

    const int e = static_cast<int>(exp) - 1023;  // value = full * 2^(e - 52)
    if (e > 15) return sign | 0x7c00u;
    const u64 full = mant | (u64{1} << 52);

    // Units of the result: 2^(e - 10) for a normal half, 2^-24 for a subnormal one.
    const bool normal = e >= -14;
    const int shift = normal ? 42 : 28 - e;
    if (shift >= 54) return sign;  // below half of the smallest subnormal
    u64 q = full >> shift;
    const u64 rem = full & ((u64{1} << shift) - 1);
    const u64 halfway = u64{1} << (shift - 1);
    if (rem > halfway || (rem == halfway && (ties_away || (q & 1)))) ++q;

    u32 r;
    if (normal) {
        // q is in [1024, 2048]; 2048 carries into the exponent, which is what the sum does.
        r = (static_cast<u32>(e + 15) << 10) + static_cast<u32>(q) - 1024u;
        if (r >= 0x7c00u) r = 0x7c00u;
    } else {
        r = static_cast<u32>(q);  // 1024 is the smallest normal, also right
    }
    return static_cast<u16>(sign | r);
}

}  // namespace

f32 f16_to_f32(f16 h) { return static_cast<f32>(f16_to_f64(h)); }

f64 f16_to_f64(f16 h) {
    const u64 sign = static_cast<u64>(h.bits & 0x8000u) << 48;
    const u32 exp = (h.bits >> 10) & 0x1fu;
    u64 mant = h.bits & 0x3ffu;
    u64 b;
    if (exp == 0x1f) {
        b = sign | (u64{0x7ff} << 52) | (mant << 42);
    } else if (exp == 0) {
        if (mant == 0) {
            b = sign;
        } else {
            // Subnormal half: normalise into a binary64 normal.
            int e = -14;
            while (!(mant & 0x400u)) {
                mant <<= 1;
                --e;
            }
            mant &= 0x3ffu;
            b = sign | (static_cast<u64>(e + 1023) << 52) | (mant << 42);
        }
    } else {
        b = sign | (static_cast<u64>(static_cast<int>(exp) - 15 + 1023) << 52) | (mant << 42);
    }
    f64 v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

f16 f32_to_f16(f32 v) { return f16{round_to_half(v, false)}; }
f16 f32_to_f16_ties_away(f32 v) { return f16{round_to_half(v, true)}; }
f16 f64_to_f16(f64 v) { return f16{round_to_half(v, false)}; }

}  // namespace core

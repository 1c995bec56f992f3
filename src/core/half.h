#pragma once
// IEEE 754 binary16 ("half") floats: storage type and conversions.
//
// Widening is always exact. Narrowing rounds to the nearest half, subnormals included; values whose
// magnitude rounds beyond the largest half (65504) become infinity with their sign, values that round
// below the smallest subnormal become zero with their sign, and NaN stays NaN (sign and top payload
// bits kept). Two tie rules exist because callers need both: IEEE round-half-to-even for general
// conversion, and round-half-away-from-zero where a stored format fixes it (gradient blobs, image
// layers).
#include "core/types.h"

namespace core {

struct f16 {
    u16 bits = 0;
    friend constexpr bool operator==(f16 a, f16 b) { return a.bits == b.bits; }
};

f32 f16_to_f32(f16 h);
f64 f16_to_f64(f16 h);

// Round to nearest, ties to even.
f16 f32_to_f16(f32 v);
// Round to nearest, ties away from zero.
f16 f32_to_f16_ties_away(f32 v);
// One rounding from binary64 straight to binary16, ties to even (no double rounding through f32).
f16 f64_to_f16(f64 v);

}  // namespace core

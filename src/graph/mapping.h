#pragma once
// The mapping between a parameter component's value and its normalised (0 … 1) form under given
// bounds and slider power, shared inside the package by the parameter access, the bounds overrides
// (which convert automation keys between two sets of bounds) and the value text.
#include "core/types.h"

namespace graph {

// A value mapped into 0 … 1 (not clamped) under the bounds [lo, hi] and the power p (a power that is
// not a positive finite number counts as 1). With a negative lower bound the curve runs outward from 0
// on both sides. Bounds without extent (equal, reversed or NaN) read as 0.
f64 value_to_normalized(f64 value, f64 lo, f64 hi, f64 power);
// The inverse for a normalised value, which is first clamped to 0 … 1 (a NaN to 0). Bounds without
// extent give the lower bound.
f64 normalized_to_value(f64 normalized, f64 lo, f64 hi, f64 power);

}  // namespace graph

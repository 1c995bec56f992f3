#pragma once
// The graph's pseudo-random numbers (randomization of parameters), exposed inside the package so tests
// can script the bits drawn.
#include "core/types.h"

namespace graph {

using Random_Source = u64 (*)();

// 64 random bits from the installed source (by default a process-wide generator seeded once from the
// system's random device and the clocks).
u64 random_u64();
// A float uniform in [0, 1) made of 53 random bits.
f64 random_unit();
// Installs the source of random bits and returns the previous one; none restores the default.
Random_Source set_random_source(Random_Source source);

}  // namespace graph

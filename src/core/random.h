#pragma once
// The program-wide pseudo-random generator. One 64-bit state shared by every thread and advanced with
// an atomic addition, so any thread may draw at any time without a lock; each draw mixes its own state
// value (SplitMix64), so two threads never receive the same draw. Start-up seeds it once; tests may
// replace the source with `set_random_source` to make draws predictable.
#include "core/types.h"

namespace core {

// Seeds the generator; start-up calls it once before worker threads draw.
void random_seed(u64 seed);
// A seed from the operating system's entropy source (the clock when that fails).
u64 random_entropy_seed();

// The next 32-bit pseudo-random value of the program-wide generator, or of the installed source.
u32 random_u32();

// A replacement source: `next(data)` answers every `random_u32` call while it is installed.
struct Random_Source {
    u32 (*next)(void* data) = nullptr;
    void* data = nullptr;
};
// Installs `source` (an empty `next` restores the program-wide generator) and returns the one it
// replaces. Meant for tests; not to be changed while other threads draw.
Random_Source set_random_source(Random_Source source);

}  // namespace core

// The graph's pseudo-random generator: split-mix over an atomic counter.
#include "graph/random.h"

#include <time.h>

#include <atomic>
#include <random>

namespace graph {

namespace {

// The xor-shifts and the multiplications by odd constants can each be undone, so distinct counter
// values give distinct results.
u64 splitmix64(u64 z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

u64 seed() {
    u64 s = 0;
    try {
        std::random_device device;
        s = (static_cast<u64>(device()) << 32) ^ device();
    } catch (...) {
        // No random device: the clocks alone seed the generator.
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return s ^ (static_cast<u64>(now.tv_sec) * 1000000000ull + static_cast<u64>(now.tv_nsec));
}

u64 default_source() {
    static std::atomic<u64> state{splitmix64(seed())};
    // fetch_add gives each caller its own counter value on whichever thread, so relaxed order is
    // enough. The step is odd, so all 2^64 states come up before one repeats.
    return splitmix64(state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed));
}

std::atomic<Random_Source> source{default_source};

}  // namespace

u64 random_u64() { return source.load(std::memory_order_relaxed)(); }

// The shift leaves 53 bits, which an f64 holds exactly: the largest result is (2^53 - 1) / 2^53,
// just below 1.
f64 random_unit() { return static_cast<f64>(random_u64() >> 11) * 0x1.0p-53; }

Random_Source set_random_source(Random_Source s) { return source.exchange(s ? s : default_source); }

}  // namespace graph

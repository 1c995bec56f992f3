/*
 * Draws come from one shared atomic counter whose successive values are scrambled by a mixing
 * function, unless an installed source answers first.
 */
#include "core/random.h"

#include <sys/random.h>
#include <time.h>

#include <atomic>

namespace core {

namespace {

constexpr u64 GOLDEN_GAMMA = 0x9E3779B97F4A7C15ull;

std::atomic<u64> random_state{0x853C49E6748FEA9Bull};
Random_Source installed_source;

u64 mix64(u64 z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

void random_seed(u64 seed) { random_state.store(seed, std::memory_order_relaxed); }

u64 random_entropy_seed() {
    u64 seed = 0;
    // GRND_NONBLOCK makes the call fail rather than wait while the kernel's pool is not yet ready;
    // the clock then serves.
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof seed)) return seed;
    struct timespec t {};
    clock_gettime(CLOCK_REALTIME, &t);
    return mix64(static_cast<u64>(t.tv_sec) * 1000000000ull + static_cast<u64>(t.tv_nsec));
}

u32 random_u32() {
    if (installed_source.next) return installed_source.next(installed_source.data);
    // fetch_add returns the state before the step, so the step is added again. Being odd, it takes
    // the counter through all 2^64 values before one repeats.
    u64 z = random_state.fetch_add(GOLDEN_GAMMA, std::memory_order_relaxed) + GOLDEN_GAMMA;
    return static_cast<u32>(mix64(z) >> 32);
}

Random_Source set_random_source(Random_Source source) {
    Random_Source previous = installed_source;
    installed_source = source;
    return previous;
}

}  // namespace core

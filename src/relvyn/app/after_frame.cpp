// The after-frame procedure: the frame limiter on the monotonic clock.
#include <time.h>
#include <unistd.h>

#include "relvyn/app/loop.h"

namespace relvyn {

namespace {

// A clock that never goes back: setting the time of day cannot stretch a wait.
f64 monotonic_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return f64(i64(ts.tv_sec) * 1'000'000'000 + i64(ts.tv_nsec)) / 1e9;
}

void posix_sleep(u32 seconds) { ::sleep(seconds); }

void posix_nanosleep(i64 seconds, i64 nanoseconds) {
    // An interrupted sleep is not resumed.
    const timespec ts{time_t(seconds), long(nanoseconds)};
    ::nanosleep(&ts, nullptr);
}

}  // namespace

Frame_Limiter_Calls& frame_limiter_calls() {
    static Frame_Limiter_Calls calls{monotonic_seconds, posix_sleep, posix_nanosleep};
    return calls;
}

void frame_limiter(f64 frame_limit, f64& last, const Frame_Limiter_Calls& calls) {
    if (!(frame_limit > 0)) return;
    const f64 now = calls.now();
    const f64 period = 1.0 / frame_limit;
    const f64 remaining = last + period - now;
    if (!(remaining > 0)) {
        // The frame took its whole slot or more (or this is the first one): the next slot starts now.
        last = now;
        return;
    }
    // A limit so small that the wait would not fit the 32-bit count of whole seconds (a damaged settings
    // file) waits the longest that does, instead of converting out of range.
    constexpr f64 longest = 4294967295.0;
    const i64 n = remaining < longest ? i64(remaining * 1e9) : i64(4294967295) * 1'000'000'000;
    const f64 s = f64(n % 1'000'000'000) / 1e9 + f64(n / 1'000'000'000);
    const u32 whole = u32(s);
    const i64 fraction = i64((s - f64(whole)) * 1e9);
    if (whole != 0) calls.sleep_seconds(whole);
    if (fraction > 0) calls.sleep_nanoseconds(fraction / 1'000'000'000, fraction % 1'000'000'000);
    // The next slot follows this one exactly: a late wake-up does not push later frames back.
    last = last + period;
}

void app_after_frame(qui::sdl::Platform*) {
    App& app = application();
    frame_limiter(app.settings.frame_limit, app.frame_limit_last, frame_limiter_calls());
}

}  // namespace relvyn

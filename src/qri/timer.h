#pragma once
// GPU timers and the frame timer. A GPU timer keeps the measurements of the last five seconds that
// the backend delivers for its profile spans, and their smoothed average in milliseconds. The frame
// timer measures the CPU frame loop (frame time, frames per second, per-second minimum, maximum and
// average, a five-second history) and applies an optional cap on the frame rate by sleeping.
#include <source_location>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/types.h"
#include "qri/resource.h"

namespace qri {

struct Context;

constexpr f64 TIMER_SMOOTHING = 0.1;
constexpr f64 TIMER_WINDOW_SECONDS = 5.0;

// Nil when the timer pool is full or the Initialize command does not fit.
Timer* create_timer(Context* ctx, std::string_view label, const std::source_location& loc = std::source_location::current());
// Deferred like a texture: a Destroy command now, the release at the next execution.
void destroy_timer(Timer* timer, const std::source_location& loc = std::source_location::current());

void timer_init(Timer* timer);
// Destroys the label, frees both measurement lists and clears `started`.
void timer_fini(Timer* timer);

// Adds one measurement {time in seconds, duration in milliseconds}: kept in arrival order and in
// duration order (a new one goes before earlier ones of equal duration), measurements older than five
// seconds before it are dropped, and the average moves towards it by `smoothing`. Frame thread only.
void timer_add_sample(Timer* timer, Timer_Sample sample);

// Every live timer, in pool slot order.
std::vector<Timer*> timers(Context* ctx);

// Releases a timer whose Destroy command the backend has seen. The caller holds the mutex.
void release_timer_unlocked(Context* ctx, Timer* timer);

// ---- Frame timer -----------------------------------------------------------------------------------

// Where the frame timer reads time and how it sleeps; tests give their own. Unset: SDL's performance
// counter and frequency, and SDL_Delay.
struct Frame_Clock {
    u64 (*counter)(void* data) = nullptr;
    u64 (*frequency)(void* data) = nullptr;
    void (*delay)(void* data, u32 milliseconds) = nullptr;
    void* data = nullptr;
};

struct Frame_Timer {
    u64 frequency = 0;           // counter ticks per second
    f64 resolution = 0;          // seconds per tick
    f32 max_frame_ticks = 0;     // the cap: ticks one frame may take; -1 means none
    u64 last_second_ticks = 0;   // counter value at the start of the current one-second period
    u64 frame_count = 0;         // frames of the current period
    u64 frame_number = 0;        // frames since init
    u64 min_ticks = 0;           // shortest and longest frame of the period, before any cap wait
    u64 max_ticks = 0;
    f64 average_ticks = 0;       // ticks of all frames of the period, cap waits included
    f64 delta_time = 0;          // seconds of the last frame, cap wait included
    f64 time = 0;                // sum of all delta_time values
    u64 last_frame_ticks = 0;    // counter value at the end of the previous frame
    u64 current_ticks = 0;       // counter value of the current frame, after any cap wait
    u64 target_ticks = 0;        // the current frame may not end before this; 0 without a cap
    u64 frame_min = 0;           // results of the last completed period
    u64 frame_max = 0;
    f32 frame_average = 0;       // milliseconds
    u32 frames_per_second = 0;
    f64 low_ones[2] = {};        // not written by the frame timer
    // Frame measurements {time in seconds, frame time in milliseconds} of the last five seconds.
    std::vector<Timer_Sample> frame_times;         // arrival order
    std::vector<Timer_Sample> sorted_frame_times;  // by frame time, shortest first
    const Frame_Clock* clock = nullptr;            // unset: SDL
};

// Reads the frequency and the counter and sets no cap. The first period's minimum starts at the
// largest value, so it reports the shortest frame of that period.
void frame_timer_init(Frame_Timer* timer);
// Counts the frame, measures it, sleeps when a cap is set and the frame is early, and returns true
// when a one-second period ended with this frame.
bool frame_timer_update(Frame_Timer* timer);
void frame_timer_fini(Frame_Timer* timer);

}  // namespace qri

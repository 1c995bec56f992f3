/*
 * Measures durations over a sliding five-second window, for GPU timers in a context's pool and for
 * a frame timer; both record through add_measurement. A GPU timer is created and queued for
 * destruction under the context's mutex, and its slot returns to the pool in
 * release_timer_unlocked. The frame timer needs frame_timer_init first, then one
 * frame_timer_update per frame, which measures, sleeps if capped and closes a period about once a
 * second.
 */
#include "qri/timer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "qri/context.h"
#include "qri/texture.h"

namespace qri {

namespace {

// Inserts the measurement by duration and by arrival, then drops those older than five seconds
// before it. A list that cannot grow leaves the measurement out of that list.
void add_measurement(std::vector<Timer_Sample>& history, std::vector<Timer_Sample>& sorted, Timer_Sample s) {
    // Each list has its own try block, so when one cannot grow the other still takes the sample;
    // the two can then differ in length.
    try {
        auto at = std::lower_bound(sorted.begin(), sorted.end(), s.duration,
                                   [](const Timer_Sample& e, f64 d) { return e.duration < d; });
        sorted.insert(at, s);
    } catch (const std::bad_alloc&) {
    }
    try {
        history.push_back(s);
    } catch (const std::bad_alloc&) {
    }
    // The cutoff follows the new sample's time, not the clock, so old entries stay until another
    // sample arrives. With a time of 12.0 the cutoff is 7.0: an entry at 7.0 stays, one at 6.9
    // goes.
    f64 oldest = s.time - TIMER_WINDOW_SECONDS;
    auto too_old = [oldest](const Timer_Sample& e) { return e.time < oldest; };
    std::erase_if(history, too_old);
    std::erase_if(sorted, too_old);
}

u64 sdl_counter(void*) { return SDL_GetPerformanceCounter(); }
u64 sdl_frequency(void*) { return SDL_GetPerformanceFrequency(); }
void sdl_delay(void*, u32 ms) { SDL_Delay(ms); }
constexpr Frame_Clock sdl_clock = {sdl_counter, sdl_frequency, sdl_delay, nullptr};

const Frame_Clock& clock_of(const Frame_Timer* timer) { return timer->clock ? *timer->clock : sdl_clock; }
u64 counter_now(const Frame_Timer* timer) { return clock_of(timer).counter(clock_of(timer).data); }
u64 read_frequency(const Frame_Timer* timer) { return clock_of(timer).frequency(clock_of(timer).data); }

}  // namespace

// ---- GPU timers ------------------------------------------------------------------------------------

void timer_init(Timer* timer) {
    timer->history.clear();
    timer->sorted_history.clear();
    timer->smoothing = TIMER_SMOOTHING;
}

void timer_fini(Timer* timer) {
    destroy_label(timer->label);
    timer->label = nullptr;
    // Swapping with an empty temporary releases the storage, which clear() would keep.
    std::vector<Timer_Sample>().swap(timer->history);
    std::vector<Timer_Sample>().swap(timer->sorted_history);
    timer->started = 0;
}

Timer* create_timer(Context* ctx, std::string_view label, const std::source_location& loc) {
    ctx->mutex.lock();
    void* slot = pool_allocate(&ctx->timer_pool);
    if (!slot) {
        ctx->mutex.unlock();
        return nullptr;
    }
    std::memset(slot, 0, (usize)ctx->timer_pool.size);
    auto* timer = new (slot) Timer{};
    timer->ctx = ctx;
    timer_init(timer);
    timer->label = create_label(ctx, label, Handle_Type::TIMER);
    timer->location = make_location(loc);
    auto* cmd = reserve<Command_Initialize>(ctx, Command_Kind::INITIALIZE, loc);
    if (!cmd) {
        // The mutex is still held here, so the unlocked release is used; it gives back both the
        // label and the slot.
        release_timer_unlocked(ctx, timer);
        ctx->mutex.unlock();
        return nullptr;
    }
    cmd->resource = Resource::of(timer);
    ctx->stat_initializations[0]++;
    ctx->mutex.unlock();
    return timer;
}

void destroy_timer(Timer* timer, const std::source_location& loc) {
    Context* ctx = timer->ctx;
    ctx->mutex.lock();
    queue_destruction_unlocked(ctx, Resource::of(timer), loc);
    ctx->mutex.unlock();
}

void release_timer_unlocked(Context* ctx, Timer* timer) {
    // timer_fini reads the label, so it must run before the destructor, which is called by hand
    // because the object was built in a pool slot with placement new.
    timer_fini(timer);
    timer->~Timer();
    pool_free(&ctx->timer_pool, timer);
}

void timer_add_sample(Timer* timer, Timer_Sample sample) {
    add_measurement(timer->history, timer->sorted_history, sample);
    // With an average of 10 ms and a smoothing of 0.1, a 20 ms sample gives 11 ms. The average
    // moves even when a list could not take the sample.
    timer->average = timer->average + (sample.duration - timer->average) * timer->smoothing;
}

std::vector<Timer*> timers(Context* ctx) {
    std::vector<Timer*> out;
    ctx->mutex.lock();
    try {
        out.reserve(16);
        pool_iterate(&ctx->timer_pool, [&](void* slot) { out.push_back(static_cast<Timer*>(slot)); });
    } catch (const std::bad_alloc&) {
        // Running out of memory gives an empty list, not a partial one, and catching it lets the
        // unlock below run.
        out.clear();
    }
    ctx->mutex.unlock();
    return out;
}

// ---- Frame timer -----------------------------------------------------------------------------------

void frame_timer_init(Frame_Timer* timer) {
    timer->frequency = read_frequency(timer);
    timer->resolution = timer->frequency ? 1.0 / (f64)timer->frequency : 0.0;
    timer->last_frame_ticks = counter_now(timer);
    // This resets the cap, so a caller sets its own after init.
    timer->max_frame_ticks = -1.0f;
    // The first period's minimum starts above any frame; later periods start from `frequency`.
    timer->min_ticks = std::numeric_limits<u64>::max();
}

bool frame_timer_update(Frame_Timer* timer) {
    // 1. Count the frame.
    timer->frame_count += 1;
    timer->frame_number += 1;

    // 2. The k-th frame of a period may not end before k frame lengths have passed since it began.
    //    Only a positive cap limits (-1, not a number and other values below 1 tick mean none).
    if (!(timer->max_frame_ticks > 0.0f)) {
        timer->target_ticks = 0;
    } else {
        // The target counts from the period's start, so one frame's oversleep does not push later
        // targets back. With a start of 1,000,000 and a cap of 20,000 ticks, frame 3 may not end
        // before 1,060,000.
        f64 target = (f64)timer->last_second_ticks + (f64)timer->max_frame_ticks * (f64)timer->frame_count;
        // Converting 2^64 or more to u64 is undefined; 1.8e19 lies just below that, so larger
        // targets are clamped first.
        timer->target_ticks = target >= 1.8e19 ? std::numeric_limits<u64>::max() : (u64)target;
    }

    // 3. The frame's length.
    timer->current_ticks = counter_now(timer);
    u64 frame_ticks = timer->current_ticks - timer->last_frame_ticks;
    timer->average_ticks += (f64)frame_ticks;

    // 4. Record it.
    add_measurement(timer->frame_times, timer->sorted_frame_times,
                    Timer_Sample{(f64)timer->current_ticks * timer->resolution,
                                 (f64)frame_ticks * timer->resolution * 1000.0});

    // 5. The period's shortest and longest frame.
    timer->min_ticks = std::min(timer->min_ticks, frame_ticks);
    timer->max_ticks = std::max(timer->max_ticks, frame_ticks);

    // 6. An early frame sleeps (whole milliseconds) until its target.
    if (timer->target_ticks != 0 && timer->current_ticks < timer->target_ticks && timer->frequency != 0) {
        u64 start = counter_now(timer);
        // The product can exceed 64 bits, hence the wider type. At 10,000,000 ticks per second,
        // 66,667 remaining ticks give 6 ms; the fraction is dropped.
        unsigned __int128 ms =
            (unsigned __int128)(timer->target_ticks - timer->current_ticks) * 1000u / timer->frequency;
        const Frame_Clock& clock = clock_of(timer);
        clock.delay(clock.data, (u32)ms);
        // Read again so that delta_time and the next frame's start include the sleep.
        timer->current_ticks = counter_now(timer);
        timer->average_ticks += (f64)(timer->current_ticks - start);
    }

    // 7. The time between frames and the total.
    timer->delta_time = (f64)(timer->current_ticks - timer->last_frame_ticks) * timer->resolution;
    timer->time += timer->delta_time;
    timer->last_frame_ticks = timer->current_ticks;

    // 8. A period ends with the first frame that completes a second after it began.
    if (timer->current_ticks - timer->last_second_ticks >= timer->frequency) {
        timer->frames_per_second = (u32)timer->frame_count;
        // frame_count is at least 1 because step 1 raised it. At 10,000,000 ticks per second,
        // 10,000,000 ticks over 50 frames give 20 ms.
        timer->frame_average = (f32)(timer->resolution * timer->average_ticks / (f64)timer->frame_count * 1000.0);
        timer->frame_min = timer->min_ticks;
        timer->frame_max = timer->max_ticks;
        timer->last_second_ticks = counter_now(timer);
        timer->frequency = read_frequency(timer);
        timer->resolution = timer->frequency ? 1.0 / (f64)timer->frequency : 0.0;
        timer->frame_count = 0;
        timer->min_ticks = timer->frequency;
        timer->max_ticks = 0;
        timer->average_ticks = 0;
        return true;
    }
    return false;
}

void frame_timer_fini(Frame_Timer* timer) {
    std::vector<Timer_Sample>().swap(timer->frame_times);
    std::vector<Timer_Sample>().swap(timer->sorted_frame_times);
}

}  // namespace qri

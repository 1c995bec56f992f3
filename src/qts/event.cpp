// event_wait: a waiting thread runs queued jobs itself instead of idling, so waiting for background work
// never starves the pool that has to do it.
#include "qts/internal.h"

namespace qts {

namespace {
constexpr i64 wait_slice_ns = 16'000'000;
}

void event_wait(Event& event) {
    i64 wait_ns = wait_slice_ns;
    if (Context* ctx = event.ctx) {
        ctx->mutex.lock();
        i64 n = ctx->queue.count;
        if (n == 0) {
            ctx->mutex.unlock();
        } else {
            // Take the oldest job, as a worker would.
            Work job = take_first_job(*ctx);
            ctx->mutex.unlock();
            // The event's mutex is free while the job runs, so the job may notify this very event.
            event.mutex.unlock();
            run_job(job, 0);
            event.mutex.lock();
            wait_ns = wait_slice_ns / n;
        }
    }
    event.cond.wait_timeout(event.mutex, wait_ns);
}

}  // namespace qts

// The worker pool: one FIFO job queue, workers that renumber themselves as others leave, and a shutdown
// that runs what is still queued.
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <type_traits>

#include "core/format.h"
#include "core/log.h"
#include "qts/internal.h"

namespace qts {

namespace {

i64 now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return i64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

core::Allocator array_allocator(const Context& ctx) {
    return ctx.allocator.procedure ? ctx.allocator : core::heap_allocator();
}

// Makes room for at least `wanted` elements; false (array unchanged) when memory cannot be had.
template <class T>
bool array_reserve(Array<T>& a, i64 wanted, core::Allocator allocator) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (wanted <= a.capacity) return true;
    i64 capacity = a.capacity ? a.capacity * 2 : 8;
    if (capacity < wanted) capacity = wanted;
    void* p = core::mem_resize(a.data, usize(a.count) * sizeof(T), usize(capacity) * sizeof(T), alignof(T),
                               allocator);
    if (!p) return false;
    a.data = static_cast<T*>(p);
    a.capacity = capacity;
    return true;
}

template <class T>
bool array_push(Array<T>& a, const T& value, core::Allocator allocator) {
    if (!array_reserve(a, a.count + 1, allocator)) return false;
    a.data[a.count++] = value;
    return true;
}

template <class T>
void array_remove_ordered(Array<T>& a, i64 index) {
    std::memmove(static_cast<void*>(a.data + index), a.data + index + 1, usize(a.count - index - 1) * sizeof(T));
    a.count -= 1;
}

template <class T>
void array_free(Array<T>& a, core::Allocator allocator) {
    core::mem_free(a.data, allocator);
    a = Array<T>{};
}

void join_disposed(Context& ctx) {
    for (i64 i = 0; i < ctx.disposed.count; i++) pthread_join(ctx.disposed.data[i], nullptr);
    ctx.disposed.count = 0;
}

void* thread_entry(void* arg) {
    auto* worker = static_cast<Worker_Thread*>(arg);
    // Jobs log through the logger of the thread that started the task system.
    core::context().logger = worker->ctx->logger;
    worker_thread_proc(worker);
    return nullptr;
}

void destroy_worker(Worker_Thread* w) {
    core::Allocator a = w->allocator;
    w->~Worker_Thread();
    core::mem_free(w, a);
}

}  // namespace

Work take_first_job(Context& ctx) {
    Work job = ctx.queue.data[0];
    array_remove_ordered(ctx.queue, 0);
    return job;
}

void run_job(const Work& job, i64 tid) {
    job.procedure(job.data, tid);
    if (job.free) job.free(job.data);
}

void worker_thread_proc(Worker_Thread* w) {
    Context& ctx = *w->ctx;
    for (;;) {
        i64 t0 = now_ns();
        ctx.mutex.lock();
        w->idle.store(true);
        while (ctx.disposed.count == 0 && !w->quit.load() && ctx.queue.count == 0) ctx.cond.wait(ctx.mutex);
        w->idle.store(false);
        i64 t1 = now_ns();

        join_disposed(ctx);

        if (w->quit.load()) {
            worker_thread_fini(w);  // unlocks ctx.mutex
            return;
        }

        if (ctx.queue.count > 0) {
            Work job = take_first_job(ctx);
            i64 tid = w->tid;
            ctx.mutex.unlock();
            run_job(job, tid);
            core::free_all_temp();
        } else {
            ctx.mutex.unlock();
        }

        i64 t2 = now_ns();
        w->lock.lock();
        w->total_duration[0] = t2 - t0;
        w->work_duration[0] = t2 - t1;
        w->idle_duration[0] = t1 - t0;
        w->lock.unlock();
    }
}

void worker_thread_fini(Worker_Thread* w) {
    Context& ctx = *w->ctx;
    // resize reserved room for every worker's handle, so this cannot fail.
    array_push(ctx.disposed, w->handle, array_allocator(ctx));
    i64 index = w->tid;
    for (i64 i = index + 1; i < ctx.threads.count; i++) ctx.threads.data[i]->tid -= 1;
    array_remove_ordered(ctx.threads, index);
    destroy_worker(w);
    ctx.quit.signal();
    ctx.mutex.unlock();
}

bool resize(Context& ctx, i64 count) {
    i64 n = count > 0 ? count : 1;
    core::Allocator allocator = array_allocator(ctx);
    ctx.mutex.lock();

    // Workers asked to leave by an earlier shrink that have not left yet are kept when they are wanted
    // again; otherwise they would still leave and the pool would end up smaller than asked.
    for (i64 i = 0; i < n && i < ctx.threads.count; i++) ctx.threads.data[i]->quit.store(false);

    if (n > ctx.threads.count) {
        // Room for the handle of every worker that may leave before the next join, so that leaving
        // never allocates.
        if (!array_reserve(ctx.threads, n, allocator) ||
            !array_reserve(ctx.disposed, ctx.disposed.count + n, allocator)) {
            ctx.mutex.unlock();
            return false;
        }
        core::Allocator worker_allocator = core::context().allocator;
        for (i64 i = ctx.threads.count; i < n; i++) {
            void* memory = core::mem_alloc(sizeof(Worker_Thread), alignof(Worker_Thread), worker_allocator);
            if (!memory) {
                ctx.mutex.unlock();
                return false;
            }
            auto* w = new (memory) Worker_Thread{};
            w->ctx = &ctx;
            w->tid = i;
            w->allocator = worker_allocator;
            // The new thread's first step takes ctx.mutex, so it sees the record complete.
            if (pthread_create(&w->handle, nullptr, thread_entry, w) != 0) {
                destroy_worker(w);
                ctx.mutex.unlock();
                return false;
            }
            ctx.threads.data[ctx.threads.count++] = w;
        }
    } else {
        for (i64 i = ctx.threads.count - 1; i >= n; i--) ctx.threads.data[i]->quit.store(true);
        ctx.cond.broadcast();
    }

    ctx.mutex.unlock();
    return true;
}

i64 default_thread_count() {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 4 ? i64(online) : 4;
}

bool init(Context& ctx, i64 thread_count) {
    i64 start = now_ns();
    ctx.logger = core::context().logger;
    ctx.allocator = core::context().allocator;
    if (!resize(ctx, thread_count)) {
        fini(ctx);
        return false;
    }
    core::log_debug("Initialized QTS in {}", core::Duration{now_ns() - start});
    return true;
}

void queue(Context& ctx, Work_Procedure procedure, void* data) {
    Work job{procedure, nullptr, data};
    ctx.mutex.lock();
    if (array_push(ctx.queue, job, array_allocator(ctx))) {
        ctx.cond.signal();
        ctx.mutex.unlock();
        return;
    }
    ctx.mutex.unlock();
    // No memory for a longer queue: dropping the job would leave anyone waiting for it waiting for
    // good, so it runs here, as it would on a thread waiting on an event.
    run_job(job, 0);
}

Task_Statistics statistics(Context& ctx, core::Allocator allocator) {
    Task_Statistics result;
    ctx.mutex.lock();
    result.queued = ctx.queue.count;
    i64 n = ctx.threads.count;
    auto* out = n > 0 ? static_cast<Worker_Statistics*>(
                            core::mem_alloc(usize(n) * sizeof(Worker_Statistics), alignof(Worker_Statistics), allocator))
                      : nullptr;
    if (out) {
        for (i64 i = 0; i < n; i++) {
            Worker_Thread* w = ctx.threads.data[i];
            Worker_Statistics& s = out[i];
            s.idle = w->idle.load();
            w->lock.lock();
            w->total_duration[1] = w->total_duration[0];
            w->work_duration[1] = w->work_duration[0];
            w->idle_duration[1] = w->idle_duration[0];
            s.usage = w->total_duration[0] > w->work_duration[0]
                          ? f64(w->work_duration[0]) / f64(w->total_duration[0]) * 100.0
                          : 0.0;
            w->lock.unlock();
        }
        result.workers = std::span<Worker_Statistics>(out, usize(n));
    }
    ctx.mutex.unlock();
    return result;
}

void fini(Context& ctx) {
    ctx.mutex.lock();
    for (i64 i = 0; i < ctx.threads.count; i++) ctx.threads.data[i]->quit.store(true);
    ctx.cond.broadcast();
    ctx.mutex.unlock();

    ctx.mutex.lock();
    while (ctx.threads.count > 0) ctx.quit.wait(ctx.mutex);

    core::Allocator allocator = array_allocator(ctx);
    join_disposed(ctx);
    array_free(ctx.disposed, allocator);

    // Nothing queued may be lost: what the workers left behind runs here.
    while (ctx.queue.count > 0) run_job(take_first_job(ctx), 0);

    ctx.mutex.unlock();
    array_free(ctx.threads, allocator);
    array_free(ctx.queue, allocator);
    ctx.logger = core::Logger{};
    ctx.allocator = core::Allocator{};
}

}  // namespace qts

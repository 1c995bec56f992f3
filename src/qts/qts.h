#pragma once
// Package qts: the task system (worker threads fed from one FIFO queue) and synchronisation types.
//
// There is one task-system Context in the program: `init` at start-up, `fini` last at shutdown. Jobs are
// queued with `queue` and run by the workers in the order they were queued; a thread that has to wait
// for background work waits on an `Event` (sync.h), whose `event_wait` runs queued jobs meanwhile.
#include <pthread.h>

#include <span>

#include "core/context.h"
#include "core/types.h"
#include "qts/sync.h"

namespace qts {

// A job. `tid` tells which thread runs it: the worker's index, or 0 on a waiting thread and in `fini`
// (so two running jobs can see the same tid).
using Work_Procedure = void (*)(void* user, i64 tid);
using Work_Free = void (*)(void* data);

struct Work {
    Work_Procedure procedure = nullptr;
    Work_Free free = nullptr;  // run with `data` right after `procedure`, when set
    void* data = nullptr;      // never read or freed by the task system
};

// A growable array of trivially copyable elements, grown through the context's allocator.
template <class T>
struct Array {
    T* data = nullptr;
    i64 count = 0;
    i64 capacity = 0;
};

// Durations are signed 64-bit nanoseconds. In each pair, element 0 is the last completed loop pass and
// element 1 the copy taken by the last `statistics` call.
struct Worker_Thread {
    Context* ctx = nullptr;
    Atomic<bool> quit;
    i64 tid = 0;  // equal to the worker's index in ctx->threads whenever ctx->mutex is free
    pthread_t handle{};
    Atomic<bool> idle;
    Mutex lock;  // guards the three duration pairs
    i64 total_duration[2] = {};
    i64 work_duration[2] = {};
    i64 idle_duration[2] = {};
    core::Allocator allocator;  // the allocator the record came from; the worker frees it when it leaves
};

struct Context {
    Array<Worker_Thread*> threads;  // the live workers, in tid order
    Cond cond;                      // signalled per queued job; broadcast when workers must check `quit`
    Cond quit;                      // signalled each time a worker has left
    Mutex mutex;                    // guards threads, queue and disposed
    Array<Work> queue;              // pending jobs, oldest first
    Array<pthread_t> disposed;      // workers that have left and wait to be joined
    core::Logger logger;            // installed as the logger of every worker thread
    core::Allocator allocator;      // grows the three arrays above (the allocator of the thread that ran init)
};

struct Worker_Statistics {
    f64 usage = 0;  // percent of the last completed loop pass spent on work
    bool idle = false;
};

struct Task_Statistics {
    std::span<Worker_Statistics> workers;  // one per live worker, in tid order
    i64 queued = 0;                        // jobs waiting
};

// The worker count the application starts with: one per online processor, but never fewer than four.
i64 default_thread_count();

// Starts `thread_count` workers (at least one). On failure the context is torn down and false returned.
bool init(Context& ctx, i64 thread_count);

// Sets the number of workers to `count`, or to 1 when count is 0 or negative. Returns false only when a
// new worker could not be made (the workers made so far stay).
bool resize(Context& ctx, i64 count);

// Appends the job at the end of the queue and wakes one waiting worker. When the queue cannot grow, the
// job runs at once on the calling thread (with tid 0) instead of being dropped.
void queue(Context& ctx, Work_Procedure procedure, void* data);

// A snapshot of every worker's last loop pass and the queue length, allocated with `allocator`
// (an empty worker list when that allocation fails).
Task_Statistics statistics(Context& ctx, core::Allocator allocator);

// Stops and joins every worker, runs the jobs still queued on the calling thread (tid 0, in queue order,
// with the context lock held: they must not queue, resize or ask for statistics), and zeroes the context.
void fini(Context& ctx);

// The worker loop every worker thread runs; `worker_thread_fini` is its leaving step (context mutex held).
void worker_thread_proc(Worker_Thread* worker);
void worker_thread_fini(Worker_Thread* worker);

}  // namespace qts

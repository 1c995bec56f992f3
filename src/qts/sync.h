#pragma once
// Synchronisation types every package names: thin wrappers over the standard primitives, all ready
// for use when zero-initialised, plus the completion Event whose wait runs queued jobs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/types.h"

namespace qts {

struct Context;

struct Mutex {
    std::mutex mutex;
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
    bool try_lock() { return mutex.try_lock(); }
};

struct Recursive_Mutex {
    std::recursive_mutex mutex;
    void lock() { mutex.lock(); }
    void unlock() { mutex.unlock(); }
    bool try_lock() { return mutex.try_lock(); }
};

struct Cond {
    std::condition_variable_any cond;
    void wait(Mutex& m) { cond.wait(m.mutex); }
    // Returns when signalled, spuriously, or when `nanoseconds` have passed; callers re-test their state.
    void wait_timeout(Mutex& m, i64 nanoseconds) {
        cond.wait_for(m.mutex, std::chrono::nanoseconds(nanoseconds));
    }
    void signal() { cond.notify_one(); }
    void broadcast() { cond.notify_all(); }
};

// A completion point bound to the task context. The state it guards lives in the embedding record.
struct Event {
    Context* ctx = nullptr;
    Mutex mutex;
    Cond cond;
};

// The caller holds `event.mutex`. Runs the oldest queued job of the event's task context on this
// thread when there is one, then waits on the event for at most 16 ms divided by the queue length.
void event_wait(Event& event);

template <class T>
struct Atomic {
    std::atomic<T> value{};
    T load() const { return value.load(); }
    void store(T v) { value.store(v); }
    T exchange(T v) { return value.exchange(v); }
    T add(T v) { return value.fetch_add(v); }
    T sub(T v) { return value.fetch_sub(v); }
    bool compare_exchange(T& expected, T desired) { return value.compare_exchange_strong(expected, desired); }
};

struct Atomic_Flag {
    Atomic<bool> value;
    void set() { value.store(true); }
    void clear() { value.store(false); }
    bool read() const { return value.load(); }
};

}  // namespace qts

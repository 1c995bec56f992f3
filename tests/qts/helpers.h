#pragma once
// Small synchronisation aids for the task-system tests: bounded waits and a gate that holds jobs.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "qts/qts.h"

namespace qts_test {

// Polls `pred` until it holds or a generous limit passes; returns whether it held.
template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A job that counts its start and then blocks until the gate opens (or a generous limit passes).
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int started = 0;

    static void job(void* user, i64) {
        auto* g = static_cast<Gate*>(user);
        std::unique_lock lock(g->m);
        g->started++;
        g->cv.notify_all();
        g->cv.wait_for(lock, std::chrono::seconds(30), [&] { return g->open; });
    }
    bool wait_started(int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return started >= n; });
    }
    void release() {
        std::lock_guard lock(m);
        open = true;
        cv.notify_all();
    }
};

inline i64 worker_count(qts::Context& ctx) {
    ctx.mutex.lock();
    i64 n = ctx.threads.count;
    ctx.mutex.unlock();
    return n;
}

}  // namespace qts_test

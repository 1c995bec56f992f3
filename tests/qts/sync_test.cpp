/*
 * Tests the locks, atomics and events of the task system. An event pairs a mutex and a condition
 * with a context, and a thread that waits on it may run a queued job itself instead of sleeping.
 * Where it matters which thread runs a job, a Gate first occupies the only worker, so that just
 * the waiting thread is left to take it. event_wait can return without a notification, so callers
 * hold the event's mutex and test their own state in a loop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "helpers.h"
#include "qts/qts.h"

namespace {

using qts_test::eventually;
using qts_test::Gate;

// A record that embeds its event and the state the event guards, as every user of events does.
struct Completion {
    // event.ctx has to be set before wait() is called, as that is where the wait finds queued
    // jobs.
    qts::Event event;
    bool done = false;
    std::thread::id ran_on;
    i64 tid = -1;

    static void finish(void* user, i64 tid) {
        auto* c = static_cast<Completion*>(user);
        c->event.mutex.lock();
        c->done = true;
        c->ran_on = std::this_thread::get_id();
        c->tid = tid;
        // Signalled while the mutex is still held: once it is free, the waiter can see done,
        // return and let this record go.
        c->event.cond.signal();
        c->event.mutex.unlock();
    }
    // Loops because event_wait may come back after running an unrelated job or after a timeout,
    // with done still false.
    void wait() {
        event.mutex.lock();
        while (!done) qts::event_wait(event);
        event.mutex.unlock();
    }
};

struct Counter {
    std::atomic<int> runs{0};
    std::atomic<i64> tid{-1};
    std::thread::id thread;
    static void job(void* user, i64 tid) {
        auto* c = static_cast<Counter*>(user);
        c->tid.store(tid);
        c->thread = std::this_thread::get_id();
        // Comes last on purpose: thread is a plain field, and a reader that has seen runs reach 1
        // may then read it.
        c->runs.fetch_add(1);
    }
};

TEST(Event, WaitRunsTheOldestQueuedJobOnTheWaitingThread) {
    qts::Context ctx;
    ASSERT_TRUE(qts::init(ctx, 1));
    Gate gate;
    qts::queue(ctx, Gate::job, &gate);  // the only worker stays busy
    ASSERT_TRUE(gate.wait_started(1));

    Counter jobs[5];
    for (auto& j : jobs) qts::queue(ctx, Counter::job, &j);

    qts::Event event;
    event.ctx = &ctx;
    event.mutex.lock();
    // Called once, without a loop, to show that one wait runs one job: five are queued and four
    // must remain.
    qts::event_wait(event);
    event.mutex.unlock();

    EXPECT_EQ(jobs[0].runs.load(), 1);
    // A job run by the waiting thread gets tid 0.
    EXPECT_EQ(jobs[0].tid.load(), 0);
    EXPECT_EQ(jobs[0].thread, std::this_thread::get_id());
    for (int i = 1; i < 5; i++) EXPECT_EQ(jobs[i].runs.load(), 0) << i;
    ctx.mutex.lock();
    EXPECT_EQ(ctx.queue.count, 4);
    ctx.mutex.unlock();

    gate.release();
    // The single worker takes jobs in queue order, so once the last has run the other three have
    // too.
    ASSERT_TRUE(eventually([&] { return jobs[4].runs.load() == 1; }));
    for (auto& j : jobs) EXPECT_EQ(j.runs.load(), 1);
    qts::fini(ctx);
}

TEST(Event, AJobRunByTheWaiterMayNotifyThatSameEvent) {
    qts::Context ctx;
    ASSERT_TRUE(qts::init(ctx, 1));
    Gate gate;
    qts::queue(ctx, Gate::job, &gate);
    ASSERT_TRUE(gate.wait_started(1));

    Completion c;
    c.event.ctx = &ctx;
    qts::queue(ctx, Completion::finish, &c);
    // finish locks the same mutex that wait() holds, so event_wait must release it while the job
    // runs; otherwise this thread would block itself.
    c.wait();  // the worker is held, so only this thread can run the job; it locks c.event.mutex
    EXPECT_TRUE(c.done);
    EXPECT_EQ(c.ran_on, std::this_thread::get_id());
    EXPECT_EQ(c.tid, 0);

    gate.release();
    qts::fini(ctx);
}

TEST(Event, WaiterSeesWorkDoneByAWorker) {
    qts::Context ctx;
    ASSERT_TRUE(qts::init(ctx, 4));
    // Sized once and never grown, because the queued jobs keep pointers to the elements.
    std::vector<Completion> completions(32);
    for (auto& c : completions) {
        c.event.ctx = &ctx;
        qts::queue(ctx, Completion::finish, &c);
    }
    for (auto& c : completions) {
        c.wait();
        EXPECT_TRUE(c.done);
    }
    qts::fini(ctx);
}

TEST(Event, WaitWithNothingQueuedReturnsWithoutANotification) {
    qts::Context ctx;  // never started: an empty queue
    qts::Event event;
    event.ctx = &ctx;
    event.mutex.lock();
    qts::event_wait(event);  // times out and returns; the caller re-tests its state
    qts::event_wait(event);
    event.mutex.unlock();
    EXPECT_TRUE(event.mutex.try_lock());  // the caller's lock state is as before
    event.mutex.unlock();
}

TEST(Sync, ZeroedRecordIsUsableAtOnce) {
    struct Shared {
        qts::Mutex mutex;
        qts::Cond cond;
        qts::Event event;
        qts::Atomic<u64> bytes;
        qts::Atomic_Flag pinned;
        int value = 0;
    };
    qts::Context ctx;
    ASSERT_TRUE(qts::init(ctx, 2));
    auto shared = std::make_unique<Shared>();
    // Zeroed memory is enough for the other members, but the event still needs its context.
    shared->event.ctx = &ctx;
    EXPECT_EQ(shared->bytes.load(), 0u);
    EXPECT_FALSE(shared->pinned.read());

    std::thread producer([&] {
        shared->mutex.lock();
        shared->value = 1;
        shared->cond.signal();
        shared->mutex.unlock();
        shared->event.mutex.lock();
        shared->value = 2;
        shared->event.cond.broadcast();
        shared->event.mutex.unlock();
    });
    shared->mutex.lock();
    while (shared->value < 1) shared->cond.wait_timeout(shared->mutex, 50'000'000);
    shared->mutex.unlock();
    shared->event.mutex.lock();
    while (shared->value < 2) qts::event_wait(shared->event);
    shared->event.mutex.unlock();
    producer.join();
    qts::fini(ctx);
}

TEST(Sync, RecursiveMutexIsFreeAfterAsManyUnlocksAsLocks) {
    qts::Recursive_Mutex m;
    m.lock();
    m.lock();
    m.lock();
    // Tries from another thread, since the owner's own try_lock would succeed at any depth. The
    // join makes got readable here.
    auto other_can_lock = [&] {
        bool got = false;
        std::thread t([&] {
            got = m.try_lock();
            if (got) m.unlock();
        });
        t.join();
        return got;
    };
    EXPECT_FALSE(other_can_lock());
    m.unlock();
    m.unlock();
    EXPECT_FALSE(other_can_lock());

    std::atomic<bool> entered{false};
    std::thread blocked([&] {
        m.lock();  // waits for the last unlock below
        entered.store(true);
        m.unlock();
    });
    m.unlock();
    blocked.join();
    EXPECT_TRUE(entered.load());
    EXPECT_TRUE(other_can_lock());
}

TEST(Sync, AtomicOperationsReturnThePreviousValue) {
    enum class Status : i64 { Idle, Busy, Done };
    qts::Atomic<Status> status;
    EXPECT_EQ(status.load(), Status::Idle);
    EXPECT_EQ(status.exchange(Status::Busy), Status::Idle);
    Status expected = Status::Idle;
    EXPECT_FALSE(status.compare_exchange(expected, Status::Done));
    // A failed exchange stores the value it found in expected, so the same call repeated now
    // matches Busy and succeeds.
    EXPECT_EQ(expected, Status::Busy);
    EXPECT_TRUE(status.compare_exchange(expected, Status::Done));
    EXPECT_EQ(status.load(), Status::Done);

    qts::Atomic<i64> counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; i++) {
                // Each round adds 2 net, so four threads of 10000 rounds end at 80000 if no update
                // is lost. The later add returns that 80000 and leaves 80005 for sub to return.
                counter.add(3);
                counter.sub(1);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter.load(), 4 * 10000 * 2);
    EXPECT_EQ(counter.add(5), 80000);
    EXPECT_EQ(counter.sub(5), 80005);
}

}  // namespace

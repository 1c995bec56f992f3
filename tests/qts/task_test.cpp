/*
 * Runs the task pool with real threads and checks how it starts, grows, shrinks, orders jobs,
 * reports statistics, logs and copes when allocations fail. A test starts a local qts::Context,
 * parks workers in a Gate job when it needs the queue to stand still, queues Journal jobs and
 * compares what they recorded. Workers leave in their own time, so counts after shrinking are
 * polled with eventually instead of being read once. Queued jobs hold raw pointers to the test's
 * locals, so they must have finished, or fini must have returned, before those locals go out of
 * scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "helpers.h"
#include "core/log.h"
#include "qts/qts.h"

namespace {

using qts_test::eventually;
using qts_test::Gate;
using qts_test::worker_count;

// Each job records its name, its tid and the thread it ran on, in the order the jobs ran.
struct Journal {
    struct Entry {
        std::string name;
        i64 tid;
        std::thread::id thread;
    };
    // Guards entries only. The jobs vector is touched by make alone, which the tests call from
    // their own thread, so it needs no lock.
    std::mutex m;
    std::vector<Entry> entries;

    struct Job {
        Journal* journal;
        std::string name;
    };
    // Holds each Job through a pointer because the queue keeps its address: the vector may move
    // its elements as it grows, but the Job objects stay where they are.
    std::vector<std::unique_ptr<Job>> jobs;

    void* make(const std::string& name) {
        jobs.push_back(std::make_unique<Job>(Job{this, name}));
        return jobs.back().get();
    }
    // Has the signature of a queue procedure; user must be a pointer that make returned, and the
    // Journal behind it must still be alive.
    static void run(void* user, i64 tid) {
        auto* job = static_cast<Job*>(user);
        std::lock_guard lock(job->journal->m);
        job->journal->entries.push_back({job->name, tid, std::this_thread::get_id()});
    }
    size_t size() {
        std::lock_guard lock(m);
        return entries.size();
    }
    std::vector<std::string> names() {
        std::lock_guard lock(m);
        std::vector<std::string> out;
        for (auto& e : entries) out.push_back(e.name);
        return out;
    }
};

// Checks the tid invariant and returns the worker records in order.
std::vector<qts::Worker_Thread*> workers_checked(qts::Context& ctx) {
    // The records are collected under the pool's mutex but used after it is released. A pointer
    // may be dereferenced only while its worker is still in the pool; for workers that have left,
    // the tests only compare addresses.
    std::vector<qts::Worker_Thread*> out;
    ctx.mutex.lock();
    for (i64 i = 0; i < ctx.threads.count; i++) {
        EXPECT_EQ(ctx.threads.data[i]->tid, i);
        out.push_back(ctx.threads.data[i]);
    }
    ctx.mutex.unlock();
    return out;
}

// Reads the fields without the mutex, so call it only when no worker can be running: after fini,
// after a failed init, or on a context that was never started.
void expect_zero(const qts::Context& ctx) {
    EXPECT_EQ(ctx.threads.data, nullptr);
    EXPECT_EQ(ctx.threads.count, 0);
    EXPECT_EQ(ctx.queue.data, nullptr);
    EXPECT_EQ(ctx.queue.count, 0);
    EXPECT_EQ(ctx.queue.capacity, 0);
    EXPECT_EQ(ctx.disposed.data, nullptr);
    EXPECT_EQ(ctx.disposed.count, 0);
    EXPECT_EQ(ctx.logger.procedure, nullptr);
    EXPECT_EQ(ctx.allocator.procedure, nullptr);
}

TEST(TaskSystem, JobsStartInQueueOrder) {
    qts::Context ctx;
    ASSERT_TRUE(qts::init(ctx, 1));
    Gate gate;
    qts::queue(ctx, Gate::job, &gate);  // hold the only worker until everything is queued
    // Waits until the worker has taken the gate job. From here on the queue holds only the journal
    // jobs, and none can start before the release.
    ASSERT_TRUE(gate.wait_started(1));
    Journal journal;
    const std::vector<std::string> names = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K"};
    for (auto& n : names) qts::queue(ctx, Journal::run, journal.make(n));
    gate.release();
    ASSERT_TRUE(eventually([&] { return journal.size() == names.size(); }));
    EXPECT_EQ(journal.names(), names);
    // Reading entries without the lock is fine here: size() has already seen all eleven jobs, so
    // no thread appends any more.
    for (auto& e : journal.entries) EXPECT_EQ(e.tid, 0);
    qts::fini(ctx);
    expect_zero(ctx);
}

// Zero and a negative count are both raised to one worker, by init and by resize alike, so a
// running pool can still take jobs.
TEST(TaskSystem, ResizeNeverGoesBelowOneWorker) {
    for (i64 count : {i64(0), i64(-3)}) {
        SCOPED_TRACE(count);
        qts::Context ctx;
        ASSERT_TRUE(qts::init(ctx, count));
        EXPECT_EQ(worker_count(ctx), 1);
        ASSERT_TRUE(qts::resize(ctx, 4));
        EXPECT_EQ(worker_count(ctx), 4);
        ASSERT_TRUE(qts::resize(ctx, count));
        ASSERT_TRUE(eventually([&] { return worker_count(ctx) == 1; }));
        auto ws = workers_checked(ctx);
        ASSERT_EQ(ws.size(), 1u);
        // The survivor must not carry the quit mark, or the pool would drop to zero workers a
        // moment later.
        EXPECT_FALSE(ws[0]->quit.load());
        qts::fini(ctx);
        expect_zero(ctx);
    }
}

TEST(TaskSystem, GrowingNumbersNewWorkersAndShrinkingRemovesTheLast) {
    qts::Context ctx;
    ASSERT_TRUE(qts::init(ctx, 4));
    auto first = workers_checked(ctx);
    ASSERT_EQ(first.size(), 4u);

    ASSERT_TRUE(qts::resize(ctx, 6));
    auto grown = workers_checked(ctx);
    ASSERT_EQ(grown.size(), 6u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(grown[i], first[i]);  // the old workers keep their places

    ASSERT_TRUE(qts::resize(ctx, 4));
    ASSERT_TRUE(eventually([&] { return worker_count(ctx) == 4; }));
    // Compares addresses, not just the count: the four original records must remain, in their
    // original order.
    EXPECT_EQ(workers_checked(ctx), first);  // tids 5 and 4 left

    ASSERT_TRUE(qts::resize(ctx, 1));
    ASSERT_TRUE(eventually([&] { return worker_count(ctx) == 1; }));
    EXPECT_EQ(workers_checked(ctx), std::vector<qts::Worker_Thread*>{first[0]});

    // The pool still works after all that.
    Journal journal;
    qts::queue(ctx, Journal::run, journal.make("after"));
    ASSERT_TRUE(eventually([&] { return journal.size() == 1; }));
    EXPECT_EQ(journal.entries[0].tid, 0);
    qts::fini(ctx);
}

// With workers 0 to 4 and number 1 leaving, the records that were 2, 3 and 4 must become 1, 2 and
// 3 in both list position and tid.
TEST(TaskSystem, WorkersBehindALeavingWorkerMoveUp) {
    qts::Context ctx;
    ASSERT_TRUE(qts::init(ctx, 5));
    auto before = workers_checked(ctx);
    ASSERT_EQ(before.size(), 5u);
    // The mark and the broadcast happen under the mutex, so a worker that checks its mark under
    // the same mutex cannot miss the wake-up between checking and going to sleep.
    ctx.mutex.lock();
    before[1]->quit.store(true);  // only the pool marks workers; here one from the middle leaves
    ctx.cond.broadcast();
    ctx.mutex.unlock();
    ASSERT_TRUE(eventually([&] { return worker_count(ctx) == 4; }));
    auto after = workers_checked(ctx);  // checks tid == index for every worker
    EXPECT_EQ(after, (std::vector<qts::Worker_Thread*>{before[0], before[2], before[3], before[4]}));
    qts::fini(ctx);
}

// Going from 8 to 2 leaves six busy workers that are asked to quit but still listed. If resize to
// 4 counted those as staying, it would add nobody and the pool would settle at 2.
TEST(TaskSystem, ShrinkingThenGrowingBeforeWorkersLeaveKeepsTheAskedCount) {
    qts::Context ctx;
    ASSERT_TRUE(qts::init(ctx, 8));
    Gate gate;  // keeps all eight busy, so the ones asked to leave cannot leave yet
    for (int i = 0; i < 8; i++) qts::queue(ctx, Gate::job, &gate);
    ASSERT_TRUE(gate.wait_started(8));
    ASSERT_TRUE(qts::resize(ctx, 2));
    ASSERT_TRUE(qts::resize(ctx, 4));
    gate.release();
    // Becomes true once no listed worker is marked to quit. Polling the count alone could succeed
    // too early, because it may pass through the wanted number while marked workers are still in
    // the list.
    auto settled = [&] {
        std::lock_guard<qts::Mutex> lock(ctx.mutex);
        for (i64 i = 0; i < ctx.threads.count; i++)
            if (ctx.threads.data[i]->quit.load()) return false;
        return true;
    };
    ASSERT_TRUE(eventually(settled));
    EXPECT_EQ(worker_count(ctx), 4);
    EXPECT_EQ(workers_checked(ctx).size(), 4u);

    // Shrinking and growing past the old size while workers are still leaving.
    for (int i = 0; i < 8; i++) qts::queue(ctx, Gate::job, &gate);  // gate is open: these end at once
    // Same trap from the other side: the target of 6 lies above the 4 workers present before this
    // shrink, so both staying and leaving workers must be counted correctly.
    ASSERT_TRUE(qts::resize(ctx, 1));
    ASSERT_TRUE(qts::resize(ctx, 6));
    ASSERT_TRUE(eventually(settled));
    EXPECT_EQ(worker_count(ctx), 6);
    EXPECT_EQ(workers_checked(ctx).size(), 6u);
    qts::fini(ctx);
}

// The six workers that left sit in the disposed list until someone joins them. The job reads the
// length of that list from inside a worker, and finding 0 shows that the joining came before the
// job.
TEST(TaskSystem, LeftWorkersAreJoinedByTheNextWorkerThatRuns) {
    qts::Context ctx;
    ASSERT_TRUE(qts::init(ctx, 8));
    ASSERT_TRUE(qts::resize(ctx, 2));
    ASSERT_TRUE(eventually([&] { return worker_count(ctx) == 2; }));

    struct Probe {
        qts::Context* ctx;
        // Starts at -1 so that a recorded 0, the expected answer, can be told apart from a job
        // that has not run yet.
        std::atomic<i64> disposed{-1};
    } probe{&ctx};
    qts::queue(
        ctx,
        [](void* user, i64) {
            auto* p = static_cast<Probe*>(user);
            p->ctx->mutex.lock();  // jobs run with no task-system lock held
            p->disposed.store(p->ctx->disposed.count);
            p->ctx->mutex.unlock();
        },
        &probe);
    ASSERT_TRUE(eventually([&] { return probe.disposed.load() >= 0; }));
    EXPECT_EQ(probe.disposed.load(), 0);
    qts::fini(ctx);
}

TEST(TaskSystem, FiniRunsLeftoverJobsOnTheCallingThreadInOrder) {
    qts::Context ctx;
    ASSERT_TRUE(qts::init(ctx, 1));
    qts::Worker_Thread* worker = workers_checked(ctx)[0];

    // The worker's job returns only once fini has asked the worker to quit, so the worker leaves
    // without taking anything else.
    struct Hold {
        qts::Worker_Thread* worker;
        std::atomic<bool> started{false};
    } hold{worker};
    qts::queue(
        ctx,
        [](void* user, i64) {
            auto* h = static_cast<Hold*>(user);
            h->started.store(true);
            eventually([&] { return h->worker->quit.load(); });
        },
        &hold);
    // The journal jobs may be queued only after the worker is inside Hold; otherwise it could
    // still pick one of them up itself.
    ASSERT_TRUE(eventually([&] { return hold.started.load(); }));

    Journal journal;
    for (const char* n : {"first", "second", "third"}) qts::queue(ctx, Journal::run, journal.make(n));
    qts::fini(ctx);

    EXPECT_EQ(journal.names(), (std::vector<std::string>{"first", "second", "third"}));
    for (auto& e : journal.entries) {
        // The only worker also had tid 0, so the tid alone proves nothing; the thread id on the
        // next line shows that fini's caller ran the job.
        EXPECT_EQ(e.tid, 0);
        EXPECT_EQ(e.thread, std::this_thread::get_id());
    }
    expect_zero(ctx);

    // A zeroed context can be started again.
    ASSERT_TRUE(qts::init(ctx, 2));
    qts::fini(ctx);
}

TEST(TaskSystem, FiniOnAContextThatNeverStartedLeavesItZero) {
    qts::Context ctx;
    qts::fini(ctx);
    expect_zero(ctx);
}

TEST(TaskSystem, StatisticsDescribeTheLastPass) {
    qts::Context ctx;
    ASSERT_TRUE(qts::init(ctx, 2));
    core::Arena arena;
    core::Allocator temp = core::arena_allocator(&arena);

    // Polls until both workers are waiting, since init may return before they get that far. Each
    // poll allocates its result from the arena, which is released once at the end of the test.
    ASSERT_TRUE(eventually([&] {
        qts::Task_Statistics s = qts::statistics(ctx, temp);
        return s.workers.size() == 2 && s.workers[0].idle && s.workers[1].idle;
    }));
    // Neither worker has completed a pass yet.
    qts::Task_Statistics s = qts::statistics(ctx, temp);
    ASSERT_EQ(s.workers.size(), 2u);
    EXPECT_EQ(s.queued, 0);
    for (auto& w : s.workers) EXPECT_EQ(w.usage, 0.0);

    // Both workers busy, three jobs waiting.
    Gate gate;
    qts::queue(ctx, Gate::job, &gate);
    qts::queue(ctx, Gate::job, &gate);
    ASSERT_TRUE(gate.wait_started(2));
    Journal journal;
    for (const char* n : {"a", "b", "c"}) qts::queue(ctx, Journal::run, journal.make(n));
    s = qts::statistics(ctx, temp);
    EXPECT_EQ(s.queued, 3);
    for (auto& w : s.workers) EXPECT_FALSE(w.idle);
    gate.release();
    ASSERT_TRUE(eventually([&] { return journal.size() == 3; }));

    // A worker that spent its pass blocked in a job reports a share of work above zero.
    ASSERT_TRUE(eventually([&] {
        // Usage is filled in when a pass completes, which can be after the journal jobs have been
        // recorded, so this has to be polled too.
        qts::Task_Statistics t = qts::statistics(ctx, temp);
        return t.workers.size() == 2 && t.workers[0].usage > 0 && t.workers[1].usage > 0;
    }));
    s = qts::statistics(ctx, temp);
    for (auto& w : s.workers) {
        EXPECT_GT(w.usage, 0.0);
        EXPECT_LE(w.usage, 100.0);
    }
    ctx.mutex.lock();
    for (i64 i = 0; i < ctx.threads.count; i++) {
        qts::Worker_Thread* w = ctx.threads.data[i];
        // Lock order is the pool's mutex first, then the worker's own lock. The first keeps the
        // record in the list, the second is held while its durations are read.
        std::lock_guard<qts::Mutex> lock(w->lock);
        EXPECT_EQ(w->total_duration[1], w->total_duration[0]);
        EXPECT_EQ(w->work_duration[1], w->work_duration[0]);
        EXPECT_EQ(w->idle_duration[1], w->idle_duration[0]);
        // The total may be larger than work plus idle, because a pass also spends time that is
        // neither, hence an inequality instead of equality.
        EXPECT_GE(w->total_duration[0], w->work_duration[0] + w->idle_duration[0]);
    }
    ctx.mutex.unlock();
    qts::fini(ctx);
    core::arena_destroy(&arena);
}

// ---- Logging and the per-thread context ------------------------------------------------------------

struct Captured {
    // Workers log from their own threads while the test polls size(), so every access during the
    // run takes this lock.
    std::mutex m;
    std::vector<std::pair<core::Logger_Level, std::string>> lines;
    static void proc(void* data, core::Logger_Level level, std::string_view text, core::Logger_Options,
                     const std::source_location&) {
        auto* c = static_cast<Captured*>(data);
        std::lock_guard lock(c->m);
        // Copies the text, because a string_view does not own its characters and the caller may
        // reuse them after this returns.
        c->lines.emplace_back(level, std::string(text));
    }
    size_t size() {
        std::lock_guard lock(m);
        return lines.size();
    }
};

TEST(TaskSystem, InitLogsAndWorkersLogThroughTheStartingThreadsLogger) {
    Captured cap;
    core::Logger saved = core::context().logger;
    core::context().logger = core::Logger{Captured::proc, &cap, core::Debug, {}};
    qts::Context ctx;
    bool ok = qts::init(ctx, 2);
    // Restored before the result is asserted: a failing ASSERT returns from the test, and the
    // thread's logger would then point at the dead Captured.
    core::context().logger = saved;  // the workers keep the logger they were given
    ASSERT_TRUE(ok);

    ASSERT_EQ(cap.size(), 1u);
    EXPECT_EQ(cap.lines[0].first, core::Debug);
    const std::string& line = cap.lines[0].second;
    // The elapsed time in the program's duration form, such as "1.234ms".
    EXPECT_TRUE(std::regex_match(line, std::regex("Initialized QTS in (\\d+h)?(\\d+m)?\\d+(\\.\\d*[1-9])?(ns|\u00b5s|ms|s)")))
        << line;

    qts::queue(ctx, [](void*, i64 tid) { core::log_info("job on worker {}", tid); }, nullptr);
    ASSERT_TRUE(eventually([&] { return cap.size() == 2; }));
    EXPECT_EQ(cap.lines[1].first, core::Info);
    // rfind with position 0 is a prefix test. The number after the prefix is left open, since
    // either of the two workers may take the job.
    EXPECT_EQ(cap.lines[1].second.rfind("job on worker ", 0), 0u);
    qts::fini(ctx);
}

// One worker makes this valid: both jobs run on the same thread, in queue order, and so look at
// the same temporary arena. The first must see it used, the second must find it empty again.
TEST(TaskSystem, WorkerResetsItsTemporaryMemoryAfterEachJob) {
    qts::Context ctx;
    ASSERT_TRUE(qts::init(ctx, 1));
    struct Seen {
        std::atomic<i64> used_after_alloc{-1};
        std::atomic<i64> used_at_next_job{-1};
    } seen;
    qts::queue(
        ctx,
        [](void* user, i64) {
            core::temp_string("scratch that must not outlive the job");
            static_cast<Seen*>(user)->used_after_alloc.store(i64(core::context().temp_arena->used));
        },
        &seen);
    qts::queue(
        ctx,
        [](void* user, i64) {
            static_cast<Seen*>(user)->used_at_next_job.store(i64(core::context().temp_arena->used));
        },
        &seen);
    ASSERT_TRUE(eventually([&] { return seen.used_at_next_job.load() >= 0; }));
    EXPECT_GT(seen.used_after_alloc.load(), 0);
    EXPECT_EQ(seen.used_at_next_job.load(), 0);
    qts::fini(ctx);
}

// ---- Running out of memory -------------------------------------------------------------------------

// An allocator that serves `budget` allocations from the heap and then fails.
struct Limited {
    // Atomic because an allocator may be called from several threads. It goes on falling below
    // zero once spent, so failures are permanent.
    std::atomic<int> budget;
    static void* proc(void* data, core::Allocator_Mode mode, usize size, usize alignment, void* old, usize old_size) {
        auto* l = static_cast<Limited*>(data);
        core::Allocator heap = core::heap_allocator();
        // fetch_sub returns the old value: with a budget of 1 the first request sees 1 and is
        // served, the second sees 0 and fails. Other modes skip the count, so memory can still be
        // freed after the budget is spent.
        if ((mode == core::Allocator_Mode::Alloc || mode == core::Allocator_Mode::Resize) && l->budget.fetch_sub(1) <= 0)
            return nullptr;
        return heap.procedure(heap.data, mode, size, alignment, old, old_size);
    }
    core::Allocator allocator() { return core::Allocator{proc, this}; }
};

// A failed init must leave nothing behind, which is why no fini follows here.
TEST(TaskSystem, InitFailsCleanlyWhenNoWorkerCanBeMade) {
    Limited none{0};
    core::Allocator saved = core::context().allocator;
    core::context().allocator = none.allocator();
    qts::Context ctx;
    bool ok = qts::init(ctx, 4);
    core::context().allocator = saved;
    EXPECT_FALSE(ok);
    expect_zero(ctx);
}

// From 2 workers to 5 needs three new records, and the budget covers one. resize reports failure
// but keeps that one, giving 3 workers.
TEST(TaskSystem, GrowingKeepsTheWorkersMadeBeforeMemoryRanOut) {
    qts::Context ctx;
    ASSERT_TRUE(qts::init(ctx, 2));
    Limited one{1};
    core::Allocator saved = core::context().allocator;
    core::context().allocator = one.allocator();  // worker records come from the caller's allocator
    bool ok = qts::resize(ctx, 5);
    core::context().allocator = saved;
    EXPECT_FALSE(ok);
    EXPECT_EQ(workers_checked(ctx).size(), 3u);
    qts::fini(ctx);
}

// When the queue is full and cannot grow, queue runs the job on the calling thread before
// returning, with tid 0.
TEST(TaskSystem, AJobIsNotLostWhenTheQueueCannotGrow) {
    qts::Context ctx;
    ASSERT_TRUE(qts::init(ctx, 1));
    Gate gate;
    qts::queue(ctx, Gate::job, &gate);
    ASSERT_TRUE(gate.wait_started(1));

    Limited none{0};
    ctx.allocator = none.allocator();  // the queue grows through the context's allocator
    Journal journal;
    int queued = 0;
    ctx.mutex.lock();
    // The free slots are counted while the only worker is held by the gate, so nothing drains the
    // queue and exactly this many jobs fit without an allocation.
    i64 room = ctx.queue.capacity - ctx.queue.count;
    ctx.mutex.unlock();
    for (; queued < room; queued++) qts::queue(ctx, Journal::run, journal.make("queued " + std::to_string(queued)));
    EXPECT_EQ(journal.size(), 0u);  // all of those fit and wait behind the gate

    qts::queue(ctx, Journal::run, journal.make("overflow"));
    ASSERT_EQ(journal.size(), 1u);  // ran at once, here
    EXPECT_EQ(journal.entries[0].name, "overflow");
    EXPECT_EQ(journal.entries[0].tid, 0);
    EXPECT_EQ(journal.entries[0].thread, std::this_thread::get_id());

    gate.release();
    // The overflow job plus the room jobs that waited behind the gate.
    ASSERT_TRUE(eventually([&] { return journal.size() == size_t(room) + 1; }));
    ctx.allocator = core::heap_allocator();
    qts::fini(ctx);
}

}  // namespace

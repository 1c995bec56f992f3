// Promises, promise groups and the reclaiming of consumed promises with their transfers.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

#include "qri_fixtures.h"

namespace {

using namespace qri;
using qri_test::Started_Context;

// Runs each starting state through two polls. READY and FAILED are reported once and leave
// CONSUMED behind, while PENDING is left as it was. A consumed promise also polls as PENDING, so
// the result alone cannot tell "already taken" from "not finished".
TEST(Promise, PollingConsumesACompletedResultExactlyOnce) {
    struct Case {
        u8 state;
        Promise_Result first;
        u8 after;
    };
    const Case cases[] = {
        {PENDING, Promise_Result::PENDING, PENDING},
        {READY, Promise_Result::READY, CONSUMED},
        {FAILED, Promise_Result::FAILED, CONSUMED},
        {CONSUMED, Promise_Result::PENDING, CONSUMED},
    };
    for (const Case& k : cases) {
        Promise_Data p;
        p.store(k.state);
        // The cast prints the state as a number; a u8 would be streamed as a character.
        EXPECT_EQ(promise_poll(&p), k.first) << int(k.state);
        EXPECT_EQ(p.load(), k.after);
        EXPECT_EQ(promise_poll(&p), Promise_Result::PENDING);  // a second poll finds nothing
    }
}

TEST(Promise, ThreadsRacingToPollGetTheResultOnlyOnce) {
    constexpr int threads = 6;
    for (int round = 0; round < 100; ++round) {
        Promise_Data p;
        std::atomic<int> go{0}, ready{0}, pending{0};
        std::vector<std::thread> pollers;
        for (int t = 0; t < threads; ++t) {
            pollers.emplace_back([&] {
                go.fetch_add(1);
                // Start gate: the count reaches 7 only after all six pollers have arrived and the
                // main thread has added its own step. That step follows the exchange to READY, so
                // no poller can run before completion, and the five PENDING results come from
                // losing the race.
                while (go.load() < threads + 1) {
                }
                if (promise_poll(&p) == Promise_Result::READY) ready.fetch_add(1);
                else pending.fetch_add(1);
            });
        }
        p.exchange(READY);  // the backend completes it
        go.fetch_add(1);
        for (auto& t : pollers) t.join();
        EXPECT_EQ(ready.load(), 1);
        EXPECT_EQ(pending.load(), threads - 1);
    }
}

TEST(Promise_Group, DropsFinishedPromisesAndReportsWhenNoneIsLeft) {
    Promise_Data a, b, c;
    a.store(READY);
    b.store(PENDING);
    c.store(FAILED);
    Promise_Group group;
    promise_group_init(&group);
    EXPECT_TRUE(promise_group_all_ready(&group));  // an empty group is done at once
    promise_group_add(&group, &a);
    promise_group_add(&group, nullptr);  // ignored
    promise_group_add(&group, &b);
    promise_group_add(&group, &c);
    ASSERT_EQ(group.promises.size(), 3u);
    // One call does both jobs: it polls a and c, which consumes and drops them, and returns false
    // because b is still pending.
    EXPECT_FALSE(promise_group_all_ready(&group));
    EXPECT_EQ(group.promises, std::vector<Promise>{&b});
    EXPECT_EQ(a.load(), CONSUMED);
    EXPECT_EQ(c.load(), CONSUMED);
    b.exchange(READY);
    EXPECT_TRUE(promise_group_all_ready(&group));
    EXPECT_EQ(b.load(), CONSUMED);
    promise_group_fini(&group);
}

// The filler and the completer run unsynchronised, so a promise may turn READY before or after it
// joins the group. Both orders must end with it consumed.
TEST(Promise_Group, FilledOnOneThreadAndPolledOnAnother) {
    std::vector<Promise_Data> promises(200);
    Promise_Group group;
    promise_group_init(&group);
    std::thread filler([&] {
        for (auto& p : promises) promise_group_add(&group, &p);
    });
    std::atomic<bool> done{false};
    std::thread completer([&] {
        for (auto& p : promises) p.exchange(READY);
        done.store(true);
    });
    // Joining the filler before polling matters: an empty group counts as done, so an early poll
    // could end the loop below with promises still to be added.
    filler.join();
    completer.join();
    while (!promise_group_all_ready(&group)) {
    }
    for (auto& p : promises) EXPECT_EQ(p.load(), CONSUMED);
    promise_group_fini(&group);
}

// ---- Reclaiming -----------------------------------------------------------------------------------------

class Sweep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(c.ok);
        arena_init(&node.arena);
        node.data_len = 1 << 20;
    }
    // Runs before the members are destroyed, and c's destructor calls fini after that. Transfers
    // point at node, so each test consumes its promises and sweeps before it ends.
    void TearDown() override { arena_fini(&node.arena); }

    Promise promise(u8 state) {
        // promise_create_unlocked leaves the locking to its caller.
        c.ctx->mutex.lock();
        Promise p = promise_create_unlocked(c.get());
        c.ctx->mutex.unlock();
        p->store(state);
        return p;
    }

    // A transfer holding `size` bytes of the test's staging chunk.
    Transfer* transfer(Promise p, u64 size) {
        // The pool hands out raw storage, so the Transfer is constructed in place.
        auto* t = new (pool_allocate(&c.ctx->transfer_pool)) Transfer{};
        Arena_Allocation a = arena_allocate(&node.arena, size);
        t->promise = p;
        t->ctx = c.get();
        t->node = &node;
        t->offset = a.offset;
        t->size = size;
        return t;
    }

    // True only if a region is found at the offset and it is not free; a failed lookup counts as
    // unused.
    bool used_at(u64 offset) {
        Arena_Position at = arena_find(&node.arena, offset);
        return at.found && !node.arena.regions[(usize)at.index].free;
    }

    void sweep() {
        c.ctx->mutex.lock();
        sweep_promises(c.get());
        c.ctx->mutex.unlock();
    }

    Started_Context c;
    Staging_Node node;
};

TEST_F(Sweep, AConsumedPromiseTakesItsTransferAndStagingBytesAlong) {
    Promise done = promise(CONSUMED);
    Promise waiting = promise(PENDING);
    Promise unpolled = promise(READY);
    Transfer* t1 = transfer(done, 100);
    Transfer* t2 = transfer(waiting, 50);
    // The exact count relies on the settled context holding no promises of its own.
    EXPECT_EQ(pool_count(&c.ctx->promise_pool), 3);
    sweep();
    EXPECT_EQ(pool_count(&c.ctx->promise_pool), 2);  // the pending and the unpolled one stay
    EXPECT_EQ(pool_count(&c.ctx->transfer_pool), 1);
    EXPECT_FALSE(used_at(0));  // t1's bytes went back to the chunk
    EXPECT_TRUE(used_at(100));
    // t1's slot is already back in the pool here, so these checks read what the sweep left in it.
    EXPECT_EQ(t1->size.load(), 0u);
    EXPECT_EQ(t1->promise, nullptr);
    EXPECT_EQ(t2->promise, waiting);
    waiting->store(CONSUMED);
    unpolled->store(CONSUMED);
    sweep();
    EXPECT_EQ(pool_count(&c.ctx->promise_pool), 0);
    EXPECT_EQ(pool_count(&c.ctx->transfer_pool), 0);
}

TEST_F(Sweep, AReleasedTransferDoesNotGiveItsBytesBackTwice) {
    Promise first = promise(PENDING);
    Transfer* released = transfer(first, 100);
    // Released early: its size drops to 0 and its region is freed, then reused by another transfer.
    released->size.exchange(0);
    // arena_free takes a region index, not an offset, hence the lookup.
    arena_free(&node.arena, arena_find(&node.arena, 0).index);
    Promise second = promise(PENDING);
    Transfer* other = transfer(second, 100);
    // The test depends on this reuse: both transfers now record offset 0, so freeing by the first
    // one's stale offset would release the second one's bytes.
    ASSERT_EQ(other->offset, 0u);

    first->store(CONSUMED);
    sweep();
    EXPECT_TRUE(used_at(0));  // the other transfer still owns offset 0
    EXPECT_EQ(pool_count(&c.ctx->transfer_pool), 1);
    second->store(CONSUMED);
    sweep();
}

TEST_F(Sweep, AConsumedPromiseThatNoTransferPointsToFreesOnlyItself) {
    Promise program_build = promise(CONSUMED);
    Promise newer = promise(PENDING);
    Transfer* t = transfer(newer, 64);  // uploaded twice: it points to the newer promise
    sweep();
    EXPECT_EQ(pool_count(&c.ctx->promise_pool), 1);
    EXPECT_EQ(pool_count(&c.ctx->transfer_pool), 1);
    // Transfers are matched by their promise pointer, so consuming program_build leaves this one
    // and its 64 bytes alone.
    EXPECT_EQ(t->size.load(), 64u);
    EXPECT_TRUE(used_at(0));
    (void)program_build;
    newer->store(CONSUMED);
    execute(c.get());  // frame execution runs the same sweep
    EXPECT_EQ(pool_count(&c.ctx->transfer_pool), 0);
}

TEST(Promise_Shutdown, FiniReclaimsPromisesThatWereNeverPolled) {
    // Declared before the context so that the mounts outlive it.
    qri_test::Shader_Archive_Fs fs;
    Context ctx;
    ASSERT_TRUE(qri_test::start_context(&ctx, "qri-null"));
    ctx.mutex.lock();
    Promise pending = promise_create_unlocked(&ctx);
    Promise completed = promise_create_unlocked(&ctx);
    ctx.mutex.unlock();
    completed->store(READY);
    ASSERT_NE(pending, nullptr);
    // Neither promise is CONSUMED, so an ordinary sweep would keep both; fini has to reclaim them
    // whatever their state.
    fini(&ctx);  // the leak check of the promise pool would stop the program
    EXPECT_EQ(ctx.promise_pool.data, nullptr);
}

TEST(Promise_Pool, AFullPoolGivesNoPromise) {
    Started_Context c;
    c.ctx->mutex.lock();
    std::vector<Promise> all;
    while (Promise p = promise_create_unlocked(c.get())) all.push_back(p);
    c.ctx->mutex.unlock();
    // Creation returns null once the pool is full, which ends the loop. A promise left over from
    // startup would lower this count.
    EXPECT_EQ(all.size(), 8192u);
    for (Promise p : all) EXPECT_EQ(p->load(), PENDING);
}

}  // namespace

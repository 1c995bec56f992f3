// Pools, offset arenas and labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qri_fixtures.h"

namespace {

using namespace qri;

// Releases the pool at the end of a test even when a failed ASSERT leaves the body early.
struct Pool_Guard {
    Pool pool;
    ~Pool_Guard() {
        // Give back whatever a test left so the leak check passes.
        std::fill(pool.allocated, pool.allocated + pool.allocated_len, 0);
        // pool_fini asserts that no slot is in use, so the allocation words are zeroed before it.
        // The allocator is the one each test passes to pool_init.
        pool_fini(&pool, core::heap_allocator());
    }
};

TEST(Pool, CapacityOneHandsOutItsSlotAgainOnlyAfterFree) {
    Pool_Guard g;
    ASSERT_TRUE(pool_init(&g.pool, 16, 1, "One", core::heap_allocator()));
    void* a = pool_allocate(&g.pool);
    ASSERT_NE(a, nullptr);
    // Asked twice, to show that a refused request changes nothing and can be repeated.
    EXPECT_EQ(pool_allocate(&g.pool), nullptr);
    EXPECT_EQ(pool_allocate(&g.pool), nullptr);
    pool_free(&g.pool, a);
    EXPECT_EQ(pool_allocate(&g.pool), a);
}

TEST(Pool, ReusesTheLowestFreeSlotFirst) {
    Pool_Guard g;
    ASSERT_TRUE(pool_init(&g.pool, 8, 200, "Low", core::heap_allocator()));
    void* s0 = pool_allocate(&g.pool);
    void* s1 = pool_allocate(&g.pool);
    void* s2 = pool_allocate(&g.pool);
    EXPECT_EQ(pool_slot_index(&g.pool, s0), 0);
    EXPECT_EQ(pool_slot_index(&g.pool, s2), 2);
    pool_free(&g.pool, s1);
    // Slots 0, 1 and 2 were taken and 1 was freed, so 1 comes back before 3, the next one never
    // used.
    EXPECT_EQ(pool_allocate(&g.pool), s1);
    EXPECT_EQ(pool_slot_index(&g.pool, pool_allocate(&g.pool)), 3);
}

// 100 slots fill one 64-bit word and 36 bits of a second. The remaining 28 bits have no storage
// behind them and must not be handed out.
TEST(Pool, CapacityNotAMultipleOf64NeverHandsOutASlotBeyondIt) {
    Pool_Guard g;
    ASSERT_TRUE(pool_init(&g.pool, 4, 100, "Hundred", core::heap_allocator()));
    std::vector<void*> slots;
    for (;;) {
        void* s = pool_allocate(&g.pool);
        if (!s) break;
        slots.push_back(s);
    }
    ASSERT_EQ(slots.size(), 100u);
    EXPECT_EQ(pool_slot_index(&g.pool, slots.back()), 99);
    EXPECT_EQ(pool_count(&g.pool), 100);
    // Freeing one in the second word makes exactly that slot available again.
    pool_free(&g.pool, slots[70]);
    EXPECT_EQ(pool_allocate(&g.pool), slots[70]);
    EXPECT_EQ(pool_allocate(&g.pool), nullptr);
}

TEST(Pool, IteratesLiveSlotsInSlotOrderAndAllowsFreeingTheVisitedSlot) {
    Pool_Guard g;
    ASSERT_TRUE(pool_init(&g.pool, 8, 150, "Walk", core::heap_allocator()));
    std::vector<void*> all;
    // Ten of the 150 slots are never taken. After the loop below, 47 slots are live, the multiples
    // of 3 from 0 to 138, and the walk must visit just these.
    for (int i = 0; i < 140; ++i) all.push_back(pool_allocate(&g.pool));
    for (int i = 0; i < 140; ++i) {
        if (i % 3 != 0) pool_free(&g.pool, all[i]);
    }
    std::vector<i64> seen;
    // The callback frees the slot it is given, so the walk has to tolerate that bit being cleared
    // under it without skipping or repeating a slot.
    pool_iterate(&g.pool, [&](void* slot) {
        seen.push_back(pool_slot_index(&g.pool, slot));
        pool_free(&g.pool, slot);
    });
    std::vector<i64> want;
    for (int i = 0; i < 140; i += 3) want.push_back(i);
    EXPECT_EQ(seen, want);
    EXPECT_EQ(pool_count(&g.pool), 0);
}

TEST(PoolDeathTest, FiniWithLiveObjectsFailsTheLeakAssertion) {
    // The block runs in a child process, so the abort and the three slots left in use do not touch
    // the other tests. The text is matched against what the child writes to standard error.
    EXPECT_DEATH(
        {
            core::context().logger = core::nil_logger();  // the message goes to standard error
            Pool pool;
            pool_init(&pool, 64, 16384, "Timer", core::heap_allocator());
            for (int i = 0; i < 3; ++i) pool_allocate(&pool);
            pool_fini(&pool, core::heap_allocator());
        },
        "leaked 3 objects in Timer pool");
}

// ---- Arena ------------------------------------------------------------------------------------------

struct Region_Want {
    u64 offset, size;
    bool free;
};

// Compares position by position, so the expected list has to be in the arena's own order, by
// rising offset. The size is asserted first to keep the indexing in bounds.
void expect_regions(const Arena& arena, const std::vector<Region_Want>& want) {
    ASSERT_EQ(arena.regions.size(), want.size());
    for (usize i = 0; i < want.size(); ++i) {
        EXPECT_EQ(arena.regions[i].offset, want[i].offset) << "region " << i;
        EXPECT_EQ(arena.regions[i].size, want[i].size) << "region " << i;
        EXPECT_EQ(arena.regions[i].free != 0, want[i].free) << "region " << i;
    }
}

// Uses EXPECT because ASSERT needs a function that returns void; after a failure the offset is
// returned regardless and the test goes on.
u64 allocate(Arena* a, u64 size) {
    Arena_Allocation r = arena_allocate(a, size);
    EXPECT_TRUE(r.ok);
    return r.offset;
}

// arena_free takes the index of a region and not its offset, so the offset is looked up first.
// Indices move when regions split or merge and should not be kept between calls.
void free_at(Arena* a, u64 offset) {
    Arena_Position p = arena_find(a, offset);
    ASSERT_TRUE(p.found) << offset;
    arena_free(a, p.index);
}

TEST(Arena, FirstFitSplitsAFreeRegion) {
    Arena a;
    arena_init(&a);
    EXPECT_EQ(allocate(&a, 100), 0u);
    EXPECT_EQ(allocate(&a, 50), 100u);
    free_at(&a, 0);
    // The freed region of 100 at offset 0 is the first that fits: 40 go to the request and the
    // other 60 stay free at offset 40.
    EXPECT_EQ(allocate(&a, 40), 0u);
    expect_regions(a, {{0, 40, false}, {40, 60, true}, {100, 50, false}});
    // 41 lies inside the free region that starts at 40; an offset that is not the start of a
    // region is not found.
    EXPECT_FALSE(arena_find(&a, 41).found);
    arena_fini(&a);
}

TEST(Arena, FreeingMergesWithFreeNeighbours) {
    Arena a;
    arena_init(&a);
    allocate(&a, 10);
    allocate(&a, 20);
    allocate(&a, 30);
    // Both neighbours are in use, so nothing merges. Freeing 0 next joins 10 + 20 = 30, and
    // freeing 30 after that joins the region in front of it, 30 + 30 = 60.
    free_at(&a, 10);
    expect_regions(a, {{0, 10, false}, {10, 20, true}, {30, 30, false}});
    free_at(&a, 0);
    expect_regions(a, {{0, 30, true}, {30, 30, false}});
    free_at(&a, 30);
    expect_regions(a, {{0, 60, true}});
    arena_fini(&a);
}

TEST(Arena, FreeingBeforeAFreeRegionMergesForward) {
    Arena a;
    arena_init(&a);
    allocate(&a, 10);
    allocate(&a, 20);
    allocate(&a, 30);
    free_at(&a, 30);
    // The region at 10 joins the free one behind it: 20 + 30 = 50.
    free_at(&a, 10);
    expect_regions(a, {{0, 10, false}, {10, 50, true}});
    arena_fini(&a);
}

TEST(Arena, AFreeLastRegionTooSmallIsEnlargedInPlace) {
    Arena a;
    arena_init(&a);
    allocate(&a, 100);
    allocate(&a, 50);
    free_at(&a, 100);
    EXPECT_EQ(arena_end(&a), 150u);
    // The free region at the end holds 50 and 80 are wanted. It grows where it is, so the offset
    // is 100 and not 150, and the end moves to 100 + 80 = 180.
    EXPECT_EQ(allocate(&a, 80), 100u);
    expect_regions(a, {{0, 100, false}, {100, 80, false}});
    EXPECT_EQ(arena_end(&a), 180u);
    arena_fini(&a);
}

// ---- Labels -----------------------------------------------------------------------------------------

class Labels : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pool_init(&ctx.label_pool, sizeof(Label_Private), 64, "Label", core::heap_allocator())); }
    // There is no guard here as for the pools above: pool_fini asserts that the pool is empty, so
    // each test has to destroy the labels it creates.
    void TearDown() override { pool_fini(&ctx.label_pool, core::heap_allocator()); }

    // Reads the texts anew on each call, because creating or destroying one label can rewrite the
    // content of others.
    std::vector<std::string> contents(const std::vector<Label_Private*>& labels) {
        std::vector<std::string> out;
        for (auto* l : labels) out.push_back(l->content);
        return out;
    }

    Context ctx;
};

TEST_F(Labels, EqualTextsOfOneKindAreNumberedAndRenumberedOnDestroy) {
    auto* a = create_label(&ctx, "Height", Handle_Type::TEXTURE_2D);
    EXPECT_EQ(contents({a}), (std::vector<std::string>{"Height"}));
    // The second label of the same text and kind also renames the first, from "Height" to "Height
    // (0)".
    auto* b = create_label(&ctx, "Height", Handle_Type::TEXTURE_2D);
    EXPECT_EQ(contents({a, b}), (std::vector<std::string>{"Height (0)", "Height (1)"}));
    auto* c = create_label(&ctx, "Height", Handle_Type::TEXTURE_2D);
    EXPECT_EQ(contents({a, b, c}), (std::vector<std::string>{"Height (0)", "Height (1)", "Height (2)"}));
    // With a gone, b moves from 1 to 0 and c from 1 above it to 1, so the numbers stay without
    // gaps. A label left on its own loses its number again.
    destroy_label(a);
    EXPECT_EQ(contents({b, c}), (std::vector<std::string>{"Height (0)", "Height (1)"}));
    EXPECT_EQ(b->index, 0);
    EXPECT_EQ(c->index, 1);
    destroy_label(b);
    EXPECT_EQ(c->content, "Height");
    EXPECT_EQ(c->index, 0);
    destroy_label(c);
    EXPECT_TRUE(ctx.labels.empty());
    EXPECT_EQ(pool_count(&ctx.label_pool), 0);
}

TEST_F(Labels, DifferentKindsKeepThePlainText) {
    auto* t = create_label(&ctx, "Blur", Handle_Type::TIMER);
    auto* p = create_label(&ctx, "Blur", Handle_Type::PROGRAM);
    EXPECT_EQ(t->content, "Blur");
    EXPECT_EQ(p->content, "Blur");
    destroy_label(t);
    destroy_label(p);
}

TEST_F(Labels, ATextIsForgottenWithItsLastLabel) {
    auto* a = create_label(&ctx, "Swapchain", Handle_Type::TARGET);
    destroy_label(a);
    // The entry for the text goes with its last label, so the same text starts again without a
    // number.
    EXPECT_TRUE(ctx.labels.empty());
    auto* b = create_label(&ctx, "Swapchain", Handle_Type::TARGET);
    EXPECT_EQ(b->content, "Swapchain");
    destroy_label(b);
    destroy_label(nullptr);  // accepted, does nothing
}

TEST_F(Labels, EmptyTextsAreNumberedToo) {
    auto* a = create_label(&ctx, "", Handle_Type::HEAP);
    EXPECT_EQ(a->content, "");
    auto* b = create_label(&ctx, "", Handle_Type::HEAP);
    // The suffix is a blank and the number in parentheses, appended even when there is no text in
    // front of it.
    EXPECT_EQ(a->content, " (0)");
    EXPECT_EQ(b->content, " (1)");
    destroy_label(b);
    destroy_label(a);
}

TEST_F(Labels, AFullLabelPoolLeavesTheObjectWithoutALabel) {
    std::vector<Label_Private*> all;
    for (int i = 0; i < 64; ++i) all.push_back(create_label(&ctx, "x", Handle_Type::TIMER));
    // The pool was made for 64 labels, so the 65th request gives null instead of failing an
    // assertion. The last label still reads "x (63)", so the refused request did not enter the
    // numbering.
    EXPECT_EQ(create_label(&ctx, "x", Handle_Type::TIMER), nullptr);
    EXPECT_EQ(all.back()->content, "x (63)");
    for (auto it = all.rbegin(); it != all.rend(); ++it) destroy_label(*it);
    EXPECT_TRUE(ctx.labels.empty());
}

}  // namespace

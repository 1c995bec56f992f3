/*
 * Exercises an arena that hands out zeroed, aligned memory from reserved blocks, both through its
 * direct calls and through the generic allocator interface. The arena's own fields show blocks
 * being added or given up, while patterns written into the memory and read back reveal an overlap
 * or a lost copy.
 */
#include "core/virtual_arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

bool all_zero(const void* memory, usize size) {
    const auto* bytes = static_cast<const u8*>(memory);
    for (usize i = 0; i < size; i++)
        if (bytes[i] != 0) return false;
    return true;
}

TEST(Virtual_Arena, GrowsPastTheFirstBlockWithAlignedZeroedMemory) {
    core::Virtual_Arena arena;
    ASSERT_EQ(core::virtual_arena_init(&arena, 64 * 1024), core::Virtual_Arena_Error::None);
    const usize first_reserved = arena.total_reserved;
    struct Case { usize size, alignment; };
    // The first block is asked for with 65536 bytes, too few for a 200000-byte request, and odd
    // sizes such as 1 and 3 can force padding before the next aligned one.
    const Case cases[] = {{1, 1}, {3, 2}, {100, 16}, {512 * 6, 64}, {40000, 4096}, {7, 8}, {200000, 64}};
    std::vector<void*> taken;
    for (int round = 0; round < 4; round++) {
        for (const Case& c : cases) {
            void* p = core::virtual_arena_alloc(&arena, c.size, c.alignment);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u) << c.size << " @" << c.alignment;
            // Earlier memory holds 0xAB by now, so a request overlapping it fails here; the final
            // pattern check alone would not notice, since every fill is the same.
            EXPECT_TRUE(all_zero(p, c.size));
            std::memset(p, 0xAB, c.size);  // writable to the last byte, and must not overlap the next
            taken.push_back(p);
        }
    }
    EXPECT_GT(arena.total_reserved, first_reserved);  // the 200000-byte requests needed blocks of their own
    EXPECT_NE(arena.first, arena.current);
    // Nothing handed out overlapped: every byte still holds its pattern.
    for (usize i = 0; i < taken.size(); i++) {
        const auto* bytes = static_cast<const u8*>(taken[i]);
        // Pointers were pushed in case order, so the index modulo 7 finds the size again: entry 9
        // is case 2, 100 bytes.
        const usize size = cases[i % std::size(cases)].size;
        EXPECT_EQ(bytes[0], 0xAB);
        EXPECT_EQ(bytes[size - 1], 0xAB);
    }
    core::virtual_arena_destroy(&arena);
    EXPECT_EQ(arena.first, nullptr);
    EXPECT_EQ(arena.total_reserved, 0u);
    EXPECT_EQ(arena.total_used, 0u);
    // A destroyed arena serves again.
    EXPECT_NE(core::virtual_arena_alloc(&arena, 32, 0), nullptr);
    core::virtual_arena_destroy(&arena);
}

TEST(Virtual_Arena, CreationFailureIsAResult) {
    core::Virtual_Arena arena;
    EXPECT_EQ(core::virtual_arena_init(&arena, usize(1) << 62), core::Virtual_Arena_Error::Out_Of_Memory);
    EXPECT_EQ(arena.first, nullptr);
    // This close to SIZE_MAX, adding padding or bookkeeping could wrap to a small number; the
    // result has to be null instead.
    EXPECT_EQ(core::virtual_arena_alloc(&arena, SIZE_MAX - 8, 8), nullptr);
    EXPECT_EQ(core::virtual_arena_alloc(&arena, 8, 3), nullptr);  // not a power of two
}

TEST(Virtual_Arena, AllocatorResizesTheLatestInPlaceAndCopiesOthers) {
    core::Virtual_Arena arena;
    ASSERT_EQ(core::virtual_arena_init(&arena, 64 * 1024), core::Virtual_Arena_Error::None);
    core::Allocator a = core::virtual_arena_allocator(&arena);
    auto* first = static_cast<u8*>(core::mem_alloc(16, 8, a));
    std::memset(first, 1, 16);
    auto* grown = static_cast<u8*>(core::mem_resize(first, 16, 10000, 8, a));
    EXPECT_EQ(grown, first);  // latest allocation: grown where it stands, across pages
    EXPECT_EQ(grown[15], 1);
    EXPECT_TRUE(all_zero(grown + 16, 10000 - 16));
    auto* other = static_cast<u8*>(core::mem_alloc(8, 8, a));
    // 10000 and 20000 bytes fit together in 64 KiB, so the move is due to `other` having been
    // allocated since, not to lack of room.
    auto* moved = static_cast<u8*>(core::mem_resize(grown, 10000, 20000, 8, a));
    EXPECT_NE(moved, grown);  // no longer the latest: copied
    EXPECT_EQ(moved[0], 1);
    EXPECT_EQ(moved[15], 1);
    EXPECT_TRUE(all_zero(moved + 16, 20000 - 16));
    EXPECT_NE(other, nullptr);
    // Freeing through the allocator empties the arena itself, so no destroy follows.
    core::mem_free_all(a);
    EXPECT_EQ(arena.first, nullptr);
}

TEST(Virtual_Arena, ThreadsAllocateConcurrently) {
    core::Virtual_Arena arena;
    ASSERT_EQ(core::virtual_arena_init(&arena, 16 * 1024), core::Virtual_Arena_Error::None);
    // 4 * 2000 * 24 = 192000 bytes against an initial 16 KiB makes the arena grow while the
    // threads compete.
    constexpr int threads = 4, per_thread = 2000;
    std::vector<std::vector<u32*>> taken(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++)
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; i++) {
                auto* p = static_cast<u32*>(core::virtual_arena_alloc(&arena, 24, 8));
                // A thread that stops early leaves a short list, which the size check after the
                // joins reports.
                if (!p) return;
                p[0] = u32(t);
                p[5] = u32(i);
                taken[t].push_back(p);
            }
        });
    for (auto& w : workers) w.join();
    for (int t = 0; t < threads; t++) {
        ASSERT_EQ(taken[t].size(), usize(per_thread));
        for (int i = 0; i < per_thread; i++) {
            EXPECT_EQ(taken[t][i][0], u32(t));
            EXPECT_EQ(taken[t][i][5], u32(i));
        }
    }
    core::virtual_arena_destroy(&arena);
}

}  // namespace

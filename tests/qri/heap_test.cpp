// Heaps and buffers: heap sizing, buffer placement by flags, growth with copies and the successor chain.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "frame_fixtures.h"

namespace {

using namespace qri;
using qri_test::live;
using qri_test::Objects;
using qri_test::Started_Context;
using qri_test::Trace_Backend;
using qri_test::Traced_Context;

constexpr u64 MiB = 1024 * 1024;
constexpr u64 GiB = 1024 * MiB;

TEST(Heap, SizesArePowersOfTwoFrom4MiBTo2GiB) {
    struct Case {
        u64 requested, size;
    };
    const Case cases[] = {{0, 4 * MiB},       {1, 4 * MiB},       {4194304, 4 * MiB}, {4194305, 8 * MiB},
                          {100 * MiB, 128 * MiB}, {2147483648, 2 * GiB}, {2147483649, 0}};
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.requested);
        EXPECT_EQ(heap_size_for(k.requested), k.size);
        const u64 heap_bytes = ctx->heap_bytes[0];
        ctx->mutex.lock();
        Heap* heap = create_heap(ctx, 0, k.requested);
        if (heap) destroy_heap(heap);
        ctx->mutex.unlock();
        ASSERT_EQ(heap != nullptr, k.size != 0);
        if (heap) {
            EXPECT_EQ(heap->size, k.size);
            EXPECT_EQ(ctx->heap_bytes[0], heap_bytes + k.size);
            execute(ctx);
        }
        EXPECT_EQ(ctx->heap_bytes[0], heap_bytes);
    }
}

TEST(Heap, TheBeltHeapIsDedicatedAndSizedBeyondTheBelt) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Heap* heap = ctx->belt.heap;
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(heap->flags, HEAP_DEDICATED);
    EXPECT_EQ(heap->size, 256 * MiB);
    // Heaps are labelled with the empty text, numbered like every repeated label: the debug items'
    // heap is the second.
    EXPECT_EQ(label_text(heap->label), " (0)");
    EXPECT_EQ(label_text(ctx->debug.buffer->heap->label), " (1)");
    ASSERT_NE(ctx->belt.buffer, nullptr);
    EXPECT_EQ(ctx->belt.buffer->heap, heap);
    EXPECT_EQ(ctx->belt.buffer->offset, 0u);
    EXPECT_EQ(ctx->belt.buffer->size, BELT_LENGTH);
    EXPECT_EQ(ctx->belt.length, 201326592u);
    // Besides the belt, the debug items hold a 2 MiB buffer in a heap of its own.
    EXPECT_EQ(ctx->heap_bytes[0], 256 * MiB + 4 * MiB);
    EXPECT_EQ(ctx->buffer_bytes[0], 192 * MiB + DEBUG_BUFFER_BYTES);
    EXPECT_NE(ctx->debug.buffer->heap, heap);
}

TEST(Buffer, SizesRoundUpTo256AndFlagsChooseTheHeap) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    const u64 buffer_bytes = ctx->buffer_bytes[0];

    Buffer* one = create_buffer(ctx, 0, 1);
    Buffer* two = create_buffer(ctx, 0, 256);
    Buffer* three = create_buffer(ctx, 0, 512);
    ASSERT_TRUE(one && two && three);
    EXPECT_EQ(one->size, 256u);
    EXPECT_EQ(one->requested_size, 1u);
    EXPECT_EQ(three->size, 512u);
    EXPECT_EQ(one->heap, two->heap);
    EXPECT_EQ(one->offset, 0u);
    EXPECT_EQ(two->offset, 256u);
    EXPECT_EQ(three->offset, 512u);
    EXPECT_NE(one->heap, ctx->belt.heap);
    EXPECT_EQ(one->heap->size, 4 * MiB);
    EXPECT_EQ(ctx->buffer_bytes[0], buffer_bytes + 1024);

    Buffer* geometry = create_buffer(ctx, HEAP_GEOMETRY, 64);
    Buffer* dedicated_a = create_buffer(ctx, HEAP_DEDICATED, 64);
    Buffer* dedicated_b = create_buffer(ctx, HEAP_DEDICATED, 64);
    EXPECT_NE(geometry->heap, one->heap);
    EXPECT_NE(dedicated_a->heap, dedicated_b->heap);
    EXPECT_NE(dedicated_a->heap, ctx->belt.heap);
    EXPECT_EQ(dedicated_a->heap->flags, HEAP_DEDICATED);
    EXPECT_EQ(live(ctx->heap_pool), 6);  // with the belt's and the debug items' heaps

    // An empty buffer still takes a range of its own, so releasing it cannot free a neighbour's.
    Buffer* empty = create_buffer(ctx, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 256u);
    EXPECT_EQ(empty->offset, 1024u);
    destroy_buffer(empty);
    Arena_Position at = arena_find(&three->heap->arena, 512);
    ASSERT_TRUE(at.found);
    EXPECT_EQ(three->heap->arena.regions[(usize)at.index].free, 0);

    // A freed range is reused first, and heaps stay when they become empty.
    destroy_buffer(one);
    Buffer* again = create_buffer(ctx, 0, 200);
    EXPECT_EQ(again->offset, 0u);
    EXPECT_EQ(again->heap, two->heap);
    for (Buffer* b : {again, two, three, geometry, dedicated_a, dedicated_b}) destroy_buffer(b);
    EXPECT_EQ(ctx->buffer_bytes[0], buffer_bytes);
    EXPECT_EQ(live(ctx->heap_pool), 6);
    EXPECT_EQ(live(ctx->buffer_pool), 2);  // the belt's and the debug items'
}

// The heap a dispatch's first buffer named when the backend saw the dispatch, in submission order.
struct Heap_Watch {
    static inline std::vector<const Heap*> seen;
    static void on_submit(Command_Buffer* buffer) {
        walk_commands(*buffer, [](Command_Header* h) {
            if (h->kind == Command_Kind::DISPATCH) seen.push_back(payload_as<Command_Dispatch>(h)->buffers[0].buffer->heap);
        });
    }
};

bool dispatch_with(Program* program, Buffer* buffer) {
    Buffer_Descriptor d{};
    d.buffer = buffer;
    d.access.access = VALUE_ACCESS_WRITE;
    d.length = buffer->requested_size;
    return dispatch(program, {&d, 1}, {}, {}, {1, 1, 1});
}

TEST(Buffer, AFullHeapIsReplacedByALargerOneWithCopiesOfItsUsedRanges) {
    Traced_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    std::vector<Buffer*> full;
    for (int i = 0; i < 4; ++i) full.push_back(create_buffer(ctx, 0, MiB));  // fills the 4 MiB heap
    Heap* old = full[0]->heap;
    execute(ctx);
    Trace_Backend::submitted.clear();
    const u64 heap_bytes = ctx->heap_bytes[0];

    Buffer* extra = create_buffer(ctx, 0, MiB);
    ASSERT_NE(extra, nullptr);
    Heap* grown = extra->heap;
    EXPECT_NE(grown, old);
    EXPECT_EQ(grown->size, 8 * MiB);
    EXPECT_EQ(extra->offset, 4 * MiB);
    EXPECT_EQ(old->successor, grown);
    EXPECT_EQ(current_heap(full[0]->heap), grown);
    EXPECT_EQ(ctx->command_buffers.size(), 2u);  // commands from now on address the new heap
    EXPECT_EQ(ctx->stat_blits[0], 4u);
    // The new heap took over the old one's ranges.
    EXPECT_TRUE(old->arena.regions.empty());
    EXPECT_EQ(arena_end(&grown->arena), 5 * MiB);

    std::vector<Command_Header*> copies;
    walk_commands(ctx->command_buffers[0], [&](Command_Header* h) {
        if (h->kind == Command_Kind::BLIT) copies.push_back(h);
    });
    ASSERT_EQ(copies.size(), 4u);
    for (usize i = 0; i < copies.size(); ++i) {
        auto* blit = payload_as<Command_Blit>(copies[i]);
        EXPECT_EQ(blit->src.handle, old);
        EXPECT_EQ(blit->dst.handle, grown);
        EXPECT_EQ(blit->src_region.tag, Region_Tag::HEAP_SUBREGION);
        EXPECT_EQ(blit->src_region.heap_subregion.offset, i * MiB);
        EXPECT_EQ(blit->src_region.heap_subregion.suboffset, 0u);
        EXPECT_EQ(blit->src_region.heap_subregion.length, MiB);
        EXPECT_EQ(blit->dst_region.heap_subregion.offset, i * MiB);
        EXPECT_EQ(blit->data.tag, 0u);
    }

    execute(ctx);
    // The copies end the first buffer; the old heap's Destroy opens the second.
    ASSERT_EQ(Trace_Backend::submitted.size(), 2u);
    EXPECT_EQ(Trace_Backend::submitted[0],
              (std::vector<Command_Kind>{Command_Kind::INITIALIZE, Command_Kind::BLIT, Command_Kind::BLIT,
                                         Command_Kind::BLIT, Command_Kind::BLIT}));
    EXPECT_EQ(Trace_Backend::submitted[1], std::vector<Command_Kind>{Command_Kind::DESTROY});
    for (Buffer* b : full) EXPECT_EQ(b->heap, grown);
    EXPECT_EQ(ctx->heap_bytes[0], heap_bytes - 4 * MiB + 8 * MiB);
    EXPECT_EQ(ctx->command_buffers.size(), 1u);
    EXPECT_EQ(live(ctx->heap_pool), 3);  // the belt's, the debug items' and the grown one

    destroy_buffer(full[1]);  // found through the chain and given back to the grown heap
    Buffer* reused = create_buffer(ctx, 0, MiB);
    EXPECT_EQ(reused->offset, MiB);
    EXPECT_EQ(reused->heap, grown);
    for (Buffer* b : {full[0], full[2], full[3], extra, reused}) destroy_buffer(b);
}

// An allocator that refuses command-buffer storage and serves everything else from the heap.
void* no_command_buffers(void*, core::Allocator_Mode mode, usize size, usize alignment, void* old, usize old_size) {
    if (mode == core::Allocator_Mode::Alloc && size == (usize)COMMAND_BUFFER_SIZE) return nullptr;
    core::Allocator heap = core::heap_allocator();
    return heap.procedure(heap.data, mode, size, alignment, old, old_size);
}

TEST(Buffer, AGrowthThatCannotStartItsCommandBufferKeepsTheOldHeap) {
    Traced_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    std::vector<Buffer*> full;
    for (int i = 0; i < 4; ++i) full.push_back(create_buffer(ctx, 0, MiB));
    Heap* heap = full[0]->heap;
    execute(ctx);
    const i64 heaps = live(ctx->heap_pool);

    core::Allocator saved = core::context().allocator;
    core::context().allocator = core::Allocator{no_command_buffers, nullptr};
    Buffer* extra = create_buffer(ctx, 0, MiB);
    core::context().allocator = saved;
    EXPECT_EQ(extra, nullptr);
    // The heap that holds every buffer was never queued for release, and keeps their ranges.
    EXPECT_TRUE(ctx->destroyed.empty() || ctx->destroyed.back().handle != heap);
    for (const Resource& r : ctx->destroyed) EXPECT_NE(r.handle, heap);
    EXPECT_EQ(heap->successor, nullptr);
    EXPECT_EQ(arena_end(&heap->arena) >= 4 * MiB, true);
    EXPECT_EQ(live(ctx->buffer_pool), 6);  // with the belt's and the debug items'
    ASSERT_EQ(ctx->command_buffers.size(), 1u);  // recording goes on in the current buffer
    EXPECT_EQ(ctx->destroyed.size(), 1u);         // the heap made for the growth, to be released

    execute(ctx);
    EXPECT_EQ(live(ctx->heap_pool), heaps);
    for (Buffer* b : full) EXPECT_EQ(b->heap, heap);
    // Recording works again, and so does the growth.
    Buffer* later = create_buffer(ctx, 0, MiB);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->heap->size, 8 * MiB);
    execute(ctx);
    for (Buffer* b : full) EXPECT_EQ(b->heap, later->heap);
    for (Buffer* b : full) destroy_buffer(b);
    destroy_buffer(later);
}

TEST(Buffer, AfterTwoGrowthsInOneFrameEachCommandBufferSeesTheHeapOfItsTime) {
    Traced_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Objects objects(ctx);
    Program* program = objects.program(Program_Kind::COMPUTE);
    Heap_Watch::seen.clear();
    Trace_Backend::on_submit = Heap_Watch::on_submit;

    Buffer* data = create_buffer(ctx, 0, 256);
    Heap* h0 = data->heap;
    ASSERT_TRUE(dispatch_with(program, data));  // before any growth: h0
    Buffer* big = create_buffer(ctx, 0, 4 * MiB);  // h0 (4 MiB) -> h1 (8 MiB)
    Heap* h1 = big->heap;
    ASSERT_TRUE(dispatch_with(program, data));  // between the growths: h1
    Buffer* bigger = create_buffer(ctx, 0, 8 * MiB);  // h1 -> h2 (16 MiB)
    Heap* h2 = bigger->heap;
    ASSERT_TRUE(dispatch_with(program, data));  // after both: h2
    ASSERT_EQ(ctx->command_buffers.size(), 3u);
    EXPECT_EQ(h0->successor, h1);
    EXPECT_EQ(h1->successor, h2);
    EXPECT_EQ(h2->size, 16 * MiB);

    execute(ctx);
    // Each dispatch reads the heap that held the data when it was recorded; the copies at the end of
    // each buffer carry the data on to the next heap, so nothing written is lost.
    EXPECT_EQ(Heap_Watch::seen, (std::vector<const Heap*>{h0, h1, h2}));
    EXPECT_EQ(data->heap, h2);
    EXPECT_EQ(big->heap, h2);
    EXPECT_EQ(live(ctx->heap_pool), 3);
    Trace_Backend::on_submit = nullptr;
    for (Buffer* b : {data, big, bigger}) destroy_buffer(b);
}

// A buffer made before a growth lives in the grown heap afterwards (its bytes were copied there and
// the old heap is destroyed when the new command buffer starts): an upload recorded after the growth
// must name the grown heap, or the GPU writes into a heap that no longer exists.
TEST(Buffer, AnUploadRecordedAfterAGrowthNamesTheHeapTheBufferGrewInto) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Buffer* data = create_buffer(ctx, 0, 256);
    ASSERT_NE(data, nullptr);
    Heap* h0 = data->heap;
    Buffer* big = create_buffer(ctx, 0, 4 * MiB);  // h0 (4 MiB) -> h1 (8 MiB)
    ASSERT_NE(big, nullptr);
    Heap* h1 = big->heap;
    ASSERT_EQ(h0->successor, h1);
    EXPECT_EQ(data->heap, h0) << "not moved on before the growth's buffer is submitted";

    const Transfer_Memory m = create_buffer_transfer(data);
    ASSERT_NE(m.transfer, nullptr);
    const Transfer_Result r = upload_buffer(data, m.transfer);
    ASSERT_TRUE(r.ok);
    std::vector<const void*> uploaded_to;
    walk_commands(ctx->command_buffers.back(), [&](Command_Header* h) {
        if (h->kind == Command_Kind::UPLOAD) uploaded_to.push_back(payload_as<Command_Transfer>(h)->resource.handle);
    });
    EXPECT_EQ(uploaded_to, (std::vector<const void*>{h1}));
    execute(ctx);
    EXPECT_EQ(data->heap, h1);
    for (Buffer* b : {data, big}) destroy_buffer(b);
}

TEST(Buffer, ABufferThatWouldEndPast2GiBGetsAHeapOfItsOwn) {
    Started_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    Buffer* large = create_buffer(ctx, 0, 1536 * MiB);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(large->heap->size, 2 * GiB);
    Buffer* next = create_buffer(ctx, 0, GiB);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next->heap, large->heap);
    EXPECT_EQ(next->offset, 0u);
    EXPECT_EQ(next->heap->size, GiB);
    Arena_Position tried = arena_find(&large->heap->arena, 1536 * MiB);  // the range tried first went back
    ASSERT_TRUE(tried.found);
    EXPECT_EQ(large->heap->arena.regions[(usize)tried.index].free, 1);
    EXPECT_EQ(ctx->command_buffers.size(), 1u);  // no growth
    EXPECT_EQ(create_buffer(ctx, 0, 2 * GiB + 1), nullptr);
    destroy_buffer(next);
    destroy_buffer(large);
}

TEST(Buffer, AFullBufferPoolFailsBeforeAnyHeapIsReplaced) {
    Traced_Context c;
    ASSERT_TRUE(c.ok);
    Context* ctx = c.get();
    // Fill the pool (the belt and the debug items hold a slot each) and the 4 MiB heap at the same time.
    std::vector<Buffer*> buffers;
    for (int i = 0; i < 509; ++i) buffers.push_back(create_buffer(ctx, 0, 256));
    buffers.push_back(create_buffer(ctx, 0, 4 * MiB - 509 * 256));
    for (Buffer* b : buffers) ASSERT_NE(b, nullptr);
    Heap* heap = buffers[0]->heap;
    EXPECT_EQ(arena_end(&heap->arena), 4 * MiB);
    ASSERT_EQ(live(ctx->buffer_pool), 512);
    execute(ctx);
    const u64 heap_bytes = ctx->heap_bytes[0];

    EXPECT_EQ(create_buffer(ctx, 0, 256), nullptr);
    EXPECT_EQ(heap->successor, nullptr);
    EXPECT_EQ(live(ctx->heap_pool), 3);
    EXPECT_EQ(ctx->heap_bytes[0], heap_bytes);
    EXPECT_EQ(ctx->stat_blits[0], 0u);
    EXPECT_EQ(ctx->command_buffers.size(), 1u);
    EXPECT_EQ(arena_end(&heap->arena), 4 * MiB);
    execute(ctx);
    for (Buffer* b : buffers) EXPECT_EQ(b->heap, heap);
    for (Buffer* b : buffers) destroy_buffer(b);
}

}  // namespace

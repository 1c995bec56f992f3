/*
 * Creates, replaces and releases heaps held in the context's pool, keeping the context's byte
 * total in step. Creation and destruction go through recorded commands, while
 * release_heap_unlocked does the actual teardown. A replaced heap points to its successor, and
 * replaced_in holds buffers back until the command buffer that made the replacement has been
 * handled.
 */
#include "qri/heap.h"

#include <cstring>
#include <new>

#include "qri/context.h"
#include "qri/texture.h"

namespace qri {

u64 heap_size_for(u64 requested) {
    u64 size = HEAP_MIN_SIZE;
    // A request of 5 MiB gives 8 MiB; one of 3 GiB doubles past 2 GiB to 4 GiB and returns 0.
    while (size < requested) {
        size *= 2;
        if (size > HEAP_MAX_SIZE) return 0;
    }
    return size;
}

Heap* create_heap(Context* ctx, u8 flags, u64 requested, const std::source_location& loc) {
    u64 size = heap_size_for(requested);
    if (size == 0) return nullptr;
    void* slot = pool_allocate(&ctx->heap_pool);
    if (!slot) return nullptr;
    std::memset(slot, 0, (usize)ctx->heap_pool.size);
    auto* heap = new (slot) Heap{};
    heap->ctx = ctx;
    heap->flags = flags;
    heap->size = size;
    heap->label = create_label(ctx, "", Handle_Type::HEAP);
    heap->location = make_location(loc);
    arena_init(&heap->arena);
    ctx->heap_bytes[0] += size;

    auto* cmd = reserve<Command_Initialize>(ctx, Command_Kind::INITIALIZE, loc);
    if (!cmd) {
        // Label, arena and byte count are already set up at this point, so the regular release
        // undoes all of them.
        release_heap_unlocked(ctx, heap);
        return nullptr;
    }
    cmd->resource = Resource::of(heap);
    ctx->stat_initializations[0]++;
    return heap;
}

bool destroy_heap(Heap* heap, const std::source_location& loc) {
    return queue_destruction_unlocked(heap->ctx, Resource::of(heap), loc);
}

Heap* current_heap(Heap* heap) {
    while (heap && heap->successor) heap = heap->successor;
    return heap;
}

void resolve_heap_successors(Context* ctx, const Command_Buffer& submitted) {
    bool any = false;
    pool_iterate(&ctx->heap_pool, [&](void* slot) {
        auto* heap = static_cast<Heap*>(slot);
        if (heap->successor && heap->replaced_in && heap->replaced_in == submitted.data) {
            heap->replaced_in = nullptr;
            any = true;
        }
    });
    if (!any) return;
    pool_iterate(&ctx->buffer_pool, [](void* slot) {
        auto* buffer = static_cast<Buffer*>(slot);
        // Stops at a heap whose replacement is still pending: with A to B resolved and B to C not,
        // a buffer in A moves to B only.
        while (buffer->heap && buffer->heap->successor && !buffer->heap->replaced_in)
            buffer->heap = buffer->heap->successor;
    });
}

void release_heap_unlocked(Context* ctx, Heap* heap) {
    destroy_label(heap->label);
    arena_fini(&heap->arena);
    // The size has to be read before the destructor ends the heap's lifetime.
    ctx->heap_bytes[0] -= heap->size;
    heap->~Heap();
    pool_free(&ctx->heap_pool, heap);
}

}  // namespace qri

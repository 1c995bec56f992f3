/*
 * Places one buffer over the belt's own heap, gives it back, and steps a write offset through its
 * thirds. belt_init sets up what the other two functions work on, and belt_fini leaves the heap
 * alone.
 */
#include "qri/belt.h"

#include <cstring>
#include <new>

#include "qri/context.h"
#include "qri/heap.h"

namespace qri {

bool belt_init(Context* ctx, const std::source_location& loc) {
    Belt& belt = ctx->belt;
    belt.length = BELT_LENGTH;
    belt.frame = 0;
    belt.offset = 0;
    belt.heap = create_heap(ctx, HEAP_DEDICATED, belt.length, loc);
    if (!belt.heap) return false;
    void* slot = pool_allocate(&ctx->buffer_pool);
    if (!slot) return false;
    Arena_Allocation at = arena_allocate(&belt.heap->arena, belt.length);
    if (!at.ok) {
        // No range was reserved, so only the slot goes back; the heap stays in belt.heap.
        pool_free(&ctx->buffer_pool, slot);
        return false;
    }
    std::memset(slot, 0, sizeof(Buffer));
    auto* buffer = new (slot) Buffer{};
    buffer->ctx = ctx;
    buffer->heap = belt.heap;
    buffer->offset = at.offset;
    buffer->size = belt.length;
    buffer->requested_size = belt.length;
    ctx->buffer_bytes[0] += belt.length;
    belt.buffer = buffer;
    return true;
}

void belt_fini(Context* ctx) {
    Buffer* buffer = ctx->belt.buffer;
    if (!buffer) return;
    ctx->mutex.lock();
    ctx->buffer_bytes[0] -= buffer->size;
    if (Heap* heap = current_heap(buffer->heap)) {
        Arena_Position at = arena_find(&heap->arena, buffer->offset);
        if (at.found) arena_free(&heap->arena, at.index);
    }
    buffer->~Buffer();
    pool_free(&ctx->buffer_pool, buffer);
    // A later belt_fini then finds nil and returns instead of releasing the slot twice.
    ctx->belt.buffer = nullptr;
    ctx->mutex.unlock();
}

void belt_advance(Belt* belt) {
    belt->frame = (belt->frame + 1) % 3;
    // With 201326592 bytes a third is 67108864, so frame 2 starts at 134217728.
    belt->offset = (belt->length / 3) * belt->frame;
}

}  // namespace qri

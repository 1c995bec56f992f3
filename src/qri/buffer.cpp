#include "qri/buffer.h"

#include <cstring>
#include <limits>
#include <new>

#include "qri/context.h"
#include "qri/heap.h"

namespace qri {

namespace {

void give_back(Heap* heap, u64 offset) {
    Arena_Position at = arena_find(&heap->arena, offset);
    if (at.found) arena_free(&heap->arena, at.index);
}

// Replaces `old`, in which [offset, offset + rounded) is reserved past its end, by a heap large
// enough for that range. The used ranges before it are copied by Blit commands at the end of the
// current command buffer; a new command buffer then starts, so commands recorded from now on address
// the new heap. Nil (with the reservation given back) when the heap, a copy or the command buffer
// cannot be made.
Heap* grow_heap(Context* ctx, Heap* old, u64 offset, u64 rounded, const std::source_location& loc) {
    Heap* grown = create_heap(ctx, old->flags, offset + rounded, loc);
    if (!grown) {
        give_back(old, offset);
        return nullptr;
    }
    const u8* copies_in = ctx->command_buffers.back().data;
    for (const Arena_Region& region : old->arena.regions) {
        if (region.free || region.offset >= offset) continue;
        auto* blit = reserve<Command_Blit>(ctx, Command_Kind::BLIT, loc);
        if (!blit) {
            give_back(old, offset);
            destroy_heap(grown, loc);
            return nullptr;
        }
        blit->src = Resource::of(old);
        blit->dst = Resource::of(grown);
        blit->src_region = Resource_Region::of(Heap_Subregion{region.offset, 0, region.size});
        blit->dst_region = blit->src_region;
        ctx->stat_blits[0]++;
    }
    if (!push_command_buffer(ctx)) {
        // The growth is undone, so the element left without storage goes again: recording (the new
        // heap's Destroy first) goes on in the current buffer.
        if (!ctx->command_buffers.back().data) ctx->command_buffers.pop_back();
        give_back(old, offset);
        destroy_heap(grown, loc);
        return nullptr;
    }
    // The old heap's Destroy opens the new command buffer, after the copies; a growth that could not
    // start its command buffer has therefore never queued the heap that still holds every buffer.
    destroy_heap(old, loc);
    arena_fini(&grown->arena);
    grown->arena.regions = std::move(old->arena.regions);
    old->arena.regions.clear();
    old->successor = grown;
    old->replaced_in = copies_in;
    return grown;
}

}  // namespace

Buffer* create_buffer(Context* ctx, u8 flags, u64 size, const std::source_location& loc) {
    if (size > std::numeric_limits<u64>::max() - (BUFFER_ALIGNMENT - 1)) return nullptr;
    u64 rounded = (size + BUFFER_ALIGNMENT - 1) / BUFFER_ALIGNMENT * BUFFER_ALIGNMENT;
    // An empty range would share its offset with the next buffer's, and releasing one could then free
    // the other's range.
    if (rounded == 0) rounded = BUFFER_ALIGNMENT;

    ctx->mutex.lock();
    // The slot is taken first: once a heap has been replaced nothing may fail any more, since undoing
    // the replacement would release the heap that now holds every buffer of the old one.
    void* slot = pool_allocate(&ctx->buffer_pool);
    if (!slot) {
        ctx->mutex.unlock();
        return nullptr;
    }
    auto fail = [&]() -> Buffer* {
        pool_free(&ctx->buffer_pool, slot);
        ctx->mutex.unlock();
        return nullptr;
    };

    Heap* heap = nullptr;
    Heap* created = nullptr;
    if (!(flags & HEAP_DEDICATED)) {
        pool_iterate(&ctx->heap_pool, [&](void* s) {
            auto* h = static_cast<Heap*>(s);
            if (!heap && h != ctx->belt.heap && h->flags == flags && !h->successor) heap = h;
        });
    }
    if (!heap) {
        heap = create_heap(ctx, flags, rounded, loc);
        if (!heap) return fail();
        created = heap;
    }

    Arena_Allocation at = arena_allocate(&heap->arena, rounded);
    if (!at.ok) {
        if (created) destroy_heap(created, loc);
        return fail();
    }
    u64 offset = at.offset;

    if (offset + rounded > heap->size) {
        if (offset + rounded > HEAP_MAX_SIZE) {
            // A heap of its own for this buffer.
            give_back(heap, offset);
            Heap* own = create_heap(ctx, flags, rounded, loc);
            if (!own) return fail();
            at = arena_allocate(&own->arena, rounded);
            if (!at.ok) {
                destroy_heap(own, loc);
                return fail();
            }
            heap = own;
            offset = at.offset;
        } else {
            heap = grow_heap(ctx, heap, offset, rounded, loc);
            if (!heap) return fail();
        }
    }

    std::memset(slot, 0, sizeof(Buffer));
    auto* buffer = new (slot) Buffer{};
    buffer->ctx = ctx;
    buffer->heap = heap;
    buffer->offset = offset;
    buffer->size = rounded;
    buffer->requested_size = size;
    ctx->buffer_bytes[0] += rounded;
    ctx->mutex.unlock();
    return buffer;
}

void destroy_buffer(Buffer* buffer) {
    Context* ctx = buffer->ctx;
    ctx->mutex.lock();
    Heap* heap = current_heap(buffer->heap);
    ctx->buffer_bytes[0] -= buffer->size;
    if (heap) give_back(heap, buffer->offset);
    buffer->~Buffer();
    pool_free(&ctx->buffer_pool, buffer);
    ctx->mutex.unlock();
}

}  // namespace qri

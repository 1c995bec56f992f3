/*
 * Hands out ranges of CPU staging memory for uploads and downloads and records the commands that
 * move them. Creating a transfer carves a range out of a chunk in the context's staging heap; the
 * caller accesses those bytes, and the upload and download functions put a command for them into
 * the command buffer and return a promise. Release sets the transfer's size to 0 and gives the
 * range back, and a later collection frees the transfer's slot. The pools, chunks and counters
 * belong to the context and are shared under its mutex.
 */
#include "qri/staging.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "qri/context.h"
#include "qri/heap.h"
#include "qri/texture.h"

namespace qri {

namespace {

// Finds the range by its starting offset, so two live ranges of a chunk must not start at the same
// place. An offset the arena does not know is ignored.
void free_range(Staging_Node* node, u64 offset) {
    Arena_Position at = arena_find(&node->arena, offset);
    if (at.found) arena_free(&node->arena, at.index);
}

// The size of a new chunk: the average rounded up to whole MiB, grown by half until it holds `size`.
u64 new_chunk_size(const Staging_Heap* heap, u64 size) {
    f64 avg = heap->avg > 0 ? std::ceil(heap->avg) : 0;
    u64 d = avg >= 1.8e19 ? std::numeric_limits<u64>::max() : (u64)avg;
    d = d / STAGING_CHUNK_GRANULE * STAGING_CHUNK_GRANULE + (d % STAGING_CHUNK_GRANULE ? STAGING_CHUNK_GRANULE : 0);
    if (d == 0) d = STAGING_CHUNK_GRANULE;  // growing from 0 would never end
    // With an average of 4 MiB and a request of 10 MiB, d goes 4, 6, 9, 13.5 MiB, so a grown chunk
    // need not be a whole number of MiB. Once d * 3 could overflow, the request's own size is used
    // instead.
    while (d < size) {
        if (d > std::numeric_limits<u64>::max() / 3) return size;
        d = d * 3 / 2;
    }
    return d;
}

// Returns an empty result when the pool or the staging heap cannot serve the request; the slot
// then goes back to the pool, so nothing is left behind.
Transfer_Memory create_transfer(Context* ctx, u64 size) {
    ctx->mutex.lock();
    void* slot = pool_allocate(&ctx->transfer_pool);
    if (!slot) {
        ctx->mutex.unlock();
        return {};
    }
    std::memset(slot, 0, sizeof(Transfer));
    auto* transfer = new (slot) Transfer{};
    if (!staging_heap_allocate(transfer, size, ctx)) {
        transfer->~Transfer();
        pool_free(&ctx->transfer_pool, slot);
        ctx->mutex.unlock();
        return {};
    }
    ctx->mutex.unlock();
    // Reading the chunk after the unlock works because the new range counts as used, which keeps
    // staging_heap_gc from freeing the chunk. The bytes are not cleared.
    return {transfer, std::span<u8>(transfer->node->data + transfer->offset, (usize)size)};
}

// Shared body of the texture uploads and downloads; without a region it names level 0.
Transfer_Result record_transfer(Texture* texture, Transfer* transfer, Command_Kind kind,
                                const std::source_location& loc, const Resource_Region& region = Resource_Region::of(Texture_Region{0})) {
    Context* ctx = texture->ctx;
    ctx->mutex.lock();
    Promise promise = promise_create_unlocked(ctx);
    if (!promise) {
        ctx->mutex.unlock();
        return {};
    }
    // The promise comes first because it is easy to undo: if no command can be reserved it returns
    // to its pool, and the transfer keeps its previous promise.
    auto* cmd = reserve<Command_Transfer>(ctx, kind, loc);
    if (!cmd) {
        pool_free(&ctx->promise_pool, promise);
        ctx->mutex.unlock();
        return {};
    }
    cmd->transfer = transfer;
    cmd->resource = Resource::of(texture);
    cmd->region = region;
    transfer->promise = promise;
    u64 bytes = texture->level_count > 0 ? texture->levels[0].size : 0;
    if (kind == Command_Kind::UPLOAD) {
        ctx->stat_upload_bytes[0] += bytes;
        ctx->stat_uploads[0]++;
        // Only an upload changes the texture's content, so a download leaves its write serial
        // alone.
        note_texture_written(texture);
    } else {
        ctx->stat_download_bytes[0] += bytes;
        ctx->stat_downloads[0]++;
    }
    ctx->mutex.unlock();
    return {promise, true};
}

}  // namespace

// If memory runs out here the heap just stays without chunks, and the first allocation tries to
// make one. The average is set before the chunk is made because staging_chunk_init blends the
// chunk's size into it.
void staging_heap_init(Staging_Heap* heap) {
    heap->avg = (f64)STAGING_FIRST_CHUNK;
    heap->ema = STAGING_EMA;
    auto* node = new (std::nothrow) Staging_Node{};
    if (!node) return;
    if (!staging_chunk_init(node, heap, STAGING_FIRST_CHUNK)) delete node;
}

// Appends the node to the heap's list only after its memory was obtained, so on false the caller
// can delete the node without unlinking it.
bool staging_chunk_init(Staging_Node* node, Staging_Heap* heap, u64 size) {
    // Leaves room for rounding up to a multiple of 16 (100 bytes become 112) and keeps the size
    // within the signed data_len.
    if (size > (u64)std::numeric_limits<i64>::max() - 15) return false;
    // Not zeroed: pages of a chunk are touched only when transfers use them.
    void* data = std::aligned_alloc(16, (usize)((size + 15) / 16 * 16));
    if (!data) return false;
    arena_init(&node->arena);
    node->data = static_cast<u8*>(data);
    node->data_len = (i64)size;
    node->next = nullptr;
    node->prev = heap->tail;
    if (heap->tail) {
        heap->tail->next = node;
    } else {
        heap->head = node;
    }
    heap->tail = node;
    // Moving average of chunk sizes, from which new_chunk_size starts; one oversized request
    // shifts later chunks only by the weight ema.
    heap->avg = (1.0 - heap->ema) * heap->avg + heap->ema * (f64)size;
    return true;
}

void staging_chunk_fini(Staging_Node* node) {
    std::free(node->data);
    node->data = nullptr;
    node->data_len = 0;
    arena_fini(&node->arena);
}

// Frees chunks without a used range, from the tail backwards. Unless `all` is set the head
// survives even when empty, so one chunk stays ready. Chunks still in use stay in either case,
// since transfers point into them.
void staging_heap_gc(Staging_Heap* heap, bool all) {
    Staging_Node* node = heap->tail;
    while (node) {
        // Read now, because the node may be deleted below.
        Staging_Node* prev = node->prev;
        if (node == heap->head && !all) break;
        u64 used = 0;
        for (const Arena_Region& region : node->arena.regions) {
            if (!region.free) used += region.size;
        }
        if (used == 0) {
            if (node->prev) node->prev->next = node->next;
            if (node->next) node->next->prev = node->prev;
            if (heap->head == node) heap->head = node->next;
            if (heap->tail == node) heap->tail = node->prev;
            staging_chunk_fini(node);
            delete node;
        }
        node = prev;
    }
}

// Takes the first chunk from the head with room, else appends a new one. The caller holds the
// context mutex; on false the transfer is unchanged.
bool staging_heap_allocate(Transfer* transfer, u64 size, Context* ctx) {
    // A transfer of 0 bytes would look released from the start, and its empty range would share its
    // offset with the next transfer's.
    if (size == 0) return false;
    Staging_Heap* heap = &ctx->staging_heap;
    Staging_Node* found = nullptr;
    u64 offset = 0;
    for (Staging_Node* node = heap->head; node && !found; node = node->next) {
        // The arena is not told the chunk's length, so its answer is checked against data_len and
        // handed back if it does not fit. Testing the offset first keeps the subtraction from
        // wrapping.
        Arena_Allocation at = arena_allocate(&node->arena, size);
        if (!at.ok) continue;
        // Strictly below the end: a range ending exactly at the chunk's end is not placed there.
        if (at.offset < (u64)node->data_len && size < (u64)node->data_len - at.offset) {
            found = node;
            offset = at.offset;
        } else {
            free_range(node, at.offset);
        }
    }
    if (!found) {
        auto* node = new (std::nothrow) Staging_Node{};
        if (!node) return false;
        if (!staging_chunk_init(node, heap, new_chunk_size(heap, size))) {
            delete node;
            return false;
        }
        Arena_Allocation at = arena_allocate(&node->arena, size);
        if (!at.ok) return false;  // the empty chunk stays until the next collection
        found = node;
        offset = at.offset;
    }
    transfer->promise = nullptr;
    transfer->ctx = ctx;
    transfer->node = found;
    transfer->offset = offset;
    transfer->size.store(size);
    return true;
}

Transfer_Memory create_texture_transfer(Texture* texture) { return create_transfer(texture->ctx, texture->total_bytes); }

// Sized by the requested bytes, not the rounded buffer size, to match the region upload_buffer
// records: a 100-byte buffer occupies 256 bytes but moves 100.
Transfer_Memory create_buffer_transfer(Buffer* buffer) { return create_transfer(buffer->ctx, buffer->requested_size); }

// Empty once the transfer was released, as its range may already belong to another one.
std::span<u8> transfer_bytes(Transfer* transfer) {
    u64 size = transfer->size.load();
    if (size == 0 || !transfer->node) return {};
    return std::span<u8>(transfer->node->data + transfer->offset, (usize)size);
}

Transfer_Result upload_texture(Texture* texture, Transfer* transfer, const std::source_location& loc) {
    return record_transfer(texture, transfer, Command_Kind::UPLOAD, loc);
}

Transfer_Result download_texture(Texture* texture, Transfer* transfer, const std::source_location& loc) {
    return record_transfer(texture, transfer, Command_Kind::DOWNLOAD, loc);
}

Transfer_Result download_texture_region(Texture* texture, Transfer* transfer, const Texture_Subregion& region,
                                        const std::source_location& loc) {
    return record_transfer(texture, transfer, Command_Kind::DOWNLOAD, loc, Resource_Region::of(region));
}

Transfer_Result upload_buffer(Buffer* buffer, Transfer* transfer, const std::source_location& loc) {
    Context* ctx = buffer->ctx;
    ctx->mutex.lock();
    Promise promise = promise_create_unlocked(ctx);
    if (!promise) {
        ctx->mutex.unlock();
        return {};
    }
    auto* cmd = reserve<Command_Transfer>(ctx, Command_Kind::UPLOAD, loc);
    if (!cmd) {
        pool_free(&ctx->promise_pool, promise);
        ctx->mutex.unlock();
        return {};
    }
    cmd->transfer = transfer;
    // A heap that grew since the buffer was made holds its bytes now (the old one is destroyed).
    cmd->resource = Resource::of(current_heap(buffer->heap));
    cmd->region = Resource_Region::of(Heap_Subregion{buffer->offset, 0, buffer->requested_size});
    transfer->promise = promise;
    ctx->stat_upload_bytes[0] += buffer->requested_size;
    ctx->stat_uploads[0]++;
    ctx->mutex.unlock();
    return {promise, true};
}

void release_transfer(Transfer* transfer) {
    // The exchange lets only one caller go on. A second release would otherwise free whatever
    // transfer had since been placed at the same offset.
    if (transfer->size.exchange(0) == 0) return;
    Context* ctx = transfer->ctx;
    ctx->mutex.lock();
    if (transfer->node) free_range(transfer->node, transfer->offset);
    ctx->mutex.unlock();
}

// Frees the slots of released transfers, along with a promise that is neither pending nor
// consumed. A transfer that was never recorded has no promise and goes at once. No lock is taken
// here, while the other functions use these pools under the context mutex.
void collect_released_transfers(Context* ctx) {
    pool_iterate(&ctx->transfer_pool, [ctx](void* slot) {
        auto* transfer = static_cast<Transfer*>(slot);
        if (transfer->size.load() != 0) return;
        if (Promise promise = transfer->promise) {
            // A pending operation still reads or fills the transfer; a consumed promise is the
            // promise sweep's, which frees the transfer along with it.
            u8 state = promise->load();
            if (state == PENDING || state == CONSUMED) return;
            pool_free(&ctx->promise_pool, promise);
        }
        transfer->~Transfer();
        pool_free(&ctx->transfer_pool, transfer);
    });
}

}  // namespace qri

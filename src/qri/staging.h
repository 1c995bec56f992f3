#pragma once
// Staging memory and transfers. A transfer owns a byte range of CPU memory taken from the staging
// heap (a list of large chunks, each with an arena); an upload or download records a command that
// the backend carries out when it submits it, completing the promise it returns. Everything that
// touches the staging heap, the transfer and promise pools and the command buffers runs with the
// context mutex held; a transfer's `size` changes only by atomic exchange after creation.
#include <source_location>
#include <span>

#include "core/types.h"
#include "qri/promise.h"
#include "qri/resource.h"

namespace qri {

struct Context;

constexpr u64 STAGING_FIRST_CHUNK = 33554432;  // 32 MiB
constexpr u64 STAGING_CHUNK_GRANULE = 1048576;  // chunk sizes are whole MiB
constexpr f64 STAGING_EMA = 0.1;

// Sets the average chunk size to 32 MiB and the averaging factor to 0.1, then tries to make a first
// chunk of 32 MiB; when that fails the heap stays empty and chunks are made on demand.
void staging_heap_init(Staging_Heap* heap);

// Gives the node `size` bytes (16-byte aligned, not zeroed), an arena, a place at the tail of the list
// and a share of the average chunk size. False, with nothing changed, when the bytes cannot be
// allocated. Chunks come straight from the system heap, whichever thread makes them, and are freed by
// frame execution on the main thread.
bool staging_chunk_init(Staging_Node* node, Staging_Heap* heap, u64 size);
void staging_chunk_fini(Staging_Node* node);

// Frees every chunk that holds no used range, from the tail; the first chunk only when `all`.
void staging_heap_gc(Staging_Heap* heap, bool all);

// Places `size` bytes in the first chunk that holds them (a range may not end exactly at a chunk's
// end), else in a new chunk sized from the average. Fills the transfer's node, offset, size and
// context and clears its promise. The caller holds the context mutex.
bool staging_heap_allocate(Transfer* transfer, u64 size, Context* ctx);

struct Transfer_Memory {
    Transfer* transfer = nullptr;
    std::span<u8> bytes;  // what an upload reads and a download fills
};

// A transfer sized for all levels of the texture, or for the buffer's requested size. Nil and an
// empty span when no transfer slot or staging memory is left, or the size is 0.
Transfer_Memory create_texture_transfer(Texture* texture);
Transfer_Memory create_buffer_transfer(Buffer* buffer);

// The transfer's bytes; empty once they were released.
std::span<u8> transfer_bytes(Transfer* transfer);

struct Transfer_Result {
    Promise promise = nullptr;
    bool ok = false;
};

// Records an UPLOAD (the transfer's bytes into level 0) or a DOWNLOAD (level 0 into the transfer's
// bytes) and returns the promise the backend completes. Nil and false when no promise slot is left or
// the command does not fit.
Transfer_Result upload_texture(Texture* texture, Transfer* transfer,
                               const std::source_location& loc = std::source_location::current());
Transfer_Result download_texture(Texture* texture, Transfer* transfer,
                                 const std::source_location& loc = std::source_location::current());

// Records a DOWNLOAD of a sub-region of one level: its texels land in the transfer's bytes where the
// whole level's layout puts them (the level's offset, whole rows of the level). Nil and false as above.
Transfer_Result download_texture_region(Texture* texture, Transfer* transfer, const Texture_Subregion& region,
                                        const std::source_location& loc = std::source_location::current());

// Records an UPLOAD of the transfer's bytes (the buffer's requested size) into the buffer's range of
// its heap and returns the promise the backend completes. Nil and false when no promise slot is left
// or the command does not fit (the promise slot is given back).
Transfer_Result upload_buffer(Buffer* buffer, Transfer* transfer,
                              const std::source_location& loc = std::source_location::current());

// Gives the transfer's staging bytes back early (a second call does nothing). The transfer and its
// promise are reclaimed by a later frame execution once the backend no longer uses them; the caller
// must not poll the promise afterwards.
void release_transfer(Transfer* transfer);

// Frame execution: frees every transfer whose bytes were released and that no pending operation uses
// any more (no promise, or one the backend has completed), with its promise. Transfers whose promise
// is still PENDING stay until the backend completes it; consumed ones are left to the promise sweep.
// The caller holds the context mutex.
void collect_released_transfers(Context* ctx);

}  // namespace qri

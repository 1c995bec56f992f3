#pragma once
// GPU heaps: power-of-two memory objects from 4 MiB to 2 GiB whose arena hands out the byte ranges of
// buffers. A heap that runs out of room is replaced by a larger one (its used ranges copied on the
// GPU by Blit commands), so buffers never move to another offset. Heaps are backend objects: creation
// records an Initialize command, destruction a Destroy command, and frame execution releases them.
#include <source_location>

#include "core/types.h"
#include "qri/resource.h"

namespace qri {

struct Context;
struct Command_Buffer;

// Placement flags of heaps and buffers; buffers share a heap only when their flags are equal.
enum Heap_Flag : u8 {
    HEAP_GEOMETRY = 1,   // long-lived geometry, kept apart from other buffers
    HEAP_DEDICATED = 2,  // never chosen for another buffer
    HEAP_HOST = 4,       // host-resident storage
};

constexpr u64 HEAP_MIN_SIZE = 4194304;     // 4 MiB
constexpr u64 HEAP_MAX_SIZE = 2147483648;  // 2 GiB

// The size a heap request gets: 4 MiB, doubled until it holds the request; 0 above 2 GiB.
u64 heap_size_for(u64 requested);

// Creates a heap of heap_size_for(requested) bytes with an empty arena, labelled with the empty text,
// and records its Initialize command. Nil when the size exceeds 2 GiB, the pool is full or the
// command does not fit (then nothing is left behind). The caller holds the context mutex.
Heap* create_heap(Context* ctx, u8 flags, u64 requested, const std::source_location& loc = std::source_location::current());

// Records a Destroy command and queues the heap for release by the next execution; false when the
// command does not fit (the heap then stays alive). The caller holds the context mutex.
bool destroy_heap(Heap* heap, const std::source_location& loc = std::source_location::current());

// The last heap of the successor chain: the one that holds the heap's buffers now.
Heap* current_heap(Heap* heap);

// Called by frame execution after each command buffer (submitted or skipped): heaps replaced at the
// end of that buffer become visible, and every buffer placed in such a heap moves on along the chain
// one replacement at a time, so commands in later buffers address the heap that was current when
// they were recorded. The caller holds the context mutex.
void resolve_heap_successors(Context* ctx, const Command_Buffer& submitted);

// Releases a heap whose Destroy command the backend has seen: label, arena, bytes, slot.
void release_heap_unlocked(Context* ctx, Heap* heap);

}  // namespace qri

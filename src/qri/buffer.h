#pragma once
// Buffers: byte ranges of GPU heaps, placed by flags (see qri/heap.h). A buffer costs no backend
// command: it is made and released at once, under the context mutex, from any thread.
#include <source_location>

#include "core/types.h"
#include "qri/resource.h"

namespace qri {

struct Context;

// Every buffer offset and size is a multiple of this.
constexpr u64 BUFFER_ALIGNMENT = 256;

// A buffer of `size` bytes (its `size` rounded up to a multiple of 256, at least 256) in the first
// current heap with equal flags, or in a new heap (always a new one for HEAP_DEDICATED). A heap that
// is too small is replaced by a larger one; a buffer that would end past 2 GiB gets a heap of its
// own. Nil on any failure, with pools, arenas and counters as before (a heap made by the failing call
// may stay queued for destruction).
Buffer* create_buffer(Context* ctx, u8 flags, u64 size, const std::source_location& loc = std::source_location::current());

// Gives the buffer's range back to its current heap and frees the buffer at once. Heaps are kept
// when they become empty.
void destroy_buffer(Buffer* buffer);

}  // namespace qri

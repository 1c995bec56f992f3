#pragma once
// A growing arena over reserved virtual memory. Each block is reserved whole from the operating
// system and committed page by page as it fills, so a large minimum block costs address space, not
// memory. Unlike `Arena` (the per-thread temporary allocator) it has its own lock, so worker threads
// may allocate from one arena at once, and it is released in one step by `virtual_arena_destroy`.
// Memory handed out is zeroed; single frees are no-ops.
#include <mutex>

#include "core/context.h"
#include "core/types.h"

namespace core {

struct Virtual_Arena {
    struct Block;
    Block* first = nullptr;    // blocks in the order they were made
    Block* current = nullptr;  // the block allocations come from
    usize minimum_block_size = 0;
    usize total_used = 0;      // bytes handed out, padding included
    usize total_reserved = 0;  // address space of all blocks
    std::mutex mutex;
};

enum class Virtual_Arena_Error : u8 { None, Out_Of_Memory };

// Reserves the first block of at least `minimum_block_size` bytes (rounded up to whole pages).
// Failure leaves the arena empty and returns `Out_Of_Memory`.
Virtual_Arena_Error virtual_arena_init(Virtual_Arena* arena, usize minimum_block_size);

// Zeroed memory of `size` bytes aligned to `alignment` (a power of two, at most a page; 0 means the
// largest fundamental alignment); a new block is reserved when the current one is full. Null when
// the operating system refuses memory.
void* virtual_arena_alloc(Virtual_Arena* arena, usize size, usize alignment);

// Returns every block to the operating system; the arena is empty afterwards and may be initialised
// again.
void virtual_arena_destroy(Virtual_Arena* arena);

// An allocator over the arena: Alloc and Resize take new memory (Resize grows the latest allocation
// in place when it can), Free does nothing, Free_All destroys the arena's blocks.
Allocator virtual_arena_allocator(Virtual_Arena* arena);

}  // namespace core

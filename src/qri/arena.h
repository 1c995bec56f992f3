#pragma once
// Offset arenas: a sorted list of contiguous regions that hands out byte offsets of a larger block
// (a GPU heap or a staging chunk). An arena knows no capacity and no memory; it grows at its end and
// its owner decides whether an offset fits. Offsets are not aligned: callers round their sizes.
#include <vector>

#include "core/types.h"

namespace qri {

struct Arena_Region {
    u64 offset = 0;
    u64 size = 0;
    i32 free = 0;  // 1 = free
};

struct Arena {
    std::vector<Arena_Region> regions;  // increasing offset, no gaps, starting at 0
};

struct Arena_Allocation {
    u64 offset = 0;
    bool ok = false;
};

struct Arena_Position {
    i64 index = 0;
    bool found = false;
};

void arena_init(Arena* arena);
void arena_fini(Arena* arena);

// Appends a region at the end; false when the array cannot grow.
bool arena_push(Arena* arena, const Arena_Region& region);

// First fit, else the free last region is enlarged in place, else a region is appended at the end.
// Fails only when the region array cannot grow, leaving the arena unchanged.
Arena_Allocation arena_allocate(Arena* arena, u64 size);

// Frees the region at `index` of the region array and merges it with free neighbours.
void arena_free(Arena* arena, i64 index);

// The position of the region whose offset equals `offset` exactly (binary search).
Arena_Position arena_find(const Arena* arena, u64 offset);

// Offset just past the last region.
u64 arena_end(const Arena* arena);

}  // namespace qri

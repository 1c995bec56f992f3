/*
 * Hands out, frees and finds byte ranges in a vector of regions kept sorted by offset and without
 * gaps. arena_allocate takes the first free region that is large enough and splits it, or else
 * grows the end; arena_free joins a region with the free ones beside it. Both can shift the
 * indices of other regions, whereas the offset of an allocated region stays the same and
 * arena_find turns it back into an index.
 */
#include "qri/arena.h"

#include <new>

namespace qri {

void arena_init(Arena* arena) {
    arena->regions.clear();
    try {
        arena->regions.reserve(16);
    } catch (const std::bad_alloc&) {
        // The array grows on demand; a failure shows up at the first push.
    }
}

void arena_fini(Arena* arena) { std::vector<Arena_Region>().swap(arena->regions); }

bool arena_push(Arena* arena, const Arena_Region& region) {
    try {
        arena->regions.push_back(region);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

u64 arena_end(const Arena* arena) {
    if (arena->regions.empty()) return 0;
    const Arena_Region& last = arena->regions.back();
    return last.offset + last.size;
}

Arena_Allocation arena_allocate(Arena* arena, u64 size) {
    auto& regions = arena->regions;
    for (usize i = 0; i < regions.size(); ++i) {
        Arena_Region& r = regions[i];
        if (!r.free || r.size < size) continue;
        u64 old_size = r.size;
        u64 offset = r.offset;
        r.free = 0;
        r.size = size;
        if (old_size > size) {
            // The rest stays free, directly after the taken part.
            if (!arena_push(arena, Arena_Region{offset + size, old_size - size, 1})) {
                // push_back may have moved the array, so the undo goes through regions[i] and not
                // through r.
                regions[i].size = old_size;
                regions[i].free = 1;
                return {0, false};
            }
            Arena_Region rest = regions.back();
            // Moves the appended rest to its place behind region i: taking 64 bytes of a free
            // region at 0 with 256 leaves 64 taken at 0 and 192 free at 64.
            for (usize j = regions.size() - 1; j > i + 1; --j) regions[j] = regions[j - 1];
            regions[i + 1] = rest;
        }
        return {offset, true};
    }
    u64 offset = 0;
    if (!regions.empty()) {
        Arena_Region& last = regions.back();
        if (last.free) {
            // Too small, or it would have been taken above: enlarge it in place.
            last.free = 0;
            // Nothing lies behind the last region, so it can grow without an overlap.
            last.size = size;
            return {last.offset, true};
        }
        offset = last.offset + last.size;
    }
    if (!arena_push(arena, Arena_Region{offset, size, 0})) return {0, false};
    return {offset, true};
}

void arena_free(Arena* arena, i64 index) {
    auto& regions = arena->regions;
    if (index < 0 || index >= (i64)regions.size()) return;
    regions[index].free = 1;
    while (index > 0 && regions[index - 1].free) {
        regions[index - 1].size += regions[index].size;
        regions.erase(regions.begin() + index);
        --index;
    }
    if (index + 1 < (i64)regions.size() && regions[index + 1].free) {
        // The next entry takes over the start and the freed entry is erased, which keeps the
        // offsets increasing.
        regions[index + 1].offset = regions[index].offset;
        regions[index + 1].size += regions[index].size;
        regions.erase(regions.begin() + index);
    }
}

Arena_Position arena_find(const Arena* arena, u64 offset) {
    i64 lo = 0, hi = (i64)arena->regions.size() - 1;
    while (lo <= hi) {
        i64 mid = lo + (hi - lo) / 2;
        u64 o = arena->regions[mid].offset;
        if (o == offset) return {mid, true};
        if (o < offset) lo = mid + 1;
        else hi = mid - 1;
    }
    return {0, false};
}

}  // namespace qri

/*
 * Maps u32 keys to u32 values in an open-addressed table with linear probing. Each slot stores its
 * key plus one, so zeroed memory reads as empty. The capacity stays a power of two because probing
 * wraps with a mask, and put grows the table before it fills up, which guarantees that the probe
 * shared by put and get ends.
 */
#include "context/vector.h"

namespace context {

namespace {

u64 slot_of(u32 key, u64 capacity) {
    u64 h = key * 0x9E3779B97F4A7C15ull;
    return (h >> 32) & (capacity - 1);
}

Index_Map::Slot* find_slot(Index_Map::Slot* slots, u64 capacity, u32 key) {
    u64 at = slot_of(key, capacity);
    while (slots[at].key_plus_one != 0 && slots[at].key_plus_one != key + 1ull) at = (at + 1) & (capacity - 1);
    return &slots[at];
}

}  // namespace

bool Index_Map::put(u32 key, u32 value) {
    if (key == UINT32_MAX) return false;  // not representable beside the empty mark
    // With 16 slots, a put made while 12 are taken doubles the table, since 13 * 4 exceeds 48.
    if (capacity == 0 || (count + 1) * 4 > capacity * 3) {
        u64 grown = capacity ? capacity * 2 : 16;
        if (SIZE_MAX / grown < sizeof(Slot)) return false;
        auto* fresh = static_cast<Slot*>(heap_alloc(grown * sizeof(Slot)));
        if (!fresh) return false;
        std::memset(fresh, 0, grown * sizeof(Slot));
        // Entries are placed anew because their position depends on the capacity.
        for (u64 i = 0; i < capacity; i++)
            if (slots[i].key_plus_one != 0) *find_slot(fresh, grown, slots[i].key_plus_one - 1) = slots[i];
        heap_free(slots);
        slots = fresh;
        capacity = grown;
    }
    Slot* slot = find_slot(slots, capacity, key);
    if (slot->key_plus_one == 0) count++;
    *slot = Slot{key + 1, value};
    return true;
}

const u32* Index_Map::get(u32 key) const {
    if (capacity == 0 || key == UINT32_MAX) return nullptr;
    const Slot* slot = find_slot(slots, capacity, key);
    return slot->key_plus_one ? &slot->value : nullptr;
}

void Index_Map::release() {
    heap_free(slots);
    slots = nullptr;
    capacity = count = 0;
}

}  // namespace context

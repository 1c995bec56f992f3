#pragma once
// Fixed-capacity object pools. A handle is the address of its slot; the lowest free slot is handed
// out first. Pools have no lock of their own: their users hold the context mutex.
#include <bit>
#include <source_location>
#include <string_view>

#include "core/context.h"
#include "core/types.h"

namespace qri {

using Pool_Bit_Word = u64;

struct Pool {
    u8* data = nullptr;  // size x capacity bytes, the slots, contiguous
    i64 data_len = 0;
    Pool_Bit_Word* allocated = nullptr;  // one bit per slot, set = in use
    i64 allocated_len = 0;               // number of words
    i64 size = 0;                        // element size in bytes
    std::string_view label;              // names the pool in the leak message; not copied
};

// Allocates the bit words and then the slots; on failure releases what it took and returns false.
bool pool_init(Pool* pool, i64 size, i64 capacity, std::string_view label, core::Allocator allocator);

// Fails a runtime assertion ("leaked %d objects in %s pool") when slots are still in use, which stops
// the program; otherwise frees the words and the slots and clears the pool.
void pool_fini(Pool* pool, core::Allocator allocator,
               const std::source_location& loc = std::source_location::current());

// The lowest free slot, or nil when the pool is full. The creator zeroes and fills the slot.
inline void* pool_allocate(Pool* pool) {
    for (i64 w = 0; w < pool->allocated_len; ++w) {
        Pool_Bit_Word word = pool->allocated[w];
        if (word == ~Pool_Bit_Word(0)) continue;
        i64 bit = std::countr_one(word);
        i64 slot = w * 64 + bit;
        // Bits beyond the capacity in the last word are never set, so a full pool ends up here.
        if (slot * pool->size >= pool->data_len) return nullptr;
        pool->allocated[w] = word | (Pool_Bit_Word(1) << bit);
        return pool->data + slot * pool->size;
    }
    return nullptr;
}

inline i64 pool_slot_index(const Pool* pool, const void* handle) {
    return (static_cast<const u8*>(handle) - pool->data) / pool->size;
}

// Clears the handle's bit; the slot's bytes are left as they are.
inline void pool_free(Pool* pool, void* handle) {
    i64 slot = pool_slot_index(pool, handle);
    pool->allocated[slot / 64] &= ~(Pool_Bit_Word(1) << (slot % 64));
}

// Visits the live slots in increasing slot order. The visitor may free the slot it is given.
template <class F>
void pool_iterate(Pool* pool, F&& visit) {
    for (i64 w = 0; w < pool->allocated_len; ++w) {
        Pool_Bit_Word word = pool->allocated[w];
        while (word) {
            i64 bit = std::countr_zero(word);
            word &= word - 1;
            visit(static_cast<void*>(pool->data + (w * 64 + bit) * pool->size));
        }
    }
}

// Number of slots in use.
i64 pool_count(const Pool* pool);

// Reports a failed runtime assertion through the logger (and standard error) and stops the program.
[[noreturn]] void runtime_assert_failed(std::string_view message, const std::source_location& loc);

}  // namespace qri

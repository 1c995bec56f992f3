#pragma once
// The bridge's growable array and the few plain types its records are made of.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "context/heap.h"

namespace context {

using i32 = std::int32_t;
using i64 = std::int64_t;
using u8 = std::uint8_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

struct float2 {
    float x, y;
};
struct float4 {
    float x, y, z, w;
};
struct uint4 {
    u32 x, y, z, w;
};

// A public view into an array: the first element and the element count. Empty views have count 0.
template <class T>
struct View {
    T* data = nullptr;
    i64 count = 0;
};

// Replaces `*capacity` by (3c + 3) / 2 until it holds at least n: 1, 3, 6, 10, 16, 25, 39, 60, ...
// from 0. False, with `*capacity` unchanged, when the next step would not fit in 64 bits.
inline bool grow_capacity(u64* capacity, u64 n) {
    u64 c = *capacity;
    while (c < n) {
        if (c > (UINT64_MAX - 3) / 3) return false;
        c = (3 * c + 3) / 2;
    }
    *capacity = c;
    return true;
}

// Whether a growing array of T moves its elements one by one into new storage (the element owns
// arrays of its own) instead of reallocating in place. Records say so next to their definition.
template <class T>
inline constexpr bool moves_elementwise = false;

// A growable array on the process heap. Elements are plain records: a new element is zero-filled and
// then given its defaults; moving one hands its arrays over and leaves the source empty. The array
// frees only its own storage: elements that own arrays are released by whoever owns the vector.
template <class T>
struct Vector {
    T* data = nullptr;
    u64 size = 0;
    u64 capacity = 0;

    // Room for n elements. True when the capacity already sufficed or grew by the growth rule; false,
    // with the vector unchanged, when the byte size would overflow or the storage cannot be had.
    bool reserve(u64 n) {
        static_assert(alignof(T) <= alignof(std::max_align_t));
        if (n <= capacity) return true;
        u64 grown = capacity;
        if (!grow_capacity(&grown, n)) return false;
        if (SIZE_MAX / grown < sizeof(T)) return false;
        if constexpr (moves_elementwise<T>) {
            T* fresh = static_cast<T*>(heap_alloc(grown * sizeof(T)));
            if (!fresh) return false;
            for (u64 i = 0; i < size; i++) {
                std::memcpy(static_cast<void*>(fresh + i), static_cast<const void*>(data + i), sizeof(T));
                std::memset(static_cast<void*>(data + i), 0, sizeof(T));
            }
            heap_free(data);
            data = fresh;
        } else {
            T* moved = static_cast<T*>(heap_realloc(data, grown * sizeof(T)));
            if (!moved) return false;
            data = moved;
        }
        capacity = grown;
        return true;
    }

    // A new last element, zero-filled and with its defaults; null when there is no room for it.
    T* append() {
        if (!reserve(size + 1)) return nullptr;
        T* element = data + size;
        std::memset(static_cast<void*>(element), 0, sizeof(T));
        new (element) T();
        size++;
        return element;
    }

    // Releases the storage (not what the elements own).
    void release() {
        heap_free(data);
        data = nullptr;
        size = capacity = 0;
    }

    View<T> view() const { return View<T>{data, static_cast<i64>(size)}; }

    // Aliases a view the vector does not own: capacity = count.
    void alias(View<T> v) {
        data = v.data;
        size = capacity = v.count > 0 ? static_cast<u64>(v.count) : 0;
    }
};

// A hash table from u32 keys to u32 values on the process heap (open addressing, linear probing).
struct Index_Map {
    struct Slot {
        u32 key_plus_one;  // 0: empty
        u32 value;
    };
    Slot* slots = nullptr;
    u64 capacity = 0;  // a power of two, or 0
    u64 count = 0;

    // Inserts or replaces; false when the table cannot grow (it is then unchanged).
    bool put(u32 key, u32 value);
    // The value of `key`, or null.
    const u32* get(u32 key) const;
    void release();
};

}  // namespace context

#pragma once
// A growable array of trivially copyable elements that remembers the allocator it grows through.
// Growing can fail (the allocator returns nil), which callers see as a false result; nothing throws.
#include <cstring>
#include <type_traits>

#include "core/context.h"
#include "core/types.h"

namespace qui::renderer {

template <class T>
struct Dynamic_Array {
    static_assert(std::is_trivially_copyable_v<T>, "Dynamic_Array holds trivially copyable elements only");

    T* data = nullptr;
    i64 len = 0;
    i64 cap = 0;
    core::Allocator allocator{};

    T& operator[](i64 i) { return data[i]; }
    const T& operator[](i64 i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + len; }
    const T* begin() const { return data; }
    const T* end() const { return data + len; }
    bool empty() const { return len == 0; }
    T& back() { return data[len - 1]; }
    const T& back() const { return data[len - 1]; }
};

// Makes room for at least `capacity` elements; false when the allocator cannot provide it.
template <class T>
bool array_reserve(Dynamic_Array<T>& a, i64 capacity) {
    if (capacity <= a.cap) return true;
    void* p = core::mem_resize(a.data, static_cast<usize>(a.cap) * sizeof(T), static_cast<usize>(capacity) * sizeof(T),
                               alignof(T), a.allocator);
    if (!p) return false;
    a.data = static_cast<T*>(p);
    a.cap = capacity;
    return true;
}

// Appends one element, doubling the capacity when full; false (and nothing appended) when it cannot grow.
template <class T>
bool array_push(Dynamic_Array<T>& a, const T& value) {
    if (a.len == a.cap && !array_reserve(a, a.cap < 8 ? 8 : a.cap * 2)) return false;
    a.data[a.len++] = value;
    return true;
}

// Removes the last element; an empty array stays empty.
template <class T>
void array_pop(Dynamic_Array<T>& a) {
    if (a.len > 0) --a.len;
}

template <class T>
void array_clear(Dynamic_Array<T>& a) {
    a.len = 0;
}

// Frees the storage; the array keeps its allocator and can be used again.
template <class T>
void array_free(Dynamic_Array<T>& a) {
    core::mem_free(a.data, a.allocator);
    a.data = nullptr;
    a.len = 0;
    a.cap = 0;
}

}  // namespace qui::renderer

#pragma once
// An allocator for the standard containers over a `core::Allocator`, so that a container's storage can
// come from an arena and go with it. By default it takes the calling thread's current allocator at the
// moment the container is made. Failure throws std::bad_alloc. A container over an arena must be
// destroyed before the arena is: its frees do nothing there, but its destructor still walks its storage.
#include <new>

#include "core/context.h"

namespace core {

template <class T>
struct Std_Allocator {
    using value_type = T;
    Allocator allocator = context().allocator;

    Std_Allocator() = default;
    explicit Std_Allocator(Allocator a) : allocator(a) {}
    template <class U>
    Std_Allocator(const Std_Allocator<U>& other) : allocator(other.allocator) {}

    T* allocate(usize n) {
        if (n > static_cast<usize>(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* p = mem_alloc(n * sizeof(T), alignof(T) < 16 ? 16 : alignof(T), allocator);
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, usize) { mem_free(p, allocator); }

    template <class U>
    friend bool operator==(const Std_Allocator& a, const Std_Allocator<U>& b) {
        return a.allocator.procedure == b.allocator.procedure && a.allocator.data == b.allocator.data;
    }
};

}  // namespace core

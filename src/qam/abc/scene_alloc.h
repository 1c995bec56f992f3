#pragma once
// Scene records made by the Alembic import: arrays of value-initialised records and copies of texts
// from the calling context's allocator. A refused allocation throws `std::bad_alloc`, which the
// import's entry points catch and turn into a failed read.
#include <cstring>
#include <new>
#include <string_view>

#include "core/context.h"
#include "qam/scene.h"

namespace qam::abc {

template <class T>
T* allocate_records(u64 n, core::Allocator allocator) {
    if (n == 0) return nullptr;
    if (n > ~usize{0} / sizeof(T)) throw std::bad_alloc();
    auto* p = static_cast<T*>(core::mem_alloc(n * sizeof(T), alignof(T), allocator));
    if (!p) throw std::bad_alloc();
    for (u64 i = 0; i < n; i++) new (&p[i]) T();
    return p;
}

inline FBX_View<char> copy_text(std::string_view text, core::Allocator allocator) {
    if (text.empty()) return {};
    char* p = allocate_records<char>(text.size(), allocator);
    std::memcpy(p, text.data(), text.size());
    return {p, static_cast<i64>(text.size())};
}

}  // namespace qam::abc

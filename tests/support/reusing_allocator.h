#pragma once
// An allocator that gives a freed block back to the next request of the same size and alignment, the
// block freed last first, as a release build's allocator often does. The address sanitizer's allocator
// never does so soon (freed blocks wait in its quarantine), so a test that frees a record and makes a new
// one would see the new record at the old address only in one build. Through this allocator it does in
// every build, and a check that takes a new record at a freed one's address for the freed one fails in
// both. The blocks stay allocated from the heap's point of view; the allocator's own state lives for the
// whole process, so records made through it may be freed at any time, also after the scope below ended.
#include "core/context.h"

namespace test_support {

core::Allocator reusing_allocator();

// Makes `reusing_allocator()` the calling thread's current allocator while it lives.
class Reusing_Allocator_Scope {
public:
    Reusing_Allocator_Scope();
    ~Reusing_Allocator_Scope();
    Reusing_Allocator_Scope(const Reusing_Allocator_Scope&) = delete;
    Reusing_Allocator_Scope& operator=(const Reusing_Allocator_Scope&) = delete;

private:
    core::Allocator saved_;
};

// Destroys the record in place and makes a new one of the same type at the same address, as a free followed
// by an allocation that reuses the block would: for records the model allocates with `new`.
template <class T, class... Args>
T* remake_in_place(T* record, Args&&... args) {
    record->~T();
    return ::new (static_cast<void*>(record)) T(static_cast<Args&&>(args)...);
}

}  // namespace test_support

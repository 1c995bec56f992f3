/*
 * Provides an allocator that keeps freed blocks and hands them out again, so an address soon comes
 * back for a request of the same size and alignment. `reuse_proc` maps the allocator modes onto
 * two functions that share one process-wide state under a mutex, and the scope class swaps the
 * allocator into the core context and later restores the saved one.
 */
#include "support/reusing_allocator.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace test_support {

namespace {

struct Reuse_State {
    std::mutex mutex;
    std::unordered_map<void*, std::pair<usize, usize>> sizes;     // every block handed out: size, alignment
    std::map<std::pair<usize, usize>, std::vector<void*>> freed;  // blocks given back, by size and alignment
};

// Never destroyed: blocks may be freed through the allocator until the process ends.
Reuse_State& reuse_state() {
    static Reuse_State* state = new Reuse_State;
    return *state;
}

void* reuse_alloc(usize size, usize alignment) {
    // A request for 0 bytes shares the list of 1-byte blocks.
    if (size == 0) size = 1;
    // Raised before the lookup: where max_align_t needs 16, requests for alignment 8 and 16 share
    // a list.
    if (alignment < alignof(std::max_align_t)) alignment = alignof(std::max_align_t);
    Reuse_State& s = reuse_state();
    std::lock_guard lock(s.mutex);
    std::vector<void*>& list = s.freed[{size, alignment}];
    void* p = nullptr;
    if (!list.empty()) {
        // The block freed last goes out first.
        p = list.back();
        list.pop_back();
    } else if (posix_memalign(&p, alignment, size) != 0) {
        return nullptr;
    }
    // A reused block still holds its old bytes.
    std::memset(p, 0, size);
    s.sizes[p] = {size, alignment};
    return p;
}

void reuse_free(void* p) {
    if (!p) return;
    Reuse_State& s = reuse_state();
    std::lock_guard lock(s.mutex);
    const auto it = s.sizes.find(p);
    if (it == s.sizes.end()) {
        std::free(p);  // a heap block made before the allocator was installed
        return;
    }
    // The key is read through the iterator, so the erase must come after.
    s.freed[it->second].push_back(p);
    s.sizes.erase(it);
}

void* reuse_proc(void*, core::Allocator_Mode mode, usize size, usize alignment, void* old_memory, usize old_size) {
    switch (mode) {
    case core::Allocator_Mode::Alloc: return reuse_alloc(size, alignment);
    case core::Allocator_Mode::Free: reuse_free(old_memory); return nullptr;
    case core::Allocator_Mode::Resize: {
        // Resizing moves the data even when the size is unchanged. If no block can be had, the old
        // one stays allocated.
        void* p = reuse_alloc(size, alignment);
        if (p && old_memory) {
            // From 64 to 16 bytes, 16 are copied; when growing, the rest stays zero.
            std::memcpy(p, old_memory, old_size < size ? old_size : size);
            reuse_free(old_memory);
        }
        return p;
    }
    case core::Allocator_Mode::Free_All: return nullptr;
    }
    return nullptr;
}

}  // namespace

core::Allocator reusing_allocator() { return core::Allocator{reuse_proc, nullptr}; }

Reusing_Allocator_Scope::Reusing_Allocator_Scope() : saved_(core::context().allocator) {
    core::context().allocator = reusing_allocator();
}

Reusing_Allocator_Scope::~Reusing_Allocator_Scope() { core::context().allocator = saved_; }

}  // namespace test_support

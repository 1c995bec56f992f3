/*
 * Wraps malloc, realloc and free so that a probe installed on the calling thread can refuse a
 * request before it reaches the heap, and count what succeeds; with no probe the calls go straight
 * through.
 */
#include "context/heap.h"

#include <cstdlib>

namespace context {

namespace {

thread_local Heap_Probe* probe_ = nullptr;

// False when the probe says this allocation must fail.
bool may_allocate() {
    if (!probe_ || probe_->fail_after < 0) return true;
    // With fail_after 2 and failures 1, two requests pass, the third is refused, and the fourth
    // finds failures at 0, switches refusal off and passes.
    if (probe_->fail_after == 0) {
        if (probe_->failures == 0) {
            probe_->fail_after = -1;
            return true;
        }
        if (probe_->failures > 0) probe_->failures--;
        return false;
    }
    probe_->fail_after--;
    return true;
}

void note_free(const void* memory) {
    if (!probe_ || !memory) return;
    probe_->frees++;
    if (probe_->on_free) probe_->on_free(probe_->user, memory);
}

}  // namespace

void* heap_alloc(std::uint64_t bytes) {
    if (!may_allocate()) return nullptr;
    // malloc(0) may return null, which would look like a failed allocation.
    void* memory = std::malloc(bytes ? bytes : 1);
    if (memory && probe_) probe_->allocations++;
    return memory;
}

void* heap_realloc(void* memory, std::uint64_t bytes) {
    // A refusal leaves the old block valid and still the caller's.
    if (!may_allocate()) return nullptr;
    // The old address, kept as a number: after a moving reallocation it is only reported, never used.
    const auto old = reinterpret_cast<std::uintptr_t>(memory);
    void* moved = std::realloc(memory, bytes ? bytes : 1);
    if (moved && probe_ && reinterpret_cast<std::uintptr_t>(moved) != old) {
        probe_->allocations++;
        if (old) note_free(reinterpret_cast<const void*>(old));
    }
    return moved;
}

void heap_free(void* memory) {
    // Reported before the release, so on_free sees a block that is still allocated.
    note_free(memory);
    std::free(memory);
}

Heap_Probe* set_heap_probe(Heap_Probe* probe) {
    Heap_Probe* previous = probe_;
    probe_ = probe;
    return previous;
}

}  // namespace context

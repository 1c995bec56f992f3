#pragma once
// The bridge's storage: every array, text and record it owns comes from the process heap through
// these three procedures. A probe installed on the calling thread counts the traffic and can make an
// allocation fail after a given number of successes, so the paths that handle a failed allocation can
// be driven on purpose.
#include <cstdint>

namespace context {

void* heap_alloc(std::uint64_t bytes);
void* heap_realloc(void* memory, std::uint64_t bytes);
void heap_free(void* memory);  // nothing for null

struct Heap_Probe {
    std::int64_t fail_after = -1;  // allocations still allowed to succeed; -1: never fail
    std::int64_t failures = -1;    // once failing, how many allocations fail before they succeed again; -1: all
    std::int64_t allocations = 0;  // successful allocations (a reallocation of null counts)
    std::int64_t frees = 0;        // non-null pointers freed (a reallocation that moved counts one of each)
    void (*on_free)(void* user, const void* memory) = nullptr;  // called for every non-null free
    void* user = nullptr;
};

// Installs `probe` for the calling thread (null removes it); returns the previous one.
Heap_Probe* set_heap_probe(Heap_Probe* probe);

}  // namespace context

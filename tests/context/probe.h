#pragma once
// A heap probe installed for one test scope: counts the bridge's allocations and frees, records the
// order of frees and can make allocations fail.
#include <vector>

#include "context/heap.h"

struct Scoped_Probe {
    context::Heap_Probe probe;
    context::Heap_Probe* previous;
    std::vector<const void*> freed;

    Scoped_Probe() {
        probe.on_free = [](void* user, const void* memory) { static_cast<Scoped_Probe*>(user)->freed.push_back(memory); };
        probe.user = this;
        previous = context::set_heap_probe(&probe);
    }
    ~Scoped_Probe() { context::set_heap_probe(previous); }
    Scoped_Probe(const Scoped_Probe&) = delete;
    Scoped_Probe& operator=(const Scoped_Probe&) = delete;

    // Allocations after the next `successes` fail: `count` of them, or all with -1.
    void fail_after(std::int64_t successes, std::int64_t count = -1) {
        probe.fail_after = successes;
        probe.failures = count;
    }
    std::int64_t live() const { return probe.allocations - probe.frees; }
};

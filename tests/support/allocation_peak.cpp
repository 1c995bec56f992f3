/*
 * Keeps a running byte count and its high-water mark in process-wide atomics, which the
 * sanitizer's malloc and free hooks update while `armed` is set. The constructor installs the
 * hooks, zeroes both counters and then arms them; the destructor disarms, and peak() reads the
 * mark.
 */
#include "support/allocation_peak.h"

#include <atomic>
#include <cassert>
#include <cstddef>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define RELVYN_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RELVYN_ALLOCATION_HOOKS 1
#endif
#endif

#if RELVYN_ALLOCATION_HOOKS
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace test_support {

namespace {

std::atomic<bool> armed{false};
std::atomic<std::int64_t> current{0};
std::atomic<std::int64_t> highest{0};

#if RELVYN_ALLOCATION_HOOKS
// The hooks run inside the allocator: they must not allocate.
void on_malloc(const volatile void*, std::size_t size) {
    if (!armed.load(std::memory_order_relaxed)) return;
    // fetch_add returns the count before the addition, so the size is added again: 100 bytes held
    // and a block of 28 give 128.
    const std::int64_t now = current.fetch_add(std::int64_t(size), std::memory_order_relaxed) + std::int64_t(size);
    std::int64_t seen = highest.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, so a higher mark stored meanwhile by another thread ends
    // the loop.
    while (now > seen && !highest.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
    }
}

void on_free(const volatile void* p) {
    if (!p || !armed.load(std::memory_order_relaxed)) return;
    current.fetch_sub(std::int64_t(__sanitizer_get_allocated_size(p)), std::memory_order_relaxed);
}
#endif

}  // namespace

bool Allocation_Peak::available() {
#if RELVYN_ALLOCATION_HOOKS
    return true;
#else
    return false;
#endif
}

Allocation_Peak::Allocation_Peak() {
#if RELVYN_ALLOCATION_HOOKS
    static std::once_flag installed;
    // Once per process: the hooks stay installed between scopes and return early on `armed`.
    std::call_once(installed, [] { __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free); });
#endif
    assert(!armed.load());
    current.store(0);
    highest.store(0);
    armed.store(true);
}

Allocation_Peak::~Allocation_Peak() { armed.store(false); }

std::uint64_t Allocation_Peak::peak() const {
    const std::int64_t h = highest.load();
    return h > 0 ? std::uint64_t(h) : 0;
}

}  // namespace test_support

#pragma once
// The most heap memory held at once while a scope runs, counted through the address sanitizer's
// allocation hooks over every thread: the sizes of the blocks allocated in the scope, less the blocks
// freed in it (so a block allocated before the scope and freed inside it lowers the count). What the
// system maps is not counted, only what was asked for, so a request of gigabytes shows even when its
// pages are never touched. Without the address sanitizer nothing can be counted: `available()` is false
// and `peak()` stays 0. One scope at a time.
#include <cstdint>

namespace test_support {

class Allocation_Peak {
public:
    Allocation_Peak();
    ~Allocation_Peak();
    Allocation_Peak(const Allocation_Peak&) = delete;
    Allocation_Peak& operator=(const Allocation_Peak&) = delete;

    static bool available();
    // Bytes, the largest count seen since the scope began.
    std::uint64_t peak() const;
};

}  // namespace test_support

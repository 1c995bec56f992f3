#pragma once
// Start-up of the program's heap on transparent huge pages.
//
// The OpenGL driver allocates the terrain engine's textures and buffers (hundreds of megabytes at a work
// resolution of 2048) from the C library's heap and zeroes them when they are made. With 4 KiB pages
// every page of that memory costs a page fault at first touch, which on a virtual machine runs at a few
// hundred megabytes per second: seconds before the first terrain. With 2 MiB pages the same memory is
// ready about thirty times sooner. glibc backs its large blocks with huge pages (madvise) when the tunable
// glibc.malloc.hugetlb=1 is set, and reads tunables only when a process starts; the program therefore
// starts itself once more with the tunable added, before anything else happens.
#include <optional>
#include <string>
#include <string_view>

namespace core {

// What the process finds at start-up.
struct Heap_Start_Facts {
    std::optional<std::string> tunables;  // GLIBC_TUNABLES, when set
    std::string huge_page_mode;           // /sys/kernel/mm/transparent_hugepage/enabled ("" when unreadable)
    int glibc_major = 0, glibc_minor = 0;  // 0.0 when not glibc
    bool sanitized_heap = false;          // a sanitizer's allocator replaces the C library's
};

// The GLIBC_TUNABLES value to start again with, or nothing when starting again would change nothing:
// huge pages are off ("[never]") or given to every mapping anyway ("[always]"), or the mode cannot be
// read; the C library is older than 2.35 (no such tunable) or not glibc; the tunable is already named
// (set by the user, or this is the started-again process); a sanitizer's allocator is in use. Other
// tunables are kept, the new one appended after a colon.
std::optional<std::string> huge_page_heap_tunables(const Heap_Start_Facts& facts);

// The facts of this process.
Heap_Start_Facts heap_start_facts();

// Starts the program again (same executable, arguments and process id) with the tunable when
// `huge_page_heap_tunables` gives one; returns only when it does not, or when the executable cannot be
// started again (the environment is then as it was). Call first thing in main, before any thread starts.
void relaunch_with_huge_page_heap(char** argv);
// The same with given facts (tests).
void relaunch_with_huge_page_heap(char** argv, const Heap_Start_Facts& facts);

}  // namespace core

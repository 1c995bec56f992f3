/*
 * Gathers facts about the process, decides from them alone whether a changed tunable list is worth
 * a restart, and if so replaces the process image through execv. The decision reads only its
 * argument, so it can be tried with made-up facts. It also ends the cycle: the new image finds the
 * tunable in its environment and runs on.
 */
#include "core/huge_pages.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/types.h"

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

namespace core {

namespace {

constexpr std::string_view TUNABLE_NAME = "glibc.malloc.hugetlb";
constexpr std::string_view TUNABLE = "glibc.malloc.hugetlb=1";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED_HEAP = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool SANITIZED_HEAP = true;
#else
constexpr bool SANITIZED_HEAP = false;
#endif
#else
constexpr bool SANITIZED_HEAP = false;
#endif

// True when a colon-separated tunable list names the tunable (with any value).
bool names_tunable(std::string_view list) {
    while (!list.empty()) {
        const usize colon = list.find(':');
        const std::string_view item = list.substr(0, colon);
        // Compares the whole name before '=', so "glibc.malloc.hugetlb=0" counts as named, while a
        // longer name that only begins alike does not.
        if (item.substr(0, item.find('=')) == TUNABLE_NAME) return true;
        // The last item has no colon after it; npos + 1 would wrap to 0, remove nothing and loop
        // forever.
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return false;
}

}  // namespace

std::optional<std::string> huge_page_heap_tunables(const Heap_Start_Facts& facts) {
    if (facts.sanitized_heap) return std::nullopt;
    // The kernel lists every mode and brackets the active one, as in "always [madvise] never".
    if (facts.huge_page_mode.find("[madvise]") == std::string::npos) return std::nullopt;
    // 2.34 and the 0.0 of an unknown library stop here; 2.35 and 3.0 pass.
    if (facts.glibc_major < 2 || (facts.glibc_major == 2 && facts.glibc_minor < 35)) return std::nullopt;
    if (!facts.tunables || facts.tunables->empty()) return std::string(TUNABLE);
    if (names_tunable(*facts.tunables)) return std::nullopt;
    return *facts.tunables + ":" + std::string(TUNABLE);
}

Heap_Start_Facts heap_start_facts() {
    Heap_Start_Facts f;
    if (const char* t = std::getenv("GLIBC_TUNABLES")) f.tunables = std::string(t);
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    if (mode) std::getline(mode, f.huge_page_mode);
#if defined(__GLIBC__)
    std::sscanf(gnu_get_libc_version(), "%d.%d", &f.glibc_major, &f.glibc_minor);
#endif
    f.sanitized_heap = SANITIZED_HEAP;
    return f;
}

void relaunch_with_huge_page_heap(char** argv) { relaunch_with_huge_page_heap(argv, heap_start_facts()); }

void relaunch_with_huge_page_heap(char** argv, const Heap_Start_Facts& facts) {
    if (!argv || !argv[0]) return;
    const std::optional<std::string> tunables = huge_page_heap_tunables(facts);
    if (!tunables) return;
    // execv hands on the current environment, so the variable must be set before it.
    if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) return;
    execv("/proc/self/exe", argv);
    // Not started again: run on as this process, with the environment it had.
    if (facts.tunables) setenv("GLIBC_TUNABLES", facts.tunables->c_str(), 1);
    else unsetenv("GLIBC_TUNABLES");
}

}  // namespace core

/*
 * Tests the decision to restart the process with a glibc tunable that lets malloc use huge pages,
 * and the restart itself. The decision is a plain function of a Heap_Start_Facts value, so a table
 * covers it without touching the machine's settings. The restart is tried in a forked child, whose
 * new image is recognised by an environment variable, writes a probe file during static
 * initialisation and exits; the parent waits and then reads that file. A last test checks that a
 * refused restart leaves the environment alone.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/huge_pages.h"

namespace {

// The process started again by the relaunch test writes its process id and tunables here and exits
// before any test runs.
constexpr const char* PROBE_VARIABLE = "RELVYN_HUGE_PAGE_PROBE";

// Static initialisation runs before main, so a restarted image reports here without reaching the
// test runner. In a normal run the variable is unset and the initialiser just yields false.
[[maybe_unused]] const bool probe_written = [] {
    const char* path = std::getenv(PROBE_VARIABLE);
    if (!path) return false;
    std::ofstream out(path);
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    out << getpid() << "\n" << (tunables ? tunables : "(unset)") << "\n";
    // The explicit close flushes the file; _exit runs no destructors, so buffered text would
    // otherwise be lost.
    out.close();
    _exit(0);
}();

// Builds the facts by hand so that a case can pretend to be another library version, kernel mode
// or sanitizer build. Null tunables mean the variable is unset, as opposed to set but empty.
core::Heap_Start_Facts facts(std::optional<std::string> tunables, std::string mode, int major, int minor,
                             bool sanitized = false) {
    core::Heap_Start_Facts f;
    f.tunables = std::move(tunables);
    f.huge_page_mode = std::move(mode);
    f.glibc_major = major;
    f.glibc_minor = minor;
    f.sanitized_heap = sanitized;
    return f;
}

TEST(Huge_Page_Heap, TunablesOnlyWhereStartingAgainChangesSomething) {
    const std::string madvise = "always [madvise] never";
    struct Case {
        const char* what;
        core::Heap_Start_Facts facts;
        std::optional<std::string> expected;
    };
    // A value is expected only when the bracketed, active mode is madvise, glibc is at least 2.35,
    // the heap is not sanitized and the tunable is not yet named. That last condition also keeps a
    // restarted process from restarting again. Existing tunables stay in front, joined by a colon,
    // and names must match whole: hugetlbx does not count as hugetlb.
    const Case cases[] = {
        {"plain start", facts(std::nullopt, madvise, 2, 36), "glibc.malloc.hugetlb=1"},
        {"empty tunables", facts(std::string(), madvise, 2, 35), "glibc.malloc.hugetlb=1"},
        {"other tunables kept", facts("glibc.malloc.arena_max=2", madvise, 2, 36),
         "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"already started again", facts("glibc.malloc.hugetlb=1", madvise, 2, 36), std::nullopt},
        {"the user's own choice", facts("glibc.malloc.arena_max=2:glibc.malloc.hugetlb=0", madvise, 2, 36),
         std::nullopt},
        {"a longer name is another tunable", facts("glibc.malloc.hugetlbx=1", madvise, 2, 36),
         "glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"},
        {"huge pages for every mapping", facts(std::nullopt, "[always] madvise never", 2, 36), std::nullopt},
        {"huge pages off", facts(std::nullopt, "always madvise [never]", 2, 36), std::nullopt},
        {"mode unreadable", facts(std::nullopt, "", 2, 36), std::nullopt},
        {"library without the tunable", facts(std::nullopt, madvise, 2, 34), std::nullopt},
        {"not glibc", facts(std::nullopt, madvise, 0, 0), std::nullopt},
        {"sanitizer allocator", facts(std::nullopt, madvise, 2, 36, true), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(core::huge_page_heap_tunables(c.facts), c.expected) << c.what;
}

// The relaunch replaces the process image: same process id, the tunable added to the environment.
TEST(Huge_Page_Heap, RelaunchStartsTheSameExecutableAgainWithTheTunable) {
    // The process id in the name keeps test runs going on at the same time from sharing a probe
    // file.
    const std::string probe =
        (std::filesystem::temp_directory_path() / ("relvyn-huge-page-probe-" + std::to_string(getpid()))).string();
    std::filesystem::remove(probe);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set after the fork, so the parent's environment stays unchanged.
        setenv(PROBE_VARIABLE, probe.c_str(), 1);
        setenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=4", 1);
        // argv[0] is not a path to this executable, so the restart has to locate the program by
        // other means.
        char name[] = "probe";
        char* argv[] = {name, nullptr};
        core::relaunch_with_huge_page_heap(argv, facts("glibc.malloc.arena_max=4", "always [madvise] never", 2, 36));
        // Exit code 3 tells a call that returned from a restarted image, which exits with 0.
        // Leaving with _exit also keeps the forked copy from going on to run the remaining tests.
        _exit(3);  // not started again
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the process was not started again";
    std::ifstream in(probe);
    long pid = 0;
    std::string tunables;
    in >> pid >> tunables;
    // Replacing the process image keeps the process id, so the probe must hold the id of the
    // forked child; a newly spawned process would report another one.
    EXPECT_EQ(pid, (long)child);
    EXPECT_EQ(tunables, "glibc.malloc.arena_max=4:glibc.malloc.hugetlb=1");
    std::filesystem::remove(probe);
}

// Nothing to change: the call returns and leaves the environment as it was.
TEST(Huge_Page_Heap, NoRelaunchLeavesTheEnvironment) {
    const char* before = std::getenv("GLIBC_TUNABLES");
    // Copied into a string because the pointer from getenv may no longer hold the old text once
    // the environment is changed.
    const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    char name[] = "probe";
    char* argv[] = {name, nullptr};
    core::relaunch_with_huge_page_heap(argv, facts(std::nullopt, "always madvise [never]", 2, 36));
    const char* after = std::getenv("GLIBC_TUNABLES");
    EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, kept);
}

}  // namespace

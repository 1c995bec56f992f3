/*
 * Exercises the arena allocator, the per-thread context with its temporary arena, and the logger
 * held in that context. Temporary strings live in the calling thread's arena until that thread
 * frees it. Log calls go through whichever logger the context currently holds, so the logging
 * tests install their own and put the saved one back.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/core.h"

namespace {

TEST(Arena, AlignsZeroesAndResets) {
    core::Arena arena;
    // A small block makes the request for 1000 bytes below exceed it.
    arena.block_size = 128;
    auto* a = static_cast<unsigned char*>(core::arena_alloc(&arena, 3, 1));
    // The three bytes before it leave the arena at an odd offset, so padding is needed to align
    // the double.
    auto* b = static_cast<double*>(core::arena_alloc(&arena, sizeof(double), alignof(double)));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(double), 0u);
    EXPECT_EQ(a[0] | a[1] | a[2], 0);
    // Larger than a block: served by a block of its own.
    auto* big = static_cast<unsigned char*>(core::arena_alloc(&arena, 1000, 16));
    ASSERT_NE(big, nullptr);
    big[999] = 7;
    core::arena_reset(&arena);
    EXPECT_EQ(arena.used, 0u);
    auto* again = static_cast<unsigned char*>(core::arena_alloc(&arena, 3, 1));
    EXPECT_EQ(again, a);  // the first block is reused after a reset
    EXPECT_EQ(again[0], 0);
    core::arena_destroy(&arena);
}

TEST(Context, IsPerThreadWithItsOwnTemporaryArena) {
    core::Context* main_ctx = &core::context();
    std::string_view s = core::temp_string("hello");
    EXPECT_EQ(s, "hello");
    EXPECT_TRUE(core::temp_string(std::string_view{}).empty());  // no copy from a null pointer
    core::Context* other = nullptr;
    std::thread t([&] {
        other = &core::context();
        EXPECT_EQ(core::temp_string("worker"), "worker");
        core::free_all_temp();
    });
    t.join();
    // The worker has ended by now, so its context pointer is just compared and not followed.
    EXPECT_NE(main_ctx, other);
    EXPECT_EQ(s, "hello");  // the worker's reset did not touch this thread's arena
    // This ends the life of the characters that s views, so it comes after the last check of s.
    core::free_all_temp();
}

// Holds its own copies of the texts, so they can be checked after the log call has returned.
struct Captured {
    std::vector<std::pair<core::Logger_Level, std::string>> lines;
    std::vector<unsigned> line_numbers;
};

void capture(void* data, core::Logger_Level level, std::string_view text, core::Logger_Options,
             const std::source_location& loc) {
    auto* c = static_cast<Captured*>(data);
    c->lines.emplace_back(level, std::string(text));
    c->line_numbers.push_back(loc.line());
}

TEST(Logging, FormatsFiltersAndRecordsTheCaller) {
    Captured cap;
    core::Logger saved = core::context().logger;
    // Info is the lowest level let through, so the debug message is dropped before it reaches
    // capture.
    core::context().logger = core::Logger{capture, &cap, core::Info, {}};
    core::log_debug("dropped {}", 1);
    // The log call must stay on the very next line, as its recorded line number is compared with
    // this value.
    unsigned line = __LINE__ + 1;
    core::log_warning("value {} of {}", 3, "x");
    // Restored before the checks: a failing ASSERT leaves the test at once, and the context would
    // keep a pointer to the local cap.
    core::context().logger = saved;
    ASSERT_EQ(cap.lines.size(), 1u);
    EXPECT_EQ(cap.lines[0].first, core::Warning);
    EXPECT_EQ(cap.lines[0].second, "value 3 of x");
    EXPECT_EQ(cap.line_numbers[0], line);
}

namespace logged {
void run_step() { core::log_warning("step {}", 7); }
}  // namespace logged

// The console logger names the procedure by its bare name followed by "()", not by the compiler's
// whole signature.
TEST(Logging, TheConsoleLoggerPrintsTheBareProcedureName) {
    core::Logger saved = core::context().logger;
    core::context().logger = core::console_logger();
    testing::internal::CaptureStderr();
    logged::run_step();
    const std::string line = testing::internal::GetCapturedStderr();
    core::context().logger = saved;
    // Searching backwards from position 0 can only match at the start, so this tests the line's
    // prefix.
    EXPECT_EQ(line.rfind("[WARN ] --- [", 0), 0u) << line;
    EXPECT_NE(line.find(":run_step()] step 7\n"), std::string::npos) << line;
    // run_step returns void, so a whole signature would bring that word into the line.
    EXPECT_EQ(line.find("void"), std::string::npos) << line;
}

}  // namespace

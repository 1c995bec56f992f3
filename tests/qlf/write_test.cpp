/*
 * Follows a log message from qlf::write to the lists that hold it. While early mode lasts, a write
 * lands in early; the first _early_log_disabled moves those messages, in order, to all_messages
 * and pending, and later writes go to both directly. The fixture gives each test its own context
 * with a fixed clock, so that records and formatted lines can be compared exactly. Tests that
 * replace the logger or allocator in core::context() restore it before they assert, because a
 * failed ASSERT leaves the test body at once.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "qlf/qlf.h"

namespace {

// The i64 cast comes before the multiplication because the product, about 1.7e18, does not fit in
// 32 bits. The extra 0.9 s shows whether formatting cuts or rounds the seconds.
constexpr i64 fixed_time = i64(1709622489) * 1'000'000'000 + 900'000'000;  // 2024-03-05 07:08:09.9 UTC

i64 fixed_clock(void* data) { return *static_cast<i64*>(data); }

// A log context with a fixed clock that frees its messages at the end.
struct Log : testing::Test {
    qlf::Log_Context c;
    i64 time = fixed_time;
    // The clock gets a pointer to the fixture's time, not a copy, so it reads whatever time holds
    // when it is called.
    void SetUp() override { c.clock = qlf::Clock{fixed_clock, &time}; }
    void TearDown() override { qlf::free_messages(c); }

    std::vector<std::string> texts(const std::vector<qlf::Log_Message*>& list) {
        std::vector<std::string> out;
        for (auto* m : list) out.emplace_back(m->text);
        return out;
    }
    std::vector<std::string> pending_texts() {
        return texts(std::vector<qlf::Log_Message*>(c.pending.begin(), c.pending.end()));
    }
};

TEST_F(Log, WriteRecordsTheCallAndCopiesTheText) {
    std::string text = "mounted home";
    // Holds the line of the write call below, where source_location::current() is evaluated, so
    // the two statements must stay on adjacent lines.
    const unsigned line = __LINE__ + 1;
    qlf::write(&c, core::Info, text, {}, std::source_location::current());
    text[0] = 'X';  // the caller's buffer is not referenced

    ASSERT_EQ(c.early.size(), 1u);
    const qlf::Log_Message& m = *c.early[0];
    EXPECT_EQ(m.level, core::Info);
    EXPECT_EQ(m.text, "mounted home");
    EXPECT_EQ(m.location.file_path, __FILE__);
    EXPECT_EQ(m.location.line, i32(line));
    EXPECT_EQ(m.location.procedure, "TestBody");
    EXPECT_EQ(m.time, fixed_time);
    EXPECT_EQ(m.thread_id, i64(gettid()));
    EXPECT_TRUE(c.all_messages.empty());
    EXPECT_TRUE(c.pending.empty());
}

TEST_F(Log, InstalledLoggerFormatsTheCallersLocation) {
    core::Logger saved = core::context().logger;
    core::context().logger = qlf::make_logger(c);
    const unsigned line = __LINE__ + 1;
    core::log_warning("free space {}%", 3);
    core::context().logger = saved;

    ASSERT_EQ(c.early.size(), 1u);
    // The std::string copies the formatted text, so it can still be compared after free_all_temp.
    std::string formatted(qlf::format(*c.early[0], qlf::default_terminal_options(true)));
    core::free_all_temp();
    // The time ends in :09 although the clock stands at 9.9 s: the fraction is cut, not rounded.
    EXPECT_EQ(formatted, "\x1b[33m[WARN ] --- \x1b[0m[2024-03-05 07:08:09] [" + std::string(__FILE__) + ":" +
                             std::to_string(line) + ":TestBody()] free space 3%\n");
}

TEST_F(Log, EarlyMessagesComeFirstInTheOrderTheyWereLogged) {
    for (const char* t : {"early 1", "early 2", "early 3"}) qlf::write(&c, core::Debug, t, {}, std::source_location::current());
    EXPECT_TRUE(c.pending.empty());

    qlf::_early_log_disabled(c);
    EXPECT_TRUE(c.early.empty());
    for (const char* t : {"late 1", "late 2"}) qlf::write(&c, core::Info, t, {}, std::source_location::current());
    qlf::_early_log_disabled(c);  // only the first call moves anything

    const std::vector<std::string> expected = {"early 1", "early 2", "early 3", "late 1", "late 2"};
    EXPECT_EQ(texts(c.all_messages), expected);
    EXPECT_EQ(pending_texts(), expected);
    EXPECT_TRUE(c.early.empty());
}

TEST_F(Log, WritesSignalTheMessageEvent) {
    // Early mode must end first: an early message does not reach pending, and the reader would
    // wait forever.
    qlf::_early_log_disabled(c);
    std::atomic<bool> seen{false};
    std::thread reader([&] {
        // Pending is tested under the mutex before waiting. If the write came first, the reader
        // skips the wait; otherwise it sleeps until woken and tests again, which also covers
        // spurious wake-ups.
        c.message_event.mutex.lock();
        while (c.pending.empty()) c.message_event.cond.wait(c.message_event.mutex);
        seen.store(true);
        c.message_event.mutex.unlock();
    });
    qlf::write(&c, core::Error, "wake up", {}, std::source_location::current());
    reader.join();  // returns only through the signal: the wait above has no timeout
    EXPECT_TRUE(seen.load());
}

TEST_F(Log, NoMessageIsStrandedWhileEarlyModeEndsUnderLoad) {
    constexpr int threads = 6, per_thread = 400;
    // A start gate: writers spin until the count reaches 7, six from themselves and one from the
    // main thread, so they begin logging nearly together.
    std::atomic<int> ready{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; t++) {
        writers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < threads + 1) {
            }
            for (int i = 0; i < per_thread; i++) {
                std::string text = std::to_string(t) + ":" + std::to_string(i);
                qlf::write(&c, core::Info, text, {}, std::source_location::current());
            }
        });
    }
    while (ready.load() < threads) {
    }
    ready.fetch_add(1);
    // Gives the writers a chance to log some early messages before the switch; the checks below
    // hold however many they manage.
    std::this_thread::yield();
    qlf::_early_log_disabled(c);
    for (auto& w : writers) w.join();

    EXPECT_TRUE(c.early.empty());
    ASSERT_EQ(c.all_messages.size(), size_t(threads * per_thread));
    ASSERT_EQ(c.pending.size(), c.all_messages.size());
    // Every thread's messages appear once each, in the order that thread logged them.
    std::vector<int> next(threads, 0);
    for (size_t k = 0; k < c.pending.size(); k++) {
        EXPECT_EQ(c.pending[k], c.all_messages[k]);
        std::string s(c.pending[k]->text);
        int t = std::stoi(s.substr(0, s.find(':')));
        int i = std::stoi(s.substr(s.find(':') + 1));
        // For "2:17", t is 2 and i must be 17. Setting next to i + 1 instead of counting up means
        // a gap is reported once, not for each later message of that thread.
        EXPECT_EQ(i, next[t]) << s;
        next[t] = i + 1;
    }
}

TEST_F(Log, MessagesComeFromTheCallersAllocator) {
    struct Counting {
        int allocations = 0;
        static void* proc(void* data, core::Allocator_Mode mode, usize size, usize alignment, void* old, usize old_size) {
            // Only Alloc requests are counted; every mode is passed on to the heap with the heap's
            // own data pointer.
            if (mode == core::Allocator_Mode::Alloc) static_cast<Counting*>(data)->allocations++;
            core::Allocator heap = core::heap_allocator();
            return heap.procedure(heap.data, mode, size, alignment, old, old_size);
        }
    } counting;
    core::Allocator saved = core::context().allocator;
    core::context().allocator = core::Allocator{Counting::proc, &counting};
    qlf::write(&c, core::Info, "counted", {}, std::source_location::current());
    core::context().allocator = saved;
    EXPECT_EQ(counting.allocations, 2);  // the text copy and the record
    ASSERT_EQ(c.early.size(), 1u);
    EXPECT_EQ(c.early[0]->allocator.data, &counting);  // freed the same way by free_messages
}

TEST_F(Log, WriteWithoutMemoryDropsTheMessageQuietly) {
    core::Allocator saved = core::context().allocator;
    // Refuses every request, so write gets no memory and must return without adding to early.
    core::context().allocator = core::Allocator{
        [](void*, core::Allocator_Mode, usize, usize, void*, usize) -> void* { return nullptr; }, nullptr};
    qlf::write(&c, core::Info, "lost", {}, std::source_location::current());
    core::context().allocator = saved;
    EXPECT_TRUE(c.early.empty());
}

}  // namespace

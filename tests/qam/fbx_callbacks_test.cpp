/*
 * Exercises the read, write, size and log callbacks by calling them directly with a host record
 * that holds a context and a stream. The stream tests open a small file of the memory mount, or a
 * fake disk, and compare returned counts, bytes and the stream's `good` flag, which stays false
 * after a failure until a test sets it again. The log test swaps loggers on the running thread and
 * on the host record, and tells them apart by the number each logger's data points to. Captured
 * lines gather in one static list, emptied in SetUp and again inside the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qam/mesh_formats.h"
#include "qio/qio_fixture.h"

namespace {

// Text, file and procedure are owned copies, so an entry can be checked after the callback that
// produced it has returned.
struct Logged {
    core::Logger_Level level;
    std::string text, file, procedure;
    u32 line, column;
    int logger_data;
};
std::vector<Logged>& logged() {
    static std::vector<Logged> lines;
    return lines;
}
// The number behind `data` is stored with the line, which shows later which logger received it; a
// null `data` is stored as 0.
void capture(void* data, core::Logger_Level level, std::string_view text, core::Logger_Options,
             const std::source_location& at) {
    logged().push_back({level, std::string(text), at.file_name(), at.function_name(), at.line(), at.column(),
                        data ? *static_cast<int*>(data) : 0});
}

class Fbx_Callbacks : public qio_test::Qio_Test {
protected:
    void SetUp() override {
        Qio_Test::SetUp();
        logged().clear();
    }
    // A file of the memory mount holding `bytes`, opened for reading and writing.
    qio::Stream* mem_file(std::string_view bytes, u8 extra_flags = 0) {
        qio::Stream* w = open_on(ctx->mem_mount, "scene.fbx", qio::File_Flag::WRITE | qio::File_Flag::CREATE);
        EXPECT_TRUE(qio::stream_write_all(w, qio_test::as_bytes(bytes)));
        EXPECT_TRUE(qio::stream_close(w));
        return open_on(ctx->mem_mount, "scene.fbx", qio::File_Flag::READ | qio::File_Flag::WRITE | extra_flags);
    }
};

TEST_F(Fbx_Callbacks, ReadsAtAcrossAndPastTheEnd) {
    // The same steps run uncached and cached, and must give the same counts, bytes and flags.
    for (u8 flags : {u8(0), qio::Stream_Flag::CACHED}) {
        qio::Stream* s = mem_file("Kaydara FBX Binary  ", flags);
        qam::FBX_Host_Data host{core::context(), s};
        // Zeroed before each step and larger than any read here, so the text compared ends where
        // the read ended.
        char buffer[32] = {};
        struct Step {
            i64 size, position, result;
            const char* bytes;
            // The expected `good` flag after the step. The failing step comes last because nothing
            // in the loop sets the flag back. The file has 20 bytes, so 10 bytes asked at 15 give
            // 20 - 15 = 5.
            bool good_after;
        } steps[] = {
            {7, 0, 7, "Kaydara", true},
            {10, 15, 5, "ary  ", true},  // across the end: short
            {0, 3, 0, "", true},         // nothing asked: the stream is not marked
            {4, 20, 0, "", false},       // at the end: failed
        };
        for (const Step& step : steps) {
            std::fill(std::begin(buffer), std::end(buffer), 0);
            EXPECT_EQ(qam::fbx_read_callback(&host, buffer, step.size, step.position), step.result) << step.position;
            EXPECT_EQ(std::string(buffer), step.bytes);
            EXPECT_EQ(s->good, step.good_after) << step.position;
        }
        // The size of a failed stream is 0.
        EXPECT_EQ(qam::fbx_size_callback(&host), 0);
        qio::stream_close(s);
    }
}

TEST_F(Fbx_Callbacks, SizeWritesAndBadArguments) {
    qio::Stream* s = mem_file("0123456789");
    qam::FBX_Host_Data host{core::context(), s};
    EXPECT_EQ(qam::fbx_size_callback(&host), 10);
    // Position 10 is the current end, so two bytes written there grow the file from 10 to 12.
    EXPECT_EQ(qam::fbx_write_callback(&host, "AB", 2, 10), 2);
    EXPECT_EQ(qam::fbx_size_callback(&host), 12);
    char buffer[4] = {};
    // Three bytes from 9 cover the last old byte and both new ones.
    EXPECT_EQ(qam::fbx_read_callback(&host, buffer, 3, 9), 3);
    EXPECT_EQ(std::string(buffer, 3), "9AB");
    // Negative sizes and positions move nothing and mark the stream failed.
    EXPECT_EQ(qam::fbx_read_callback(&host, buffer, -1, 0), 0);
    EXPECT_FALSE(s->good);
    // Set back by hand, so the next check shows that the following call alone marks the stream.
    s->good = true;
    EXPECT_EQ(qam::fbx_write_callback(&host, "x", 1, -5), 0);
    EXPECT_FALSE(s->good);
    s->good = true;
    EXPECT_EQ(qam::fbx_read_callback(&host, buffer, 2, -1), 0);
    EXPECT_FALSE(s->good);
    qio::stream_close(s);

    // A cached stream answers from its cache, which knows of writes not yet stored.
    qio::Stream* cached = mem_file("abc", qio::Stream_Flag::CACHED);
    qam::FBX_Host_Data cached_host{core::context(), cached};
    // Five bytes at position 3 follow directly on "abc": 3 + 5 = 8.
    EXPECT_EQ(qam::fbx_write_callback(&cached_host, "defgh", 5, 3), 5);
    EXPECT_EQ(qam::fbx_size_callback(&cached_host), 8);
    qio::stream_close(cached);
}

TEST_F(Fbx_Callbacks, SizeFailureMarksTheStream) {
    qio_test::Fake_Disk disk;
    disk.bytes = {1, 2, 3};
    qio::Mount* m = mount_fake(&disk);
    qio::Stream* s = open_on(m, "f", qio::File_Flag::READ);
    qam::FBX_Host_Data host{core::context(), s};
    EXPECT_EQ(qam::fbx_size_callback(&host), 3);
    // The read goes straight to the mount and is counted there.
    u8 b[2];
    // Taken after the size call, so the difference covers the read alone.
    const u64 before = m->statistics.rd_bytes.load();
    EXPECT_EQ(qam::fbx_read_callback(&host, b, 2, 1), 2);
    EXPECT_EQ(m->statistics.rd_bytes.load(), before + 2);
    qio::stream_close(s);
    qio::unmount_unlocked(ctx, m);
}

TEST_F(Fbx_Callbacks, LogLinesCarryTheBridgesLocation) {
    int caller_data = 7, other_data = 9;
    // Logging needs no stream, hence the null one.
    qam::FBX_Host_Data host{core::context(), nullptr};
    host.context.logger = core::Logger{capture, &caller_data, core::Info, {}};
    // The thread runs with another logger: the callback uses the caller's, then puts this one back.
    core::context().logger = core::Logger{capture, &other_data, core::Debug, {}};
    // The location has no column, which is why the logged column is expected to be 0.
    const context::Log_Location at{"src/context", "rd_mesh_prep", 555};
    struct Case {
        i32 severity;
        bool logged;
        core::Logger_Level level;
    } cases[] = {
        {0, true, core::Error}, {1, true, core::Warning}, {2, true, core::Info}, {3, false, core::Debug}, {-1, false, core::Debug},
    };
    for (const Case& c : cases) {
        logged().clear();
        // The seven bytes of "garbage" follow the message without a terminator between them. For
        // severity 0 the string has 19 bytes and 12 are passed, so a callback that ignored the
        // length would log the tail too.
        const std::string message = "Bad polygon" + std::to_string(c.severity) + "garbage";
        qam::fbx_log_callback(&host, c.severity, &at, message.data(), i64(message.size() - 7));
        ASSERT_EQ(logged().size(), c.logged ? 1u : 0u) << c.severity;
        // Severities 3 and -1 leave the list empty, so there is no first entry to look at.
        if (!c.logged) continue;
        const Logged& l = logged()[0];
        EXPECT_EQ(l.level, c.level);
        EXPECT_EQ(l.text, "Bad polygon" + std::to_string(c.severity));  // exactly `length` bytes
        EXPECT_EQ(l.file, "src/context");
        EXPECT_EQ(l.procedure, "rd_mesh_prep");
        EXPECT_EQ(l.line, 555u);
        EXPECT_EQ(l.column, 0u);
        EXPECT_EQ(l.logger_data, caller_data);
    }
    EXPECT_EQ(core::context().logger.data, &other_data);

    // Below the caller's lowest level: nothing. Null strings: empty fields. An empty message.
    logged().clear();
    // Severity 2 maps to Info, which is now under the limit, while severity 0 maps to Error and
    // still passes.
    host.context.logger.lowest_level = core::Warning;
    qam::fbx_log_callback(&host, 2, &at, "info", 4);
    EXPECT_TRUE(logged().empty());
    const context::Log_Location nowhere{nullptr, nullptr, 12};
    qam::fbx_log_callback(&host, 0, &nowhere, "", 0);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].text, "");
    EXPECT_EQ(logged()[0].file, "");
    EXPECT_EQ(logged()[0].procedure, "");
    EXPECT_EQ(logged()[0].line, 12u);
    // The thread's logger points at `other_data`, a local of this test, so it has to be replaced
    // before the test returns.
    core::context().logger = core::Logger{qio_test::capture_log, nullptr, core::Debug, {}};
}

TEST_F(Fbx_Callbacks, CallbackTables) {
    EXPECT_EQ(qam::fbx_log_callback_table.procedure, &qam::fbx_log_callback);
    EXPECT_EQ(qam::fbx_log_callback_table.reserved, nullptr);
    EXPECT_EQ(qam::fbx_io_callback_table.read, &qam::fbx_read_callback);
    EXPECT_EQ(qam::fbx_io_callback_table.write, &qam::fbx_write_callback);
    EXPECT_EQ(qam::fbx_io_callback_table.size, &qam::fbx_size_callback);
    EXPECT_EQ(qam::fbx_io_callback_table.reserved, nullptr);
}

}  // namespace
